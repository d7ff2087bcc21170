// The published schemas, compiled by a real validator in strict mode, agree with our reader on the corpus.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import Ajv2020 from "ajv/dist/2020.js";

const root = new URL("../", import.meta.url);
const readJson = (path) => JSON.parse(readFileSync(new URL(path, root), "utf8"));

// Strict mode refuses unknown formats; these are the integer and float widths the schemas name.
function compile(schema) {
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

const protocol = compile(readJson("src/generated/chatProtocol.schema.json"));
const sync = compile(readJson("src/generated/chatSync.schema.json"));
const corpus = readJson("tests/fixtures/protocol-events.json");

test("events that the reader accepts validate", () => {
  assert.ok(corpus.accepted.length > 0);
  for (const event of corpus.accepted) {
    assert.ok(protocol(event), `${event.type}: ${JSON.stringify(protocol.errors)}`);
  }
});

test("events that carry an extra member do not validate", () => {
  assert.ok(corpus.refused.length > 0);
  for (const event of corpus.refused) assert.equal(protocol(event), false, JSON.stringify(event));
});

test("sync answers validate, and not with an extra member or an unknown kind", () => {
  for (const answer of corpus.syncResults) {
    assert.ok(sync(answer), JSON.stringify(sync.errors));
    assert.equal(sync({ ...answer, unexpected: true }), false);
  }
  const populated = corpus.syncResults[0];
  assert.ok(populated.runs.length > 0);
  const unknownKind = { ...populated, runs: [{ ...populated.runs[0], kind: "other" }] };
  assert.equal(sync(unknownKind), false);
});

test("wrong values are refused", () => {
  const event = corpus.accepted[0];
  const cases = {
    "protocol version 2": { ...event, protocolVersion: 2 },
    "conversation scope on a run event": { ...event, scope: "conversation" },
    "unknown tag": { ...event, type: "unknown" },
    "negative sequence number": { ...event, seq: -1 },
    "missing run id": (({ runId, ...rest }) => rest)(event),
  };
  for (const [label, value] of Object.entries(cases)) assert.equal(protocol(value), false, label);
});
