// The page: takes a scores file, runs the tool on it in a worker (worker.js,
// bundled with the tool in examscores-worker.js) and shows what it gave:
// the console text, the students, the downloads, or the rejected line.
"use strict";

// ------------------------------------------------------------------ texts

const kTexts = {
  it: {
    skip: "Vai alla scelta del file",
    langButton: "English",
    langNote: "Mostra la pagina in inglese",
    subtitle: "Le medie degli esami su 30 e su 110, dal file dei voti, senza installare nulla.",
    privacyTitle: "Il file resta sul tuo computer",
    privacyText: "Il calcolo avviene in questa pagina, nel tuo browser: il file non viene caricato né inviato da nessuna parte, e la pagina non apre alcuna connessione (funziona anche senza rete). Chiudendo la pagina non ne resta traccia.",
    chooseTitle: "1. Scegli il file dei voti",
    chooseLabel: "File dei voti (testo semplice)",
    chooseButton: "Scegli un file…",
    dropHint: "oppure trascinalo in questo riquadro",
    example: "Prova con l'esempio",
    format: "Una riga per studente: il nome (lettere, cifre e _) e i voti da 18 a 30, o 32 per la lode, divisi da spazi, virgole o altro. Per esempio: <code>Rossi_Mario: 28, 30, 27</code>",
    progressTitle: "2. Elaborazione",
    stageRead: "Lettura e controllo del file",
    stageReport: "Scrittura del report",
    stageJson: "Scrittura del file JSON",
    stageReadback: "Rilettura del file JSON",
    elapsed: "Tempo trascorso:",
    waiting: "in attesa",
    running: "in corso",
    done: "fatto",
    stopped: "non eseguita",
    resultTitle: "3. Risultato",
    reason: "Il messaggio di examscores:",
    lineShown: "La riga com'è nel file, con i caratteri invisibili resi visibili:",
    legend: "TAB tabulazione · CR ritorno a capo · LF fine riga · NBSP spazio non separabile · U+… altro carattere invisibile · 0x… byte che non è testo UTF-8",
    markTab: "tabulazione",
    markCr: "ritorno a capo (CR)",
    markLf: "fine riga (LF)",
    markNbsp: "spazio non separabile",
    markOther: "carattere invisibile",
    markByte: "byte che non è testo UTF-8",
    failed: "errore",
    classSize: "Studenti",
    mean30: "Media della classe (su 30)",
    mean110: "Media della classe (su 110)",
    downloadsTitle: "Scarica i file",
    reportName: "Nome del report",
    jsonName: "Nome del file JSON",
    downloadReport: "Scarica il report",
    downloadJson: "Scarica il JSON",
    histogramTitle: "Quanti studenti per media (su 30)",
    histogramDesc: (bands) => "Numero di studenti per fascia di media: " + bands + ".",
    bandTitle: (from, to, n) => `media da ${from} a ${to}: ${n} ${n === 1 ? "studente" : "studenti"}`,
    tableTitle: "Studenti",
    colName: "Nome",
    col30: "Media su 30",
    col110: "Media su 110",
    pagerLabel: "Pagine della tabella",
    prevPage: "← Precedenti",
    nextPage: "Successivi →",
    page: (from, to, count) => `${from}–${to} di ${count}`,
    consoleTitle: "Quello che lo strumento ha scritto",
    consoleHint: "Lo stesso testo che examscores stampa dalla riga di comando.",
    consoleLabel: "Uscita dello strumento",
    mapShown: (shown, total) => ` … (mostrati ${shown} caratteri su ${total}: la mappa intera è nel file JSON)`,
    footer: "examscores 1.0.0 · licenza MIT · lo stesso programma della riga di comando, compilato in WebAssembly.",
    finished: (s) => `completato in ${s} s`,
    rejectedAt: (n) => `Il file è stato rifiutato alla riga ${n}.`,
    rejected: "Il file è stato rifiutato.",
    rejectedHint: "Correggi quella riga nel file, salvalo e sceglilo di nuovo. Non è stato scritto alcun file.",
    runFailed: "L'elaborazione non è riuscita: non è stato scritto alcun file.",
    failedHint: "Il messaggio dello strumento è qui sotto.",
    outOfMemory: "Il file è troppo grande per la memoria che il browser concede a questa pagina.",
    outOfMemoryHint: "Prova a dividerlo in file più piccoli, o usa examscores dalla riga di comando.",
    internal: (m) => `Errore interno della pagina: ${m}`,
    utf16: "Questo file è in UTF-16 (in Blocco note si chiama «Unicode»). examscores legge testo semplice in UTF-8: in Blocco note scegli File › Salva con nome e, come codifica, «UTF-8», poi sceglilo di nuovo. Il file è stato passato allo strumento così com'è.",
    bom: "Questo file inizia con un segno di ordine dei byte (BOM) UTF-8, tre byte invisibili negli editor. examscores li tratta come separatori, quindi i risultati non cambiano; il file è stato passato allo strumento così com'è.",
    sortBy: "ordina",
  },
  en: {
    skip: "Skip to choosing the file",
    langButton: "Italiano",
    langNote: "Show the page in Italian",
    subtitle: "Exam averages on the 30 and 110 scales, from the scores file, with nothing to install.",
    privacyTitle: "Your file stays on your computer",
    privacyText: "Everything is worked out in this page, in your browser: the file is not uploaded or sent anywhere, and the page opens no connection at all (it also works offline). Close the page and nothing is left.",
    chooseTitle: "1. Choose the scores file",
    chooseLabel: "Scores file (plain text)",
    chooseButton: "Choose a file…",
    dropHint: "or drop it on this box",
    example: "Try the example",
    format: "One line per student: the name (letters, digits and _) and the scores from 18 to 30, or 32 for honours, separated by blanks, commas or anything else. For instance: <code>Rossi_Mario: 28, 30, 27</code>",
    progressTitle: "2. Progress",
    stageRead: "Reading and checking the file",
    stageReport: "Writing the report",
    stageJson: "Writing the JSON file",
    stageReadback: "Reading the JSON file back",
    elapsed: "Time elapsed:",
    waiting: "waiting",
    running: "running",
    done: "done",
    stopped: "not run",
    resultTitle: "3. Result",
    reason: "examscores's message (in Italian):",
    lineShown: "The line as it is in the file, with its invisible characters made visible:",
    legend: "TAB tab · CR carriage return · LF end of line · NBSP non-breaking space · U+… other invisible character · 0x… byte that is not UTF-8 text",
    markTab: "tab",
    markCr: "carriage return (CR)",
    markLf: "end of line (LF)",
    markNbsp: "non-breaking space",
    markOther: "invisible character",
    markByte: "byte that is not UTF-8 text",
    failed: "failed",
    classSize: "Students",
    mean30: "Class mean (out of 30)",
    mean110: "Class mean (out of 110)",
    downloadsTitle: "Download the files",
    reportName: "Report file name",
    jsonName: "JSON file name",
    downloadReport: "Download the report",
    downloadJson: "Download the JSON",
    histogramTitle: "Students by average (out of 30)",
    histogramDesc: (bands) => "Number of students in each band of averages: " + bands + ".",
    bandTitle: (from, to, n) => `average from ${from} to ${to}: ${n} ${n === 1 ? "student" : "students"}`,
    tableTitle: "Students",
    colName: "Name",
    col30: "Average out of 30",
    col110: "Average out of 110",
    pagerLabel: "Table pages",
    prevPage: "← Previous",
    nextPage: "Next →",
    page: (from, to, count) => `${from}–${to} of ${count}`,
    consoleTitle: "What the tool printed",
    consoleHint: "The same text examscores prints on the command line.",
    consoleLabel: "The tool's output",
    mapShown: (shown, total) => ` … (${shown} of ${total} characters shown: the whole map is in the JSON file)`,
    footer: "examscores 1.0.0 · MIT licence · the same program as on the command line, compiled to WebAssembly.",
    finished: (s) => `finished in ${s} s`,
    rejectedAt: (n) => `The file was rejected at line ${n}.`,
    rejected: "The file was rejected.",
    rejectedHint: "Correct that line in the file, save it and choose it again. No file was written.",
    runFailed: "The run did not succeed: no file was written.",
    failedHint: "The tool's message is below.",
    outOfMemory: "The file is too large for the memory the browser gives this page.",
    outOfMemoryHint: "Try splitting it into smaller files, or use examscores on the command line.",
    internal: (m) => `Internal error of the page: ${m}`,
    utf16: "This file is in UTF-16 (Notepad calls it \u201cUnicode\u201d). examscores reads plain UTF-8 text: in Notepad choose File › Save As and, as the encoding, \u201cUTF-8\u201d, then choose it again. The file was given to the tool as it is.",
    bom: "This file starts with a UTF-8 byte-order mark (BOM), three bytes editors do not show. examscores takes them as separators, so the results do not change; the file was given to the tool as it is.",
    sortBy: "sort",
  },
};
// Texts that hold markup of the page's own.
const kMarkupTexts = new Set(["format"]);

