// The page in real browsers: Chromium, Firefox ESR and WebKitGTK (the
// engine of Safari), each opening build-web/page/ from a local server on
// 127.0.0.1 and from file://, checked against the native tool: the console
// text, the downloads byte for byte, the table and the class's figures, a
// rejected file's message and line number, a UTF-16 file's notice, a file
// the browser cannot read, a dropped file, the out-of-memory message, a
// 2-million-line file finishing while the page's timer keeps ticking, and
// a small file chosen while it runs, the page at a phone's width, the
// page's own features (page-checks.js: warnings in both languages, every
// rejected line, invisible characters, a long name and a long score, the
// CSV through LibreOffice and at 25,001 students, the print-out through
// pdftotext (or the rows it holds, where the engine prints none), files
// that are not text, index.html alone, the footer's version), no request
// outside the page's own origin and no error or warning in the console of
// the page or its worker (a Content-Security-Policy violation counts as
// one; each engine is first shown to hear them).
// Takes the README's screenshots and print-out in Chromium.
//
// Usage: node tests/web/browser.js [--example] [--engines=LIST] [--checks=LIST]
//          PAGE_DIR NATIVE_BINARY [SCREENSHOT]
// With --example, only the example from file:// (a release's quick check).
// --engines: a comma-separated choice of chromium, firefox, webkit (all
// three by default); --checks: of the checks' function names below.
// engines.js says how each browser is found and driven. Prints
// one line per check and "N passed, M failed".
//
// To add a check: write an async function (t) and add it to kChecks below
// (a check of page-checks.js, over its session, goes in through pageCheck).
// It runs once per engine and origin, in the tab that the checks before it
// used (so it starts from whatever they left on the page; t.run() and
// t.open() start afresh). t holds:
//   t.tab        the page (engines.js, class Tab): evaluate(fn, ...args),
//                text(sel), visible(sel), click(sel), fill(sel, value),
//                waitFor(sel, ms), chooseFile(sel, path), download(sel)
//                -> { name, bytes }, pdf() -> bytes or null where the engine
//                cannot print (t.prints says),
//                screenshot(file[, clip]);
//   t.engine     "chromium", "firefox" or "webkit"; t.where "http" or "file";
//   t.check(label, ok, detail)   one result, labelled with engine and origin;
//   t.skip(label, why)           a check this engine cannot make;
//   t.run(name, bytes[, tab])    gives the page that file, waits for the result;
//   t.choose(path[, tab])        gives the page that file, and returns at once;
//   t.open(query, viewport)      another tab of the page ("?memoria=48"), whose
//                console and requests are checked too when the run ends;
//   t.openUrl(url, viewport)     a tab of any page, closed by the check, whose
//                console is not checked (index.html without its files);
//   t.native(name, bytes)        the native tool's { stdout, status, report, json };
//   t.consoleText([tab])         the page's console box, with the map shown;
//   t.scratch                    a folder for the check's files;
//   t.version                    the tool's version, as the build gives it;
//   t.tools                      what page-checks.js takes beside its session.
// The page opened is a copy with probe.js loaded first (engines.js), which
// hears the page and its worker in every engine. A fault of the page found
// and not yet mended goes in kKnownFaults, which says it and passes over it.
"use strict";

const childProcess = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const { kEngines, launchEngine, pageWithProbe, serveFolder, sleep } = require("./engines");
const pageChecks = require("./page-checks");

const kRunTimeout = 180000;  // ms for one run of the tool on the page

const args = process.argv.slice(2);
const exampleOnly = args[0] === "--example" && !!args.shift();
const option = (name) => (args[0] && args[0].startsWith(`--${name}=`) ? args.shift().slice(name.length + 3) : null);
const enginesArg = option("engines"), checksArg = option("checks");
const [pageArg, nativeArg, screenshot] = args;
if (!pageArg || !nativeArg) {
  console.error("usage: browser.js [--example] [--engines=LIST] [--checks=LIST] PAGE_DIR NATIVE_BINARY [SCREENSHOT]");
  process.exit(2);
}
const engines = enginesArg ? enginesArg.split(",") : kEngines;
const nativeBinary = path.resolve(nativeArg);
const root = path.resolve(__dirname, "../..");
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "examscores-browser-"));
const shippedPage = path.resolve(pageArg);
const pageDir = pageWithProbe(shippedPage, scratch);
const version = childProcess.execFileSync(nativeBinary, ["--version"]).toString().trim().replace(/^examscores /, "");
const screenshotsDir = screenshot ? path.dirname(path.resolve(screenshot)) : null;

