// The lint's SARIF logs pass the SARIF multitool's validation with no error: logs of captures that hold refused
// lines of every kind, under odd file names and from standard input, a capture with every kind of finding of
// --coherence, and logs with nothing to report.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { protocolVersion } from "./ajv.mjs";
import { sarifErrors } from "./sarif_validation.mjs";

const root = fileURLToPath(new URL("../", import.meta.url));
const lint = join(root, "build/chat_protocol_lint");
const work = join(root, "build/sarif-test");

const event = (run, seq) => ({
  protocolVersion, scope: "run", conversationId: "c", runId: run, messageId: "m", seq, baseRevision: 0,
  type: "run_started", recovery: null,
});
const snapshot = (run) => ({
  protocolVersion, conversationId: "c", runId: run, messageId: "m", lastSeq: 4, baseRevision: 0, recovery: null,
  status: "completed", content: "", reasoning: "", segments: [], tools: [], contextUsage: null, subagents: [],
  compaction: null, todoState: null, planState: null, pendingInteractions: [], warnings: [], statusNote: null,
  terminal: { type: "run_completed", full: "done", conversationRevision: 3 },
});
const answer = () => ({
  protocolVersion, conversationRevision: 3, missingRunIds: ["x"],
  runs: [
    { kind: "events", runId: "a", fromSeq: 1, throughSeq: 3, events: [event("a", 2), event("a", 3)] },
    { kind: "snapshot", snapshot: snapshot("b") },
  ],
});
const request = () => ({ protocolVersion, conversationId: "c", cursors: [{ runId: "a", lastSeq: 2 }] });
const changed = (document, change) => { change(document); return JSON.stringify(document); };

// A line for each rule that a capture can meet, by the rule's id, read with --kind any and --strict-json.
const refusedLines = {
  "too-deep": "[".repeat(200) + "]".repeat(200),
  "invalid-json": '{"scope":',
  "invalid-type": changed(event("a", 1), (e) => { e.seq = "1"; }),
  "invalid-value": changed(event("a", 1), (e) => { e.seq = -1; }),
  "unknown-variant": changed(event("a", 1), (e) => { e.type = "run_startd"; }),
  "missing-field": changed(event("a", 1), (e) => { delete e.runId; }),
  "unknown-field": changed(event("a", 1), (e) => {
    e.recovery = { armIndex: 1, groupId: "g", groupSize: 2, model: "m", providerId: "p", extra: 1 };
  }),
  "version-mismatch": changed(event("a", 1), (e) => { e.protocolVersion = protocolVersion + 1; }),
  "scope-missing": changed(event("a", 1), (e) => { delete e.scope; }),
  "unknown-scope": changed(event("a", 1), (e) => { e.scope = "Run"; }),
  "invalid-run-scope": changed(answer(), (d) => {
    d.runs[0].events[1] = {
      protocolVersion, scope: "conversation", conversationId: "c", revision: 2, type: "title_updated", title: "t",
    };
  }),
  "non-canonical": changed(event("a", 1), (e) => { e.unexpected = true; }),
  "run-named-twice": changed(request(), (d) => { d.cursors.push({ runId: "a", lastSeq: 1 }); }),
  "run-answered-twice": changed(answer(), (d) => { d.runs[1].snapshot.runId = "a"; }),
  "run-missing-and-answered": changed(answer(), (d) => { d.missingRunIds[0] = "b"; }),
  "event-of-another-run": changed(answer(), (d) => { d.runs[0].events[1].runId = "b"; }),
  "events-out-of-order": changed(answer(), (d) => { d.runs[0].events[1].seq = 2; }),
  "event-outside-range": changed(answer(), (d) => { d.runs[0].throughSeq = 2; }),
  "snapshot-status-disagrees": changed(answer(), (d) => { d.runs[1].snapshot.status = "running"; }),
  "repeated-member": '{"scope":"run","scope":"run"}',  // without --strict-json, refused for another reason
};
const capture = [JSON.stringify(event("a", 1)), ...Object.values(refusedLines), JSON.stringify(answer())].join("\n");

