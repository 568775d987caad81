// The page's worker: runs the tool on one scores file, away from the page
// so that it never freezes, and sends back the tool's own outputs with
// what the page shows of them. Runs inside a function whose source becomes
// the worker's script (page.js), after examscores.js, the module it holds
// as base64 (examscoresWasm, put there by the build) and run-tool.js.
//
// Message in: { buffer, name, reportName, jsonName, memoryLimit }, buffer
// an ArrayBuffer of the file's bytes, which the page read (a worker may
// not be able to read a File under a page opened from a disk) and
// transferred; `file`, a File or Blob, instead of `buffer` is read here.
// Messages out, in order:
//   { type: "stage", stage }           "read", "report", "json", "readback"
//   { type: "progress", stage, done, total }   total 0 when not known
//   { type: "done", status, stdout, report, json, encoding, rejected, table }
//     report and json: null after a failed run;
//     rejected: for a run that stopped at a line, { reason, line, number }
//       (the tool's message before " in <", the line's bytes, its number),
//       else null;
//   { type: "review", review }  right after "done" (the result is not kept
//     waiting for it); review: what the tool's rules make of the file,
//     never null for a file the tool had memory enough to review:
//       { notText: null or { kind: "xlsx" | "docx" | "pptx" | "ods" | "odt" | "odp" | "xls"
//                                  | "doc" | "ppt" | "ole2" | "iwork" | "zip" | "pdf"
//                                  | "rtf" | "gzip" },
//           (when not null, nothing else is reviewed: the lists are empty)
//         warnings: [   // the first 500, in the order of their first lines
//           { kind: "repeated", line, name, lines: [n, ...], lineCount, kept },
//             // lines: its first 100 lines; kept: the last, whose scores count
//           { kind: "firstWord", line, name, written, rest, suggestion },
//             // "Rossi Mario 28": name "Rossi", written "Rossi Mario",
//             // rest "Mario", suggestion "Rossi_Mario"
//           { kind: "cut", line, name, character, characterIsUtf8, written, rest, suggestion },
//             // "Niccolò 30": name "Niccol", character "ò" (the whole
//             // character that cut it, before or after the name; U+FFFD
//             // and characterIsUtf8 false for a byte that is not UTF-8),
//             // written "Niccolò", rest "ò", suggestion "Niccolo"
//           { kind: "case", line, names: [...], lines: [n, ...], nameCount },
//             // names that differ only in case, each with its first line
//         ],
//         warningCount,   // all of them, also beyond those listed
//         rejected: [ { line, message, bytes } ],  // the first 500 lines
//           // the tool rejects: "Voto 31 non corretto" and the line's bytes
//         rejectedCount }
//       Line numbers count from 1; an unterminated last line is a line.
//   { type: "failed", reason, outOfMemory, message }   the page could not
//     run it: reason "read" (the file could not be read), "memory" (the
//     browser has not the memory), "unsupported" (the browser cannot run
//     the module), or "internal"; outOfMemory is reason === "memory".
"use strict";

const kStages = [
  ["Reading from file ", "read"],
  ["Writing report to file ", "report"],
  ["Writing to ", "json"],
  ["Reading back from ", "readback"],
];

// The module, compiled once, before any file comes; the tool's loader
// would otherwise try to fetch it from its data: URL.
const compiledCore = typeof examscoresWasm === "string"
  ? WebAssembly.compile(bytesOfBase64(examscoresWasm)).catch((e) => {
    const error = new Error("this browser cannot run the tool, which needs WebAssembly with SIMD " +
      `(Chrome or Edge 91, Firefox 89, Safari 16.4 or later): ${e}`);
    error.unsupported = true;
    throw error;
  })
  : Promise.resolve(undefined);
// Said when a file comes, not as an unhandled rejection before.
compiledCore.catch(() => {});

// A loop, as Uint8Array.from() with a function called for each byte takes
// some 20 ms for the module's 300 KB.
function bytesOfBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

self.onmessage = async (event) => {
  const request = event.data;
  let scores;
  try {
    scores = new Uint8Array(request.buffer || await request.file.arrayBuffer());
  } catch (e) {
    fail(isOutOfMemory(e) ? "memory" : "read", e);
    return;
  }
  try {
    await run(request, scores);
  } catch (e) {
    fail(e.unsupported ? "unsupported" : isOutOfMemory(e) ? "memory" : "internal", e);
  }
};

