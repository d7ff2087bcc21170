// The HTML report in a real browser (Debian's chromium, headless, driven over DevTools): the report of a test
// capture shows its counts, the member at each refusal's pointer, and the runs' timeline, and nothing from the
// capture acts in the page; no request leaves it and no script error is logged. The report and a screenshot
// of it go to build/html-report.html and .png.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createHash } from "node:crypto";
import { pathToFileURL } from "node:url";
import puppeteer from "puppeteer-core";

const root = path.resolve(import.meta.dirname, "..");
const lint = path.join(root, "build", "chat_protocol_lint");
const fixtures = JSON.parse(readFileSync(path.join(root, "tests/fixtures/protocol-events.json"), "utf8"));

// What a script from the capture would do if it ran.
const injections = [
  "<script>window.injected = 1</script>",
  "</script><script>window.injected = 2</script>",
  '"><img src=x onerror="window.injected = 3">',
  "javascript:window.injected = 4",
  "<!-- ",
];
const hostileRun = `run ${injections[0]}`;

const runEvent = (type) => fixtures.accepted.find((event) => event.scope === "run" && event.type === type);
const as = (event, runId, seq) => JSON.stringify({ ...event, runId, seq });

// Three runs (one named by a script), a sync answer over a fourth run, lines refused for members named by the
// injections, for a value that holds one, for text that is not JSON and for an event in a sync answer, and two
// incoherent lines.
function capture() {
  const lines = [];
  const runs = { "run-1": 6, [hostileRun]: 4, "run-3": 3 };
  for (const [runId, count] of Object.entries(runs)) {
    lines.push(as(runEvent("run_started"), runId, 1));
    for (let seq = 2; seq < count; seq++) lines.push(as(runEvent("text_delta"), runId, seq));
    lines.push(as(runEvent("run_completed"), runId, count));
  }
  const refusedAt = lines.length;
  for (const name of injections) lines.push(JSON.stringify({ ...JSON.parse(as(runEvent("text_delta"), "run-1", 3)), [name]: true }));
  lines.push(as(runEvent("text_delta"), hostileRun, 2).replace("}", `,"delta":"${injections[3]}"}`));
  lines.push(`{"runId": ${JSON.stringify(injections[4])}, <!-- not JSON`);
  // Refused for a member of the second event of run-a's events entry.
  lines.push(JSON.stringify(fixtures.refusedSyncResults.find((answer) => "unexpected" in (answer.runs[0]?.events?.[1] ?? {}))));
  // Incoherent: the sync answer's last event of run-a comes after the run's end, and run-3's event 2 comes again
  // with another text.
  lines.push(JSON.stringify(fixtures.syncResults[0]));
  lines.push(as({ ...runEvent("text_delta"), delta: "another text" }, "run-3", 2));
  return { text: lines.join("\n") + "\n", refusedAt, refused: injections.length + 3, incoherent: 2, lines };
}

let browser;
let dir;
const report = {};

before(async () => {
  dir = mkdtempSync(path.join(tmpdir(), "html-report-"));
  // A file name that holds the injections too; the '/' of "</script>" stands between directories.
  const name = `x<script>window.injected = 5</script> ${injections[2]} ${injections[3]} ${injections[4]}.ndjson`;
  mkdirSync(path.join(dir, path.dirname(name)));
  const file = path.join(dir, name);
  report.name = name;
  const made = capture();
  writeFileSync(file, made.text);
  const run = spawnSync(lint, ["--format", "html", "--kind", "any", "--coherence", "--statistics", name], { cwd: dir });
  assert.equal(run.status, 1, run.stderr.toString());
  report.html = run.stdout.toString();
  report.capture = made;
  report.path = path.join(dir, "report.html");
  writeFileSync(report.path, report.html);
  browser = await puppeteer.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      `--user-data-dir=${mkdtempSync(path.join(dir, "profile-"))}`],
  });
});

after(async () => {
  await browser?.close();
  rmSync(dir, { recursive: true, force: true });
});

// Opens the report: every request and every logged error is kept.
async function open(file) {
  const page = await browser.newPage();
  const requests = [];
  const errors = [];
  page.on("request", (request) => requests.push(request.url()));
  page.on("console", (message) => message.type() === "error" && errors.push(message.text()));
  page.on("pageerror", (error) => errors.push(String(error)));
  await page.setViewport({ width: 1200, height: 900 });
  await page.goto(pathToFileURL(file).href, { waitUntil: "load" });
  return { page, requests, errors };
}

test("the page's style and script are the ones its policy names by digest", () => {
  const digest = (text) => `'sha256-${createHash("sha256").update(text).digest("base64")}'`;
  const style = report.html.match(/<style>([\s\S]*?)<\/style>/)[1];
  const script = report.html.match(/<script>([\s\S]*?)<\/script>/)[1];
  const policy = report.html.match(/http-equiv="Content-Security-Policy" content="([^"]*)"/)[1];
  assert.ok(policy.includes(`style-src ${digest(style)}`), policy);
  assert.ok(policy.includes(`script-src ${digest(script)}`), policy);
  assert.equal(report.html.match(/<script/g).length, 1);
});

