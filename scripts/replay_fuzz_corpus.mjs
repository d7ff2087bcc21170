// Every fuzz input that the lint accepts must validate against the published schema of its kind
// (chatProtocol.schema.json for an event, chatSync.schema.json for a sync answer; a sync request has none):
// the schema may accept more than the reader, never less. Reads "<kind> <name>" lines, one for each accepted
// file, from standard input; names each input that does not validate and exits with status 1.
import { readFileSync } from "node:fs";
import { compile, readJson } from "../tests/ajv.mjs";

const schemas = {
  event: compile(readJson("src/generated/chatProtocol.schema.json")),
  "sync-result": compile(readJson("src/generated/chatSync.schema.json")),
};
const lines = readFileSync(0, "utf8").split("\n").filter((line) => line !== "");
let failures = 0;
let replayed = 0;
for (const line of lines) {
  const space = line.indexOf(" ");
  const validate = schemas[line.slice(0, space)];
  const name = line.slice(space + 1);
  if (!validate) continue;
  replayed += 1;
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
console.error(`schema replay: ${replayed} accepted inputs with a schema, ${failures} not valid under it`);
process.exit(failures > 0 ? 1 : 0);
