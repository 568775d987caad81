// The page's own features, checked in a browser through a small session
// the harness gives (browser.js makes one for each engine):
//   session.where                  "server" or "file://", for the labels
//   session.run(name, bytes)       gives the page the file, waits for the end
//   session.evaluate(fn, arg)      fn(arg) in the page, its result
//   session.click(selector)
//   session.download(selector)     { name, bytes } of the file it saves
//   session.pdf()                  the print-out as PDF bytes, or null
//                                  where the engine cannot print
// and tools: check(label, ok, detail), native(name, bytes) (the command
// line's { stdout, status, report, json }), scratch (a folder), version,
// open(url, viewport) (a new session, with close()).
// Each check says what a teacher sees: the marks on invisible characters,
// a long name's file, the CSV as LibreOffice Calc reads it, the print-out
// as pdftotext reads it, the phone's layout, the footer's version.
"use strict";

const childProcess = require("child_process");
const fs = require("fs");
const path = require("path");

// A line holding one of each kind of character a teacher cannot see, the
// mark each must get, and none of them left as it is in the shown line.
const kInvisibleLine = Buffer.concat([
  Buffer.from("Verdi 3\u00ad1 \u202e13 a\u2028b\u2029c\u200bd\u202fe\u00a0f\ufeffg\u0085h\ue000i\u2066j\u0007k\u200el\u2061m\u3000n", "utf8"),
  Buffer.from([0xff]),
  Buffer.from("\t30\r\n"),
]);
const kInvisibleMarks = "SHY RLO LS PS ZWSP NNBSP NBSP BOM NEL U+E000 LRI U+0007 LRM U+2061 U+3000 0xFF TAB CR LF";

async function checkInvisible(session, tools) {
  const { check } = tools;
  const native = tools.native("invisibili.txt", kInvisibleLine);
  await session.run("invisibili.txt", kInvisibleLine);
  const shown = await session.evaluate(() => {
    const line = document.querySelector("#riga");
    const style = getComputedStyle(line);
    return {
      reason: document.querySelector("#motivo").textContent,
      marks: [...line.querySelectorAll(".invisible")].map((mark) => mark.textContent).join(" "),
      text: line.textContent,
      bidi: style.unicodeBidi + " " + style.direction,
    };
  });
  const expected = /Errore (.*) in </.exec(native.stdout.toString("latin1"));
  check(`${session.where}: a line with invisible characters gets the tool's message`,
    native.status === 1 && expected && shown.reason === expected[1], shown.reason);
  check(`${session.where}: every invisible character is marked`, shown.marks === kInvisibleMarks, shown.marks);
  const left = [...shown.text].filter((c) => /[\p{Cc}\p{Cf}\p{Zl}\p{Zp}\p{Co}]|[^\P{Zs} ]/u.test(c));
  check(`${session.where}: none is left in the shown line`, left.length === 0,
    left.map((c) => c.codePointAt(0).toString(16)).join(" "));
  check(`${session.where}: the shown line keeps the file's order, isolated`,
    shown.bidi === "isolate-override ltr" && shown.text.includes("RLO13"), `${shown.bidi} ${shown.text}`);
}

// Every control, format and separator character, every space but the
// ASCII one, and every other assigned character that shows as nothing or
// as a blank (the default-ignorable ones, such as the Hangul fillers and
// the variation selectors, and the blank braille pattern), as this node's
// Unicode knows them, but the line feed: about 520 characters in one line,
// each of which must get its own mark.
const kEveryInvisible = (() => {
  const all = [];
  for (let code = 0; code <= 0x10ffff; ++code) {
    if (code === 0x0a || (code >= 0xd800 && code <= 0xdfff)) continue;
    const character = String.fromCodePoint(code);
    if (/[\p{Cc}\p{Cf}\p{Zl}\p{Zp}]|[^\P{Zs} ]/u.test(character) ||
      (/[\p{Default_Ignorable_Code_Point}\u2800]/u.test(character) && !/\p{Cn}/u.test(character))) all.push(character);
  }
  return all;
})();

