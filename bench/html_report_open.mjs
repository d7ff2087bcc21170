// How long an HTML report of chat_protocol_lint takes to open in Debian's chromium, headless: from the start of
// the navigation to the end of the load event (the page's script has run by then), best of RUNS.
// usage: node bench/html_report_open.mjs REPORT.html [RUNS]
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import puppeteer from "puppeteer-core";

const [report, runs = "3"] = process.argv.slice(2);
const profile = mkdtempSync(path.join(tmpdir(), "html-report-open-"));
const browser = await puppeteer.launch({
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`],
});
try {
  let best = Infinity;
  for (let run = 0; run < Number(runs); run++) {
    const page = await browser.newPage();
    const started = performance.now();
    await page.goto(pathToFileURL(path.resolve(report)).href, { waitUntil: "load", timeout: 60000 });
    const shown = await page.evaluate(() => document.documentElement.dataset.scrolled);
    best = Math.min(best, performance.now() - started);
    if (shown === undefined) throw new Error("the page's script did not run");
    await page.close();
  }
  console.log(`${report}: opened in ${(best / 1000).toFixed(2)} s (best of ${runs})`);
} finally {
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
}
