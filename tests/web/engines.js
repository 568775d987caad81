// The three browser engines the page is tested in, behind one small
// interface, so that every page check is written once:
//   chromium  Debian's chromium, driven by puppeteer-core (DevTools protocol);
//   firefox   Debian's firefox-esr, driven by puppeteer-core through
//             WebDriver BiDi;
//   webkit    WebKitGTK's MiniBrowser under Xvfb, driven by WebKitWebDriver
//             through the W3C WebDriver protocol (plain HTTP, below).
// No browser is downloaded: each is the system's own, found on the PATH or
// in its Debian package (the environment variables CHROMIUM, FIREFOX and
// MINIBROWSER name another).
//
// launchEngine(name, scratch) resolves to an engine { name, prints,
// open(url, viewport), close() }; open() resolves to a tab (class Tab
// below), in a fresh browser context; prints says whether tab.pdf() can.
// What every engine does alike (reading text, waiting, filling in a field)
// is written once in Tab over evaluate().
//
// The page opened is a copy (pageWithProbe) with probe.js loaded first:
// it records the console, uncaught errors and CSP violations of the page
// and of its worker in every engine, beside what the engine's own driver
// reports where it can.
"use strict";

const childProcess = require("child_process");
const fs = require("fs");
const http = require("http");
const net = require("net");
const path = require("path");

const kPoll = 100;  // ms between two looks while waiting

// The folder `pageDir` copied into `scratch`, its index.html loading
// probe.js before anything else (under the page's own policy: a script of
// its folder). Returns the copy's path.
function pageWithProbe(pageDir, scratch) {
  const copy = path.join(scratch, "page");
  fs.cpSync(pageDir, copy, { recursive: true });
  fs.copyFileSync(path.join(__dirname, "probe.js"), path.join(copy, "probe.js"));
  const index = path.join(copy, "index.html");
  const html = fs.readFileSync(index, "utf8");
  const policy = /<meta http-equiv="Content-Security-Policy"[^>]*>\n?/.exec(html);
  if (!policy) throw new Error("the page has no Content-Security-Policy to load the probe under");
  const at = policy.index + policy[0].length;
  fs.writeFileSync(index, html.slice(0, at) + '<script src="probe.js"></script>\n' + html.slice(at));
  fs.writeFileSync(path.join(copy, kFramed), kFramedPage);
  return copy;
}

// A page that holds index.html, with the same query, in a frame of the
// size its fragment says (#360x740): a viewport narrower than the engine's
// narrowest window.
const kFramed = "framed.html";
const kFramedPage = `<!DOCTYPE html>
<meta charset="utf-8">
<title>index.html in a frame</title>
<style>html, body { margin: 0 } iframe { border: 0; display: block }</style>
<iframe></iframe>
<script>
  const frame = document.querySelector("iframe");
  [frame.width, frame.height] = location.hash.slice(1).split("x");
  frame.src = "index.html" + location.search;
</script>
`;

function onPath(names) {
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of names) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  return null;
}

function required(what, found) {
  if (!found) throw new Error(`no ${what} (scripts/install-deps web installs it)`);
  return found;
}

// ------------------------------------------------------------ the interface

class Tab {
  // evaluate(fn, ...args): fn's result in the page (JSON values; a
  // promise is awaited). chooseFile(selector, filePath), click(selector),
  // download(selector) -> { name, bytes }, pdf() -> bytes or null where
  // the engine cannot print, screenshot(file[, clip]), close(), alive()
  // (false once the page crashed or was closed), and nativeMessages() /
  // nativeRequests(): what the driver itself saw. Each engine's subclass
  // implements those.

  async text(selector) {
    return this.evaluate((s) => {
      const e = document.querySelector(s);
      return e ? e.textContent : null;
    }, selector);
  }

  async visible(selector) {
    return this.evaluate((s) => {
      const e = document.querySelector(s);
      return !!e && e.getClientRects().length > 0 && getComputedStyle(e).visibility !== "hidden";
    }, selector);
  }

