// The page: takes a scores file, runs the tool on it in a worker (worker.js,
// bundled with the tool in examscores-worker.js) and shows what it gave:
// the console text, the students, the downloads, or the rejected line.
"use strict";

// ------------------------------------------------------------------ texts

// The version of the build this page comes from.
const kVersion = "@VERSION@";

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
    legend: "TAB tabulazione · CR ritorno a capo · LF fine riga · NBSP spazio non separabile · SHY trattino morbido · RLO, LRI… controlli della direzione del testo (qui senza effetto) · LS, PS separatori di riga e di paragrafo · U+… altro carattere invisibile · 0x… byte che non è testo UTF-8",
    markTab: "tabulazione",
    markCr: "ritorno a capo (CR)",
    markLf: "fine riga (LF)",
    markNbsp: "spazio non separabile",
    markControl: "carattere di controllo",
    markFormat: "carattere di formato invisibile",
    markBidi: "controllo della direzione del testo, qui senza effetto",
    markSpace: "spazio che non è quello comune",
    markSeparator: "separatore di riga o di paragrafo",
    markUnassigned: "carattere senza significato assegnato",
    markBlank: "carattere che si vede come niente o come uno spazio",
    markByte: "byte che non è testo UTF-8",
    lineCut: (rest) => ` … (e altri ${rest} byte, non mostrati)`,
    nameCut: (length) => `… (${length} caratteri)`,
    failed: "errore",
    classSize: "Studenti",
    mean30: "Media della classe (su 30)",
    mean110: "Media della classe (su 110)",
    downloadsTitle: "Scarica i file",
    reportName: "Nome del report",
    jsonName: "Nome del file JSON",
    downloadReport: "Scarica il report",
    downloadJson: "Scarica il JSON",
    warningsHint: "Non cambiano i risultati: dicono che cosa le regole di examscores hanno fatto di quello che c'è scritto nel file.",
    rejectedListHint: "examscores si ferma alla prima riga che rifiuta; qui ci sono tutte, per correggere il file una volta sola.",
    csvName: "Nome del foglio di calcolo (CSV)",
    csvFile: "medie.csv",
    downloadCsv: "Scarica il CSV",
    csvNote: "Per Excel, LibreOffice Calc e Google Fogli: nome, media su 30, media su 110, numero dei voti e i voti, separati da ; con la virgola decimale. Un nome che il foglio leggerebbe come numero o come VERO o FALSO (una matricola come 0012345) è scritto =\"0012345\", perché resti com'è.",
    csvHeader: ["Nome", "Media su 30", "Media su 110", "Numero di voti"],
    csvScore: (n) => `Voto ${n}`,
    print: "Stampa o salva in PDF",
    printedFile: (name, date) => `File dei voti: ${name} · ${date}`,
    explain110: "Media su 110: la media su 30 moltiplicata per 110/30 (30 dà 110, 18 dà 66).",
    explainHonours: "32 è la lode: è accettato come voto e nella media conta come 30.",
    explainMean: "Media della classe: la media delle medie degli studenti, in cui ogni studente conta una volta, qualunque sia il numero dei suoi voti; è fatta con le medie esatte, non con quelle arrotondate della tabella, e su 110 è la stessa moltiplicata per 110/30.",
    byteOrder: "Per nome, in ordine di byte: prima le cifre, poi le maiuscole (A–Z), poi _ e infine le minuscole (a–z); così «Zeta» viene prima di «alfa», e «Bianchi_Anna» e «bianchi_anna» sono due studenti.",
    histogramTitle: "Quanti studenti per media (su 30)",
    histogramDesc: (bands) => "Numero di studenti per fascia di media: " + bands + ".",
    bandTitle: (from, to, n) => `media da ${from} a ${to}: ${n} ${n === 1 ? "studente" : "studenti"}`,
    emptyFile: "Il file è vuoto: non c'è alcuno studente. Il report ha solo la riga d'intestazione e il file JSON una mappa vuota.",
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
    consoleCut: (shown, total) => ` … (mostrati i primi ${shown} byte su ${total}; dalla riga di comando examscores li stampa tutti)`,
    footer: `examscores ${kVersion} · licenza MIT · lo stesso programma della riga di comando, compilato in WebAssembly.`,
    finished: (s) => `completato in ${s} s`,
    rejectedAt: (n) => `Il file è stato rifiutato alla riga ${n}.`,
    rejected: "Il file è stato rifiutato.",
    rejectedHint: "Correggi quella riga nel file, salvalo e sceglilo di nuovo. Non è stato scritto alcun file.",
    runFailed: "L'elaborazione non è riuscita: non è stato scritto alcun file.",
    failedHint: "Il messaggio dello strumento è qui sotto.",
    outOfMemory: "Il file è troppo grande per la memoria che il browser concede a questa pagina.",
    outOfMemoryHint: "Prova a dividerlo in file più piccoli, o usa examscores dalla riga di comando.",
    internal: (m) => `Errore interno della pagina: ${m}`,
    readError: (m) => `Il browser non è riuscito a leggere il file (${m}).`,
    readErrorHint: "Controlla che il file esista ancora e si possa aprire, poi sceglilo di nuovo. Lo strumento non è stato avviato.",
    unsupported: "Questo browser non può eseguire examscores: serve WebAssembly con SIMD (Chrome o Edge 91, Firefox 89, Safari 16.4 o versioni successive).",
    unsupportedHint: "Aggiorna il browser, o apri la pagina in un altro, o usa examscores dalla riga di comando. Lo strumento non è stato avviato.",
    utf16: "Questo file è in UTF-16 (in Blocco note si chiama «Unicode»). examscores legge testo semplice in UTF-8: in Blocco note scegli File › Salva con nome e, come codifica, «UTF-8», poi sceglilo di nuovo. Il file è stato passato allo strumento così com'è.",
    bom: "Questo file inizia con un segno di ordine dei byte (BOM) UTF-8, tre byte invisibili negli editor. examscores li tratta come separatori, quindi i risultati non cambiano; il file è stato passato allo strumento così com'è.",
    sortBy: "ordina",
    incomplete: (files) => `Mancano accanto a index.html: ${files}.`,
    incompleteStyle: "Manca style.css accanto a index.html: la pagina funziona, ma senza il suo aspetto.",
    warningsTitle: (n) => (n === 1 ? "1 avviso" : `${count(n)} avvisi`),
    rejectedTitle: (n) => (n === 1 ? "1 riga rifiutata" : `${count(n)} righe rifiutate`),
    moreShown: (shown, total) => `Qui ci sono le prime ${shown} su ${total}.`,
    line: (n) => `Riga ${n}`,
    lines: (list, more) => (more ? `righe ${list} e altre ${more}` : `righe ${list}`),
    warnRepeated: (name, lines, kept) => ["Il nome ", name, " è su più righe (", lines, "): conta solo l'ultima, la riga ", kept, ", e i voti delle altre sono persi."],
    warnFirstWord: (line, name, rest, suggestion) => [line, ": il nome è ", name, " e ", rest, " è saltato. Per un nome di più parole scrivile unite da _, per esempio ", suggestion, "."],
    warnCut: (line, name, character, suggestion) => [line, ": il nome si ferma a ", name, " perché ", character, " non è tra i caratteri dei nomi (lettere senza accento, cifre e _); il resto della parola è saltato. Si può scrivere per esempio ", suggestion, "."],
    warnCase: (names, lines) => [...names, " (", lines, ") differiscono solo per maiuscole e minuscole: per examscores sono studenti diversi."],
    warnOther: (kind) => `Avviso: ${kind}`,
    and: " e ",
    notTextTitle: (what) => `Questo file non è testo: è ${what}.`,
    notTextKinds: {
      xlsx: "un foglio di calcolo di Excel (.xlsx)",
      xls: "un foglio di calcolo del vecchio Excel (.xls)",
      ods: "un foglio di calcolo di LibreOffice (.ods)",
      docx: "un documento di Word (.docx)",
      doc: "un documento del vecchio Word (.doc)",
      odt: "un documento di LibreOffice Writer (.odt)",
      pptx: "una presentazione di PowerPoint (.pptx)",
      ppt: "una presentazione del vecchio PowerPoint (.ppt)",
      odp: "una presentazione di LibreOffice Impress (.odp)",
      ole2: "un file del vecchio Office (Word, Excel o PowerPoint)",
      iwork: "un documento di Numbers, Pages o Keynote",
      rtf: "un documento RTF",
      pdf: "un PDF",
      zip: "un archivio compresso (.zip)",
      gzip: "un archivio compresso (.gz)",
    },
    notTextOther: (kind) => `un file ${kind}`,
    notTextSheet: "examscores legge solo testo semplice, una riga per studente. Apri il file nel suo programma e salvalo come testo o CSV, senza riga di intestazione:",
    notTextPdf: "Un PDF non si può salvare come testo in modo sicuro: apri il foglio di calcolo da cui è stato fatto e salvalo come testo o CSV, senza riga di intestazione:",
    notTextDocument: "examscores legge solo testo semplice, una riga per studente. Apri il file nel suo programma e salvalo come testo semplice:",
    notTextZip: "Estrai prima dall'archivio il file dei voti, poi scegli quello.",
    howtoSheet: [
      ["Excel", ": File › Salva con nome, e come tipo «CSV UTF-8 (delimitato da virgole) (*.csv)» oppure «Testo (delimitato da tabulazione) (*.txt)»."],
      ["LibreOffice Calc", ": File › Salva con nome…, come tipo «Testo CSV (.csv)», poi «Usa il formato Testo CSV!»."],
      ["Google Fogli", ": File › Scarica › «Valori separati da virgola (.csv)»."],
      ["Numbers", ": File › Esporta come › «CSV…»."],
    ],
    howtoDocument: [
      ["Word", ": File › Salva con nome, e come tipo «Testo normale (*.txt)», codifica «Unicode (UTF-8)»."],
      ["LibreOffice Writer", ": File › Salva con nome…, come tipo «Testo (.txt)»."],
      ["Google Documenti", ": File › Scarica › «Testo normale (.txt)»."],
    ],
    notTextThen: "Poi scegli qui il file salvato.",
    notTextAsIs: "Lo strumento ha letto comunque il file così com'è: il suo messaggio è qui sotto.",
    notTextHint: "Prima salva il file come testo, come detto sopra.",
    utf16Hint: "Prima salva il file in UTF-8, come detto sopra, e sceglilo di nuovo. Non è stato scritto alcun file.",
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
    legend: "TAB tab · CR carriage return · LF end of line · NBSP non-breaking space · SHY soft hyphen · RLO, LRI… text direction controls (without effect here) · LS, PS line and paragraph separators · U+… other invisible character · 0x… byte that is not UTF-8 text",
    markTab: "tab",
    markCr: "carriage return (CR)",
    markLf: "end of line (LF)",
    markNbsp: "non-breaking space",
    markControl: "control character",
    markFormat: "invisible format character",
    markBidi: "text direction control, without effect here",
    markSpace: "a space other than the common one",
    markSeparator: "line or paragraph separator",
    markUnassigned: "character with no assigned meaning",
    markBlank: "character that shows as nothing or as a blank",
    markByte: "byte that is not UTF-8 text",
    lineCut: (rest) => ` … (and ${rest} more bytes, not shown)`,
    nameCut: (length) => `… (${length} characters)`,
    failed: "failed",
    classSize: "Students",
    mean30: "Class mean (out of 30)",
    mean110: "Class mean (out of 110)",
    downloadsTitle: "Download the files",
    reportName: "Report file name",
    jsonName: "JSON file name",
    downloadReport: "Download the report",
    downloadJson: "Download the JSON",
    warningsHint: "They change no result: they say what examscores's rules made of what is written in the file.",
    rejectedListHint: "examscores stops at the first line it rejects; here are all of them, to correct the file in one go.",
    csvName: "Spreadsheet file name (CSV)",
    csvFile: "averages.csv",
    downloadCsv: "Download the CSV",
    csvNote: "For Excel, LibreOffice Calc and Google Sheets: name, average out of 30, average out of 110, number of scores and the scores, separated by commas with a decimal point. A name the spreadsheet would read as a number or as TRUE or FALSE (a student number such as 0012345) is written =\"0012345\", so that it stays as it is.",
    csvHeader: ["Name", "Average out of 30", "Average out of 110", "Number of scores"],
    csvScore: (n) => `Score ${n}`,
    print: "Print or save as PDF",
    printedFile: (name, date) => `Scores file: ${name} · ${date}`,
    explain110: "Out of 110: the average out of 30 times 110/30 (30 gives 110, 18 gives 66).",
    explainHonours: "32 is the honours mark (lode): it is accepted as a score and counts as 30 in the average.",
    explainMean: "Class mean: the mean of the students' averages, each student counting once, however many scores they have; it is worked out from the exact averages, not from the table's rounded ones, and out of 110 it is the same times 110/30.",
    byteOrder: "By name in byte order: digits first, then capitals (A–Z), then _, then small letters (a–z); so \u201cZeta\u201d comes before \u201calfa\u201d, and \u201cBianchi_Anna\u201d and \u201cbianchi_anna\u201d are two students.",
    histogramTitle: "Students by average (out of 30)",
    histogramDesc: (bands) => "Number of students in each band of averages: " + bands + ".",
    bandTitle: (from, to, n) => `average from ${from} to ${to}: ${n} ${n === 1 ? "student" : "students"}`,
    emptyFile: "The file is empty: there is no student. The report has its heading line only and the JSON file an empty map.",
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
    consoleCut: (shown, total) => ` … (the first ${shown} of ${total} bytes shown; on the command line examscores prints them all)`,
    footer: `examscores ${kVersion} · MIT licence · the same program as on the command line, compiled to WebAssembly.`,
    finished: (s) => `finished in ${s} s`,
    rejectedAt: (n) => `The file was rejected at line ${n}.`,
    rejected: "The file was rejected.",
    rejectedHint: "Correct that line in the file, save it and choose it again. No file was written.",
    runFailed: "The run did not succeed: no file was written.",
    failedHint: "The tool's message is below.",
    outOfMemory: "The file is too large for the memory the browser gives this page.",
    outOfMemoryHint: "Try splitting it into smaller files, or use examscores on the command line.",
    internal: (m) => `Internal error of the page: ${m}`,
    readError: (m) => `The browser could not read the file (${m}).`,
    readErrorHint: "Check that the file still exists and can be opened, then choose it again. The tool was not started.",
    unsupported: "This browser cannot run examscores: it needs WebAssembly with SIMD (Chrome or Edge 91, Firefox 89, Safari 16.4 or later).",
    unsupportedHint: "Update the browser, or open the page in another one, or use examscores on the command line. The tool was not started.",
    utf16: "This file is in UTF-16 (Notepad calls it \u201cUnicode\u201d). examscores reads plain UTF-8 text: in Notepad choose File › Save As and, as the encoding, \u201cUTF-8\u201d, then choose it again. The file was given to the tool as it is.",
    bom: "This file starts with a UTF-8 byte-order mark (BOM), three bytes editors do not show. examscores takes them as separators, so the results do not change; the file was given to the tool as it is.",
    sortBy: "sort",
    incomplete: (files) => `Missing beside index.html: ${files}.`,
    incompleteStyle: "style.css is missing beside index.html: the page works, but without its looks.",
    warningsTitle: (n) => (n === 1 ? "1 warning" : `${count(n)} warnings`),
    rejectedTitle: (n) => (n === 1 ? "1 rejected line" : `${count(n)} rejected lines`),
    moreShown: (shown, total) => `These are the first ${shown} of ${total}.`,
    line: (n) => `Line ${n}`,
    lines: (list, more) => (more ? `lines ${list} and ${more} more` : `lines ${list}`),
    warnRepeated: (name, lines, kept) => ["The name ", name, " is on several lines (", lines, "): only the last one counts, line ", kept, ", and the scores on the others are lost."],
    warnFirstWord: (line, name, rest, suggestion) => [line, ": the name is ", name, " and ", rest, " is skipped. For a name of several words join them with _, for instance ", suggestion, "."],
    warnCut: (line, name, character, suggestion) => [line, ": the name stops at ", name, " because ", character, " is not one of the characters of names (letters without accents, digits and _); the rest of the word is skipped. It can be written, for instance, ", suggestion, "."],
    warnCase: (names, lines) => [...names, " (", lines, ") differ only in capitals and small letters: to examscores they are different students."],
    warnOther: (kind) => `Warning: ${kind}`,
    and: " and ",
    notTextTitle: (what) => `This file is not text: it is ${what}.`,
    notTextKinds: {
      xlsx: "an Excel spreadsheet (.xlsx)",
      xls: "an old Excel spreadsheet (.xls)",
      ods: "a LibreOffice spreadsheet (.ods)",
      docx: "a Word document (.docx)",
      doc: "an old Word document (.doc)",
      odt: "a LibreOffice Writer document (.odt)",
      pptx: "a PowerPoint presentation (.pptx)",
      ppt: "an old PowerPoint presentation (.ppt)",
      odp: "a LibreOffice Impress presentation (.odp)",
      ole2: "an old Office file (Word, Excel or PowerPoint)",
      iwork: "a Numbers, Pages or Keynote document",
      rtf: "an RTF document",
      pdf: "a PDF",
      zip: "a compressed archive (.zip)",
      gzip: "a compressed archive (.gz)",
    },
    notTextOther: (kind) => `a ${kind} file`,
    notTextSheet: "examscores reads plain text only, one line per student. Open the file in its program and save it as text or CSV, without a heading row:",
    notTextPdf: "A PDF cannot be saved as text safely: open the spreadsheet it was made from and save that as text or CSV, without a heading row:",
    notTextDocument: "examscores reads plain text only, one line per student. Open the file in its program and save it as plain text:",
    notTextZip: "First extract the scores file from the archive, then choose that.",
    howtoSheet: [
      ["Excel", ": File › Save As, and as the type \u201cCSV UTF-8 (Comma delimited) (*.csv)\u201d or \u201cText (Tab delimited) (*.txt)\u201d."],
      ["LibreOffice Calc", ": File › Save As…, as the type \u201cText CSV (.csv)\u201d, then \u201cUse Text CSV Format!\u201d."],
      ["Google Sheets", ": File › Download › \u201cComma Separated Values (.csv)\u201d."],
      ["Numbers", ": File › Export To › \u201cCSV…\u201d."],
    ],
    howtoDocument: [
      ["Word", ": File › Save As, and as the type \u201cPlain Text (*.txt)\u201d, encoding \u201cUnicode (UTF-8)\u201d."],
      ["LibreOffice Writer", ": File › Save As…, as the type \u201cText (.txt)\u201d."],
      ["Google Docs", ": File › Download › \u201cPlain Text (.txt)\u201d."],
    ],
    notTextThen: "Then choose the saved file here.",
    notTextAsIs: "The tool still read the file as it is: its message is below.",
    notTextHint: "First save the file as text, as said above.",
    utf16Hint: "First save the file as UTF-8, as said above, and choose it again. No file was written.",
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
  // The spreadsheet's name in the page's language, unless one was given.
  const csvName = $("nome-csv");
  if (Object.values(kTexts).some((texts) => texts.csvFile === csvName.value)) csvName.value = t("csvFile");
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
const kConsoleShown = 500000;  // bytes of any other console text put in it
const kMapOpen = 4096;  // a map up to this long is shown open
const kReviewShown = 300;  // warnings, and rejected lines, listed at most
const kLinesListed = 20;  // line numbers listed in one warning
const kLineShown = 4000;  // bytes of a line shown, the rest counted
const kNameShown = 200;  // characters of a name, or a message, shown
const kCsvBlock = 10000;  // students turned into CSV text at a time