// Faults of the page known and being mended, reported as such but failing
// no run: in an engine and origin (either or both may be left out, for
// all), the checks whose text matches `check`, or the console errors whose
// text matches `message`. Remove the entry with the mend.
const kKnownFaults = [];

// The known fault that explains a failure in engine `t.engine` at
// `t.where`: of check `what`, or of the console error `message`.
function knownFault(t, { what, message }) {
  return kKnownFaults.find((f) => (!f.engine || f.engine === t.engine) && (!f.where || f.where === t.where) &&
    (message === undefined ? !f.message && (!f.check || (what !== undefined && f.check.test(what)))
      : !!f.message && f.message.test(message)));
}

let passed = 0, failed = 0, skipped = 0;
const known = new Map();  // kKnownFaults' entry -> the checks or errors it explains
function check(label, ok, detail, fault) {
  if (ok) ++passed;
  else if (fault) known.set(fault, (known.get(fault) || 0) + 1);
  else ++failed;
  const verdict = ok ? "ok" : fault ? "KNOWN FAULT" : "FAILED";
  console.log(`${verdict} - ${label}${ok || detail === undefined ? "" : ": " + detail}`);
}

// The native tool on `content` saved as `name`, as the page runs it.
function runNative(name, content) {
  const folder = fs.mkdtempSync(path.join(scratch, "native-"));
  fs.writeFileSync(path.join(folder, name), content);
  const run = childProcess.spawnSync(nativeBinary, [name, "report.txt", "scores.json"],
    { cwd: folder, maxBuffer: 1 << 30 });
  const read = (f) => (fs.existsSync(path.join(folder, f)) ? fs.readFileSync(path.join(folder, f)) : null);
  return { stdout: run.stdout, status: run.status, report: read("report.txt"), json: read("scores.json") };
}

// ------------------------------------------------------------ the checks

// Bytes as the page shows them: decoded as UTF-8, as browsers decode.
const asText = (bytes) => new TextDecoder().decode(bytes);

const sameBytes = (a, b) => a !== null && b !== null && Buffer.compare(Buffer.from(a), Buffer.from(b)) === 0;

const tableColumn = (tab, column) => tab.evaluate((c) =>
  Array.from(document.querySelectorAll("#tabella tbody tr"), (r) => r.children[c].textContent), column);

async function downloadAs(tab, button, nameInput, name) {
  await tab.fill(nameInput, name);
  return tab.download(button);
}

async function checkLanguage(t) {
  await t.tab.click("#lingua");
  const english = await t.tab.text("#scelta-titolo");
  await t.tab.click("#lingua");
  const italian = await t.tab.text("#scelta-titolo");
  t.check("English one click away, and back",
    english === "1. Choose the scores file" && italian === "1. Scegli il file dei voti", `${english} / ${italian}`);
}