let language = "it";
const t = (key, ...args) => {
  const text = kTexts[language][key];
  return typeof text === "function" ? text(...args) : text;
};

function applyLanguage() {
  document.documentElement.lang = language;
  for (const element of document.querySelectorAll("[data-t]")) {
    const key = element.dataset.t;
    if (kMarkupTexts.has(key)) element.innerHTML = t(key);
    else element.textContent = t(key);
  }
  for (const element of document.querySelectorAll("[data-t-aria]")) {
    element.setAttribute("aria-label", t(element.dataset.tAria));
  }
  const button = $("lingua");
  button.textContent = t("langButton");
  button.lang = language === "it" ? "en" : "it";
  if (shown) showResult(shown, false);
  for (const stage of document.querySelectorAll(".stages li")) updateStageText(stage);
}

// ------------------------------------------------------------ the run

const $ = (id) => document.getElementById(id);
const kRowsPerPage = 50;
const kMapShown = 1000000;  // characters of the printed map put in the page
const kMapOpen = 4096;  // a map up to this long is shown open

let worker = null;
let shown = null;  // the last run's result, as the worker sent it
let startedAt = 0;
let timer = null;
let ticks = 0;
let downloads = { report: null, json: null };
const view = { sort: "name", descending: false, page: 0 };

// The worker's script is the source of examscoresWorker() (from
// examscores-worker.js): a page opened from a disk may not start a worker
// from a file, but may from a blob of its own.
let workerUrl = null;
function newWorker() {
  if (!workerUrl) {
    const source = "(" + examscoresWorker.toString() + ")();";
    workerUrl = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
  }
  return new Worker(workerUrl);
}