let worker = null;
let shown = null;  // the last run's result, as the worker sent it
let shownName = "";  // the name of its scores file
let startedAt = 0;
let timer = null;
let ticks = 0;
let downloads = {};  // the blob: URL last offered of each kind
let printing = false;  // every row in the table, for a print-out
let currentStage = null;  // the stage the tool is at, in the list of stages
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

// The file is read here and its bytes handed to the worker: a worker may
// not be able to read a file under a page opened from a disk.
let runs = 0;
async function start(file, name) {
  const run = ++runs;
  endWorker();
  $("file-scelto").textContent = name;
  shownName = name;
  clearResult();
  currentStage = null;
  $("avanzamento").hidden = false;
  for (const stage of document.querySelectorAll(".stages li")) setStage(stage, "waiting");
  startedAt = performance.now();
  delete $("tempo").dataset.finished;
  ticks = 0;
  clearInterval(timer);
  timer = setInterval(tick, 100);
  tick();
  let buffer;
  try {
    buffer = await file.arrayBuffer();
  } catch (e) {
    if (run === runs) finish({ type: "failed", reason: /memory|allocat/i.test(String(e)) ? "memory" : "read", message: String(e) });
    return;
  }
  if (run !== runs) return;  // another file was chosen meanwhile
  worker = newWorker();
  // What an earlier file's worker still had on its way is not this file's.
  worker.onmessage = (event) => {
    if (run === runs) onWorkerMessage(event.data);
  };
  worker.onerror = (event) => {
    event.preventDefault();
    if (run !== runs) return;
    const message = String(event.message || "");
    if (reviewPending()) finishReview(null);  // the result stands without its review
    else finish({ type: "failed", reason: /memory|allocat/i.test(message) ? "memory" : "internal", message });
  };
  worker.postMessage({
    buffer, name: inputName(name), reportName: "report.txt", jsonName: "scores.json",
    memoryLimit: memoryLimit(),
  }, [buffer]);
}