  async fill(selector, value) {
    await this.evaluate((s, v) => {
      const e = document.querySelector(s);
      e.value = v;
      e.dispatchEvent(new Event("input", { bubbles: true }));
      e.dispatchEvent(new Event("change", { bubbles: true }));
    }, selector, value);
  }

  // Resolves when `selector` matches, rejects after `timeout` ms.
  async waitFor(selector, timeout) {
    const until = Date.now() + timeout;
    while (!(await this.evaluate((s) => !!document.querySelector(s), selector))) {
      if (Date.now() > until) throw new Error(`${selector} not there after ${timeout} ms`);
      await sleep(kPoll);
    }
  }

  // Every message of the page and its worker, the probe's and the
  // driver's: { source: "page" | "worker", level, text, heard: "probe" or
  // the engine's name }.
  async messages() {
    const probe = await this.evaluate(() => (window.examscoresProbe || { messages: [] }).messages);
    return probe.map((m) => ({ ...m, heard: "probe" })).concat(this.nativeMessages());
  }

  // The errors and warnings among them, each as one line of text (cut to
  // 300 characters).
  async errors() {
    const cut = (text) => (text.length > 300 ? text.slice(0, 300) + "…" : text);
    return (await this.messages()).filter((m) => ["error", "assert", "warn", "warning"].includes(m.level))
      .map((m) => `${m.source} (${m.heard}): ${cut(m.text)}`);
  }

  // Every URL the page or its worker loaded or asked for, as far as the
  // engine tells.
  async requests() {
    const probe = await this.evaluate(() => (window.examscoresProbe || { resources: [] }).resources);
    return probe.concat(this.nativeRequests());
  }

  // The file the page last offered through a link: its name and the bytes
  // of the Blob behind it, read in the page (an engine whose driver cannot
  // save a download).
  async downloadFromLink(selector) {
    const before = await this.evaluate(() => window.examscoresProbe.links.length);
    await this.click(selector);
    // The page may make the file first, and click its link a moment after.
    for (let until = Date.now() + 10000; Date.now() < until; await sleep(kPoll)) {
      if ((await this.evaluate(() => window.examscoresProbe.links.length)) > before) break;
    }
    const link = await this.evaluate(async (n) => {
      const probe = window.examscoresProbe;
      if (probe.links.length <= n) return null;
      const last = probe.links[probe.links.length - 1];
      const blob = probe.clicked;
      if (!blob) return { name: last.download, base64: null };
      const url = await new Promise((resolve, reject) => {
        const reader = new FileReader();
        reader.onload = () => resolve(reader.result);
        reader.onerror = () => reject(reader.error);
        reader.readAsDataURL(blob);
      });
      return { name: last.download, base64: url.slice(url.indexOf(",") + 1) };
    }, before);
    if (!link) throw new Error(`${selector} offered no file`);
    return { name: link.name, bytes: link.base64 === null ? null : Buffer.from(link.base64, "base64") };
  }
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// ------------------------------------------------------------ puppeteer: Chromium and Firefox

class PuppeteerTab extends Tab {
  constructor(engineName, context, page, downloads) {
    super();
    this.engineName = engineName;
    this.context = context;
    this.page = page;
    this.downloads = downloads;
    this.native = [];
    this.asked = [];
    const heard = (source, level, text) => this.native.push({ source, level, text, heard: this.engineName });
    page.on("console", (m) => heard("page", m.type(), m.text()));
    page.on("pageerror", (e) => heard("page", "error", String(e.message || e)));
    page.on("request", (r) => this.asked.push(r.url()));
    page.on("workercreated", (w) => {
      w.on("console", (m) => heard("worker", m.type(), m.text()));
      w.on("error", (e) => heard("worker", "error", String(e.message || e)));
      // What Chromium itself logs for the worker (a blocked fetch, say)
      // comes through the DevTools protocol's Log domain only.
      if (engineName === "chromium") {
        w.client.on("Log.entryAdded", ({ entry }) => heard("worker", entry.level, entry.text));
        w.client.send("Log.enable").catch(() => {});
      }
    });
  }

