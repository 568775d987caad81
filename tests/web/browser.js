// The page in a real browser: the system's Chromium, driven by
// playwright-core, opens build-web/page/ from a local static server and from
// file://, and checks what a user sees and gets against the native tool:
// the console text, the downloads byte for byte, the table and the class's
// figures, a rejected file's message and line number, a UTF-16 file's
// notice, the out-of-memory message, a 2-million-line file finishing while
// the page's timer keeps ticking, no request outside the page's own origin
// and no error in the browser's console. Takes the README's screenshot.
//
// Usage: node tests/web/browser.js [--example] PAGE_DIR NATIVE_BINARY [SCREENSHOT]
// With --example, only the example from file:// (a release's quick check).
// With the environment variable CHROMIUM, that browser instead of the
// chromium on the PATH. Prints one line per check and "N passed, M failed".
"use strict";

const childProcess = require("child_process");
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");
const { chromium } = require("playwright-core");
const pageChecks = require("./page-checks");

const exampleOnly = process.argv[2] === "--example";
const [pageArg, nativeArg, screenshot] = process.argv.slice(exampleOnly ? 3 : 2);
if (!pageArg || !nativeArg) {
  console.error("usage: browser.js [--example] PAGE_DIR NATIVE_BINARY [SCREENSHOT]");
  process.exit(2);
}
const pageDir = path.resolve(pageArg);
const nativeBinary = path.resolve(nativeArg);
const root = path.resolve(__dirname, "../..");
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "examscores-browser-"));
const kRunTimeout = 180000;  // ms for one run of the tool on the page

let passed = 0, failed = 0;
function check(label, ok, detail) {
  if (ok) ++passed;
  else ++failed;
  console.log(`${ok ? "ok" : "FAILED"} - ${label}${ok || detail === undefined ? "" : ": " + detail}`);
}

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser", "chromium-headless-shell"]) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error("no chromium on the PATH (scripts/install-deps web installs it)");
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