async function checkEveryInvisible(session, tools) {
  const { check } = tools;
  // "3" is the score the tool rejects, so that the line is shown.
  await session.run("tutti.txt", Buffer.from("Verdi 3" + kEveryInvisible.join("") + "1\n", "utf8"));
  const shown = await session.evaluate(() => {
    const line = document.querySelector("#riga");
    return { marks: line.querySelectorAll(".invisible").length, text: line.textContent };
  });
  const left = [...shown.text].filter((c) => kEveryInvisible.includes(c));
  check(`${session.where}: each of the ${kEveryInvisible.length} control, format, separator, non-ASCII space and other blank characters gets a mark`,
    shown.marks === kEveryInvisible.length + 1 && left.length === 0,
    `${shown.marks} marks; left: ${left.map((c) => c.codePointAt(0).toString(16)).join(" ")}`);
}

// A name of 500,000 letters after the example: the page shows the new
// file's two students only, the long name cut short with its length.
async function checkLongName(session, tools) {
  const { check } = tools;
  const content = Buffer.from("a".repeat(500000) + " 30 28\nRossi 27\n");
  await session.click("#esempio");
  await session.evaluate(() => new Promise((resolve) => {
    const wait = () => (document.querySelector("#tempo[data-finished]") ? resolve() : setTimeout(wait, 50));
    wait();
  }));
  await session.run("lungo.txt", content);
  const shown = await session.evaluate(() => ({
    students: document.querySelector("#studenti").textContent,
    rows: [...document.querySelectorAll("#tabella tbody tr")].map((row) => [...row.children].map((c) => c.textContent)),
    error: document.querySelector("#errore").hidden ? "" : document.querySelector("#errore").textContent,
  }));
  const rows = shown.rows.map((row) => row.join(" ")).join(" | ");
  check(`${session.where}: a 500,000-letter name gives its file's students, and only those`,
    shown.students === "2" && shown.rows.length === 2 && shown.rows[0].join(" ") === "Rossi 27.00 99.00" &&
    shown.rows[1][0] === "a".repeat(200) + "… (500.000 caratteri)" && shown.rows[1][1] === "29.00" && !shown.error,
    `${shown.students} ${rows.slice(0, 300)} ${shown.error}`);
}

// A 100,000-digit score: the tool's own message, the console text the
// command line's, the message and the line shown cut with their lengths.
async function checkLongScore(session, tools) {
  const { check } = tools;
  const content = Buffer.from("Rossi 28\nVerdi " + "3".repeat(100000) + "\n");
  const native = tools.native("lungo.txt", content);
  await session.run("lungo.txt", content);
  const shown = await session.evaluate(() => ({
    title: document.querySelector("#errore .error-title").textContent,
    reason: document.querySelector("#motivo").textContent,
    line: document.querySelector("#riga").textContent,
    console: document.querySelector("#console").textContent,
  }));
  check(`${session.where}: a 100,000-digit score gives the tool's message and console text`,
    native.status === 1 && shown.console === native.stdout.toString() && shown.title === "Il file è stato rifiutato alla riga 2.",
    `${shown.title} ${shown.console.slice(0, 100)}`);
  check(`${session.where}: the message and the line are shown cut, with their lengths`,
    shown.reason === "Voto " + "3".repeat(195) + "… (100.018 caratteri)" &&
    shown.line === "Verdi " + "3".repeat(3994) + " … (e altri 96.007 byte, non mostrati)", `${shown.reason.slice(-40)} ${shown.line.slice(-60)}`);
}

// A 1,000,000-digit score: the tool's 2 MB message is shown in the
// console box cut, its first 500,000 bytes then their count and the whole's.
async function checkLongConsole(session, tools) {
  const content = Buffer.from("Rossi 28\nVerdi " + "3".repeat(1000000) + "\n");
  const native = tools.native("lunghissimo.txt", content);
  await session.run("lunghissimo.txt", content);
  const shown = await session.evaluate(() => document.querySelector("#console").textContent);
  const note = ` … (mostrati i primi 500.000 byte su ${native.stdout.length.toLocaleString("it-IT")}; ` +
    "dalla riga di comando examscores li stampa tutti)";
  tools.check(`${session.where}: a failed run's 2 MB console text is shown cut, with its length`,
    native.status === 1 && shown === native.stdout.subarray(0, 500000).toString() + note,
    `${shown.length} characters, ending ${JSON.stringify(shown.slice(-150))}`);
}

