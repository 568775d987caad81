// The WebAssembly build against the native one: each case runs through both
// on the same files, and the standard output, standard error, exit status,
// report and JSON file must be the same bytes. The cases are the bundled
// example, the failures the end-to-end tests check, and generated files.
//
// Usage: node tests/web/differential.js NATIVE_BINARY EXAMSCORES_JS [GENERATED [SEED]]
// Prints one line per failed case and a last line "N passed, M failed";
// exits with 1 if any case failed. A failed case's files are kept in
// build-web/differential-failures/.
"use strict";

const childProcess = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const { runExamscores } = require("../../web/run-tool.js");
const { loadCore } = require("../../web/cli.js");

const [nativeArg, coreScript, generatedArg, seedArg] = process.argv.slice(2);
if (!nativeArg || !coreScript) {
  console.error("usage: differential.js NATIVE_BINARY EXAMSCORES_JS [GENERATED [SEED]]");
  process.exit(2);
}
const nativeBinary = path.resolve(nativeArg);
const generatedCount = Number(generatedArg || 3000);
const seed = Number(seedArg || 1);
const root = path.resolve(__dirname, "../..");
const failuresDir = path.join(root, "build-web", "differential-failures");
const kFailuresShown = 20;  // the others are counted only
const kParallelNative = Math.max(2, Math.min(8, os.cpus().length));

const bytes = (text) => Buffer.from(text, "latin1");
const standardPaths = ["scores.txt", "report.txt", "scores.json"];

// A case: a label, the arguments after the program's name, the files in
// the working folder, and optionally the memory the tool may use.
function fileCase(label, content, extra = {}) {
  return { label, args: standardPaths, files: { "scores.txt": content }, ...extra };
}

function fixedCases() {
  const digits = "7".repeat(100000);
  const bigLine = Buffer.alloc(40000000, " ");
  bigLine.write("mario");
  bigLine[bigLine.length - 1] = 10;
  let longLine = "grande";
  for (let i = 0; longLine.length < 5000000; ++i) longLine += i % 2 ? " 18" : " 32";
  return [
    fileCase("the bundled example", fs.readFileSync(path.join(root, "examples/scores.txt"))),
    fileCase("an empty file", bytes("")),
    fileCase("a score of 31", bytes("luigi 30\nmario 31\npeach 17\n")),
    fileCase("a score of 1 on a CRLF line", bytes("luigi 30\r\nmario 30 1\r\n")),
    fileCase("a blank line", bytes("luigi 30\n\n")),
    fileCase("a bad unterminated last line", bytes("luigi 30\nmario 31")),
    fileCase("a name of 100,000 digits", bytes(digits + "\n")),
    fileCase("a score of 100,000 digits", bytes("mario " + digits + "\n")),
    fileCase("NUL bytes", bytes("ma\0rio\0 30\0\n")),
    fileCase("invalid UTF-8", bytes("\xff\xfemario \xc3\x28 30\nNiccol\xf2 18\n")),
    fileCase("a 5 MB line", bytes(longLine + "\n")),
    fileCase("UTF-16 with its byte-order mark",
      Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from("Rossi 28 30\r\nVerdi 30\r\n", "utf16le")])),
    fileCase("UTF-8 with its byte-order mark", Buffer.from("\ufeffRossi 28 30\nVerdi 30\n", "utf8")),
    fileCase("out of memory", bigLine, { memoryLimit: 48 << 20 }),
    { label: "a missing scores file", args: ["missing.txt", "report.txt", "scores.json"], files: {} },
    { label: "a folder as the scores file", args: [".", "report.txt", "scores.json"], files: {} },
    { label: "a missing folder", args: ["missing/s.txt", "report.txt", "scores.json"], files: {} },
    fileCase("a folder as the report", bytes("luigi 30\n"), { args: ["scores.txt", ".", "scores.json"] }),
    fileCase("a folder as the JSON file", bytes("luigi 30\n"), { args: ["scores.txt", "report.txt", "."] }),
    fileCase("a report in a missing folder", bytes("luigi 30\n"),
      { args: ["scores.txt", "missing/r.txt", "scores.json"] }),
    fileCase("the scores file as the report", bytes("luigi 30\n"),
      { args: ["scores.txt", "./scores.txt", "scores.json"] }),
    fileCase("the two outputs the same", bytes("luigi 30\n"),
      { args: ["scores.txt", "out", "./out"] }),
    fileCase("arguments after the third", bytes("luigi 30\n"), { args: [...standardPaths, "extra"] }),
    { label: "no argument", args: [], files: {} },
    { label: "two arguments", args: ["a", "b"], files: {} },
    { label: "--help", args: ["--help"], files: {} },
    { label: "--version", args: ["--version"], files: {} },
  ];
}