// Forgets everything the last run showed, so that nothing of one file is
// ever shown beside another's.
function clearResult() {
  shown = null;
  forgetDownloads();
  $("esito").hidden = true;
  $("risultati").hidden = true;
  $("tabella").tBodies[0].replaceChildren();
  for (const id of ["studenti", "media30", "media110", "pagina", "console", "riga", "motivo"]) $(id).textContent = "";
  clearHistogram();
  for (const id of ["avvisi", "scartate", "non-testo", "errore", "codifica"]) $(id).hidden = true;
  for (const list of document.querySelectorAll(".review-list, .howto")) list.replaceChildren();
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
  } else if (message.type === "review" || reviewPending()) {
    finishReview(message.type === "review" ? message.review : null);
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

// Shows the run's result; after the tool's result ("done") the worker
// stays for the review of the file, and the run is finished only with it.
function finish(message) {
  clearInterval(timer);
  tick();
  if (message.type !== "done") endWorker();
  const ok = succeeded(message);
  for (const stage of document.querySelectorAll(".stages li")) {
    if (ok) setStage(stage, "done");
    else if (stage === currentStage || (!currentStage && stage.dataset.stage === "read")) setStage(stage, "failed");
    else if (stage.dataset.state !== "done") setStage(stage, "stopped");
  }
  currentStage = null;
  $("tempo").textContent = t("finished", ((performance.now() - startedAt) / 1000).toFixed(2));
  if (message.type !== "done") $("tempo").dataset.finished = "1";
  shown = message;
  view.sort = "name";
  view.descending = false;
  view.page = 0;
  showResult(message, true);
}

const reviewPending = () => Boolean(worker && shown && shown.type === "done");

// The review of the file, shown beside its result (null: none could be made).
function finishReview(review) {
  endWorker();
  shown.review = review;
  showResult(shown, false);
  $("tempo").dataset.finished = "1";
}

function endWorker() {
  if (worker) worker.terminate();
  worker = null;
}

function forgetDownloads() {
  for (const url of Object.values(downloads)) URL.revokeObjectURL(url);
  downloads = {};
}

const succeeded = (message) => message.type === "done" && message.status === 0;

// ------------------------------------------------------------ the result

// Shows a run's result; should showing it fail, the page says so and shows
// nothing of it rather than a part.
function showResult(message, focus) {
  try {
    showWhole(message);
  } catch (e) {
    const failed = { type: "failed", outOfMemory: false, message: String(e) };
    clearResult();
    shown = failed;
    showWhole(failed);
  }
  if (focus) $("esito-titolo").focus();
}

function showWhole(message) {
  $("esito").hidden = false;
  const ok = succeeded(message);
  showEncoding(message.encoding);
  showConsole(message);
  showError(message);
  showReview(message.review);
  $("risultati").hidden = !ok;
  if (ok) {
    const table = message.table;
    $("stampa-file").textContent = t("printedFile", shownName, new Date().toLocaleDateString(locale()));
    $("studenti").textContent = count(table.count);
    $("media30").textContent = table.count ? twoDecimals(table.mean) : "–";
    $("media110").textContent = table.count ? twoDecimals((11 * table.mean) / 3) : "–";
    $("vuoto").hidden = table.count > 0;
    $("classe").hidden = table.count === 0;
    if (table.count) {
      drawHistogram(table.histogram);
      showTable();
    }
  }
}

// `x` with two decimals as the report writes its averages: the nearest,
// and a value exactly halfway (24.125) to the even digit (24.12), where
// toFixed would go up. Only a whole number of eighths can be halfway.
function twoDecimals(x) {
  const eighths = x * 8;
  if (Number.isInteger(eighths) && (eighths * 125) % 10 === 5) {
    const below = (eighths * 125 - 5) / 10;  // in hundredths
    return ((below % 2 === 0 ? below : below + 1) / 100).toFixed(2);
  }
  return x.toFixed(2);
}

const isUtf16 = (encoding) => encoding === "utf-16le" || encoding === "utf-16be";

function showEncoding(encoding) {
  const notice = $("codifica");
  const text = isUtf16(encoding) ? t("utf16")
    : encoding === "utf-8-bom" ? t("bom") : "";
  notice.hidden = !text;
  notice.textContent = text;
}

const decoder = new TextDecoder("utf-8");
const encoder = new TextEncoder();

// The console text as the tool printed it; the printed map in a box that
// opens, as it can be very long.
function showConsole(message) {
  const console_ = $("console");
  console_.textContent = "";
  // A tool that never ran printed nothing: no box for it.
  document.querySelector(".console-part").hidden = message.type !== "done";
  if (message.type !== "done") return;
  // The last line of a complete run is the printed map, ASCII only, which
  // may be tens of megabytes: it is decoded only when shown, and in part.
  const stdout = message.stdout;
  const mapLine = message.status === 0 ? stdout.lastIndexOf(10, stdout.length - 2) + 1 : -1;
  const prefix = "Resulting map: ";
  if (mapLine < 0 || decoder.decode(stdout.subarray(mapLine, mapLine + prefix.length)) !== prefix) {
    console_.append(...consoleParts(stdout));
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
      note.textContent = t("mapShown", count(kMapShown), count(map.length));
      body.append(note);
    }
  };
  toggle.addEventListener("click", () => open(toggle.getAttribute("aria-expanded") !== "true"));
  console_.append(toggle, body, "\n");
  if (map.length <= kMapOpen) open(true);
}

