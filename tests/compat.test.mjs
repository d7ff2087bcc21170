// chat_protocol_compat on pairs of schema folders made by editing the real documents: each change gets its rule
// and direction, and each witness is accepted under Ajv by exactly the version the finding names; its SARIF logs
// pass the SARIF multitool's validation.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { compile, protocolVersion, readJson } from "./ajv.mjs";
import { sarifErrors } from "./sarif_validation.mjs";

const root = fileURLToPath(new URL("../", import.meta.url));
const program = join(root, "build/chat_protocol_compat");
const work = join(root, "build/compat-test");
const files = ["chatProtocol.schema.json", "chatSync.schema.json"];
const real = () => Object.fromEntries(files.map((file) => [file, readJson(`src/generated/${file}`)]));

// Applies the edit to each document that has every definition it names.
const inDefs = (names, edit) => (schema) => {
  if (names.every((name) => name in schema.$defs)) edit(schema.$defs, schema);
};
const variants = (defs) => defs.ChatRunEventEnvelope.oneOf;
const option = (defs) => defs.ChatAskUserOptionPayload;
const usage = (defs) => defs.ChatContextUsagePayload.properties;
const boundary = (defs) => defs.ChatCompactionBoundaryPayload.properties;

// Each edit of the new documents with the findings it must give, as [rule, direction].
const cases = {
  "optional member added": [inDefs(["ChatAskUserOptionPayload"], (d) => { option(d).properties.hint = { type: "string" }; }),
    [["member-added", "forward"]]],
  "required member added": [inDefs(["ChatAskUserOptionPayload"], (d) => {
    option(d).properties.hint = { type: "string" };
    option(d).required.push("hint");
  }), [["member-added", "both"]]],
  "optional member removed": [inDefs(["ChatAskUserOptionPayload"], (d) => { delete option(d).properties.description; }),
    [["member-removed", "backward"]]],
  "required member removed": [inDefs(["ChatAskUserOptionPayload"], (d) => {
    delete option(d).properties.label;
    option(d).required = ["id"];
  }), [["member-removed", "both"]]],
  "made required": [inDefs(["ChatAskUserOptionPayload"], (d) => { option(d).required.push("description"); }),
    [["member-made-required", "backward"]]],
  "made optional": [inDefs(["ChatAskUserOptionPayload"], (d) => { option(d).required = ["id"]; }),
    [["member-made-optional", "forward"]]],
  "made optional behind a nullable reference": [inDefs(["ChatRunRecoveryMetadata"], (d) => {
    d.ChatRunRecoveryMetadata.required.pop();
  }), [["member-made-optional", "forward"]]],
  "made nullable": [inDefs(["ChatAskUserOptionPayload"], (d) => { option(d).properties.label.type = ["string", "null"]; }),
    [["member-made-nullable", "forward"]]],
  "no longer nullable": [inDefs(["ChatAskUserOptionPayload"], (d) => { option(d).properties.description.type = "string"; }),
    [["member-no-longer-nullable", "backward"]]],
  "enumeration value added": [inDefs(["ChatPlanMode"], (d) => { d.ChatPlanMode.enum.push("review"); }),
    [["value-added", "forward"]]],
  "enumeration value removed": [inDefs(["ChatPlanMode"], (d) => { d.ChatPlanMode.enum.pop(); }),
    [["value-removed", "backward"]]],
  "variant added": [inDefs(["ChatRunEventEnvelope"], (d) => {
    const added = structuredClone(variants(d).at(-1));
    added.properties.type.const = "run_paused";
    variants(d).push(added);
  }), [["value-added", "forward"]]],
  "variant removed": [inDefs(["ChatRunEventEnvelope"], (d) => { variants(d).pop(); }), [["value-removed", "backward"]]],
  "number range widened": [inDefs(["ChatRunEventEnvelope"], (d) => {
    Object.assign(variants(d)[5].properties.depth, { format: "uint32", maximum: 2 ** 32 - 1 });
  }), [["type-changed", "forward"]]],
  "number range narrowed": [inDefs(["ChatCompactionBoundaryPayload"], (d) => {
    boundary(d).tokenEstimateAfter.format = "uint32";
  }), [["type-changed", "backward"]]],
  "integer now any number": [inDefs(["ChatCompactionBoundaryPayload"], (d) => {
    boundary(d).tokenEstimateAfter = { format: "double", type: "number" };
  }), [["type-changed", "forward"]]],
  "string now integer": [inDefs(["ChatCompactionBoundaryPayload"], (d) => { boundary(d).trigger = { type: "integer" }; }),
    [["type-changed", "both"]]],
  "least number raised": [inDefs(["ChatRunEventEnvelope"], (d) => { variants(d)[5].properties.depth.minimum = 1; }),
    [["type-changed", "backward"]]],
  "nullable text now integer": [inDefs(["ChatAskUserOptionPayload"], (d) => {
    option(d).properties.description = { type: "integer" };
  }), [["member-no-longer-nullable", "backward"], ["type-changed", "both"]]],
  "default changed": [inDefs(["ChatContextUsagePayload"], (d) => { usage(d).lifecycleId.default = 1; }),
    [["default-changed", "meaning"]]],
};