// LibreOffice Calc's reading of a CSV file: the rows of cells, each a number
// (a float) or a string, through its flat XML file.
function readBySpreadsheet(csv, italian, scratch) {
  const folder = fs.mkdtempSync(path.join(scratch, "calc-"));
  const file = path.join(folder, "medie.csv");
  fs.writeFileSync(file, csv);
  // The separator, the quote, UTF-8, the first line, and the language
  // (Italian or English (US)) whose numbers it reads.
  const filter = italian ? "CSV:59,34,76,1,,1040" : "CSV:44,34,76,1,,1033";
  childProcess.execFileSync("soffice", [`-env:UserInstallation=file://${folder}/profile`, "--headless",
    `--infilter=${filter}`, "--convert-to", "fods", "--outdir", folder, file], { stdio: "ignore", timeout: 120000 });
  const xml = fs.readFileSync(path.join(folder, "medie.fods"), "utf8");
  const rows = [];
  for (const row of xml.match(/<table:table-row[^>]*>[\s\S]*?<\/table:table-row>/g) || []) {
    const cells = [];
    for (const cell of row.match(/<table:table-cell[^>]*?(\/>|>[\s\S]*?<\/table:table-cell>)/g) || []) {
      const repeated = Number((/number-columns-repeated="(\d+)"/.exec(cell) || [0, 1])[1]);
      const number = /office:value-type="float" office:value="([^"]*)"/.exec(cell);
      const text = /<text:p>([\s\S]*?)<\/text:p>/.exec(cell);
      if (!number && !text) break;  // the empty cells after a row's last one
      for (let i = 0; i < repeated; ++i) cells.push(number ? Number(number[1]) : text[1]);
    }
    if (cells.length) rows.push(cells);
  }
  return rows;
}

// The native run's students as its report lists them, each as [name, the
// two averages as the report writes them, the number of scores, the scores
// as the JSON file holds them].
function nativeRows(native) {
  const lists = JSON.parse(native.json.toString());
  return native.report.toString().trim().split("\n").slice(1).map((line) => {
    const [name, average30, average110] = line.split("\t").map((field) => field.trim());
    return [name, average30, average110, lists[name].length, ...lists[name]];
  });
}

// The CSV download in each language, read by LibreOffice Calc: the names,
// the averages as the numbers the report writes, the number of scores and
// the scores as the JSON file holds them. Names a spreadsheet would read as
// something else (a number that loses its zeros, 1E5, a truth value in
// either language) stay the names.
async function checkCsv(session, tools) {
  const { check } = tools;
  const scores = Buffer.from("Rossi_Mario 28 30 27\nVerdi 32 30\nBianchi 18 19\nneri 24 25 26 27 28 29 30 32\n" +
    "0012345 30\n1E5 28\nVero 27\nTrue 26\nFALSO 25\n");
  const native = tools.native("voti.txt", scores);
  await session.run("voti.txt", scores);
  const expected = nativeRows(native).map(([name, average30, average110, ...scores]) =>
    [name, Number(average30), Number(average110), ...scores]);
  for (const italian of [true, false]) {
    const language = await session.evaluate(() => document.documentElement.lang);
    if ((language === "it") !== italian) await session.click("#lingua");
    const csv = await session.download("#scarica-csv");
    const text = csv.bytes.toString("utf8");
    const label = `${session.where}, ${italian ? "Italian" : "English"}`;
    check(`${label}: the CSV starts with the byte-order mark and uses ${italian ? "; and a decimal comma" : ", and a point"}`,
      csv.bytes[0] === 0xef && csv.bytes[1] === 0xbb && csv.bytes[2] === 0xbf &&
      text.split("\r\n").includes(italian ? "Verdi;30,00;110,00;2;32;30" : "Verdi,30.00,110.00,2,32,30"),
      JSON.stringify(text.slice(0, 200)));
    const rows = readBySpreadsheet(csv.bytes, italian, tools.scratch);
    const heading = rows.shift() || [];
    const same = JSON.stringify(rows) === JSON.stringify(expected);
    check(`${label}: LibreOffice Calc reads the CSV's numbers as numbers, equal to the report's and the JSON file's, and each name (0012345, 1E5, Vero, True) as that name`,
      same && typeof rows[0][1] === "number" && heading[0] === (italian ? "Nome" : "Name"),
      `${JSON.stringify(heading)} ${JSON.stringify(rows)} against ${JSON.stringify(expected)}`);
  }
  await session.click("#lingua");  // back to Italian
  await checkLargeCsv(session, tools);
}