// A console text without the map (a failed run's) as nodes: the text, or,
// past kConsoleShown bytes, its beginning and the count of all. A rejected
// line of millions of digits is one word that some engines take many
// seconds to lay out.
function consoleParts(stdout) {
  if (stdout.length <= kConsoleShown) return [decoder.decode(stdout)];
  // A character cut at the end is left out, not shown as U+FFFD.
  const head = new TextDecoder().decode(stdout.subarray(0, kConsoleShown), { stream: true });
  return [head, element("em", { class: "note" }, t("consoleCut", count(kConsoleShown), count(stdout.length)))];
}

function showError(message) {
  const panel = $("errore");
  panel.hidden = succeeded(message);
  if (panel.hidden) return;
  const title = panel.querySelector(".error-title");
  const hint = panel.querySelector(".error-hint");
  $("riga-rifiutata").hidden = true;
  if (message.type === "failed") {
    const reason = message.reason;
    title.textContent = reason === "memory" ? t("outOfMemory") : reason === "read" ? t("readError", message.message)
      : reason === "unsupported" ? t("unsupported") : t("internal", message.message);
    hint.textContent = reason === "memory" ? t("outOfMemoryHint") : reason === "read" ? t("readErrorHint")
      : reason === "unsupported" ? t("unsupportedHint") : "";
    return;
  }
  const rejected = message.rejected;
  if (!rejected) {
    title.textContent = t("runFailed");
    hint.textContent = t("failedHint");
    return;
  }
  title.textContent = rejected.number ? t("rejectedAt", rejected.number) : t("rejected");
  hint.textContent = message.review && message.review.notText ? t("notTextHint")
    : isUtf16(message.encoding) ? t("utf16Hint") : t("rejectedHint");
  // A file that is not text has no line worth showing.
  $("riga-rifiutata").hidden = Boolean(message.review && message.review.notText);
  $("motivo").replaceChildren(...shortened(rejected.reason, kNameShown));
  $("riga").replaceChildren(...visibleParts(rejected.line));
}