async function checkExample(t) {
  const scores = fs.readFileSync(path.join(root, "examples/scores.txt"));
  const native = t.native("scores.txt", scores);
  await t.run("scores.txt", scores);
  const text = await t.consoleText();
  t.check("the example's console text is the native standard output", text === asText(native.stdout),
    JSON.stringify(text));
  const report = await downloadAs(t.tab, "#scarica-report", "#nome-report", "medie-esame.txt");
  t.check("the report downloads under the name given", report.name === "medie-esame.txt", report.name);
  t.check("the downloaded report is the native report", sameBytes(report.bytes, native.report));
  const json = await downloadAs(t.tab, "#scarica-json", "#nome-json", "voti.json");
  t.check("the JSON file downloads under the name given", json.name === "voti.json", json.name);
  t.check("the downloaded JSON file is the native one", sameBytes(json.bytes, native.json));
  if (exampleOnly) return;
  const summary = await t.tab.evaluate(() => Array.from(document.querySelectorAll(".summary dd"), (d) => d.textContent));
  t.check("class size and means", summary.join(" ") === "5 27.87 102.18", summary.join(" "));
  const names = await tableColumn(t.tab, 0);
  t.check("the table lists the students by name",
    names.join(" ") === "Bianchi_Anna Rossi_Mario Verdi bianchi_anna neri_luca", names.join(" "));
  await t.tab.click("th[data-sort=average] button");
  const best = await tableColumn(t.tab, 0), averages = await tableColumn(t.tab, 1);
  t.check("sorted by average, the best first",
    best.join(" ") === "Verdi Bianchi_Anna Rossi_Mario neri_luca bianchi_anna" &&
    averages.join(" ") === "30.00 29.50 28.33 27.50 24.00", best.join(" ") + " / " + averages.join(" "));
  await t.tab.click("th[data-sort=average] button");
  t.check("sorted by average again, the lowest first",
    (await tableColumn(t.tab, 0)).join(" ") === "bianchi_anna neri_luca Rossi_Mario Bianchi_Anna Verdi");
  const bars = await t.tab.evaluate(() => document.querySelectorAll("#istogramma rect.bar").length);
  t.check("the histogram has a bar for each point from 18 to 30", bars === 12, String(bars));
  if (t.engine === "chromium" && t.where === "http" && screenshot) {
    await t.tab.click("th[data-sort=name] button");  // by name, as first shown
    await t.tab.screenshot(screenshot);
  }
}

async function checkRejected(t) {
  // The bad line twice: the first is the one to show.
  const content = Buffer.from("luigi 30\n\tmario\u00a0 28 31\r\nluigi 30\n\tmario\u00a0 28 31\r\n", "utf8");
  const native = t.native("voti.txt", content);
  await t.run("voti.txt", content);
  t.check("a rejected file's console text is the native one",
    (await t.consoleText()) === asText(native.stdout) && native.status === 1);
  const title = await t.tab.text("#errore .error-title");
  t.check("the rejected line's number", title === "Il file è stato rifiutato alla riga 2.", title);
  const reason = await t.tab.text("#motivo");
  t.check("the tool's message", reason === "Voto 31 non corretto", reason);
  const marks = await t.tab.evaluate(() => Array.from(document.querySelectorAll("#riga .invisible"), (s) => s.textContent));
  t.check("the line's invisible characters are shown", marks.join(" ") === "TAB NBSP CR LF", marks.join(" "));
  t.check("nothing can be downloaded after a rejected file",
    !(await t.tab.visible("#scarica-report")) && !(await t.tab.visible("#scarica-json")));
}

async function checkUtf16(t) {
  const content = Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from("Rossi 28 30\r\nVerdi 30\r\n", "utf16le")]);
  const native = t.native("unicode.txt", content);
  await t.run("unicode.txt", content);
  const notice = await t.tab.text("#codifica");
  t.check("a UTF-16 file gets its notice", (await t.tab.visible("#codifica")) && /UTF-16/.test(notice), notice);
  t.check("a UTF-16 file goes to the tool as it is", (await t.consoleText()) === asText(native.stdout));
}

async function checkOutOfMemory(t) {
  const tab = await t.open("?memoria=48");
  const line = Buffer.alloc(40000000, " ");
  line.write("mario");
  line[line.length - 1] = 10;
  await t.run("grande.txt", line, tab);
  const text = await t.consoleText(tab);
  t.check("a file too large for the memory gives the tool's message",
    text === "Reading from file grande.txt\nErrore memoria insufficiente\n", JSON.stringify(text));
  t.check("after running out of memory the page says why", await tab.visible("#errore"));
}

