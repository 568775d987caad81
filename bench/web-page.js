// The page's time to result and memory in each browser engine against the
// native binary:
//
//   node bench/web-page.js PAGE_DIR[,PAGE_DIR...] NATIVE RUNS ENGINES FILE...
//
// serves each PAGE_DIR from 127.0.0.1 and, in each engine of ENGINES (a
// comma-separated list of chromium, firefox and webkit, driven as the
// browser test drives them: tests/web/engines.js), gives each page each
// FILE RUNS times, alternating with the other pages and the native binary
// NATIVE on the same file (outputs on /dev/shm). Prints, for each engine,
// file and page, the median of the page's own time from the file's choice
// to the result shown, the native median and their ratio, and the peak
// memory of the engine's
// largest process during the runs (its resident set, sampled every 20 ms)
// and of all its processes together (their proportional set sizes, so
// that shared pages count once).
"use strict";
const childProcess = require("child_process");
const fs = require("fs");
const path = require("path");
const { launchEngine, serveFolder } = require("../tests/web/engines.js");

const kSampleInterval = 20;  // ms
const kPageSize = 4096;
const kMiB = 1024 * 1024;

// The processes descended from this one (the engines' browsers, drivers
// and display are its children).
function descendants() {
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
  const found = [];
  const visit = (pid) => {
    for (const child of children.get(pid) || []) {
      found.push(child);
      visit(child);
    }
  };
  visit(process.pid);
  return found;
}

// The resident set of process `pid` in bytes, 0 if it has ended.
function residentSet(pid) {
  try {
    return Number(fs.readFileSync(`/proc/${pid}/statm`, "utf8").split(" ")[1]) * kPageSize;
  } catch (e) {
    return 0;
  }
}

function proportionalSetSize(pid) {
  try {
    const match = /\nPss:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"));
    return match ? Number(match[1]) * 1024 : 0;
  } catch (e) {
    return 0;
  }
}

// Samples the engine's processes until stop() is called, which returns
// the peaks: { largest, total } in bytes.
function sampleMemory() {
  let pids = descendants();
  let largest = 0, total = 0, samples = 0;
  const sample = () => {
    if (++samples % 10 === 0) pids = descendants();  // a process started meanwhile
    let sum = 0;
    for (const pid of pids) largest = Math.max(largest, residentSet(pid));
    if (samples % 5 === 0) {
      for (const pid of pids) sum += proportionalSetSize(pid);
      total = Math.max(total, sum);
    }
  };
  sample();
  const timer = setInterval(sample, kSampleInterval);
  return () => {
    clearInterval(timer);
    sample();
    return { largest, total };
  };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function timeNative(native, file, out) {
  const started = process.hrtime.bigint();
  childProcess.execFileSync(native, [file, `${out}/r.txt`, `${out}/j.json`], { stdio: "ignore" });
  return Number(process.hrtime.bigint() - started) / 1e9;
}

// The page's own time for `file`, in seconds, and the memory peaks.
async function timePage(engine, url, file) {
  const tab = await engine.open(url);
  await tab.waitFor("#file", 30000);
  const stop = sampleMemory();
  await tab.chooseFile("#file", path.resolve(file));
  await tab.waitFor("#tempo[data-finished]", 600000);
  const memory = stop();
  const text = await tab.text("#tempo");
  const failed = await tab.visible("#errore");
  await tab.close();
  const seconds = /([\d.]+)\s*s/.exec(text);
  if (!seconds || failed) throw new Error(`${engine.name}, ${file}: the page said "${text}"${failed ? " and failed" : ""}`);
  return { seconds: Number(seconds[1]), memory };
}

(async () => {
  const [pageDirs, native, runsArg, enginesArg, ...files] = process.argv.slice(2);
  const runs = Number(runsArg);
  const scratch = fs.mkdtempSync("/dev/shm/examscores-bench-page-");
  const pages = [];
  for (const dir of pageDirs.split(",")) {
    const server = await serveFolder(path.resolve(dir));
    pages.push({ dir, server, url: `http://127.0.0.1:${server.address().port}/index.html` });
  }
  try {
    for (const name of enginesArg.split(",")) {
      const engine = await launchEngine(name, scratch);
      try {
        for (const file of files) {
          const alone = [];
          const figures = pages.map(() => ({ seconds: [], largest: 0, total: 0 }));
          for (let i = 0; i < runs; ++i) {
            alone.push(timeNative(native, file, scratch));
            for (let p = 0; p < pages.length; ++p) {
              const run = await timePage(engine, pages[p].url, file);
              figures[p].seconds.push(run.seconds);
              figures[p].largest = Math.max(figures[p].largest, run.memory.largest);
              figures[p].total = Math.max(figures[p].total, run.memory.total);
            }
          }
          pages.forEach((page, p) => {
            const f = figures[p];
            console.log(`${name}, ${path.basename(file)}, ${page.dir}: the page ${median(f.seconds).toFixed(2)} s,` +
              ` native ${median(alone).toFixed(2)} s, ratio ${(median(f.seconds) / median(alone)).toFixed(2)}` +
              ` (medians of ${runs}); peak ${(f.largest / kMiB).toFixed(0)} MiB in the largest process,` +
              ` ${(f.total / kMiB).toFixed(0)} MiB in all`);
          });
        }
      } finally {
        await engine.close();
      }
    }
  } finally {
    for (const page of pages) page.server.close();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