// The CSV of 25,001 students, which the page makes a few thousand at a
// time: every row as the report and the JSON file have it, in their order.
async function checkLargeCsv(session, tools) {
  const score = (n) => (n % 14 === 13 ? 32 : 18 + (n % 14));
  const lines = Array.from({ length: 25001 }, (_, i) =>
    `S${i}_${(i * 7919) % 25001} ${Array.from({ length: 1 + (i % 5) }, (_, k) => score(i + k)).join(" ")}\n`);
  const scores = Buffer.from(lines.join(""));
  const native = tools.native("grande.txt", scores);
  await session.run("grande.txt", scores);
  const expected = nativeRows(native).map(([name, average30, average110, ...scores]) =>
    [name, average30.replace(".", ","), average110.replace(".", ","), ...scores].join(";"));
  const csv = await session.download("#scarica-csv");
  const rows = csv.bytes.toString("utf8").replace(/^\ufeff/, "").split("\r\n");
  if (rows[rows.length - 1] === "") rows.pop();
  rows.shift();  // the heading
  const first = rows.findIndex((row, i) => row !== expected[i]);
  tools.check(`${session.where}: the CSV of 25,001 students has every one of them, as the report and the JSON file have them`,
    native.status === 0 && rows.length === 25001 && first < 0,
    `${rows.length} rows; row ${first + 1}: ${rows[first]} against ${expected[first]}`);
}

// The print-out of 120 students: every one of them (not the 50 of the
// screen's page), the class figures and the histogram, and nothing of the
// page's controls or console; the screen's page of 50 after it.
async function checkPrint(session, tools, pdfFile) {
  const { check } = tools;
  const names = Array.from({ length: 120 }, (_, i) => `Studente_${String(i + 1).padStart(3, "0")}`);
  const scores = Buffer.from(names.map((name, i) => `${name} ${18 + (i % 13)} 30\n`).join(""));
  await session.run("classe.txt", scores);
  const pdf = await session.pdf();
  if (!pdf) {
    // An engine that prints no PDF: the rows the print-out would hold.
    const rows = await session.evaluate(() => {
      dispatchEvent(new Event("beforeprint"));
      const printed = document.querySelectorAll("#tabella tbody tr").length;
      dispatchEvent(new Event("afterprint"));
      return [printed, document.querySelectorAll("#tabella tbody tr").length];
    });
    check(`${session.where}: for a print-out the table holds all 120 students, then its page of 50 again (no PDF here)`,
      rows[0] === 120 && rows[1] === 50, rows.join(" "));
    return;
  }
  if (pdfFile) fs.writeFileSync(pdfFile, pdf);
  const file = path.join(tools.scratch, `print-${Date.now()}.pdf`);
  fs.writeFileSync(file, pdf);
  const text = childProcess.execFileSync("pdftotext", ["-layout", file, "-"]).toString();
  const missing = names.filter((name) => !text.includes(name));
  check(`${session.where}: the print-out lists all 120 students`, missing.length === 0, missing.join(" "));
  const wanted = ["Media della classe (su 30)", "Quanti studenti per media (su 30)", "Media su 110"];
  const unwanted = ["Scarica", "Stampa o salva", "Reading from file", "Successivi", "Scegli un file"];
  check(`${session.where}: the print-out has the class figures and the histogram, no buttons and no console`,
    wanted.every((w) => text.includes(w)) && !unwanted.some((u) => text.includes(u)),
    unwanted.filter((u) => text.includes(u)).join(", ") + " / " + wanted.filter((w) => !text.includes(w)).join(", "));
  const rows = await session.evaluate(() => document.querySelectorAll("#tabella tbody tr").length);
  check(`${session.where}: after printing the screen shows its page of 50 again`, rows === 50, String(rows));
}

