// The SARIF multitool's validation of logs, validated together (each run of the multitool starts a large
// program): the findings of level error, each with the log it is about.
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const multitool = join(fileURLToPath(new URL("../", import.meta.url)), "node_modules/.bin/sarif-multitool");

// `logs`: log texts by name, written into `work` as <name>.sarif.
export function sarifErrors(logs, work) {
  const paths = Object.entries(logs).map(([name, log]) => {
    const path = join(work, `${name}.sarif`);
    writeFileSync(path, log);
    return path;
  });
  const out = join(work, "validation.sarif");
  execFileSync(multitool, ["validate", ...paths, "-o", out, "--log", "ForceOverwrite", "--quiet"], { stdio: "pipe" });
  const findings = JSON.parse(readFileSync(out, "utf8")).runs[0].results ?? [];
  return findings.filter((r) => r.level === "error");
}