// The memory the tool may have, in MiB, from "?memoria=N" (to try a file
// too large for it); the browser's own limit otherwise.
function memoryLimit() {
  const mib = Number(new URLSearchParams(location.search).get("memoria"));
  return mib > 0 ? mib * 1048576 : undefined;
}

function start(file, name) {
  if (worker) worker.terminate();
  $("file-scelto").textContent = name;
  shown = null;
  forgetDownloads();
  $("esito").hidden = true;
  $("avanzamento").hidden = false;
  for (const stage of document.querySelectorAll(".stages li")) setStage(stage, "waiting");
  startedAt = performance.now();
  delete $("tempo").dataset.finished;
  ticks = 0;
  clearInterval(timer);
  timer = setInterval(tick, 100);
  tick();
  worker = newWorker();
  worker.onmessage = (event) => onWorkerMessage(event.data);
  worker.onerror = (event) => {
    event.preventDefault();
    const message = String(event.message || "");
    finish({ type: "failed", outOfMemory: /memory|allocation/i.test(message), message });
  };
  worker.postMessage({
    file, name: inputName(name), reportName: "report.txt", jsonName: "scores.json",
    memoryLimit: memoryLimit(),
  });
}

// The name the tool is given for the scores file: the file's own, unless it
// is one of the outputs' names.
function inputName(name) {
  if (!name || name === "report.txt" || name === "scores.json") return "voti-" + (name || "file.txt");
  return name;
}