  evaluate(fn, ...args) {
    return this.page.evaluate(fn, ...args);
  }

  async chooseFile(selector, filePath) {
    const input = await this.page.$(selector);
    await input.uploadFile(filePath);
  }

  async click(selector) {
    await this.page.click(selector);
  }

  // The browser saves it into this tab's own folder: the one new file there.
  async download(selector) {
    const done = (f) => !f.endsWith(".crdownload") && !f.endsWith(".part");
    await this.click(selector);
    const until = Date.now() + 30000;
    let files;
    while (!(files = fs.readdirSync(this.downloads)).length || !files.every(done)) {
      if (Date.now() > until) throw new Error(`${selector}: no download after 30 s`);
      await sleep(kPoll);
    }
    const saved = path.join(this.downloads, files[0]);
    const bytes = fs.readFileSync(saved);
    fs.rmSync(saved);
    return { name: files[0], bytes };
  }

  async pdf() {
    return Buffer.from(await this.page.pdf({ format: "A4", printBackground: true }));
  }

  // The whole page, or the part `clip` ({ x, y, width, height } from the
  // document's top left).
  async screenshot(file, clip) {
    await this.page.screenshot(clip ? { path: file, clip, captureBeyondViewport: true } : { path: file, fullPage: true });
  }

  nativeMessages() {
    return this.native;
  }

  nativeRequests() {
    return this.asked;
  }

  alive() {
    return !this.page.isClosed();
  }

  async close() {
    await this.context.close();
  }
}

async function launchPuppeteer(name, scratch) {
  const puppeteer = require("puppeteer-core");
  const options = name === "chromium" ? {
    executablePath: process.env.CHROMIUM || required("chromium", onPath(["chromium", "chromium-browser"])),
    // Run as root here: the sandbox needs a user of its own.
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  } : {
    browser: "firefox",
    protocol: "webDriverBiDi",
    executablePath: process.env.FIREFOX || required("firefox-esr", onPath(["firefox-esr", "firefox"])),
  };
  const browser = await puppeteer.launch({ headless: true, defaultViewport: null, ...options });
  let tabs = 0;
  return {
    name,
    prints: true,
    async open(url, viewport) {
      const downloads = fs.mkdtempSync(path.join(scratch, `${name}-downloads-${++tabs}-`));
      const context = await browser.createBrowserContext({
        downloadBehavior: { policy: "allow", downloadPath: downloads },
      });
      const page = await context.newPage();
      await page.setViewport(viewport || { width: 1000, height: 900 });
      const tab = new PuppeteerTab(name, context, page, downloads);
      await page.goto(url);
      return tab;
    },
    close: () => browser.close(),
  };
}

// ------------------------------------------------------------ WebKitWebDriver: WebKitGTK

// The W3C WebDriver commands the tests use, over HTTP to WebKitWebDriver.
class WebDriverSession {
  constructor(base, id) {
    this.base = `${base}/session/${id}`;
  }

  static async create(base, capabilities) {
    const value = await command("POST", `${base}/session`, { capabilities: { alwaysMatch: capabilities } });
    return new WebDriverSession(base, value.sessionId);
  }

