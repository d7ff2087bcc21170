// The published schemas, compiled by a real validator in strict mode, agree with our reader on the corpus.
import { test } from "node:test";
import assert from "node:assert/strict";
import { compile, protocolVersion, readJson } from "./ajv.mjs";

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

test("sync answers that the reader accepts validate, and not with an extra member or an unknown kind", () => {
  for (const answer of corpus.syncResults) {
    assert.ok(sync(answer), JSON.stringify(sync.errors));
    assert.equal(sync({ ...answer, unexpected: true }), false);
  }
  // The reader refuses each of these for the member "unexpected" in one of the answer's objects.
  assert.ok(corpus.refusedSyncResults.length > 0);
  for (const answer of corpus.refusedSyncResults) assert.equal(sync(answer), false, JSON.stringify(answer));
  const populated = corpus.syncResults[0];
  assert.ok(populated.runs.length > 0);
  const unknownKind = { ...populated, runs: [{ ...populated.runs[0], kind: "other" }] };
  assert.equal(sync(unknownKind), false);
});

test("wrong values are refused", () => {
  const event = corpus.accepted[0];
  const cases = {
    "another protocol version": { ...event, protocolVersion: protocolVersion + 1 },
    "conversation scope on a run event": { ...event, scope: "conversation" },
    "unknown tag": { ...event, type: "unknown" },
    "negative sequence number": { ...event, seq: -1 },
    "missing run id": (({ runId, ...rest }) => rest)(event),
  };
  for (const [label, value] of Object.entries(cases)) assert.equal(protocol(value), false, label);
});