// A file the browser cannot read (as WebKit's worker could not, from the
// disk): the page says it is a read error, not a lack of memory, shows no
// console box, since the tool never ran, and nothing of the file before.
async function checkReadError(t) {
  await t.run("scores.txt", fs.readFileSync(path.join(root, "examples/scores.txt")));
  // The next file's read fails as WebKit's did.
  await t.tab.evaluate(() => {
    File.prototype.arrayBuffer = function () {
      delete File.prototype.arrayBuffer;
      return Promise.reject(new DOMException("The I/O read operation failed.", "NotReadableError"));
    };
  });
  await t.run("illeggibile.txt", "Rossi 28\n");
  const shown = await t.tab.evaluate(() => ({
    title: document.querySelector("#errore .error-title").textContent,
    hint: document.querySelector("#errore .error-hint").textContent,
    console: document.querySelector(".console-part").hidden ? "" : document.querySelector("#console").textContent,
    results: !document.querySelector("#risultati").hidden,
  }));
  t.check("a file the browser cannot read is said to be one, with no console box and nothing of the file before",
    shown.title === "Il browser non è riuscito a leggere il file (NotReadableError: The I/O read operation failed.)." &&
    !/memoria/.test(shown.title + shown.hint) && shown.console === "" && !shown.results, JSON.stringify(shown));
}

// At a phone's width nothing is wider than the screen.
async function checkPhone(t) {
  const tab = await t.open("", { width: 360, height: 740 });
  await tab.click("#esempio");
  await tab.waitFor("#tempo[data-finished]", kRunTimeout);
  const [width, viewport] = await tab.evaluate(() =>
    [document.documentElement.scrollWidth, document.documentElement.clientWidth]);
  const what = "at a phone's width (360 px) the page needs no sideways scrolling, and its layout holds";
  if (viewport > 360) return t.skip(what, `the window is at least ${viewport} px wide here`);
  t.check("at a phone's width (360 px) the page needs no sideways scrolling", width <= viewport, `${width} px wide`);
  // Files whose long or unbroken texts go in warnings, messages and lines.
  const files = [
    ["a name of 3,000 letters on two lines", `${"a".repeat(3000)} 30\n${"a".repeat(3000)} 28\nRossi Mario 27\n`],
    ["a 100,000-digit score", `Rossi 28\nVerdi ${"3".repeat(100000)}\n`],
    ["three rejected lines, one of unbroken letters", `Verdi 31\n${"x".repeat(5000)}\nBlu 3\u00ad1 \u202e13\n`],
  ];
  const wide = [];
  for (const [what, content] of files) {
    await t.run("telefono.txt", Buffer.from(content), tab);
    const shown = await tab.evaluate(() => document.documentElement.scrollWidth);
    if (shown > viewport) wide.push(`${what}: ${shown} px`);
  }
  t.check("at 360 px no sideways scrolling either after long names, a long score or long rejected lines",
    wide.length === 0, wide.join("; "));
  await pageChecks.checkPhone(sessionOf(t, tab), t.tools);
}

// A file of 2 million lines, made once: { file, native, students (as the
// page writes the count), took (the ms the page last took on it) }.
let largeFileMade = null;
function largeFile() {
  if (!largeFileMade) {
    const file = path.join(scratch, "large.txt");
    childProcess.execSync(`"${path.join(root, "scripts/generate-scores")}" 2000000 > "${file}"`);
    const native = runNative("large.txt", fs.readFileSync(file));
    largeFileMade = { file, native, students: (native.report.toString().split("\n").length - 2).toLocaleString("it-IT"),
      took: 5000 };
  }
  return largeFileMade;
}

// The page's timer read while a 2-million-line file is run: it must have
// moved on many times before the result came.
async function checkLargeFile(t) {
  const large = largeFile();
  const seen = new Set();
  const started = Date.now();
  await t.choose(large.file);
  // Read every 50 ms: the page's timer moves every 100 ms.
  for (let finished = false; !finished && Date.now() - started < kRunTimeout;) {
    const now = await t.tab.evaluate(() => [!!document.querySelector("#tempo[data-finished]"),
      document.querySelector("#tempo").textContent]);
    finished = now[0];
    if (!finished) seen.add(now[1]);
    await sleep(50);
  }
  large.took = Date.now() - started;
  const took = await t.tab.text("#tempo");
  const count = await t.tab.text("#studenti");
  t.check(`a 2,000,000-line file completes (${took}) with the native number of students`,
    count === large.students && large.native.status === 0, `${count} against ${large.students}`);
  t.check(`the timer kept ticking meanwhile (${seen.size} values seen)`, seen.size >= 3);
}