// At a phone's width: the 110 column inside the screen, the names on one
// line each, the histogram's labels at least 11 px high.
async function checkPhone(session, tools) {
  const { check } = tools;
  await session.run("voti.txt", Buffer.from("Bianchi_Anna_Maria 28 30\nRossi_Mario 25\nVerdi 30 32\n"));
  const seen = await session.evaluate(() => {
    const right = Math.max(...[...document.querySelectorAll("#tabella td:nth-of-type(2)")]
      .map((cell) => cell.getBoundingClientRect().right));
    // The lines a name's text takes: its text's boxes, those more than a
    // few pixels apart in height on different lines (an empty <wbr> has a
    // box of its own, a little off the line in some engines).
    const lines = [...document.querySelectorAll("#tabella tbody th")].map((cell) => {
      const tops = [];
      const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
      for (let text = walker.nextNode(); text; text = walker.nextNode()) {
        const range = document.createRange();
        range.selectNodeContents(text);
        for (const box of range.getClientRects()) {
          if (box.width > 0 && !tops.some((top) => Math.abs(top - box.top) < 4)) tops.push(box.top);
        }
      }
      return tops.length;
    });
    const labels = Math.min(...[...document.querySelectorAll("#istogramma text.tick")]
      .map((label) => label.getBoundingClientRect().height));
    return { right, lines, labels, width: document.documentElement.scrollWidth };
  });
  check(`${session.where}: at 360 px the 110 column is in view`, seen.right <= 360 && seen.width <= 360,
    `${seen.right} ${seen.width}`);
  check(`${session.where}: at 360 px no name breaks`, seen.lines.every((n) => n === 1), seen.lines.join(" "));
  check(`${session.where}: at 360 px the histogram's labels are readable`, seen.labels >= 11, String(seen.labels));
}

// The footer's version is the build's, in both languages.
async function checkVersion(session, tools) {
  const footers = [];
  for (let i = 0; i < 2; ++i) {
    footers.push(await session.evaluate(() => document.querySelector("footer").textContent.trim()));
    await session.click("#lingua");
  }
  tools.check(`${session.where}: the footer shows the tool's version, ${tools.version}`,
    footers.every((footer) => footer.startsWith(`examscores ${tools.version} `)), footers.join(" / "));
}

// What the page shows of a run's review: one line per warning, with its
// line numbers (quotes are the page's style, not its text).
const reviewShown = (session) => session.evaluate(() => {
  const panel = (id) => {
    const shown = document.getElementById(id);
    return shown.hidden ? null : {
      title: shown.querySelector("h3").textContent,
      items: [...shown.querySelectorAll(".review-list > li")].map((item) => ({
        text: [...item.childNodes].map((node) => (node.nodeName === "PRE" ? " " : "") + node.textContent).join("")
          .replace(/\s+/g, " ").trim(),
        marks: [...item.querySelectorAll(".invisible")].map((mark) => mark.textContent).join(" "),
      })),
      more: shown.querySelector(".more").textContent,
    };
  };
  const notText = document.getElementById("non-testo");
  return {
    warnings: panel("avvisi"),
    rejected: panel("scartate"),
    notText: notText.hidden ? null : notText.textContent.replace(/\s+/g, " "),
    lineShown: !document.getElementById("riga-rifiutata").hidden,
    reason: document.getElementById("motivo").textContent,
    order: document.getElementById("risultati").hidden ? "" : document.getElementById("ordine").textContent,
  };
});

