// The page's time to result in headless Chromium: node bench/web-page.js
// PAGE_DIR RUNS FILE... opens PAGE_DIR/index.html from file://, gives it
// each FILE RUNS times, and prints for each the median of the page's own
// time from the file's choice to the result shown, and the peak resident
// memory of the browser's processes (all of them, summed) during the runs.
// Needs playwright-core (npm ci in tests/web) and chromium on the PATH.
"use strict";
const fs = require("fs");
const path = require("path");
const { chromium } = require("../tests/web/node_modules/playwright-core");

const [pageDir, runsArg, ...files] = process.argv.slice(2);
const runs = Number(runsArg || 3);

// The resident memory of process `pid` and its descendants, in KiB.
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
      const status = fs.readFileSync(`/proc/${p}/status`, "utf8");
      const match = /VmRSS:\s+(\d+)/.exec(status);
      if (match) total += Number(match[1]);
    } catch (e) {
      return;
    }
    for (const c of children.get(p) || []) visit(c);
  };
  visit(pid);
  return total;
}

(async () => {
  const which = process.env.PATH.split(":").map((d) => path.join(d, "chromium")).find((f) => fs.existsSync(f));
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || which,
    args: ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update"] });
  const pid = browser.process().pid;
  for (const file of files) {
    const times = [];
    let peak = 0;
    for (let i = 0; i < runs; ++i) {
      const page = await browser.newPage();
      await page.goto("file://" + path.resolve(pageDir, "index.html"));
      const sampler = setInterval(() => { peak = Math.max(peak, treeRss(pid)); }, 50);
      await page.setInputFiles("#file", file);
      await page.waitForSelector("#tempo[data-finished]", { timeout: 600000 });
      clearInterval(sampler);
      const text = await page.textContent("#tempo");
      times.push(Number(/([\d.]+) s/.exec(text)[1]));
      await page.close();
    }
    times.sort((a, b) => a - b);
    console.log(`${path.basename(file)}: ${times[Math.floor(times.length / 2)].toFixed(2)} s (median of ${runs}),` +
      ` peak ${(peak / 1024).toFixed(1)} MiB in the browser's processes`);
  }
  await browser.close();
})();