// A small file chosen while a 2-million-line one is still being read or
// run: the page shows the small file's result, and still does once the
// large one would have finished.
async function checkSecondFile(t) {
  const large = largeFile();
  const small = Buffer.from("Rossi 28\nVerdi 30 27\n");
  const native = t.native("piccolo.txt", small);
  await t.choose(large.file);
  await sleep(300);
  await t.run("piccolo.txt", small);
  await sleep(large.took + 1000);
  const shown = await t.tab.evaluate(() => ({
    students: document.querySelector("#studenti").textContent,
    rows: Array.from(document.querySelectorAll("#tabella tbody tr"), (row) => row.children[0].textContent).join(" "),
    chosen: document.querySelector("#file-scelto").textContent,
  }));
  const text = await t.consoleText();
  t.check("a file chosen while another runs: its result only, also after the other would have finished",
    shown.students === "2" && shown.rows === "Rossi Verdi" && shown.chosen === "piccolo.txt" && text === asText(native.stdout),
    `${JSON.stringify(shown)} ${JSON.stringify(text.slice(0, 200))}`);
}

// A file dropped on the page's box is run as a chosen one is.
async function checkDrop(t) {
  const scores = fs.readFileSync(path.join(root, "examples/scores.txt"));
  const native = t.native("scores.txt", scores);
  await t.tab.evaluate((base64) => {
    delete document.querySelector("#tempo").dataset.finished;
    const dropped = new DataTransfer();
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    dropped.items.add(new File([bytes], "trascinato.txt", { type: "text/plain" }));
    const zone = document.querySelector("#zona");
    for (const type of ["dragenter", "dragover", "drop"]) {
      zone.dispatchEvent(new DragEvent(type, { dataTransfer: dropped, bubbles: true, cancelable: true }));
    }
  }, scores.toString("base64"));
  await t.tab.waitFor("#tempo[data-finished]", kRunTimeout);
  const text = await t.consoleText();
  const expected = asText(native.stdout).replace(/scores\.txt/, "trascinato.txt");
  t.check("a file dropped on the box is run, with the native console text", text === expected, JSON.stringify(text));
}

// The session page-checks.js drives, over a tab of this harness.
function sessionOf(t, tab, close) {
  return {
    where: t.label,
    run: (name, bytes) => t.run(name, bytes, tab),
    evaluate: (fn, arg) => tab.evaluate(fn, arg),
    click: (selector) => tab.click(selector),
    download: (selector) => tab.download(selector),
    pdf: () => tab.pdf(),
    errors: () => tab.errors(),
    close,
  };
}

// A check of page-checks.js, fn(session, tools), as a check here.
function pageCheck(fn) {
  const wrapped = async (t) => fn(sessionOf(t, t.tab), t.tools);
  Object.defineProperty(wrapped, "name", { value: fn.name });
  return wrapped;
}

// The README's picture of the warnings, in English: a file with a name on
// two lines, names of two words, a cut name and two differing in case,
// from the result's top to the class figures' explanations.
async function warningsScreenshot(t) {
  if (!(screenshotsDir && t.engine === "chromium" && t.where === "http")) return;
  await t.tab.click("#lingua");
  await t.run("scores.txt", "Rossi Mario 28 30\nRossi Anna 18 20\nBianchi Luca 27\nNiccolò 30\nBianchi_Anna 30\nbianchi_anna 28\n");
  const clip = await t.tab.evaluate(() => {
    const top = document.querySelector("#esito").getBoundingClientRect();
    const end = document.querySelector("#risultati .explain").getBoundingClientRect();
    return { x: top.x + scrollX, y: top.y + scrollY, width: top.width, height: end.bottom + 12 - top.y };
  });
  await t.tab.screenshot(path.join(screenshotsDir, "web-warnings.png"), clip);
  await t.tab.click("#lingua");
}

