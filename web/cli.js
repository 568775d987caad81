// The WebAssembly build as a command, under node, for comparing it with the
// native binary on any file:
//
//   node web/cli.js [--core EXAMSCORES_JS] [--review REVIEW_JSON] SCORES REPORT JSON
//
// runs the tool compiled to WebAssembly (build-web/examscores.js unless
// --core names another) as the command line runs it, with the same three
// arguments: SCORES, if it exists, is put at the same path in the tool's
// in-memory files, with the folders of the three paths that exist here;
// the tool's standard output and error become this process's, the report
// and the JSON file it wrote are written here, and the exit status is the
// tool's. --review also writes what the page's review of SCORES finds
// (web/run-tool.js), each rejected line's bytes as a string of the code
// points 0 to 255.
//
// As a module: loadCore(path) gives { createExamscores, wasmModule }, the
// build's loader and its module compiled once; moduleBytes(path) the bytes
// of that module, for compiling it afresh.
"use strict";

const fs = require("fs");
const path = require("path");
const { runExamscores } = require("./run-tool.js");

// The bytes of the WebAssembly module that the build at `corePath` holds
// in a data: URL; throws if it holds none.
function moduleBytes(corePath) {
  const text = fs.readFileSync(corePath, "latin1");
  const match = /data:application\/octet-stream;base64,([A-Za-z0-9+/=]+)/.exec(text);
  if (!match) throw new Error(`${corePath}: no WebAssembly module inside`);
  return Buffer.from(match[1], "base64");
}

// The loader of the build at `corePath` and its module, compiled once.
async function loadCore(corePath) {
  return {
    createExamscores: require(path.resolve(corePath)),
    wasmModule: await WebAssembly.compile(moduleBytes(corePath)),
  };
}

const usage = "usage: node web/cli.js [--core EXAMSCORES_JS] [--review REVIEW_JSON] SCORES REPORT JSON";

function parseArguments(argv) {
  const options = { core: path.join(__dirname, "../build-web/examscores.js"), review: null, paths: [] };
  for (let i = 0; i < argv.length; ++i) {
    if (argv[i] === "--core" && i + 1 < argv.length) options.core = argv[++i];
    else if (argv[i] === "--review" && i + 1 < argv.length) options.review = argv[++i];
    else options.paths.push(argv[i]);
  }
  return options.paths.length === 3 ? options : null;
}

const isFile = (p) => fs.existsSync(p) && fs.statSync(p).isFile();

async function main() {
  const options = parseArguments(process.argv.slice(2));
  if (!options) {
    console.error(usage);
    process.exit(2);
  }
  const [scores, report, json] = options.paths;
  const { createExamscores, wasmModule } = await loadCore(options.core);
  const files = {};
  if (isFile(scores)) {
    const data = fs.readFileSync(scores);
    files[scores] = new Uint8Array(data.buffer, data.byteOffset, data.length);
  }
  const folders = options.paths.map((p) => path.dirname(p)).filter((d) => fs.existsSync(d));
  const result = await runExamscores(createExamscores, {
    args: options.paths, files, folders, outputs: [report, json], wasmModule,
    review: files[scores] ? scores : undefined,
  });
  fs.writeSync(1, result.stdout);
  fs.writeSync(2, result.stderr);
  for (const p of [report, json]) if (result.outputs[p]) fs.writeFileSync(p, result.outputs[p]);
  if (options.review) {
    const text = JSON.stringify(result.review, (key, value) =>
      value instanceof Uint8Array ? Buffer.from(value).toString("latin1") : value, 1);
    fs.writeFileSync(options.review, text + "\n");
  }
  process.exitCode = result.status;
}

if (require.main === module) {
  main().catch((e) => {
    console.error(e);
    process.exit(1);
  });
}

module.exports = { loadCore, moduleBytes };