  // A session the driver ended (its page crashed or hung) stays ended: the
  // command fails, and the engine's next tab starts a new session.
  async send(method, route, body) {
    if (this.ended) throw new Error(`WebDriver ${method} ${route}: the session had ended`);
    try {
      return await command(method, this.base + route, body);
    } catch (e) {
      if (/invalid session id|page crash or hang/.test(e.message)) this.ended = true;
      throw e;
    }
  }
}

async function command(method, url, body) {
  const response = await fetch(url, {
    method,
    headers: { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const answer = await response.json();
  if (!response.ok || (answer.value && answer.value.error)) {
    throw new Error(`WebDriver ${method} ${url}: ${answer.value.error}: ${answer.value.message}`);
  }
  return answer.value;
}

const kElement = "element-6066-11e4-a52e-4f735466cecf";

// WebKitWebDriver holds one session at a time: each tab is a window of it,
// made current before each command; a tab whose page is in a frame
// (framed.html) has its commands go to that frame.
class WebDriverTab extends Tab {
  constructor(session, window) {
    super();
    this.session = session;
    this.window = window;
    this.framed = false;
  }

  async send(method, route, body) {
    if (this.session.current !== this.window) {
      await this.session.send("POST", "/window", { handle: this.window });
      this.session.current = this.window;
      if (this.framed) await this.enterFrame();
    }
    return this.session.send(method, route, body);
  }

  // Commands from now on go to the frame of the window's page.
  async enterFrame() {
    const found = await this.session.send("POST", "/element", { using: "css selector", value: "iframe" });
    await this.session.send("POST", "/frame", { id: found });
    this.framed = true;
  }

  evaluate(fn, ...args) {
    return this.send("POST", "/execute/sync",
      { script: `return (${fn}).apply(null, arguments);`, args });
  }

  async element(selector) {
    const found = await this.send("POST", "/element", { using: "css selector", value: selector });
    return found[kElement];
  }

  async chooseFile(selector, filePath) {
    await this.send("POST", `/element/${await this.element(selector)}/value`, { text: filePath });
  }

  // WebKit scrolls on its own time (a focus() that brings the result into
  // view, say), and the driver clicks where the element was when it
  // looked: the element is first brought into view at once, and the click
  // waits for the next frame to be drawn.
  async click(selector) {
    await this.evaluate((s) => new Promise((resolve) => {
      document.querySelector(s).scrollIntoView({ block: "center", behavior: "instant" });
      requestAnimationFrame(() => requestAnimationFrame(resolve));
    }), selector);
    await this.send("POST", `/element/${await this.element(selector)}/click`, {});
  }

  download(selector) {
    return this.downloadFromLink(selector);
  }

  async pdf() {
    return null;  // WebKitWebDriver has no Print command
  }

  // The viewport only, whatever `clip` asks.
  async screenshot(file) {
    fs.writeFileSync(file, Buffer.from(await this.send("GET", "/screenshot"), "base64"));
  }

  nativeMessages() {
    return [];
  }

  nativeRequests() {
    return [];
  }

  // Closing its last window ends the session.
  alive() {
    return !this.session.ended;
  }

  async close() {
    if (this.session.ended) return;
    const left = await this.send("DELETE", "/window");
    this.session.current = null;
    if (!left.length) this.session.ended = true;
  }
}

// The MiniBrowser that WebKitWebDriver's package depends on, from the files
// of that package.
function findMiniBrowser() {
  if (process.env.MINIBROWSER) return process.env.MINIBROWSER;
  const query = (args) => childProcess.execFileSync("dpkg-query", args, { encoding: "utf8" });
  const driver = query(["-S", required("WebKitWebDriver", onPath(["WebKitWebDriver"]))]).split(":")[0];
  const library = /libwebkit2?gtk-[\d.]+-\d+/.exec(query(["-W", "-f=${Depends}", driver]));
  const files = library ? query(["-L", library[0]]).split("\n") : [];
  return required("MiniBrowser", files.find((f) => f.endsWith("/MiniBrowser")));
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Starts `program`; child.log() is the end of what it wrote on standard
// error. The child is killed with the engine, or when this process ends or
// is told to stop (a test run cut short leaves no display or driver behind).
const started = new Set();
let stopsStarted = false;
function start(program, args, options) {
  const child = childProcess.spawn(program, args, { stdio: ["ignore", "ignore", "pipe", "pipe"], ...options });
  let log = "";
  child.stderr.on("data", (d) => { log = (log + d).slice(-4000); });
  child.log = () => log;
  if (!stopsStarted) {
    stopsStarted = true;
    process.once("exit", stopStarted);
    for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) {
      process.once(signal, () => {
        stopStarted();
        process.kill(process.pid, signal);
      });
    }
  }
  started.add(child);
  child.on("exit", () => started.delete(child));
  return child;
}

function stopStarted() {
  for (const child of started) child.kill();
}

async function launchWebKit() {
  const miniBrowser = findMiniBrowser();
  // A display of its own: Xvfb writes the number it took on descriptor 3.
  const xvfb = start(required("Xvfb", onPath(["Xvfb"])),
    ["-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"]);
  const display = await new Promise((resolve, reject) => {
    let text = "";
    xvfb.stdio[3].on("data", (d) => {
      text += d;
      if (text.includes("\n")) resolve(":" + text.trim());
    });
    xvfb.on("exit", () => reject(new Error("Xvfb ended: " + xvfb.log())));
  });
  const port = await freePort();
  const driver = start(required("WebKitWebDriver", onPath(["WebKitWebDriver"])),
    [`--host=127.0.0.1`, `--port=${port}`], { env: { ...process.env, DISPLAY: display } });
  const base = `http://127.0.0.1:${port}`;
  const kill = () => {
    driver.kill();
    xvfb.kill();
  };
  try {
    for (let until = Date.now() + 20000; ; await sleep(kPoll)) {
      try {
        if ((await command("GET", `${base}/status`)).ready) break;
      } catch (e) {
        if (Date.now() > until || driver.exitCode !== null) throw new Error("WebKitWebDriver: " + driver.log());
      }
    }
  } catch (e) {
    kill();
    throw e;
  }
  let session = null;
  return {
    name: "webkit",
    prints: false,  // WebKitWebDriver has no Print command
    async open(url, viewport) {
      let window;
      if (!session || session.ended) {
        session = await WebDriverSession.create(base, {
          browserName: "MiniBrowser",
          "webkitgtk:browserOptions": { binary: miniBrowser, args: ["--automation"] },
        });
        window = await session.send("GET", "/window");
      } else {
        // A new window needs a current one: after a close, any left.
        if (!session.current) {
          session.current = (await session.send("GET", "/window/handles"))[0];
          await session.send("POST", "/window", { handle: session.current });
        }
        window = (await session.send("POST", "/window/new", { type: "window" })).handle;
      }
      const tab = new WebDriverTab(session, window);
      const { width, height } = viewport || { width: 1000, height: 900 };
      await tab.send("POST", "/window/rect", { width, height });
      // GTK keeps a window wider than a phone: the page then goes in a
      // frame of the phone's size.
      await tab.send("POST", "/url", { url: "about:blank" });
      const page = new URL(url);
      if ((await tab.evaluate(() => innerWidth)) > width && page.pathname.endsWith("/index.html")) {
        await tab.send("POST", "/url", { url: new URL(`${kFramed}${page.search}#${width}x${height}`, page).href });
        await tab.waitFor("iframe", 10000);
        await tab.enterFrame();
        return tab;
      }
      await tab.send("POST", "/url", { url });
      return tab;
    },
    async close() {
      if (session && !session.ended) await session.send("DELETE", "").catch(() => {});
      kill();
    },
  };
}

const kEngines = ["chromium", "firefox", "webkit"];

function launchEngine(name, scratch) {
  if (name === "webkit") return launchWebKit();
  if (name === "chromium" || name === "firefox") return launchPuppeteer(name, scratch);
  throw new Error(`unknown engine ${name} (${kEngines.join(", ")})`);
}

// A static server of the folder `dir` on a free port of the loopback;
// resolves to the listening http.Server.
function serveFolder(dir) {
  const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css" };
  const server = http.createServer((request, response) => {
    const file = path.join(dir, decodeURIComponent(new URL(request.url, "http://x").pathname));
    if (!file.startsWith(dir) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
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

module.exports = { kEngines, launchEngine, pageWithProbe, serveFolder, sleep };