function tick() {
  ++ticks;
  $("tempo").textContent = ((performance.now() - startedAt) / 1000).toFixed(1) + " s";
  $("tempo").dataset.ticks = String(ticks);
}

let currentStage = null;
function onWorkerMessage(message) {
  if (message.type === "stage") {
    for (const stage of document.querySelectorAll(".stages li")) {
      if (stage.dataset.stage === message.stage) {
        setStage(stage, "running");
        currentStage = stage;
        break;
      }
      setStage(stage, "done");
    }
  } else if (message.type === "progress") {
    const stage = document.querySelector(`.stages li[data-stage="${message.stage}"]`);
    if (stage && message.total > 0) stage.querySelector("progress").value = message.done / message.total;
  } else {
    finish(message);
  }
}

function setStage(stage, state) {
  stage.dataset.state = state;
  const bar = stage.querySelector("progress");
  if (state === "waiting" || state === "stopped" || state === "failed") bar.value = 0;
  else if (state === "done") bar.value = 1;
  else bar.removeAttribute("value");  // running: moving until a figure comes
  updateStageText(stage);
}

function updateStageText(stage) {
  if (stage.dataset.state) stage.querySelector(".state").textContent = t(stage.dataset.state);
}

function finish(message) {
  clearInterval(timer);
  tick();
  worker.terminate();
  worker = null;
  const ok = message.type === "done" && message.status === 0;
  for (const stage of document.querySelectorAll(".stages li")) {
    if (ok) setStage(stage, "done");
    else if (stage === currentStage || (!currentStage && stage.dataset.stage === "read")) setStage(stage, "failed");
    else if (stage.dataset.state !== "done") setStage(stage, "stopped");
  }
  currentStage = null;
  $("tempo").textContent = t("finished", ((performance.now() - startedAt) / 1000).toFixed(2));
  $("tempo").dataset.finished = "1";
  shown = message;
  if (ok) {
    downloads.report = URL.createObjectURL(new Blob([message.report], { type: "text/plain" }));
    downloads.json = URL.createObjectURL(new Blob([message.json], { type: "application/json" }));
  }
  view.sort = "name";
  view.descending = false;
  view.page = 0;
  showResult(message, true);
}

function forgetDownloads() {
  for (const url of Object.values(downloads)) if (url) URL.revokeObjectURL(url);
  downloads = { report: null, json: null };
}

// ------------------------------------------------------------ the result

function showResult(message, focus) {
  $("esito").hidden = false;
  const ok = message.type === "done" && message.status === 0;
  showEncoding(message.encoding);
  showConsole(message);
  showError(message);
  $("risultati").hidden = !ok;
  if (ok) {
    const table = message.table;
    $("studenti").textContent = count(table.count);
    $("media30").textContent = table.count ? table.mean.toFixed(2) : "–";
    $("media110").textContent = table.count ? ((11 * table.mean) / 3).toFixed(2) : "–";
    drawHistogram(table.histogram);
    showTable();
  }
  if (focus) $("esito-titolo").focus();
}

function showEncoding(encoding) {
  const notice = $("codifica");
  const text = encoding === "utf-16le" || encoding === "utf-16be" ? t("utf16")
    : encoding === "utf-8-bom" ? t("bom") : "";
  notice.hidden = !text;
  notice.textContent = text;
}

const decoder = new TextDecoder("utf-8");