// The warnings of a file whose results are not what was written, every
// line of a file with several bad ones, none for a clean file, and lists of
// 10,000 cut to their first 300 with the count of all.
async function checkReview(session, tools) {
  const { check } = tools;
  const where = session.where;
  await session.run("avvisi.txt", Buffer.from(
    "Rossi Mario 28 30\nRossi Anna 18 20\nBianchi Luca 27\nNiccolò 30\nBianchi_Anna 30\nbianchi_anna 28\n"));
  let shown = await reviewShown(session);
  const expected = [
    "Il nome Rossi è su più righe (righe 1, 2): conta solo l'ultima, la riga 2, e i voti delle altre sono persi.",
    "Riga 1: il nome è Rossi e Mario è saltato. Per un nome di più parole scrivile unite da _, per esempio Rossi_Mario.",
    "Riga 2: il nome è Rossi e Anna è saltato. Per un nome di più parole scrivile unite da _, per esempio Rossi_Anna.",
    "Riga 3: il nome è Bianchi e Luca è saltato. Per un nome di più parole scrivile unite da _, per esempio Bianchi_Luca.",
    "Riga 4: il nome si ferma a Niccol perché ò non è tra i caratteri dei nomi (lettere senza accento, cifre e _); " +
      "il resto della parola è saltato. Si può scrivere per esempio Niccolo.",
    "Bianchi_Anna e bianchi_anna (righe 5, 6) differiscono solo per maiuscole e minuscole: per examscores sono studenti diversi.",
  ];
  const texts = shown.warnings ? shown.warnings.items.map((item) => item.text) : [];
  check(`${where}: the warnings of a repeated, a cut, a several-word name and names differing in case, with their lines`,
    shown.warnings && shown.warnings.title === "6 avvisi" && JSON.stringify(texts) === JSON.stringify(expected) &&
    !shown.rejected, JSON.stringify(shown));
  check(`${where}: beside the table, its order is by byte, capitals first`, /in ordine di byte: prima le cifre, poi le maiuscole/.test(shown.order), shown.order);
  await session.click("#lingua");
  shown = await reviewShown(session);
  await session.click("#lingua");
  const english = [
    "The name Rossi is on several lines (lines 1, 2): only the last one counts, line 2, and the scores on the others are lost.",
    "Line 1: the name is Rossi and Mario is skipped. For a name of several words join them with _, for instance Rossi_Mario.",
    "Line 2: the name is Rossi and Anna is skipped. For a name of several words join them with _, for instance Rossi_Anna.",
    "Line 3: the name is Bianchi and Luca is skipped. For a name of several words join them with _, for instance Bianchi_Luca.",
    "Line 4: the name stops at Niccol because ò is not one of the characters of names (letters without accents, digits and _); " +
      "the rest of the word is skipped. It can be written, for instance, Niccolo.",
    "Bianchi_Anna and bianchi_anna (lines 5, 6) differ only in capitals and small letters: to examscores they are different students.",
  ];
  const englishTexts = shown.warnings ? shown.warnings.items.map((item) => item.text) : [];
  check(`${where}: the same warnings in English, one click away`,
    shown.warnings && shown.warnings.title === "6 warnings" && JSON.stringify(englishTexts) === JSON.stringify(english),
    JSON.stringify(shown.warnings));

  await session.run("pulito.txt", Buffer.from("Verdi 30\nRossi_Mario 28 27\n"));
  shown = await reviewShown(session);
  check(`${where}: a file with no warning shows none`, !shown.warnings && !shown.rejected && !shown.notText, JSON.stringify(shown));

  await session.run("errori.txt", Buffer.from("Rossi 28\nVerdi 31\nNeri 30\n\nBlu 3\u00ad1\nGialli 17 \u202e13"));
  shown = await reviewShown(session);
  const rejected = shown.rejected ? shown.rejected.items.map((item) => `${item.text} [${item.marks}]`) : [];
  const wanted = ["Riga 2: Voto 31 non corretto Verdi 31LF [LF]", "Riga 4: Nome o lista esami vuota LF [LF]",
    "Riga 5: Voto 3 non corretto Blu 3SHY1LF [SHY LF]", "Riga 6: Voto 17 non corretto Gialli 17 RLO13 [RLO]"];
  check(`${where}: every rejected line at once, with its number, the tool's message and its invisible characters`,
    shown.rejected && shown.rejected.title === "4 righe rifiutate" && JSON.stringify(rejected) === JSON.stringify(wanted) &&
    shown.reason === "Voto 31 non corretto", JSON.stringify(rejected) + " " + JSON.stringify(shown.rejected));

  await session.run("ripetuti.txt", Buffer.from("Rossi Mario 28\n".repeat(10000)));
  shown = await reviewShown(session);
  // 9980 as the engine writes it in Italian: a four-digit number is
  // grouped by some versions of its locale data (9.980), not by others.
  const others = await session.evaluate(() => (9980).toLocaleString("it-IT"));
  check(`${where}: 10,001 warnings: the first 300 listed, and the count of all`,
    shown.warnings && shown.warnings.title === "10.001 avvisi" && shown.warnings.items.length === 300 &&
    shown.warnings.more === "Qui ci sono le prime 300 su 10.001." &&
    shown.warnings.items[0].text.includes(`(righe 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 e altre ${others})`),
    JSON.stringify(shown.warnings && { title: shown.warnings.title, n: shown.warnings.items.length, more: shown.warnings.more,
      first: shown.warnings.items[0] }));
  await session.run("sbagliati.txt", Buffer.from("Verdi 31\n".repeat(10000)));
  shown = await reviewShown(session);
  check(`${where}: 10,000 rejected lines: the first 300 listed, and the count of all`,
    shown.rejected && shown.rejected.title === "10.000 righe rifiutate" && shown.rejected.items.length === 300 &&
    shown.rejected.items[299].text.startsWith("Riga 300: Voto 31 non corretto"), JSON.stringify(shown.rejected && shown.rejected.title));
}