// The print-out: its PDF where the engine prints, else the rows it holds;
// in Chromium over http also kept as the README's web-print.pdf when
// screenshots are asked for.
async function checkPrint(t) {
  const keep = screenshotsDir && t.engine === "chromium" && t.where === "http";
  await pageChecks.checkPrint(sessionOf(t, t.tab), t.tools, keep ? path.join(screenshotsDir, "web-print.pdf") : null);
}

// The console check hears this engine: in a tab of its own, the page and
// a worker made as the page makes its own (from a JavaScript Blob) each
// log an error, throw one uncaught and break the page's policy (a fetch,
// under connect-src 'none'), and each of the six is heard.
async function checkHearing(t) {
  const session = await t.openUrl(t.base + "index.html");
  try {
    await session.evaluate(() => {
      const misbehave = (source) => {
        console.error(`${source} logs an error`);
        fetch("data:,x").catch(() => {});
        setTimeout(() => { throw new Error(`${source} throws`); });
      };
      const code = `(${misbehave})("the worker");`;
      new Worker(URL.createObjectURL(new Blob([code], { type: "text/javascript" })));
      misbehave("the page");
    });
    // A worker's error from file:// may come as "Script error." (its Blob
    // taken as of another origin), and a blocked fetch as a failed one.
    const want = ["page", "worker"].flatMap((source) => [`${source}: .*logs an error`,
      `${source}: uncaught: .*(throws|Script error)`, `${source}: (CSP violation|fetch of data:,x failed)`]
      .map((pattern) => new RegExp("^" + pattern.replace(": ", " \\(probe\\): "))));
    let errors = [];
    for (let until = Date.now() + 5000; Date.now() < until; await sleep(100)) {
      errors = await session.errors();
      if (want.every((w) => errors.some((e) => w.test(e)))) break;
    }
    const missed = want.filter((w) => !errors.some((e) => w.test(e)));
    t.check("the console check hears the page and its worker: an error logged, one thrown, a policy broken",
      missed.length === 0, `missed ${missed.join(", ")} among: ${errors.join(" | ")}`);
  } finally {
    await session.close();
  }
}

// index.html alone or without some of its files, from the disk.
async function checkAlone(t) {
  if (t.where === "file") await pageChecks.checkAlone(t.tools, shippedPage);
}

const kAllChecks = exampleOnly ? [checkExample]
  : [checkLanguage, checkExample, checkRejected, checkUtf16, warningsScreenshot,
    ...[pageChecks.checkVersion, pageChecks.checkInvisible, pageChecks.checkEveryInvisible, pageChecks.checkLongName,
      pageChecks.checkLongScore, pageChecks.checkLongConsole, pageChecks.checkCsv].map((f) => pageCheck(f)),
    checkPrint, pageCheck(pageChecks.checkReview), pageCheck(pageChecks.checkNotText),
    checkReadError, checkDrop, checkLargeFile, checkSecondFile, checkOutOfMemory, checkPhone, checkAlone, checkHearing];
const kChecks = checksArg ? kAllChecks.filter((fn) => checksArg.split(",").includes(fn.name)) : kAllChecks;

// ------------------------------------------------------------ the run