// ------------------------------------------------------------ the review

// What the tool's rules did to the file, beside the result: a file that is
// not text, every line they reject, and the warnings (names used twice,
// cut, or differing only in case). Each list shows its first entries and
// the count of all.
function showReview(review) {
  if (!review) return;
  showNotText(review.notText);
  showList($("scartate"), review.rejected, review.rejectedCount, "rejectedTitle", rejectedItem);
  showList($("avvisi"), review.warnings, review.warningCount, "warningsTitle", warningItem);
}

function showList(panel, entries, total, titleKey, itemOf) {
  entries = entries || [];
  total = Math.max(total || 0, entries.length);
  panel.hidden = total === 0;
  if (panel.hidden) return;
  panel.querySelector("h3").textContent = t(titleKey, total);
  const listed = entries.slice(0, kReviewShown);
  panel.querySelector(".review-list").replaceChildren(...listed.map(itemOf));
  const more = panel.querySelector(".more");
  more.textContent = total > listed.length ? t("moreShown", count(listed.length), count(total)) : "";
  more.hidden = !more.textContent;
}

function rejectedItem(entry) {
  const item = element("li", null, strong(t("line", count(entry.line))), ": ",
    element("span", { lang: "it" }, ...shortened(entry.message, kNameShown)));
  const line = element("pre", { class: "line", dir: "ltr" });
  line.replaceChildren(...visibleParts(entry.bytes || new Uint8Array(0)));
  item.append(line);
  return item;
}

