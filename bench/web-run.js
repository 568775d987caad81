// The WebAssembly build as a command: node bench/web-run.js EXAMSCORES_JS
// SCORES REPORT JSON reads SCORES from the disk into the tool's in-memory
// files, runs the tool as the page does, writes its standard output to
// this process's and the report and the JSON file to the disk, and exits
// with the tool's status. For timing the build against the native binary.
"use strict";
const fs = require("fs");
const path = require("path");
const { runExamscores } = require("../web/run-tool.js");

const [core, scores, report, json] = process.argv.slice(2);
(async () => {
  const data = fs.readFileSync(scores);
  const bytes = new Uint8Array(data.buffer, data.byteOffset, data.length);
  const result = await runExamscores(require(path.resolve(core)), {
    args: ["scores.txt", "report.txt", "scores.json"],
    files: { "scores.txt": bytes },
    outputs: ["report.txt", "scores.json"],
  });
  fs.writeSync(1, result.stdout);
  for (const [from, to] of [["report.txt", report], ["scores.json", json]]) {
    if (result.outputs[from]) fs.writeFileSync(to, result.outputs[from]);
  }
  process.exitCode = result.status;
})();