// A static server for the page's folder on a free port of the loopback.
function serve() {
  const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css" };
  const server = http.createServer((request, response) => {
    const file = path.join(pageDir, decodeURIComponent(new URL(request.url, "http://x").pathname));
    if (!file.startsWith(pageDir) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      const index = path.join(file, "index.html");
      if (fs.existsSync(index)) return response.end(fs.readFileSync(index));
      response.statusCode = 404;
      return response.end();
    }
    response.setHeader("Content-Type", types[path.extname(file)] || "application/octet-stream");
    response.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// Opens the page at `url`, recording every request and console error.
async function openPage(browser, url, viewport) {
  const context = await browser.newContext({ acceptDownloads: true, viewport });
  const page = await context.newPage();
  const log = { requests: [], errors: [] };
  page.on("request", (r) => log.requests.push(r.url()));
  page.on("console", (m) => {
    if (m.type() === "error") log.errors.push(m.text());
  });
  page.on("pageerror", (e) => log.errors.push(e.message));
  page.on("worker", (w) => w.on("console", (m) => {
    if (m.type() === "error") log.errors.push("worker: " + m.text());
  }));
  await page.goto(url);
  return { context, page, log };
}

// Gives the page `content` as the file `name` and waits for the result.
async function runOnPage(page, name, content) {
  await page.setInputFiles("#file", { name, mimeType: "text/plain", buffer: Buffer.from(content) });
  await page.waitForSelector("#tempo[data-finished]", { timeout: kRunTimeout });
}

const consoleText = (page) => page.evaluate(() => {
  // The printed map is shown when its button is pressed.
  const toggle = document.querySelector("#console .map-toggle");
  if (toggle && toggle.getAttribute("aria-expanded") !== "true") toggle.click();
  return new Promise((resolve) => setTimeout(() => resolve(document.querySelector("#console").textContent), 50));
});

async function downloadAs(page, button, nameInput, name) {
  await page.fill(nameInput, name);
  const [download] = await Promise.all([page.waitForEvent("download"), page.click(button)]);
  const saved = path.join(scratch, `download-${Date.now()}-${name}`);
  await download.saveAs(saved);
  return { name: download.suggestedFilename(), bytes: fs.readFileSync(saved) };
}

async function tableColumn(page, column) {
  return page.$$eval(`#tabella tbody tr`, (rows, c) => rows.map((r) => r.children[c].textContent), column);
}

// Bytes as the page shows them: decoded as UTF-8, as browsers decode.
const asText = (bytes) => new TextDecoder().decode(bytes);

const sameBytes = (a, b) => a !== null && b !== null && Buffer.compare(Buffer.from(a), Buffer.from(b)) === 0;

async function checkExample(page, where) {
  const scores = fs.readFileSync(path.join(root, "examples/scores.txt"));
  const native = runNative("scores.txt", scores);
  await runOnPage(page, "scores.txt", scores);
  check(`${where}: the example's console text is the native standard output`,
    (await consoleText(page)) === asText(native.stdout), JSON.stringify(await consoleText(page)));
  const report = await downloadAs(page, "#scarica-report", "#nome-report", "medie-esame.txt");
  check(`${where}: the report downloads under the name given`, report.name === "medie-esame.txt", report.name);
  check(`${where}: the downloaded report is the native report`, sameBytes(report.bytes, native.report));
  const json = await downloadAs(page, "#scarica-json", "#nome-json", "voti.json");
  check(`${where}: the JSON file downloads under the name given`, json.name === "voti.json", json.name);
  check(`${where}: the downloaded JSON file is the native one`, sameBytes(json.bytes, native.json));
  const summary = await page.$$eval(".summary dd", (dds) => dds.map((d) => d.textContent));
  check(`${where}: class size and means`, summary.join(" ") === "5 27.87 102.18", summary.join(" "));
  const names = await tableColumn(page, 0);
  check(`${where}: the table lists the students by name`,
    names.join(" ") === "Bianchi_Anna Rossi_Mario Verdi bianchi_anna neri_luca", names.join(" "));
  await page.click("th[data-sort=average] button");
  const best = await tableColumn(page, 0), averages = await tableColumn(page, 1);
  check(`${where}: sorted by average, the best first`,
    best.join(" ") === "Verdi Bianchi_Anna Rossi_Mario neri_luca bianchi_anna" &&
    averages.join(" ") === "30.00 29.50 28.33 27.50 24.00", best.join(" ") + " / " + averages.join(" "));
  await page.click("th[data-sort=average] button");
  check(`${where}: sorted by average again, the lowest first`,
    (await tableColumn(page, 0)).join(" ") === "bianchi_anna neri_luca Rossi_Mario Bianchi_Anna Verdi");
  const bars = await page.$$eval("#istogramma rect.bar", (rects) => rects.length);
  check(`${where}: the histogram has a bar for each point from 18 to 30`, bars === 12, String(bars));
}

async function checkRejected(page, where) {
  // The bad line twice: the first is the one to show.
  const content = Buffer.from("luigi 30\n\tmario\u00a0 28 31\r\nluigi 30\n\tmario\u00a0 28 31\r\n", "utf8");
  const native = runNative("voti.txt", content);
  await runOnPage(page, "voti.txt", content);
  check(`${where}: a rejected file's console text is the native one`,
    (await consoleText(page)) === asText(native.stdout) && native.status === 1);
  const title = await page.textContent("#errore .error-title");
  check(`${where}: the rejected line's number`, title === "Il file è stato rifiutato alla riga 2.", title);
  check(`${where}: the tool's message`, (await page.textContent("#motivo")) === "Voto 31 non corretto");
  const marks = await page.$$eval("#riga .invisible", (spans) => spans.map((s) => s.textContent));
  check(`${where}: the line's invisible characters are shown`, marks.join(" ") === "TAB NBSP CR LF", marks.join(" "));
  check(`${where}: nothing can be downloaded after a rejected file`,
    !(await page.isVisible("#scarica-report")) && !(await page.isVisible("#scarica-json")));
}

async function checkUtf16(page, where) {
  const content = Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from("Rossi 28 30\r\nVerdi 30\r\n", "utf16le")]);
  const native = runNative("unicode.txt", content);
  await runOnPage(page, "unicode.txt", content);
  const notice = await page.textContent("#codifica");
  check(`${where}: a UTF-16 file gets its notice`, (await page.isVisible("#codifica")) && /UTF-16/.test(notice));
  check(`${where}: a UTF-16 file goes to the tool as it is`,
    (await consoleText(page)) === asText(native.stdout));
}

async function checkLanguage(page, where) {
  await page.click("#lingua");
  const english = await page.textContent("#scelta-titolo");
  await page.click("#lingua");
  const italian = await page.textContent("#scelta-titolo");
  check(`${where}: English one click away, and back`,
    english === "1. Choose the scores file" && italian === "1. Scegli il file dei voti", `${english} / ${italian}`);
}

async function checkOutOfMemory(browser, base) {
  const { context, page, log } = await openPage(browser, base + "?memoria=48");
  const line = Buffer.alloc(40000000, " ");
  line.write("mario");
  line[line.length - 1] = 10;
  await runOnPage(page, "grande.txt", line);
  const text = await consoleText(page);
  check("a file too large for the memory gives the tool's message",
    text === "Reading from file grande.txt\nErrore memoria insufficiente\n", JSON.stringify(text));
  check("after running out of memory the page says why", await page.isVisible("#errore"));
  await context.close();
  return log;
}

// The page's timer read while a 2-million-line file is run: it must have
// moved on many times before the result came.
async function checkLargeFile(page) {
  const file = path.join(scratch, "large.txt");
  childProcess.execSync(`"${path.join(root, "scripts/generate-scores")}" 2000000 > "${file}"`);
  const native = runNative("large.txt", fs.readFileSync(file));
  const seen = new Set();
  const started = Date.now();
  await page.setInputFiles("#file", file);
  while (!(await page.$("#tempo[data-finished]"))) {
    seen.add(await page.textContent("#tempo"));
    if (Date.now() - started > kRunTimeout) break;
    await page.waitForTimeout(200);
  }
  const took = await page.textContent("#tempo");
  const count = await page.textContent("#studenti");
  const nativeCount = (native.report.toString().split("\n").length - 2).toLocaleString("it-IT");
  check(`a 2,000,000-line file completes (${took}) with the native number of students`,
    count === nativeCount && native.status === 0, `${count} against ${nativeCount}`);
  check(`the timer kept ticking meanwhile (${seen.size} values seen)`, seen.size >= 3);
}

// The session page-checks.js drives, on a page of this harness.
function sessionOf(page, where, context) {
  return {
    where,
    run: (name, bytes) => runOnPage(page, name, bytes),
    evaluate: (fn, arg) => page.evaluate(fn, arg),
    click: (selector) => page.click(selector),
    download: async (selector) => {
      const [download] = await Promise.all([page.waitForEvent("download"), page.click(selector)]);
      const saved = path.join(scratch, `download-${Date.now()}-${download.suggestedFilename()}`);
      await download.saveAs(saved);
      return { name: download.suggestedFilename(), bytes: fs.readFileSync(saved) };
    },
    pdf: () => page.pdf({ format: "A4", printBackground: true }),
    close: () => context && context.close(),
  };
}

const version = childProcess.execFileSync(nativeBinary, ["--version"]).toString().trim().replace(/^examscores /, "");
const tools = {
  check,
  native: runNative,
  scratch,
  version,
  open: null,  // set once the browser is up
};

// The README's picture of the warnings, in English: a file with a name on
// two lines, names of two words, a cut name and two differing in case,
// from the page's top to the class figures' explanations.
async function warningsScreenshot(page, file) {
  await page.click("#lingua");
  await runOnPage(page, "scores.txt", "Rossi Mario 28 30\nRossi Anna 18 20\nBianchi Luca 27\nNiccolò 30\nBianchi_Anna 30\nbianchi_anna 28\n");
  const top = await page.locator("#esito").boundingBox();
  const end = await page.locator("#risultati .explain").boundingBox();
  await page.screenshot({ path: file, fullPage: true, clip: { x: top.x, y: top.y, width: top.width, height: end.y + end.height + 12 - top.y } });
  await page.click("#lingua");
}

// The page's features in one place (page-checks.js); with a screenshot
// asked for, the warnings' beside it (web-warnings.png) and the print-out's
// PDF (web-print.pdf).
async function checkPageFeatures(page, where) {
  if (where === "server" && screenshot) await warningsScreenshot(page, path.join(path.dirname(screenshot), "web-warnings.png"));
  const session = sessionOf(page, where);
  await pageChecks.checkVersion(session, tools);
  await pageChecks.checkInvisible(session, tools);
  await pageChecks.checkLongName(session, tools);
  await pageChecks.checkLongScore(session, tools);
  await pageChecks.checkCsv(session, tools);
  const pdfFile = where === "server" && screenshot ? path.join(path.dirname(screenshot), "web-print.pdf") : null;
  await pageChecks.checkPrint(session, tools, pdfFile);
  await pageChecks.checkReview(session, tools);
  await pageChecks.checkNotText(session, tools);
}

function checkRequests(log, where, allowed) {
  const outside = log.requests.filter((url) => !allowed(url));
  check(`${where}: no request leaves the page's origin`, outside.length === 0, outside.join(" "));
}

function checkErrors(log, where) {
  check(`${where}: no error in the browser's console`, log.errors.length === 0, log.errors.join(" | "));
}

async function checkOutOfMemoryAndPhone(browser, base) {
  const log = await checkOutOfMemory(browser, base);
  checkErrors(log, "out of memory");
  // At a phone's width nothing is wider than the screen.
  const { context, page } = await openPage(browser, base, { width: 360, height: 740 });
  await page.click("#esempio");
  await page.waitForSelector("#tempo[data-finished]", { timeout: kRunTimeout });
  const width = await page.evaluate(() => document.documentElement.scrollWidth);
  check("at a phone's width (360 px) the page needs no sideways scrolling", width <= 360, String(width));
  await pageChecks.checkPhone(sessionOf(page, "phone"), tools);
  await context.close();
}

async function main() {
  const browser = await chromium.launch({
    executablePath: findChromium(),
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
  const server = await serve();
  const base = `http://127.0.0.1:${server.address().port}/`;
  const fromDisk = ["file://", "file://" + path.join(pageDir, "index.html")];
  tools.open = async (url, viewport) => {
    const { context, page } = await openPage(browser, url, viewport);
    return sessionOf(page, url, context);
  };
  try {
    for (const [where, url] of exampleOnly ? [fromDisk] : [["server", base], fromDisk]) {
      const { context, page, log } = await openPage(browser, url, { width: 1000, height: 900 });
      if (exampleOnly) {
        await checkExample(page, where);
        checkRequests(log, where, (u) => u.startsWith("file://" + pageDir + "/") || u.startsWith("blob:"));
        checkErrors(log, where);
        await context.close();
        continue;
      }
      await checkLanguage(page, where);
      await checkExample(page, where);
      if (where === "server" && screenshot) {
        await page.click("th[data-sort=name] button");  // by name, as first shown
        await page.screenshot({ path: screenshot, fullPage: true });
      }
      await checkRejected(page, where);
      await checkUtf16(page, where);
      await checkPageFeatures(page, where);
      if (where === "server") await checkLargeFile(page);
      const origin = where === "server" ? base : "file://" + pageDir + "/";
      checkRequests(log, where, (u) => u.startsWith(origin) || u.startsWith("blob:") || u.startsWith("data:"));
      checkErrors(log, where);
      await context.close();
    }
    if (!exampleOnly) {
      await checkOutOfMemoryAndPhone(browser, base);
      await pageChecks.checkAlone(tools, pageDir);
    }
  } finally {
    server.close();
    await browser.close();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
  console.log(`browser: ${passed} passed, ${failed} failed`);
  process.exitCode = failed ? 1 : 0;
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