function warningItem(warning) {
  // A name of thousands of letters is shown cut, with its length.
  const quoted = (text) => {
    const [part, ...note] = shortened(text, kNameShown);
    return element("q", { class: "shown", dir: "ltr" }, ...visibleParts(encoder.encode(part)), ...note);
  };
  const lineOf = (n) => t("line", count(n));
  let parts;
  if (warning.kind === "repeated") {
    parts = t("warnRepeated", quoted(warning.name), lineList(warning.lines, warning.lineCount), count(warning.kept));
  } else if (warning.kind === "firstWord") {
    parts = t("warnFirstWord", lineOf(warning.line), quoted(warning.name), quoted(warning.rest), quoted(warning.suggestion));
  } else if (warning.kind === "cut") {
    parts = t("warnCut", lineOf(warning.line), quoted(warning.name), quoted(warning.character), quoted(warning.suggestion));
  } else if (warning.kind === "case") {
    const names = [];
    warning.names.forEach((name, i) => names.push(...(i ? [t("and")] : []), quoted(name)));
    if (warning.nameCount > warning.names.length) names.push(" …");
    parts = t("warnCase", names, lineList(warning.lines, warning.nameCount));
  } else {
    parts = [t("warnOther", String(warning.kind))];
  }
  return element("li", { "data-kind": warning.kind }, ...parts);
}

// "righe 1, 4, 9": the first few of `lines`, and the count of all
// (`total`, which may be more than those given).
function lineList(lines, total) {
  total = Math.max(total || 0, lines.length);
  const listed = lines.slice(0, kLinesListed);
  return t("lines", listed.map(count).join(", "), total > listed.length ? count(total - listed.length) : "");
}

function showNotText(notText) {
  const panel = $("non-testo");
  panel.hidden = !notText;
  if (!notText) return;
  const kind = String(notText.kind);
  const what = t("notTextKinds")[kind] || t("notTextOther", kind);
  const document_ = ["docx", "doc", "odt", "rtf"].includes(kind);
  const archive = kind === "zip" || kind === "gzip";
  const lead = archive ? "notTextZip" : kind === "pdf" ? "notTextPdf" : document_ ? "notTextDocument" : "notTextSheet";
  panel.querySelector(".notice-title").textContent = t("notTextTitle", what) + " " + t(lead);
  const steps = archive ? [] : t(document_ ? "howtoDocument" : "howtoSheet");
  panel.querySelector(".howto").replaceChildren(...steps.map(([program, how]) => element("li", null, strong(program), how)));
  panel.querySelector(".notice-end").textContent = (archive ? "" : t("notTextThen") + " ") + t("notTextAsIs");
}

// ------------------------------------------------------------ invisible characters

// The short names shown for the invisible characters a line may hold.
const kMarkNames = {
  0x00: "NUL", 0x09: "TAB", 0x0a: "LF", 0x0b: "VT", 0x0c: "FF", 0x0d: "CR", 0x1b: "ESC", 0x7f: "DEL",
  0x85: "NEL", 0xa0: "NBSP", 0xad: "SHY", 0x061c: "ALM", 0x180e: "MVS",
  0x200b: "ZWSP", 0x200c: "ZWNJ", 0x200d: "ZWJ", 0x200e: "LRM", 0x200f: "RLM",
  0x2028: "LS", 0x2029: "PS", 0x202a: "LRE", 0x202b: "RLE", 0x202c: "PDF", 0x202d: "LRO", 0x202e: "RLO",
  0x202f: "NNBSP", 0x2060: "WJ", 0x2066: "LRI", 0x2067: "RLI", 0x2068: "FSI", 0x2069: "PDI", 0xfeff: "BOM",
};
const kBidiControls = new Set([0x061c, 0x200e, 0x200f, 0x202a, 0x202b, 0x202c, 0x202d, 0x202e,
  0x2066, 0x2067, 0x2068, 0x2069]);
// Every control, format and separator character, every space but the
// common one, code points with no character, and the characters that show
// as nothing or as a blank (fillers, joiners, variation selectors, the
// blank braille pattern): none shows as itself.
const kInvisible = /[\p{Cc}\p{Cf}\p{Zl}\p{Zp}\p{Zs}\p{Co}\p{Cn}\p{Default_Ignorable_Code_Point}\u2800]/u;

// The title (shown on hover) of the mark for `code`.
function markTitle(code) {
  const named = { 9: "markTab", 13: "markCr", 10: "markLf", 0xa0: "markNbsp" }[code];
  if (named) return t(named);
  const character = String.fromCodePoint(code);
  const kind = kBidiControls.has(code) ? "markBidi" : /\p{Cc}/u.test(character) ? "markControl"
    : /\p{Cf}/u.test(character) ? "markFormat" : /[\p{Zl}\p{Zp}]/u.test(character) ? "markSeparator"
    : /\p{Zs}/u.test(character) ? "markSpace" : /[\p{Co}\p{Cn}]/u.test(character) ? "markUnassigned" : "markBlank";
  return `${t(kind)} (U+${hex4(code)})`;
}

// The bytes of a line as nodes to show: the text, with each invisible or
// doubtful character as a marked name (TAB, NBSP, SHY, RLO, LS, U+2061...)
// and each byte that is not UTF-8 by its value (0xFF). Decoded a character
// at a time, so a line of any length gives no error; a line longer than
// kLineShown bytes is shown in part, with the count of the rest.
function visibleParts(bytes) {
  const parts = [];
  let text = "";
  const mark = (sign, title) => {
    if (text) parts.push(text);
    text = "";
    parts.push(element("span", { class: "invisible", title }, sign));
  };
  const end = Math.min(bytes.length, kLineShown);
  let i = 0;
  while (i < end) {
    const [code, length] = decodeOne(bytes, i);
    if (code < 0) {
      mark("0x" + bytes[i].toString(16).toUpperCase().padStart(2, "0"), t("markByte"));
    } else if (code !== 32 && kInvisible.test(String.fromCodePoint(code))) {
      mark(kMarkNames[code] || "U+" + hex4(code), markTitle(code));
    } else {
      text += String.fromCodePoint(code);
    }
    i += length;
  }
  if (text) parts.push(text);
  if (i < bytes.length) parts.push(element("em", { class: "note" }, t("lineCut", count(bytes.length - i))));
  return parts;
}