// The version not bumped takes the union of the changes' directions.
function expectedWithBump(expected) {
  const directions = new Set(expected.map(([, direction]) => direction));
  const backward = directions.has("backward") || directions.has("both");
  const forward = directions.has("forward") || directions.has("both");
  const union = backward && forward ? "both" : backward ? "backward" : forward ? "forward" : "meaning";
  return [...expected, ["version-not-bumped", union]];
}

function folders(name, edit) {
  const dir = join(work, name.replaceAll(" ", "-"));
  const documents = { old: real(), new: real() };
  for (const schema of Object.values(documents.new)) edit(schema);
  for (const [side, schemas] of Object.entries(documents)) {
    mkdirSync(join(dir, side), { recursive: true });
    for (const file of files) writeFileSync(join(dir, side, file), JSON.stringify(schemas[file], null, 2) + "\n");
  }
  return { dir, documents };
}

function run(args) {
  const result = spawnSync(program, args, { encoding: "utf8" });
  return { status: result.status, stdout: result.stdout, stderr: result.stderr };
}

const findingsOf = (stdout) => stdout.trim().split("\n").map((line) => JSON.parse(line)).filter((f) => !f.summary);

// Each witness validates under the version the finding names and not under the other.
// The old documents are always the real ones: compiled once.
const realValidators = {};
function checkWitnesses(findings, documents) {
  const validators = {};
  const validator = (side, file) => side === "old"
    ? (realValidators[file] ??= compile(documents.old[file]))
    : (validators[file] ??= compile(documents.new[file]));
  for (const finding of findings) {
    if (finding.witness === null) continue;
    const file = finding.witnessFile.split(/[\\/]/).at(-1);
    const other = finding.acceptedBy === "old" ? "new" : "old";
    const where = `${finding.rule} ${finding.wire}: ${JSON.stringify(finding.witness)}`;
    assert.ok(validator(finding.acceptedBy, file)(finding.witness), `${where} refused by ${finding.acceptedBy}`);
    assert.ok(!validator(other, file)(finding.witness), `${where} accepted by ${other}`);
    const expected = { backward: "old", forward: "new" }[finding.direction];
    if (expected) assert.equal(finding.acceptedBy, expected, where);
  }
}

rmSync(work, { recursive: true, force: true });

test("the real documents against themselves: no change, status 0", () => {
  const out = run(["--format", "json", join(root, "src/generated"), join(root, "src/generated")]);
  assert.equal(out.status, 0, out.stderr);
  assert.deepEqual(findingsOf(out.stdout), []);
});

for (const [name, [edit, expected]] of Object.entries(cases)) {
  test(`${name}: its rule and direction, witnesses under Ajv`, () => {
    const { dir, documents } = folders(name, edit);
    const out = run(["--format", "json", join(dir, "old"), join(dir, "new")]);
    assert.equal(out.status, 1, out.stderr);
    const findings = findingsOf(out.stdout);
    const found = [...new Set(findings.map((f) => `${f.rule} ${f.direction}`))].sort();
    assert.deepEqual(found, expectedWithBump(expected).map((pair) => pair.join(" ")).sort());
    for (const finding of findings) {
      if (finding.rule !== "default-changed" && finding.rule !== "version-not-bumped") {
        assert.ok(finding.witness !== null, `${finding.rule} has a witness`);
        assert.equal(finding.unproven, false, `${finding.rule} is proven`);
      }
    }
    checkWitnesses(findings, documents);
  });
}

test("a definition reached by several paths is reported once with each path", () => {
  const { dir, documents } = folders("shared", inDefs(["ChatSegmentPayload"], (d) => {
    d.ChatSegmentPayload.properties.note = { type: "string" };
  }));
  const findings = findingsOf(run(["--format", "json", join(dir, "old"), join(dir, "new")]).stdout);
  const added = findings.filter((f) => f.rule === "member-added" && f.file.endsWith("chatProtocol.schema.json"));
  assert.equal(added.length, 1);
  assert.ok(added[0].wires.length >= 2, JSON.stringify(added[0].wires));
  checkWitnesses(findings, documents);
});

test("a renamed definition of the same shape is no change", () => {
  const rename = (schema) => {
    if (!schema.$defs.ChatPlanMode) return;
    schema.$defs.PlanModeRenamed = schema.$defs.ChatPlanMode;
    delete schema.$defs.ChatPlanMode;
    const text = JSON.stringify(schema).replaceAll('"#/$defs/ChatPlanMode"', '"#/$defs/PlanModeRenamed"');
    Object.assign(schema, JSON.parse(text));
  };
  const { dir } = folders("renamed", rename);
  const out = run(["--format", "json", join(dir, "old"), join(dir, "new")]);
  assert.equal(out.status, 0, out.stderr);
  assert.deepEqual(findingsOf(out.stdout), []);
});