// The console text as the tool printed it; the printed map in a box that
// opens, as it can be very long.
function showConsole(message) {
  const console_ = $("console");
  console_.textContent = "";
  if (message.type !== "done") {
    if (message.outOfMemory) console_.textContent = "Errore memoria insufficiente\n";
    return;
  }
  // The last line of a complete run is the printed map, ASCII only, which
  // may be tens of megabytes: it is decoded only when shown, and in part.
  const stdout = message.stdout;
  const mapLine = message.status === 0 ? stdout.lastIndexOf(10, stdout.length - 2) + 1 : -1;
  const prefix = "Resulting map: ";
  if (mapLine < 0 || decoder.decode(stdout.subarray(mapLine, mapLine + prefix.length)) !== prefix) {
    console_.textContent = decoder.decode(stdout);
    return;
  }
  console_.append(decoder.decode(stdout.subarray(0, mapLine)));
  // A button that shows and hides the map, inline as the tool prints it.
  const toggle = document.createElement("button");
  toggle.type = "button";
  toggle.className = "map-toggle";
  toggle.textContent = prefix;
  toggle.setAttribute("aria-expanded", "false");
  toggle.setAttribute("aria-controls", "mappa");
  const map = stdout.subarray(mapLine + prefix.length, stdout.length - 1);
  const body = document.createElement("span");
  body.id = "mappa";
  body.hidden = true;
  // The map goes in when it is first shown, and a map of millions of
  // students only in part.
  const open = (shown) => {
    toggle.setAttribute("aria-expanded", String(shown));
    body.hidden = !shown;
    if (!shown || body.dataset.filled) return;
    body.dataset.filled = "1";
    body.textContent = decoder.decode(map.subarray(0, kMapShown));
    if (map.length > kMapShown) {
      const note = document.createElement("em");
      note.className = "note";
      note.textContent = t("mapShown", kMapShown, map.length);
      body.append(note);
    }
  };
  toggle.addEventListener("click", () => open(toggle.getAttribute("aria-expanded") !== "true"));
  console_.append(toggle, body, "\n");
  if (map.length <= kMapOpen) open(true);
}

function showError(message) {
  const panel = $("errore");
  const ok = message.type === "done" && message.status === 0;
  panel.hidden = ok;
  if (ok) return;
  const title = panel.querySelector(".error-title");
  const hint = panel.querySelector(".error-hint");
  $("riga-rifiutata").hidden = true;
  if (message.type === "failed") {
    title.textContent = message.outOfMemory ? t("outOfMemory") : t("internal", message.message);
    hint.textContent = message.outOfMemory ? t("outOfMemoryHint") : "";
    return;
  }
  const rejected = message.rejected;
  if (!rejected) {
    title.textContent = t("runFailed");
    hint.textContent = t("failedHint");
    return;
  }
  title.textContent = rejected.number ? t("rejectedAt", rejected.number) : t("rejected");
  hint.textContent = t("rejectedHint");
  $("riga-rifiutata").hidden = false;
  $("motivo").textContent = rejected.reason;
  showVisibly(rejected.line, $("riga"));
}

// The bytes of a line as text, each invisible or doubtful character shown
// as a marked name: tab, carriage return, line feed, a non-breaking space,
// other control and invisible characters by their code, and bytes that are
// not UTF-8 by their value.
function showVisibly(bytes, into) {
  into.textContent = "";
  let text = "";
  const flush = () => {
    if (text) into.append(text);
    text = "";
  };
  const mark = (sign, title) => {
    flush();
    const span = document.createElement("span");
    span.className = "invisible";
    span.textContent = sign;
    span.title = title;
    into.append(span);
  };
  for (let i = 0; i < bytes.length;) {
    const [code, length] = decodeOne(bytes, i);
    if (code < 0) mark("0x" + bytes[i].toString(16).toUpperCase().padStart(2, "0"), t("markByte"));
    else if (code === 9) mark("TAB", t("markTab"));
    else if (code === 13) mark("CR", t("markCr"));
    else if (code === 10) mark("LF", t("markLf"));
    else if (code === 0xa0) mark("NBSP", t("markNbsp"));
    else if (code === 0) mark("NUL", t("markOther"));
    else if (code < 32 || code === 127 || (code >= 0x80 && code < 0xa0) || (code >= 0x200b && code <= 0x200f) ||
             code === 0xfeff || code === 0x2060 || code === 0x202f || code === 0x2007) {
      mark("U+" + hex4(code), t("markOther"));
    } else text += String.fromCodePoint(code);
    i += length;
  }
  flush();
}