test("the report shows the counts, the marked members and the timeline, and nothing from the capture acts", async () => {
  const { page, requests, errors } = await open(report.path);
  const shown = await page.evaluate(() => ({
    counts: Array.from(document.querySelectorAll("#summary li"), (li) => li.textContent),
    entries: document.querySelectorAll(".entry").length,
    findings: document.querySelectorAll(".entry.finding").length,
    where: document.querySelector(".entry .where").textContent,
    marks: Array.from(document.querySelectorAll(".entry pre mark"), (mark) => mark.textContent),
    // Whether each mark lies within its excerpt's visible box.
    inView: Array.from(document.querySelectorAll(".entry pre mark"), (mark) => {
      const box = mark.parentElement.getBoundingClientRect();
      const place = mark.getBoundingClientRect();
      return place.top >= box.top - 1 && place.top < box.bottom;
    }),
    span: document.querySelector("#timeline p").textContent.match(/\((\d+) to (\d+)\)/).slice(1),
    axis: Array.from(document.querySelectorAll("#timeline .axis .ticks span"), (span) => span.textContent),
    rows: Array.from(document.querySelectorAll("#timeline .row:not(.axis)"), (row) => ({
      run: row.querySelector(".run").textContent,
      marks: row.querySelectorAll("rect:not(.flag)").length,
      flags: Array.from(row.querySelectorAll("a"), (a) => a.getAttribute("href")),
      brackets: row.querySelectorAll("path.sync").length,
    })),
    bars: document.querySelectorAll("#statistics rect.bar").length,
    scrolled: document.documentElement.dataset.scrolled,
    injected: window.injected,
    images: document.images.length,
  }));
  const { capture } = report;
  assert.deepEqual(shown.counts, [`${capture.lines.length - 2}events`, "2sync results", "0sync requests",
    `${capture.refused}refused`, `${capture.incoherent}incoherent`]);
  assert.equal(shown.entries, capture.refused + capture.incoherent);
  assert.equal(shown.findings, capture.incoherent);
  // The column counts characters from 1 to the opening quote of the member's name.
  const first = capture.lines[capture.refusedAt];
  const column = [...first.slice(0, first.indexOf(`${JSON.stringify(injections[0])}:true`))].length + 1;
  assert.equal(shown.where, `${report.name}:${capture.refusedAt + 1}:${column}`);
  for (const [i, name] of injections.entries()) {
    assert.equal(shown.marks[i], `${JSON.stringify(name)}: true`);
  }
  assert.equal(shown.marks[injections.length], `"delta": ${JSON.stringify(injections[3])}`);
  assert.deepEqual(shown.inView, shown.marks.map(() => true));
  assert.equal(shown.scrolled, String(shown.entries), "the page's script ran");
  assert.deepEqual(shown.rows.map((row) => row.run), ["run-1", hostileRun, "run-3", "run-a"]);
  assert.deepEqual(shown.rows.map((row) => row.marks), [6, 4, 4, 0]);
  assert.deepEqual(shown.rows[0].flags, injections.map((_, i) => `#entry-${i}`));
  assert.deepEqual(shown.rows[1].flags, [`#entry-${injections.length}`]);
  assert.deepEqual(shown.rows[2].flags, [`#entry-${injections.length + 4}`]);
  assert.deepEqual(shown.rows[3].flags, [`#entry-${injections.length + 2}`, `#entry-${injections.length + 3}`]);
  assert.deepEqual(shown.rows.map((row) => row.brackets), [0, 0, 0, 1]);
  // The axis labels the span's start, middle and end.
  const [low, high] = shown.span.map(Number);
  assert.deepEqual(shown.axis, [low, low + Math.floor((high - low) / 2), high].map(String));
  assert.ok(shown.bars > 0);
  assert.equal(shown.injected, undefined);
  assert.equal(shown.images, 0);
  // A red mark leads to its entry.
  await page.click(`#timeline a[href="#entry-${injections.length}"] rect`);
  const target = await page.evaluate(() => ({
    hash: location.hash,
    top: document.querySelector(":target + .entry").getBoundingClientRect().top,
  }));
  assert.equal(target.hash, `#entry-${injections.length}`);
  assert.ok(target.top > -2 && target.top < 900, `the entry at ${target.top}`);
  assert.deepEqual(requests, [pathToFileURL(report.path).href], "no request but the page itself");
  assert.deepEqual(errors, []);
  mkdirSync(path.join(root, "build"), { recursive: true });
  writeFileSync(path.join(root, "build", "html-report.html"), report.html);
  await page.screenshot({ path: path.join(root, "build", "html-report.png"), fullPage: true });
  await page.close();
});

test("a note about the input's shape is a banner above everything else", async () => {
  const name = "collected.json";
  writeFileSync(path.join(dir, name), JSON.stringify({ accepted: fixtures.accepted.slice(0, 3) }, null, 2) + "\n");
  const run = spawnSync(lint, ["--format", "html", name], { cwd: dir });
  assert.equal(run.status, 1, run.stderr.toString());
  const file = path.join(dir, "noted.html");
  writeFileSync(file, run.stdout);
  const { page, errors } = await open(file);
  const shown = await page.evaluate(() => {
    const top = (selector) => document.querySelector(selector).getBoundingClientRect().top;
    return {
      note: document.querySelector("#notes")?.textContent,
      above: ["#summary", "#entries", "#timeline"].every((section) => top("#notes") < top(section)),
    };
  });
  assert.match(shown.note, /member `accepted` holds an array of documents.*jq -c '\.accepted\[\]' collected\.json > collected\.ndjson$/);
  assert.ok(shown.above);
  assert.deepEqual(errors, []);
  await page.close();
});
