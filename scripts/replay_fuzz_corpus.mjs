// Every fuzz input that the lint accepts must validate against chatProtocol.schema.json: the schema may
// accept more than the reader, never less. Reads the accepted files' names, one a line, from standard input;
// names each input that does not validate and exits with status 1.
import { readFileSync } from "node:fs";
import { compile, readJson } from "../tests/ajv.mjs";

const validate = compile(readJson("src/generated/chatProtocol.schema.json"));
const names = readFileSync(0, "utf8").split("\n").filter((name) => name !== "");
let failures = 0;
for (const name of names) {
  // The lint's parser skips a byte order mark; JSON.parse does not.
  const text = readFileSync(name, "utf8").replace(/^\uFEFF/, "");
  let problem;
  try {
    if (validate(JSON.parse(text))) continue;
    problem = JSON.stringify(validate.errors.slice(0, 3));
  } catch (error) {
    problem = `JSON.parse: ${error.message}`;
  }
  failures += 1;
  console.error(`${name}: accepted by the lint but not by the schema: ${problem}`);
}
console.error(`schema replay: ${names.length} accepted inputs, ${failures} not valid under the schema`);
process.exit(failures > 0 ? 1 : 0);