// A count as the page's language writes it: 100.000, 100,000.
const count = (n) => n.toLocaleString(language === "it" ? "it-IT" : "en-GB");

const hex4 = (code) => code.toString(16).toUpperCase().padStart(4, "0");

// The code point at `at` in UTF-8 and its length in bytes, or [-1, 1] for
// a byte that starts no valid sequence there.
function decodeOne(bytes, at) {
  const b = bytes[at];
  if (b < 0x80) return [b, 1];
  const length = b >= 0xc2 && b <= 0xdf ? 2 : b >= 0xe0 && b <= 0xef ? 3 : b >= 0xf0 && b <= 0xf4 ? 4 : 0;
  if (!length || at + length > bytes.length) return [-1, 1];
  let code = b & (0xff >> (length + 1));
  for (let i = 1; i < length; ++i) {
    const c = bytes[at + i];
    if ((c & 0xc0) !== 0x80) return [-1, 1];
    code = (code << 6) | (c & 0x3f);
  }
  const least = [0, 0, 0x80, 0x800, 0x10000][length];
  if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return [-1, 1];
  return [code, length];
}

// ------------------------------------------------------------ histogram

const kSvg = "http://www.w3.org/2000/svg";

function svgElement(name, attributes, text) {
  const element = document.createElementNS(kSvg, name);
  for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, String(value));
  if (text !== undefined) element.textContent = text;
  return element;
}

// Bars for the averages from 18 to 30, a whole point each (30 itself in the
// last), with the count above each bar.
function drawHistogram(counts) {
  const svg = $("istogramma");
  for (const child of [...svg.childNodes]) if (child.nodeName !== "desc") child.remove();
  const width = 640, height = 260, left = 12, right = 12, top = 24, bottom = 40;
  const barWidth = (width - left - right) / counts.length;
  const highest = Math.max(1, ...counts);
  const bands = [];
  svg.append(svgElement("line", { x1: left, y1: height - bottom, x2: width - right, y2: height - bottom,
    class: "axis" }));
  counts.forEach((count, i) => {
    const from = 18 + i, to = 19 + i;
    const barHeight = ((height - top - bottom) * count) / highest;
    const x = left + i * barWidth;
    const y = height - bottom - barHeight;
    const bar = svgElement("rect", { x: x + 3, y, width: barWidth - 6, height: Math.max(barHeight, 0),
      class: "bar" });
    bar.append(svgElement("title", {}, t("bandTitle", from, to, count)));
    svg.append(bar);
    svg.append(svgElement("text", { x: x + barWidth / 2, y: y - 6, class: count ? "count" : "count zero" },
      String(count)));
    svg.append(svgElement("text", { x, y: height - bottom + 20, class: "tick" }, String(from)));
    bands.push(`${from}–${to}: ${count}`);
  });
  svg.append(svgElement("text", { x: width - right, y: height - bottom + 20, class: "tick" }, "30"));
  svg.querySelector("desc").textContent = t("histogramDesc", bands.join(", "));
}

// ------------------------------------------------------------ table

// The row at `position` in the order chosen: the index of a report line.
function rowAt(table, position) {
  const last = table.count - 1;
  if (view.sort === "name") return view.descending ? last - position : position;
  return (view.descending ? table.byAverageDescending : table.byAverage)[position];
}

// The name and the two averages of report line `index`, as the report
// writes them.
function reportRow(index) {
  const { report, table } = shown;
  const line = report.subarray(table.lineStarts[index], table.lineStarts[index + 1] - 1);
  const fields = String.fromCharCode.apply(null, line).split("\t");
  return [fields[0].replace(/ +$/, ""), fields[1], fields[2]];
}

