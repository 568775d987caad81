// Loaded first by the copy of the page that the browser test opens (see
// engines.js), under the page's own Content-Security-Policy: records, in
// window.examscoresProbe, what the page and its worker say that a test must
// see in every engine, also in one whose driver cannot listen to a worker:
//   messages   { source: "page" | "worker", level, text }: console calls,
//              uncaught errors and rejections, each Content-Security-
//              Policy violation and each fetch or importScripts that
//              failed (as level "error");
//   resources  the URL of every resource the page or its worker loaded;
//   links      { href, download } of each link the page clicked,
//   blobs      the Blob behind each blob: URL not yet revoked, and
//   clicked    the Blob behind the last link clicked, so that a download
//              can be read back where the engine cannot save one.
// The worker's part is put before the worker's script: the page makes its
// worker from a JavaScript Blob, whose parts get it in front; it reports
// through a MessagePort that the first message to the worker brings, which
// the worker's own handlers never see.
"use strict";

(() => {
  // Runs in the page and, as source text, at the start of each worker.
  function listen(source, send) {
    for (const level of ["error", "warn", "info", "log", "debug"]) {
      const original = console[level];
      console[level] = function (...args) {
        send({ source, level, text: args.map(String).join(" ") });
        return original.apply(this, args);
      };
    }
    self.addEventListener("error", (e) =>
      send({ source, level: "error", text: `uncaught: ${e.message} (${e.filename}:${e.lineno})` }));
    self.addEventListener("unhandledrejection", (e) =>
      send({ source, level: "error", text: `unhandled rejection: ${e.reason}` }));
    self.addEventListener("securitypolicyviolation", (e) =>
      send({ source, level: "error", text: `CSP violation: ${e.violatedDirective} blocked ${e.blockedURI}` }));
    // A load the policy blocks is also a load that fails, which is all
    // some engines tell a worker (WebKit fires it no violation event).
    const failed = (what, url, e) => send({ source, level: "error", text: `${what} of ${String(url).slice(0, 100)} failed: ${e}` });
    const fetch = self.fetch;
    self.fetch = function (url, ...rest) {
      return fetch.call(self, url, ...rest).catch((e) => {
        failed("fetch", url && url.url ? url.url : url, e);
        throw e;
      });
    };
    if (typeof importScripts === "function") {
      const importScripts = self.importScripts;
      self.importScripts = function (...urls) {
        try {
          return importScripts.apply(self, urls);
        } catch (e) {
          failed("importScripts", urls.join(" "), e);
          throw e;
        }
      };
    }
    if (typeof PerformanceObserver === "function") {
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) send({ source, resource: entry.name });
      }).observe({ type: "resource", buffered: true });
    }
  }

  function workerPrelude(listenSource) {
    let port = null;
    const pending = [];
    const send = (m) => (port ? port.postMessage(m) : pending.push(m));
    self.addEventListener("message", (e) => {
      if (!e.data || e.data.examscoresProbe !== true) return;
      e.stopImmediatePropagation();
      port = e.ports[0];
      for (const m of pending.splice(0)) port.postMessage(m);
    });
    listenSource("worker", send);
  }

  const probe = { messages: [], resources: [], links: [], blobs: {} };
  window.examscoresProbe = probe;
  const record = (m) => (m.resource ? probe.resources.push(m.resource) : probe.messages.push(m));
  listen("page", record);

  const prelude = `(${workerPrelude})(${listen});\n`;
  const OriginalBlob = window.Blob;
  window.Blob = class Blob extends OriginalBlob {
    constructor(parts, options) {
      const script = options && /javascript/.test(options.type || "");
      super(script ? [prelude, ...parts] : parts, options);
    }
  };

  const OriginalWorker = window.Worker;
  window.Worker = class Worker extends OriginalWorker {
    constructor(...args) {
      super(...args);
      const channel = new MessageChannel();
      channel.port1.onmessage = (e) => record(e.data);
      super.postMessage({ examscoresProbe: true }, [channel.port2]);
    }
  };

  const createObjectURL = URL.createObjectURL, revokeObjectURL = URL.revokeObjectURL;
  URL.createObjectURL = function (object) {
    const url = createObjectURL.call(URL, object);
    probe.blobs[url] = object;
    return url;
  };
  URL.revokeObjectURL = function (url) {
    delete probe.blobs[url];
    return revokeObjectURL.call(URL, url);
  };
  const click = HTMLAnchorElement.prototype.click;
  HTMLAnchorElement.prototype.click = function () {
    probe.links.push({ href: this.href, download: this.download });
    probe.clicked = probe.blobs[this.href] || null;  // kept should the page revoke it at once
    return click.call(this);
  };
})();