// A capture read with --coherence whose lines each hold one finding (after the run's first lines), by its rule.
const runEvent = (run, seq, type, members) => ({ ...event(run, seq), type, recovery: undefined, ...members });
const delta = (run, seq, text = "t") => runEvent(run, seq, "text_delta", { delta: text, segment: null });
const ended = (run, seq, type) => runEvent(run, seq, type, { full: "", conversationRevision: 0 });
const replayed = (run, seq, replay) => ({
  protocolVersion, conversationRevision: 0, missingRunIds: [],
  runs: [{ kind: "events", runId: run, fromSeq: seq, throughSeq: seq, events: [replay] }],
});
const title = (revision) => ({
  protocolVersion, scope: "conversation", conversationId: "c", revision, type: "title_updated", title: "t",
});
const incoherentLines = [
  [event("a", 1)], [delta("a", 2, "x")],
  [delta("a", 2, "y"), "sequence-number-reused"],
  [delta("a", 2, "x"), "event-repeated"],
  [delta("a", 4)],
  [delta("a", 3), "sequence-number-goes-back"],
  [ended("a", 5, "run_completed")],
  [delta("a", 6), "event-after-run-ended"],
  [{ ...delta("a", 7), messageId: "m2" }, "run-identity-changed"],
  [delta("b", 2)],
  [event("b", 3), "run-started-after-first-event"],
  [replayed("b", 1, delta("b", 1)), "event-before-run-started"],
  [event("d", 1)], [delta("d", 3)],
  [replayed("d", 2, ended("d", 2, "run_cancelled")), "run-ended-before-event"],
  [title(5)],
  [title(4), "conversation-revision-goes-back"],
];

// Names that a URI must encode: spaces, '%', '#', '?', ':', ',', brackets, non-ASCII letters, a C1 control and
// a line feed, a name that starts like an option, a directory.
const oddNames = ["plain.ndjson", "a b%25#?:,[]@!$&'()*+;=.ndjson", "Zoë 中文 \u0085.ndjson", "line\nfeed.ndjson",
  "-starts-like-an-option.ndjson", "sub dir/x:y.ndjson"];

function runLint(args, input = "") {
  const run = spawnSync(lint, ["--format", "sarif", "--kind", "any", ...args], { cwd: work, input, maxBuffer: 1 << 28 });
  assert.ok(run.status === 0 || run.status === 1, `status ${run.status}: ${run.stderr}`);
  return run.stdout.toString();
}

// The logs, which the multitool must find no error in, parsed.
function validated(logs) {
  const errors = sarifErrors(logs, work);
  assert.deepEqual(errors.map((r) => `${r.locations?.[0]?.physicalLocation?.artifactLocation?.uri}: ${r.ruleId}: ` +
    JSON.stringify(r.message.arguments)), []);
  return Object.fromEntries(Object.entries(logs).map(([name, log]) => [name, JSON.parse(log)]));
}

rmSync(work, { recursive: true, force: true });
mkdirSync(join(work, "sub dir"), { recursive: true });
for (const name of oddNames) writeFileSync(join(work, name), capture + "\n");
writeFileSync(join(work, "long.ndjson"), "x".repeat(64 * 2 ** 20 + 1) + "\n{}\n");