function showTable() {
  const table = shown.table;
  const pages = Math.max(1, Math.ceil(table.count / kRowsPerPage));
  view.page = Math.min(view.page, pages - 1);
  const body = $("tabella").tBodies[0];
  const rows = [];
  const first = view.page * kRowsPerPage;
  const end = Math.min(table.count, first + kRowsPerPage);
  for (let position = first; position < end; ++position) {
    const tr = document.createElement("tr");
    reportRow(rowAt(table, position)).forEach((value, column) => {
      const cell = document.createElement(column === 0 ? "th" : "td");
      if (column === 0) cell.scope = "row";
      else cell.className = "num";
      cell.textContent = value;
      tr.append(cell);
    });
    rows.push(tr);
  }
  body.replaceChildren(...rows);
  for (const th of $("tabella").tHead.querySelectorAll("th[data-sort]")) {
    const sorted = th.dataset.sort === view.sort;
    th.setAttribute("aria-sort", sorted ? (view.descending ? "descending" : "ascending") : "none");
  }
  $("pagina").textContent = table.count ? t("page", count(first + 1), count(end), count(table.count)) : "";
  $("pagina-prima").disabled = view.page === 0;
  $("pagina-dopo").disabled = view.page >= pages - 1;
  document.querySelector(".pager").hidden = pages <= 1;
}

function sortBy(column) {
  if (view.sort === column) view.descending = !view.descending;
  else {
    view.sort = column;
    view.descending = column === "average";  // the best first
  }
  view.page = 0;
  showTable();
}

// ------------------------------------------------------------ downloads

function download(which) {
  const url = downloads[which];
  if (!url) return;
  const input = $(which === "report" ? "nome-report" : "nome-json");
  const fallback = which === "report" ? "report.txt" : "scores.json";
  const link = document.createElement("a");
  link.href = url;
  link.download = input.value.trim() || fallback;
  document.body.append(link);
  link.click();
  link.remove();
}

// ------------------------------------------------------------ wiring

function setUp() {
  try {
    const saved = localStorage.getItem("examscores-lingua");
    if (saved === "en" || saved === "it") language = saved;
  } catch (e) {
    // No storage (a private window, a page from a disk): Italian.
  }
  applyLanguage();
  $("lingua").addEventListener("click", () => {
    language = language === "it" ? "en" : "it";
    try {
      localStorage.setItem("examscores-lingua", language);
    } catch (e) {
      // Not kept: the page still changes.
    }
    applyLanguage();
  });
  $("file").addEventListener("change", () => {
    const file = $("file").files[0];
    if (file) start(file, file.name);
  });
  $("esempio").addEventListener("click", () => {
    start(new Blob([Uint8Array.from(examscoresExample, (c) => c.charCodeAt(0))]), "scores.txt");
  });
  const zone = $("zona");
  zone.addEventListener("dragover", (event) => {
    event.preventDefault();
    zone.classList.add("over");
  });
  zone.addEventListener("dragleave", () => zone.classList.remove("over"));
  zone.addEventListener("drop", (event) => {
    event.preventDefault();
    zone.classList.remove("over");
    const file = event.dataTransfer.files[0];
    if (file) start(file, file.name);
  });
  // A file dropped beside the box is not opened by the browser in place of the page.
  window.addEventListener("dragover", (event) => event.preventDefault());
  window.addEventListener("drop", (event) => event.preventDefault());
  for (const th of document.querySelectorAll("th[data-sort]")) {
    th.querySelector("button").addEventListener("click", () => sortBy(th.dataset.sort));
  }
  $("pagina-prima").addEventListener("click", () => {
    --view.page;
    showTable();
  });
  $("pagina-dopo").addEventListener("click", () => {
    ++view.page;
    showTable();
  });
  $("scarica-report").addEventListener("click", () => download("report"));
  $("scarica-json").addEventListener("click", () => download("json"));
}

setUp();