// Runs every check in `engine` on the page at `base` ("http" or "file"
// says which origin that is), then checks every tab's console and requests.
async function runChecks(engine, where, base) {
  const label = `${engine.name} ${where}`;
  const tabs = [];
  let files = 0;
  const t = {
    engine: engine.name,
    where,
    base,
    label,
    prints: engine.prints,
    scratch,
    version,
    // A label that starts with the engine and origin is taken as it is.
    check: (what, ok, detail) => {
      const full = what.startsWith(label) ? what : `${label}: ${what}`;
      check(full, ok, detail, knownFault(t, { what: full.slice(label.length).replace(/^[:,] /, "") }));
    },
    skip: (what, why) => {
      ++skipped;
      console.log(`skipped - ${label}: ${what} (${why})`);
    },
    native: runNative,
    async open(query, viewport) {
      const tab = await engine.open(base + "index.html" + (query || ""), viewport);
      tabs.push(tab);
      return tab;
    },
    async openUrl(url, viewport) {
      const tab = await engine.open(url, viewport);
      return sessionOf(t, tab, () => tab.close());
    },
    // The file input emptied first: Firefox sees no change in a file of the
    // same name and bytes chosen again.
    async choose(filePath, tab) {
      tab = tab || t.tab;
      await tab.evaluate(() => {
        delete document.querySelector("#tempo").dataset.finished;
        document.querySelector("#file").value = "";
      });
      await tab.chooseFile("#file", filePath);
    },
    async run(name, content, tab) {
      const folder = path.join(scratch, `${engine.name}-${where}-${++files}`);
      fs.mkdirSync(folder);
      fs.writeFileSync(path.join(folder, name), content);
      await t.choose(path.join(folder, name), tab);
      await (tab || t.tab).waitFor("#tempo[data-finished]", kRunTimeout);
    },
    consoleText: (tab) => (tab || t.tab).evaluate(() => {
      // The printed map is shown when its button is pressed.
      const toggle = document.querySelector("#console .map-toggle");
      if (toggle && toggle.getAttribute("aria-expanded") !== "true") toggle.click();
      return new Promise((resolve) => setTimeout(() => resolve(document.querySelector("#console").textContent), 50));
    }),
  };
  // What page-checks.js is given beside its session.
  t.tools = { check: t.check, native: t.native, scratch, version, open: t.openUrl };
  try {
    t.tab = await t.open("", { width: 1000, height: 900 });
    for (const fn of kChecks) {
      try {
        // A tab whose page crashed failed its check; the next starts afresh.
        if (!t.tab.alive()) t.tab = await t.open("", { width: 1000, height: 900 });
        await fn(t);
      } catch (e) {
        t.check(`${fn.name} ran to its end`, false, e.stack || String(e));
      }
    }
    for (const [i, tab] of tabs.entries()) {
      const which = i ? ` (tab ${i + 1})` : "";
      try {
        await checkTab(t, tab, which);
      } catch (e) {
        t.check(`the console and requests of the page${which} can be read`, false, e.stack || String(e));
      }
    }
  } finally {
    for (const tab of tabs) await tab.close().catch(() => {});
  }
}

// No request of `tab` left the page's origin, and no error or warning is
// in the console of the page or its worker (the WebAssembly runtime says
// what went wrong as a warning), but those of known faults.
async function checkTab(t, tab, which) {
  const origin = t.where === "http" ? t.base : "file://" + pageDir + "/";
  const outside = (await tab.requests()).filter((u) =>
    !u.startsWith(origin) && !u.startsWith("blob:") && !u.startsWith("data:"));
  t.check(`no request leaves the page's origin${which}`, outside.length === 0, outside.join(" "));
  const errors = [], explained = new Map();  // known fault -> its errors
  for (const error of await tab.errors()) {
    const fault = knownFault(t, { message: error });
    if (fault) explained.set(fault, (explained.get(fault) || []).concat(error));
    else errors.push(error);
  }
  for (const [fault, known] of explained) {
    check(`${t.label}: ${known.length} known errors in the console${which}`, false, known[0], fault);
  }
  t.check(`no error or warning in the console of the page or its worker${which}`, errors.length === 0, errors.join(" | "));
}

async function main() {
  const server = exampleOnly ? null : await serveFolder(pageDir);
  const origins = [["file", "file://" + pageDir + "/"]];
  if (server) origins.unshift(["http", `http://127.0.0.1:${server.address().port}/`]);
  try {
    for (const name of engines) {
      let engine;
      try {
        engine = await launchEngine(name, scratch);
      } catch (e) {
        check(`${name}: the browser starts`, false, e.stack || String(e));
        continue;
      }
      try {
        for (const [where, base] of origins) await runChecks(engine, where, base);
      } finally {
        await engine.close();
      }
    }
  } finally {
    if (server) server.close();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
  for (const [fault, count] of known) {
    const where = [fault.engine, fault.where].filter(Boolean).join(" ");
    console.log(`known fault (${count} checks${where ? ", " + where : ""}): ${fault.why}`);
  }
  console.log(`browser: ${passed} passed, ${failed} failed${skipped ? `, ${skipped} skipped` : ""}`);
  process.exitCode = failed ? 1 : 0;
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