// An Excel workbook (LibreOffice Calc makes one) and a PDF: what they are
// and how to save them as text, in place of their bytes.
async function checkNotText(session, tools) {
  const { check } = tools;
  const folder = fs.mkdtempSync(path.join(tools.scratch, "xlsx-"));
  fs.writeFileSync(path.join(folder, "voti.csv"), "Rossi,28,30\nVerdi,30\n");
  childProcess.execFileSync("soffice", [`-env:UserInstallation=file://${folder}/profile`, "--headless",
    "--convert-to", "xlsx", "--outdir", folder, path.join(folder, "voti.csv")], { stdio: "ignore", timeout: 120000 });
  await session.run("voti.xlsx", fs.readFileSync(path.join(folder, "voti.xlsx")));
  let shown = await reviewShown(session);
  const menus = ["Excel: File › Salva con nome", "«CSV UTF-8 (delimitato da virgole) (*.csv)»",
    "LibreOffice Calc: File › Salva con nome…, come tipo «Testo CSV (.csv)»", "Google Fogli: File › Scarica › «Valori separati da virgola (.csv)»"];
  check(`${session.where}: an Excel workbook is said to be one, with the menus that save it as text`,
    shown.notText && shown.notText.includes("è un foglio di calcolo di Excel (.xlsx)") && menus.every((m) => shown.notText.includes(m)) &&
    !shown.lineShown, JSON.stringify(shown.notText));
  await session.run("voti.pdf", Buffer.from("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n"));
  shown = await reviewShown(session);
  check(`${session.where}: a PDF is said to be one`, shown.notText && shown.notText.includes("è un PDF"), JSON.stringify(shown.notText));
}

// index.html copied alone, then with page.js and style.css but not the
// worker and the example: the page says what is missing and offers no file
// to choose; the whole folder shows no such notice.
async function checkAlone(tools, pageDir) {
  const { check } = tools;
  const seen = async (folder) => {
    const session = await tools.open("file://" + path.join(folder, "index.html"));
    const state = await session.evaluate(() => ({
      notice: document.querySelector("#incompleta").hidden ? "" : document.querySelector("#incompleta").textContent,
      choose: !document.querySelector("#scelta").hidden,
    }));
    await session.close();
    return state;
  };
  const alone = fs.mkdtempSync(path.join(tools.scratch, "alone-"));
  fs.copyFileSync(path.join(pageDir, "index.html"), path.join(alone, "index.html"));
  let state = await seen(alone);
  check("index.html alone says it must stay beside its files, and offers no file to choose",
    /page\.js/.test(state.notice) && /non funziona da sola/.test(state.notice) && !state.choose, JSON.stringify(state));
  for (const name of ["page.js", "style.css"]) fs.copyFileSync(path.join(pageDir, name), path.join(alone, name));
  state = await seen(alone);
  check("index.html without the worker names the files missing",
    /Mancano accanto a index\.html: examscores-worker\.js, example\.js\./.test(state.notice) && !state.choose,
    JSON.stringify(state));
  state = await seen(pageDir);
  check("the whole folder shows no notice of missing files", state.notice === "" && state.choose, JSON.stringify(state));
}

module.exports = {
  checkLongScore,
  checkLongConsole,
  checkReview,
  checkNotText,
  checkAlone, checkInvisible, checkEveryInvisible, checkLongName, checkCsv, checkPrint, checkPhone, checkVersion };