// A count as the page's language writes it: 100.000, 100,000.
const locale = () => (language === "it" ? "it-IT" : "en-GB");
const count = (n) => n.toLocaleString(locale());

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

// An element of the page with attributes and children.
function element(name, attributes, ...children) {
  const made = document.createElement(name);
  for (const [key, value] of Object.entries(attributes || {})) made.setAttribute(key, value);
  made.append(...children);
  return made;
}

const strong = (text) => element("strong", null, text);

// ------------------------------------------------------------ histogram

const kSvg = "http://www.w3.org/2000/svg";

function svgElement(name, attributes, text) {
  const made = document.createElementNS(kSvg, name);
  for (const [key, value] of Object.entries(attributes)) made.setAttribute(key, String(value));
  if (text !== undefined) made.textContent = text;
  return made;
}

function clearHistogram() {
  const svg = $("istogramma");
  for (const child of [...svg.childNodes]) if (child.nodeName !== "desc") child.remove();
  svg.querySelector("desc").textContent = "";
}

// Bars for the averages from 18 to 30, a whole point each (30 itself in the
// last), with the count above each bar. Drawn at the width it is shown at
// (from a phone's to 640), so that its labels keep their size.
function drawHistogram(counts) {
  const svg = $("istogramma");
  clearHistogram();
  const shownWidth = svg.getBoundingClientRect().width;
  const width = Math.round(Math.min(640, Math.max(280, shownWidth || 640)));
  const height = 260, left = 12, right = 12, top = 24, bottom = 40;
  svg.setAttribute("viewBox", `0 0 ${width} ${height}`);
  svg.dataset.width = String(width);
  const barWidth = (width - left - right) / counts.length;
  const narrow = barWidth < 36 ? " narrow" : "";
  const countClass = "count" + narrow;
  const highest = Math.max(1, ...counts);
  const bands = [];
  svg.append(svgElement("line", { x1: left, y1: height - bottom, x2: width - right, y2: height - bottom,
    class: "axis" }));
  counts.forEach((n, i) => {
    const from = 18 + i, to = 19 + i;
    const barHeight = ((height - top - bottom) * n) / highest;
    const x = left + i * barWidth;
    const y = height - bottom - barHeight;
    const bar = svgElement("rect", { x: x + 2, y, width: barWidth - 4, height: Math.max(barHeight, 0),
      class: "bar" });
    bar.append(svgElement("title", {}, t("bandTitle", from, to, n)));
    svg.append(bar);
    svg.append(svgElement("text", { x: x + barWidth / 2, y: y - 6, class: n ? countClass : countClass + " zero" },
      String(n)));
    svg.append(svgElement("text", { x, y: height - bottom + 20, class: "tick" + narrow }, String(from)));
    bands.push(`${from}–${to}: ${n}`);
  });
  svg.append(svgElement("text", { x: width - right, y: height - bottom + 20, class: "tick" + narrow }, "30"));
  svg.querySelector("desc").textContent = t("histogramDesc", bands.join(", "));
}

// Drawn again when the width it is shown at changes much (a phone turned,
// a window made narrower, a print-out).
function redrawHistogram() {
  const svg = $("istogramma");
  if (!shown || !succeeded(shown) || $("risultati").hidden || !shown.table.count) return;
  const width = Math.min(640, Math.max(280, svg.getBoundingClientRect().width));
  if (Math.abs(width - Number(svg.dataset.width)) > 8) drawHistogram(shown.table.histogram);
}

// ------------------------------------------------------------ table

// The row at `position` in the order chosen: the index of a report line.
function rowAt(table, position) {
  const last = table.count - 1;
  if (view.sort === "name") return view.descending ? last - position : position;
  return (view.descending ? table.byAverageDescending : table.byAverage)[position];
}

// The name and the two averages of report line `index`, as the report
// writes them; `text`, if given, is the whole report decoded (it is ASCII:
// its offsets are the bytes').
function reportRow(index, text) {
  const { report, table } = shown;
  const from = table.lineStarts[index], to = table.lineStarts[index + 1] - 1;
  const line = text ? text.slice(from, to) : decoder.decode(report.subarray(from, to));
  const fields = line.split("\t");
  return [fields[0].replace(/ +$/, ""), fields[1], fields[2]];
}

// `text` whole, or, if longer, its first `most` characters and the count
// of all.
function shortened(text, most) {
  if (text.length <= most) return [text];
  return [text.slice(0, most), element("em", { class: "note" }, t("nameCut", count(text.length)))];
}

