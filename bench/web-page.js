// The page's time to result in headless Chromium: node bench/web-page.js
// PAGE_DIR NATIVE RUNS FILE... opens PAGE_DIR/index.html from file://,
// gives it each FILE RUNS times, alternating with the native binary NATIVE
// on the same file (outputs on /dev/shm), and prints for each file the
// median of the page's own time from the file's choice to the result
// shown, the native median, their ratio, and the peak memory of the
// browser's processes during the runs (their proportional set sizes summed,
// so that shared pages count once) above what they held before the file.
// Needs playwright-core (npm ci in tests/web) and chromium on the PATH.
"use strict";
const fs = require("fs");
const path = require("path");
const childProcess = require("child_process");
const { chromium } = require("../tests/web/node_modules/playwright-core");

const [pageDir, native, runsArg, ...files] = process.argv.slice(2);
const runs = Number(runsArg || 3);

// The proportional set size of the descendants of process `pid`, in KiB.
function treeRss(pid) {
  let total = 0;
  const children = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch (e) {
      // The process ended meanwhile.
    }
  }
  const visit = (p) => {
    try {
      const rollup = fs.readFileSync(`/proc/${p}/smaps_rollup`, "utf8");
      const match = /\nPss:\s+(\d+)/.exec(rollup);
      if (match) total += Number(match[1]);
    } catch (e) {
      return;
    }
    for (const c of children.get(p) || []) visit(c);
  };
  for (const c of children.get(pid) || []) visit(c);
  return total;
}

(async () => {
  const which = process.env.PATH.split(":").map((d) => path.join(d, "chromium")).find((f) => fs.existsSync(f));
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || which,
    args: ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update"] });
  const pid = process.pid;  // the browser's processes are this one's children
  const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const out = fs.mkdtempSync("/dev/shm/examscores-bench-page-");
  for (const file of files) {
    const times = [], nativeTimes = [];
    let peak = 0;
    for (let i = 0; i < runs; ++i) {
      const started = process.hrtime.bigint();
      childProcess.execFileSync(native, [file, `${out}/r.txt`, `${out}/j.json`], { stdio: "ignore" });
      nativeTimes.push(Number(process.hrtime.bigint() - started) / 1e9);
      const page = await browser.newPage();
      await page.goto("file://" + path.resolve(pageDir, "index.html"));
      const before = treeRss(pid);
      const sampler = setInterval(() => { peak = Math.max(peak, treeRss(pid) - before); }, 50);
      await page.setInputFiles("#file", file);
      await page.waitForSelector("#tempo[data-finished]", { timeout: 600000 });
      clearInterval(sampler);
      const text = await page.textContent("#tempo");
      times.push(Number(/([\d.]+) s/.exec(text)[1]));
      await page.close();
    }
    const page = median(times), alone = median(nativeTimes);
    console.log(`${path.basename(file)}: the page ${page.toFixed(2)} s, native ${alone.toFixed(2)} s,` +
      ` ratio ${(page / alone).toFixed(2)} (medians of ${runs});` +
      ` peak ${(peak / 1024).toFixed(1)} MiB more in the browser's processes`);
  }
  fs.rmSync(out, { recursive: true, force: true });
  await browser.close();
})();