test("a changed protocol version lists the changes, says so once, and passes", () => {
  const bump = (schema) => {
    const text = JSON.stringify(schema)
      .replaceAll(`"protocolVersion":{"const":${protocolVersion},`, `"protocolVersion":{"const":${protocolVersion + 1},`);
    Object.assign(schema, JSON.parse(text));
    cases["variant removed"][0](schema);
  };
  const { dir, documents } = folders("bumped", bump);
  const out = run(["--format", "json", join(dir, "old"), join(dir, "new")]);
  assert.equal(out.status, 0, out.stderr);
  const findings = findingsOf(out.stdout);
  assert.equal(findings.filter((f) => f.rule === "version-changed").length, 1);
  assert.ok(findings.some((f) => f.rule === "value-removed"));
  assert.ok(!findings.some((f) => f.rule === "version-not-bumped"));
  const changed = findings.find((f) => f.rule === "version-changed");
  assert.equal(changed.acceptedBy, "old");
  const validate = { old: compile(documents.old[files[0]]), new: compile(documents.new[files[0]]) };
  assert.ok(validate.old(changed.witness) && !validate.new(changed.witness));
});

test("--fail-on picks the directions that fail", () => {
  const { dir } = folders("fail-on", cases["enumeration value added"][0]);
  const status = (failOn) => run(["--fail-on", failOn, join(dir, "old"), join(dir, "new")]).status;
  assert.deepEqual(["both", "forward", "backward", "none"].map(status), [1, 1, 0, 0]);
});

test("SARIF logs of changes and of none validate", () => {
  const { dir } = folders("sarif", (schema) => {
    for (const name of ["made required", "enumeration value removed", "variant added", "number range narrowed",
      "default changed"]) {
      cases[name][0](schema);
    }
  });
  const logs = {
    changes: run(["--format", "sarif", join(dir, "old"), join(dir, "new")]).stdout,
    none: run(["--format", "sarif", join(dir, "old"), join(dir, "old")]).stdout,
  };
  const errors = sarifErrors(logs, work);
  assert.deepEqual(errors.map((r) => `${r.ruleId}: ${JSON.stringify(r.message.arguments)}`), []);
  assert.ok(JSON.parse(logs.changes).runs[0].results.length >= 5);
});

// A random change of a definition that breaks one side or both, as a developer makes them.
function breakAtRandom(schema, random) {
  const objects = Object.keys(schema.$defs).filter((name) => schema.$defs[name].properties).sort();
  const object = schema.$defs[objects[random(objects.length)]];
  const names = Object.keys(object.properties).sort();
  const name = names[random(names.length)];
  const member = object.properties[name];
  switch (random(6)) {
    case 0: object.properties[`added${random(3)}`] = { type: random(2) ? "string" : "integer" }; break;
    case 1:
      delete object.properties[name];
      if (object.required) object.required = object.required.filter((n) => n !== name);
      break;
    case 2: object.required = [...new Set([...(object.required ?? []), name])]; break;
    case 3:
      if (member.$ref) object.properties[name] = { anyOf: [member, { type: "null" }] };
      else if (typeof member.type === "string" && !member.enum && !("const" in member)) member.type = [member.type, "null"];
      break;
    case 4: object.properties[name] = { type: random(2) ? "boolean" : "number" }; break;
    default: object.properties[name] = { enum: [`x${random(3)}`, "y"], type: "string" };
  }
}

// A small seeded generator, so that a failing edit can be made again.
function seeded(seed) {
  let state = seed >>> 0;
  return (n) => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return Math.floor((state / 2 ** 32) * n);
  };
}

test("every witness of random breaking edits: proven by the guard and by Ajv alike", (t) => {
  const edits = Number(process.env.COMPAT_RANDOM_EDITS ?? 20);
  let witnesses = 0;
  for (let seed = 1; seed <= edits; ++seed) {
    const { dir, documents } = folders(`random-${seed % 4}`, (schema) => breakAtRandom(schema, seeded(seed)));
    const out = run(["--format", "json", join(dir, "old"), join(dir, "new")]);
    assert.notEqual(out.status, 2, `seed ${seed}: ${out.stderr}`);
    const findings = findingsOf(out.stdout);
    for (const finding of findings.filter((f) => !["default-changed", "version-not-bumped"].includes(f.rule))) {
      assert.equal(finding.unproven, false, `seed ${seed}: ${JSON.stringify(finding)}`);
      ++witnesses;
    }
    checkWitnesses(findings, documents);
  }
  assert.ok(witnesses >= edits / 2, `${witnesses} witnesses`);
  t.diagnostic(`${edits} edits, ${witnesses} witnesses`);
});