function isOutOfMemory(e) {
  return /memory|allocat/i.test(String(e));
}

function fail(reason, e) {
  self.postMessage({ type: "failed", reason, outOfMemory: reason === "memory", message: String(e) });
}

async function run(request, scores) {
  const encoding = textEncoding(scores);
  // The bytes go to the tool as they are; the line search below needs them
  // after the run, when the tool's file system is gone.
  const given = { [request.name]: scores };
  let stage = null;
  const result = await runExamscores(createExamscores, {
    args: [request.name, request.reportName, request.jsonName],
    files: given,
    outputs: [request.reportName, request.jsonName],
    wasmModule: await compiledCore,
    memoryLimit: request.memoryLimit,
  }, {
    onOutput: (chunk) => {
      const head = String.fromCharCode.apply(null, chunk.subarray(0, 40));
      for (const [announcement, name] of kStages) {
        if (head.startsWith(announcement)) {
          stage = name;
          self.postMessage({ type: "stage", stage });
          break;
        }
      }
    },
    onRead: (path, done, total) => self.postMessage({ type: "progress", stage, done, total }),
    onWrite: (path, done) => self.postMessage({ type: "progress", stage, done, total: 0 }),
  });
  const report = result.outputs[request.reportName];
  const json = result.outputs[request.jsonName];
  const message = {
    type: "done",
    status: result.status,
    stdout: result.stdout,
    encoding,
    rejected: result.status === 0 ? null : rejectedLine(result.stdout, scores),
    // Nothing is offered for download after a failed run.
    report: result.status === 0 ? report : null,
    json: result.status === 0 ? json : null,
    table: result.status === 0 && report && json ? tableOf(report, json) : null,
  };
  const transfer = [message.stdout.buffer];
  if (message.report) transfer.push(message.report.buffer, message.json.buffer);
  if (message.table) transfer.push(message.table.lineStarts.buffer, message.table.byAverage.buffer,
    message.table.byAverageDescending.buffer);
  self.postMessage(message, transfer);
  // The review after the result, so that the result is never kept waiting
  // for it; null when the tool has not the memory for it.
  let review = null;
  try {
    review = await reviewExamscores(createExamscores, scores,
      { wasmModule: await compiledCore, memoryLimit: request.memoryLimit, memory: result.memory });
  } catch (e) {
    review = null;
  }
  self.postMessage({ type: "review", review }, review ? review.rejected.map((line) => line.bytes.buffer) : []);
}

// What the first bytes say of the text's encoding: "utf-16le", "utf-16be",
// "utf-8-bom", or "" for plain bytes. UTF-16 without its mark shows as a
// zero byte beside nearly every ASCII letter.
function textEncoding(bytes) {
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return "utf-16le";
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return "utf-16be";
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) return "utf-8-bom";
  const n = Math.min(bytes.length, 4096) & ~1;
  let zeroEven = 0, zeroOdd = 0;
  for (let i = 0; i < n; i += 2) {
    if (bytes[i] === 0) ++zeroEven;
    if (bytes[i + 1] === 0) ++zeroOdd;
  }
  if (n >= 8 && zeroOdd > 0.4 * (n / 2) && zeroEven === 0) return "utf-16le";
  if (n >= 8 && zeroEven > 0.4 * (n / 2) && zeroOdd === 0) return "utf-16be";
  return "";
}

// For a run that rejected a line ("Errore ... in <LINE>" as the last two
// console lines): { reason, line, number }, the tool's message before the
// line ("Voto 31 non corretto"), the line's bytes and the number of the
// first line of the file equal to it. null for any other failure.
function rejectedLine(stdout, scores) {
  const n = stdout.length;
  // The message ends with the line, its line feed, ">" and a line feed
  // (or, on an unterminated last line, without the first line feed).
  if (n < 3 || stdout[n - 1] !== 10 || stdout[n - 2] !== 62) return null;
  const errore = indexOf(stdout, bytesOf("\nErrore "), 0);
  if (errore < 0) return null;
  const start = indexOf(stdout, bytesOf(" in <"), errore);
  const known = ["Nome o lista esami vuota", "Voto "].some((m) => startsWith(stdout, errore + 8, m));
  if (start < 0 || !known) return null;
  const line = stdout.subarray(start + 5, n - 2);
  // The message quotes the score, which may have any number of digits.
  const reason = new TextDecoder().decode(stdout.subarray(errore + 8, start));
  return { reason, line: line.slice(), number: lineNumber(scores, line) };
}

