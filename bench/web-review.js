// What the review adds to a run of the WebAssembly build under node:
//   node bench/web-review.js RUNS SCORES EXAMSCORES_JS...
// times, RUNS rounds of each, alternating, a whole run of each build named
// on SCORES as the page's worker runs it, with the review and without (the
// review after the run, in an instance of its own that takes over the run's
// memory), the module compiled afresh for each run as a new worker compiles
// it, and prints for each build the medians and what the review adds.
"use strict";
const fs = require("fs");
const { resolve } = require("path");
const { runExamscores, reviewExamscores } = require("../web/run-tool.js");
const { moduleBytes } = require("../web/cli.js");

const [runsArg, scores, ...cores] = process.argv.slice(2);
const runs = Number(runsArg);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const data = fs.readFileSync(scores);

async function timeRun(core, review) {
  // The file's bytes in a buffer of their own, as the page hands them over.
  const bytes = new Uint8Array(data.buffer.slice(data.byteOffset, data.byteOffset + data.length));
  const start = process.hrtime.bigint();
  const wasmModule = await WebAssembly.compile(core.wasmBytes);
  const result = await runExamscores(core.createExamscores, {
    args: ["s.txt", "r.txt", "j.json"], files: { "s.txt": bytes }, outputs: ["r.txt", "j.json"], wasmModule,
  });
  if (review) await reviewExamscores(core.createExamscores, bytes, { wasmModule, memory: result.memory });
  return Number(process.hrtime.bigint() - start) / 1e9;
}

(async () => {
  const loaded = [];
  for (const path of cores) {
    loaded.push({ path, createExamscores: require(resolve(path)), wasmBytes: moduleBytes(path), plain: [], reviewed: [] });
  }
  for (let i = 0; i < runs; ++i) {
    for (const core of loaded) {
      core.plain.push(await timeRun(core, false));
      core.reviewed.push(await timeRun(core, true));
    }
  }
  for (const core of loaded) {
    const plain = median(core.plain), reviewed = median(core.reviewed);
    console.log(`${core.path}: ${plain.toFixed(3)} s without the review, ${reviewed.toFixed(3)} s with it:` +
      ` +${(100 * (reviewed - plain) / plain).toFixed(1)}% (medians of ${runs})`);
  }
})();