const escapeHtml = (text) => text.replace(/[&<>"]/g, (c) => `&#${c.charCodeAt(0)};`);

// A name's markup with a place to break a line after each _ and before a
// capital that follows a small letter (Rossi_Mario, DellaRovere), so that
// a name too long for its column breaks between its words, not inside one.
const breakable = (name) => escapeHtml(name).replace(/_/g, "_<wbr>").replace(/([a-z])(?=[A-Z])/g, "$1<wbr>");

// A table row as markup: a print-out of a large class puts hundreds of
// thousands in at once. A very long name is shown cut, with its length.
function rowHtml([name, average30, average110]) {
  const shownName = name.length <= kNameShown ? breakable(name)
    : breakable(name.slice(0, kNameShown)) + `<em class="note">${escapeHtml(t("nameCut", count(name.length)))}</em>`;
  return `<tr><th scope="row">${shownName}</th><td class="num">${escapeHtml(average30)}</td>` +
    `<td class="num">${escapeHtml(average110)}</td></tr>`;
}

// The table's current page, or, for a print-out, every row.
function showTable() {
  const table = shown.table;
  const pages = Math.max(1, Math.ceil(table.count / kRowsPerPage));
  view.page = Math.min(view.page, pages - 1);
  const first = printing ? 0 : view.page * kRowsPerPage;
  const end = printing ? table.count : Math.min(table.count, first + kRowsPerPage);
  const text = printing ? decoder.decode(shown.report) : null;
  const rows = [];
  for (let position = first; position < end; ++position) rows.push(rowHtml(reportRow(rowAt(table, position), text)));
  $("tabella").tBodies[0].innerHTML = rows.join("");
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

// A print-out holds every row, not the page of them on the screen.
function setPrinting(on) {
  printing = on;
  if (shown && succeeded(shown)) showTable();
}

// ------------------------------------------------------------ downloads

// Offers `parts` as the file `name`. The Blob is made only when asked for,
// so that a large class's outputs are not copied again when the result
// comes; the one offered before of the same kind is let go.
function offer(which, parts, type, name) {
  if (downloads[which]) URL.revokeObjectURL(downloads[which]);
  downloads[which] = URL.createObjectURL(new Blob(parts, { type }));
  saveAs(downloads[which], name);
}

function download(which) {
  if (!shown || !succeeded(shown)) return;
  const report = which === "report";
  const name = $(report ? "nome-report" : "nome-json").value.trim() || (report ? "report.txt" : "scores.json");
  offer(which, [report ? shown.report : shown.json], report ? "text/plain" : "application/json", name);
}

function saveAs(url, name) {
  const link = element("a", { href: url, download: name });
  document.body.append(link);
  link.click();
  link.remove();
}

// The table as a spreadsheet file: a heading row, then for each student in
// name order the name, the two averages as the report writes them, the
// number of scores and the scores (from the JSON file), in the page's
// language's convention (Italian: ";" and a decimal comma; English: ","
// and a point), UTF-8 after the byte-order mark Excel needs to read it as
// UTF-8.
function csvParts() {
  const { report, json, table } = shown;
  const italian = language === "it";
  const separator = italian ? ";" : ",";
  const number = italian ? (text) => text.replace(".", ",") : (text) => text;
  const parts = [];
  let most = 0;
  let at = 1;  // in the JSON file, past its "{"
  // A block of students at a time, the report's lines and the JSON file's
  // entries ("name":[s,...]) each decoded once, in the same order.
  for (let first = 0; first < table.count; first += kCsvBlock) {
    const end = Math.min(table.count, first + kCsvBlock);
    const lines = decoder.decode(report.subarray(table.lineStarts[first], table.lineStarts[end] - 1)).split("\n");
    let close = at;
    for (let i = first; i < end; ++i) close = json.indexOf(93, close) + 1;  // past its "]"
    const entries = decoder.decode(json.subarray(at, close));
    at = close + 1;  // past the "," after it
    const entry = /"([^"]*)":\[([^\]]*)\]/g;
    const rows = lines.map((line, i) => {
      const [name, average30, average110] = line.split("\t");
      const [, listed, list] = entry.exec(entries);
      if (listed !== name.replace(/ +$/, "")) {
        throw new Error(`the report's line ${first + i + 2} (${name}) is not the JSON file's entry (${listed})`);
      }
      const scores = list.split(",");
      most = Math.max(most, scores.length);
      return [textCell(listed), number(average30), number(average110), scores.length, ...scores].join(separator);
    });
    parts.push(encoder.encode(rows.join("\r\n") + "\r\n"));
  }
  const heading = [...t("csvHeader")];
  for (let n = 1; n <= most; ++n) heading.push(t("csvScore", n));
  return [new Uint8Array([0xef, 0xbb, 0xbf]), encoder.encode(heading.join(separator) + "\r\n"), ...parts];
}

// Names a spreadsheet would read as something else than their text: a
// number (0012345 as 12345, 1E5 as 100000) or a truth value (Vero as TRUE
// in Italian, True in English).
const kNotText = /^(\d+(e\d+)?|true|false|vero|falso)$/i;

// A name as a CSV cell that a spreadsheet keeps as it is written: such a
// name as the formula ="0012345", which Excel, LibreOffice Calc and Google
// Sheets all read as that text.
const textCell = (name) => (kNotText.test(name) ? `="${name}"` : name);

function downloadCsv() {
  if (!shown || !succeeded(shown)) return;
  offer("csv", csvParts(), "text/csv;charset=utf-8", $("nome-csv").value.trim() || t("csvFile"));
}

// ------------------------------------------------------------ wiring

// The files the page needs beside index.html, and whether each is there;
// a page opened alone says which are missing and offers nothing to run.
function checkComplete() {
  const scripts = [
    ["examscores-worker.js", typeof examscoresWorker === "function"],
    ["example.js", typeof examscoresExample === "string"],
  ].filter(([, there]) => !there).map(([name]) => name);
  const styled = getComputedStyle(document.documentElement).getPropertyValue("--examscores-style").trim() === "1";
  const notes = [];
  if (scripts.length) notes.push(t("incomplete", scripts.join(", ")));
  if (!styled) notes.push(t("incompleteStyle"));
  $("mancanti").textContent = notes.join(" ");
  $("incompleta").hidden = notes.length === 0;
  $("scelta").hidden = scripts.length > 0;
}

function setUp() {
  try {
    const saved = localStorage.getItem("examscores-lingua");
    if (saved === "en" || saved === "it") language = saved;
  } catch (e) {
    // No storage (a private window, a page from a disk): Italian.
  }
  applyLanguage();
  checkComplete();
  $("lingua").hidden = false;  // a page without this script has no use for it
  $("lingua").addEventListener("click", () => {
    language = language === "it" ? "en" : "it";
    try {
      localStorage.setItem("examscores-lingua", language);
    } catch (e) {
      // Not kept: the page still changes.
    }
    applyLanguage();
    checkComplete();
  });
  $("file").addEventListener("change", () => {
    const file = $("file").files[0];
    if (!file) return;
    start(file, file.name);
    // Emptied once its reading has begun, so that the same file, corrected
    // and saved, chosen again, is a change and runs again.
    $("file").value = "";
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
  $("scarica-csv").addEventListener("click", downloadCsv);
  $("stampa").addEventListener("click", () => window.print());
  window.addEventListener("beforeprint", () => setPrinting(true));
  window.addEventListener("afterprint", () => setPrinting(false));
  // Redrawn after the change is laid out, not inside it.
  if (typeof ResizeObserver === "function") {
    new ResizeObserver(() => requestAnimationFrame(redrawHistogram)).observe($("istogramma"));
  }
}

setUp();
