// The published schemas compiled by Ajv (draft 2020-12) in strict mode, as the tests and tools use them.
import { readFileSync } from "node:fs";
import Ajv2020 from "ajv/dist/2020.js";

const root = new URL("../", import.meta.url);
export const readJson = (path) => JSON.parse(readFileSync(new URL(path, root), "utf8"));

// The protocol version that the generated schemas pin; tests write it rather than a number of their own.
export const protocolVersion = readJson("src/generated/chatSync.schema.json").properties.protocolVersion.const;

// Strict mode refuses unknown formats; these are the integer and float widths the schemas name.
export function compile(schema) {
  const ajv = new Ajv2020({ strict: true, allErrors: true });
  const ranges = {
    uint8: [0, 255],
    uint32: [0, 2 ** 32 - 1],
    uint64: [0, Infinity],
    int64: [-Infinity, Infinity],
  };
  for (const [name, [min, max]] of Object.entries(ranges)) {
    ajv.addFormat(name, { type: "number", validate: (n) => Number.isInteger(n) && n >= min && n <= max });
  }
  for (const name of ["float", "double"]) ajv.addFormat(name, { type: "number", validate: Number.isFinite });
  return ajv.compile(schema);
}