// ------------------------------------------------------------ generated files

function random32(seedValue) {  // mulberry32
  let a = seedValue >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// A scores file meant to be accepted most of the time, with every kind of
// separator, name and score the format allows, and now and then a line the
// tool rejects or odd bytes.
function generatedFile(rand) {
  const pick = (list) => list[Math.floor(rand() * list.length)];
  const nameChars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
  const separators = [" ", ", ", ",", "/", ": ", "\t", " - ", ";", " \xc3\xa8 ", "  ", ".", "\xa0",
    "\xc2\xa0", "+", "|"];
  const good = ["18", "19", "20", "21", "22", "23", "24", "25", "26", "27", "28", "29", "30", "32"];
  const bad = ["31", "17", "0", "33", "99", "100", "1", "031", "12345678901234567890",
    "99999999999999999999999"];
  const sizes = [0, 1, 2, 5, 10, 30, 100, 300];
  let lines = pick(sizes);
  if (rand() < 0.01) lines = 20000;  // beyond the readers' buffers
  const pool = [];
  const poolSize = 1 + Math.floor(rand() * (lines + 1));
  for (let i = 0; i < poolSize; ++i) {
    const length = 1 + Math.floor(rand() * (rand() < 0.1 ? 40 : 12));
    let name = "";
    for (let j = 0; j < length; ++j) name += pick(nameChars);
    pool.push(name);
  }
  const rejectAt = rand() < 0.25 ? Math.floor(rand() * (lines + 1)) : -1;
  const crlf = rand() < 0.2;
  let text = "";
  for (let i = 0; i < lines; ++i) {
    let line = "";
    if (rand() < 0.05) line += pick([" -", "  ", "\t", "..", "\xe8"]);
    line += pool[Math.floor(rand() * pool.length)];
    if (rand() < 0.03) line += pick(["\xc3\xb2", "\xf2", "-x"]);
    const count = 1 + Math.floor(rand() * (rand() < 0.05 ? 60 : 8));
    for (let j = 0; j < count; ++j) {
      let score = pick(good);
      if (rand() < 0.02) score = "0".repeat(1 + Math.floor(rand() * 25)) + score;
      line += pick(separators) + score;
    }
    if (i === rejectAt) {
      line = pick([
        () => line + " " + pick(bad),
        () => pick(pool),  // a name alone
        () => "",  // a blank line
        () => pick([" \t ", ":,", "\xc3\xa8"]),  // no name at all
        () => pick(good),  // one digit run: the name
      ])();
    }
    if (rand() < 0.05) line += " ";
    text += line + (crlf || rand() < 0.02 ? "\r\n" : "\n");
  }
  if (rand() < 0.3) text += pick(["last 30", "ultimo 31", "x", "\r", "solo_nome"]);
  if (rand() < 0.01) text = "\xef\xbb\xbf" + text;
  if (rand() < 0.01) text = text.replace(/ /g, "\0");
  return bytes(text);
}

function generatedCases() {
  const cases = [];
  const rand = random32(seed);
  for (let i = 0; i < generatedCount; ++i) {
    cases.push(fileCase(`generated file ${i} (seed ${seed})`, generatedFile(rand)));
  }
  const large = childProcess.execFileSync(path.join(root, "scripts/generate-scores"), ["100000", String(seed)],
    { maxBuffer: 1 << 30 });
  cases.push(fileCase("scripts/generate-scores 100000", large));
  return cases;
}

// ------------------------------------------------------------------ running

const outputPathsOf = (c) => [...new Set(c.args.slice(1, 3))];

// The native tool in a folder of its own holding the case's files.
function runNative(c, folder) {
  fs.mkdirSync(folder, { recursive: true });
  for (const [name, content] of Object.entries(c.files)) fs.writeFileSync(path.join(folder, name), content);
  return new Promise((resolve, reject) => {
    const limit = c.memoryLimit ? `ulimit -v ${c.memoryLimit >> 10}; ` : "";
    const child = childProcess.spawn("sh", ["-c", `${limit}exec "$0" "$@"`, nativeBinary, ...c.args],
      { cwd: folder, stdio: ["ignore", "pipe", "pipe"] });
    const out = [], err = [];
    child.stdout.on("data", (d) => out.push(d));
    child.stderr.on("data", (d) => err.push(d));
    child.on("error", reject);
    child.on("close", (status) => {
      const outputs = {};
      for (const p of outputPathsOf(c)) {
        const full = path.join(folder, p);
        outputs[p] = fs.existsSync(full) && fs.statSync(full).isFile() ? fs.readFileSync(full) : null;
      }
      fs.rmSync(folder, { recursive: true, force: true });
      resolve({ status, stdout: Buffer.concat(out), stderr: Buffer.concat(err), outputs });
    });
  });
}

async function runWasm(c, createExamscores, wasmModule) {
  const files = {};
  for (const [name, content] of Object.entries(c.files)) {
    files[name] = new Uint8Array(content.buffer.slice(content.byteOffset, content.byteOffset + content.length));
  }
  return runExamscores(createExamscores, {
    args: c.args, files, outputs: outputPathsOf(c), wasmModule, memoryLimit: c.memoryLimit,
  });
}

function same(a, b) {
  if (a === null || b === null) return a === b;
  return Buffer.compare(Buffer.from(a), Buffer.from(b)) === 0;
}

function differences(native, wasm) {
  const found = [];
  if (native.status !== wasm.status) found.push(`status ${native.status} against ${wasm.status}`);
  if (!same(native.stdout, wasm.stdout)) found.push("standard output");
  if (!same(native.stderr, wasm.stderr)) found.push("standard error");
  for (const p of Object.keys(native.outputs)) {
    if (!same(native.outputs[p], wasm.outputs[p])) found.push(`file ${p}`);
  }
  return found;
}

function keepFailure(index, c, native, wasm) {
  const folder = path.join(failuresDir, String(index));
  fs.mkdirSync(folder, { recursive: true });
  for (const [name, content] of Object.entries(c.files)) fs.writeFileSync(path.join(folder, name), content);
  fs.writeFileSync(path.join(folder, "case.txt"), `${c.label}\nargs: ${JSON.stringify(c.args)}\n`);
  for (const [side, result] of [["native", native], ["wasm", wasm]]) {
    fs.writeFileSync(path.join(folder, `${side}.stdout`), Buffer.from(result.stdout));
    fs.writeFileSync(path.join(folder, `${side}.status`), `${result.status}\n`);
  }
}

async function main() {
  const { createExamscores, wasmModule } = await loadCore(coreScript);
  const cases = [...fixedCases(), ...generatedCases()];
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "examscores-differential-"));
  fs.rmSync(failuresDir, { recursive: true, force: true });
  let passed = 0, failed = 0;
  // The native runs go on in parallel processes while this one runs the
  // WebAssembly build, one case after another.
  let next = 0;
  const nativeResults = new Array(cases.length);
  const nativeWorkers = Array.from({ length: kParallelNative }, async () => {
    while (next < cases.length) {
      const i = next++;
      nativeResults[i] = await runNative(cases[i], path.join(scratch, String(i)));
    }
  });
  const nativeDone = Promise.all(nativeWorkers);
  const wasmResults = [];
  for (const c of cases) wasmResults.push(await runWasm(c, createExamscores, wasmModule));
  await nativeDone;
  cases.forEach((c, i) => {
    const found = differences(nativeResults[i], wasmResults[i]);
    if (found.length === 0) {
      ++passed;
      return;
    }
    if (++failed > kFailuresShown) return;
    console.log(`FAILED ${c.label}: ${found.join(", ")} differ (kept in ${path.join(failuresDir, String(i))})`);
    keepFailure(i, c, nativeResults[i], wasmResults[i]);
  });
  fs.rmSync(scratch, { recursive: true, force: true });
  console.log(`differential: ${passed} passed, ${failed} failed`);
  process.exitCode = failed ? 1 : 0;
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