test("a log of every kind of refusal in files of odd names validates, each result naming its file", () => {
  const args = ["--statistics", "--strict-json", "--", ...oddNames, resolve(work, "plain.ndjson")];
  const { odd } = validated({ odd: runLint(args) });
  const run = odd.runs[0];
  const lines = Object.keys(refusedLines).length;
  assert.equal(run.results.length, lines * (oddNames.length + 1));
  const named = run.results.map((r) => r.locations[0].physicalLocation.artifactLocation.uri);
  const expected = [...oddNames, resolve(work, "plain.ndjson")].flatMap((name) => Array(lines).fill(name));
  assert.deepEqual(named.map((uri) => (uri.startsWith("file:") ? fileURLToPath(uri) : decodeURIComponent(uri))),
    expected);
  const rules = run.tool.driver.rules.map((rule) => rule.id);
  assert.deepEqual(run.results.slice(0, lines).map((r) => r.ruleId), Object.keys(refusedLines));
  for (const result of run.results) assert.equal(rules[result.ruleIndex], result.ruleId);
  assert.equal(run.properties.summary.refused, run.results.length);
});

test("standard input, a line too long to read and a run with nothing to report validate", () => {
  const logs = validated({
    piped: runLint(["-"], capture),
    long: runLint(["long.ndjson"]),
    quiet: runLint(["--quiet", "plain.ndjson"]),
    accepted: runLint(["-"], JSON.stringify(event("a", 1))),
  });
  const piped = logs.piped.runs[0].results;
  assert.equal(piped.length, Object.keys(refusedLines).length);
  assert.ok(piped.every((r) => r.locations[0].physicalLocation.artifactLocation.uri === "-"));
  assert.deepEqual(logs.long.runs[0].results.map((r) => r.ruleId), ["line-too-long", "scope-missing"]);
  assert.deepEqual(logs.quiet.runs[0].results, []);
  assert.deepEqual(logs.accepted.runs[0].results, []);
});

test("a file named twice validates, each result saying which input it is of", () => {
  const { twice } = validated({ twice: runLint(["plain.ndjson", "plain.ndjson"]) });
  const inputs = twice.runs[0].results.map((r) => r.locations[0].physicalLocation.artifactLocation.description.text);
  const lines = Object.keys(refusedLines).length;
  assert.deepEqual(inputs, [...Array(lines).fill("input 1"), ...Array(lines).fill("input 2")]);
});

test("a log of every kind of finding of a capture's coherence validates, each finding under its own rule", () => {
  const lines = incoherentLines.map(([document]) => JSON.stringify(document)).join("\n");
  const { incoherent } = validated({ incoherent: runLint(["--coherence", "-"], lines) });
  const run = incoherent.runs[0];
  const rules = run.tool.driver.rules.map((rule) => rule.id);
  assert.deepEqual(run.results.map((r) => r.ruleId), incoherentLines.flatMap(([, rule]) => (rule ? [rule] : [])));
  assert.deepEqual(run.results.map((r) => r.locations[0].physicalLocation.region.startLine),
    incoherentLines.flatMap(([, rule], index) => (rule ? [index + 1] : [])));
  for (const result of run.results) assert.equal(rules[result.ruleIndex], result.ruleId);
  assert.equal(run.properties.summary.incoherent, run.results.length);
});

test("the notes about the inputs validate, as notifications of the run's invocation at each input's line", () => {
  const collected = { accepted: [event("a", 1), event("a", 2)], refused: [{ ...event("a", 3), extra: 1 }] };
  writeFileSync(join(work, "collected.json"), JSON.stringify(collected, null, 2) + "\n");
  writeFileSync(join(work, "answers.ndjson"), JSON.stringify(answer()) + "\n");
  const { noted } = validated({ noted: runLint(["--kind", "event", "collected.json", "answers.ndjson"]) });
  const notes = noted.runs[0].invocations[0].toolExecutionNotifications;
  const where = (n) => [n.locations[0].physicalLocation.artifactLocation.uri, n.locations[0].physicalLocation.region.startLine];
  assert.deepEqual(notes.map(where), [["collected.json", 1], ["answers.ndjson", 1]]);
  assert.ok(notes.every((n) => n.level === "note"));
  assert.match(notes[0].message.text, /jq -c '\.accepted\[\]' collected\.json > collected\.ndjson$/);
  assert.match(notes[1].message.text, /--kind sync-result reads it/);
});