// The number (from 1) of the first line of `scores` equal to `line`, which
// includes its line feed unless it is the unterminated last one; 0 if none.
function lineNumber(scores, line) {
  let number = 1;
  for (let start = 0; start < scores.length; ++number) {
    let end = scores.indexOf(10, start);
    end = end < 0 ? scores.length : end + 1;
    if (end - start === line.length && equalAt(scores, start, line)) return number;
    start = end;
  }
  return 0;
}

// The students for the page's table, from the report (whose lines are in
// name order) and the JSON file (for the exact mean): the start of each
// report line, the orders by the 30 scale average (ties by name), the
// count of each whole-point band of the average, and the class's mean.
function tableOf(report, json) {
  // A report line is at least 32 bytes: the name filled to 20, two tabs,
  // two averages of at least 5 characters and the line feed.
  const most = Math.floor(report.length / 32) + 2;
  const starts = new Uint32Array(most);
  const cents = new Uint16Array(most);
  let count = 0;
  // Byte by byte, as a call of indexOf() for each line would cost more
  // than the line's few bytes.
  let at = 0;
  while (report[at] !== 10) ++at;  // "Averages:"
  for (++at; at < report.length; ++count) {
    starts[count] = at;
    let i = at + 20;  // the name is filled to 20 characters, and has no tab
    while (report[i] !== 9) ++i;
    let value = 0;
    for (let b = report[++i]; b !== 9; b = report[++i]) if (b !== 46) value = value * 10 + b - 48;
    cents[count] = value;
    for (i += 6; report[i] !== 10; ++i);  // the 110 scale's average: 5 or 6 characters
    at = i + 1;
  }
  starts[count] = report.length;
  const histogram = new Array(12).fill(0);  // 18-19, ..., 29-30 (30 itself in the last)
  for (let i = 0; i < count; ++i) ++histogram[Math.min(11, Math.max(0, Math.floor(cents[i] / 100) - 18))];
  return {
    count,
    lineStarts: starts.slice(0, count + 1),
    byAverage: countingOrder(cents.subarray(0, count), false),
    byAverageDescending: countingOrder(cents.subarray(0, count), true),
    histogram,
    mean: count ? meanOfAverages(json) : 0,
  };
}

// The indices of `cents` in order of value (highest first if `descending`),
// equal values in index order.
function countingOrder(cents, descending) {
  const buckets = new Uint32Array(3202);
  for (let i = 0; i < cents.length; ++i) ++buckets[(descending ? 3200 - cents[i] : cents[i]) + 1];
  for (let i = 1; i < buckets.length; ++i) buckets[i] += buckets[i - 1];
  const order = new Uint32Array(cents.length);
  for (let i = 0; i < cents.length; ++i) order[buckets[descending ? 3200 - cents[i] : cents[i]]++] = i;
  return order;
}

// The mean of the students' averages on the 30 scale (a 32 counts as 30),
// from the compact JSON the tool writes: {"name":[s,s],...}, names without
// quotes or escapes, no blanks.
function meanOfAverages(json) {
  let total = 0, students = 0;
  for (let at = 1; json[at] === 34; at += 2) {  // a name's opening quote, after "{" or "],"
    for (++at; json[at] !== 34; ++at);
    at += 3;  // past the name's closing quote, the colon and "["
    let sum = 0, scores = 0, value = 0;
    for (;; ++at) {
      const b = json[at];
      if (b !== 44 && b !== 93) {  // a digit: the list holds only digits, "," and "]"
        value = value * 10 + b - 48;
        continue;
      }
      sum += value < 30 ? value : 30;
      ++scores;
      value = 0;
      if (b === 93) break;  // "]"
    }
    total += sum / scores;
    ++students;
  }
  return students ? total / students : 0;
}

function bytesOf(text) {
  return Uint8Array.from(text, (c) => c.charCodeAt(0));
}

function indexOf(haystack, needle, from) {
  for (let i = haystack.indexOf(needle[0], from); i >= 0; i = haystack.indexOf(needle[0], i + 1)) {
    if (equalAt(haystack, i, needle)) return i;
  }
  return -1;
}

function equalAt(haystack, at, needle) {
  if (at + needle.length > haystack.length) return false;
  for (let j = 0; j < needle.length; ++j) if (haystack[at + j] !== needle[j]) return false;
  return true;
}

function startsWith(bytes, at, text) {
  return equalAt(bytes, at, bytesOf(text));
}
