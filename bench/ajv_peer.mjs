// What a front end would use instead of chat_protocol_lint: each line through JSON.parse, then the compiled
// Ajv validator of the published event schema.
//
// usage: node bench/ajv_peer.mjs FILE
// Prints "<N> events, <M> refused" and, on standard error, the events per second of the checking loop
// alone (after start-up and schema compilation).
import { createReadStream, readFileSync } from "node:fs";
import { createInterface } from "node:readline";
import Ajv2020 from "ajv/dist/2020.js";

const schemaUrl = new URL("../src/generated/chatProtocol.schema.json", import.meta.url);
const ajv = new Ajv2020({ strict: true });
// The schema names the integer and float widths; its minimum and maximum carry the ranges.
for (const format of ["uint8", "uint32", "uint64", "int64", "float", "double"]) ajv.addFormat(format, true);
const validate = ajv.compile(JSON.parse(readFileSync(schemaUrl, "utf8")));

const started = process.hrtime.bigint();
let events = 0;
let refused = 0;
const lines = createInterface({ input: createReadStream(process.argv[2]), crlfDelay: Infinity });
for await (const line of lines) {
  if (line.trim() === "") continue;
  events += 1;
  let value;
  try {
    value = JSON.parse(line);
  } catch {
    refused += 1;
    continue;
  }
  if (!validate(value)) refused += 1;
}
const seconds = Number(process.hrtime.bigint() - started) / 1e9;
console.log(`${events} events, ${refused} refused`);
console.error(`${Math.round(events / seconds)} events/s`);
