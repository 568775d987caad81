// Runs the examscores tool compiled to WebAssembly (examscores.js, built by
// scripts/build-web) once, as the command line would run it, on files held
// in memory. The page's worker and the tests under node both run it so.
//
// runExamscores(createExamscores, request, hooks) resolves to
//   { status, stdout, stderr, outputs, review, memory }
// where status is the exit status, stdout and stderr are the exact bytes
// the tool wrote there (Uint8Array), outputs maps each path named in
// request.outputs to the bytes of that file after the run, or null if the
// run left no such file, and review is what the tool's review of the file
// request.review found (below), or null; memory is the WebAssembly.Memory
// the run had, for a review after it (reviewExamscores, below).
//
// request:
//   args     the arguments after the program's name, as on a command line;
//   files    { path: Uint8Array } put in the working folder before the run,
//            with the folders on their way (the bytes are used as they
//            are, never copied or changed);
//   folders  optional, more folders to make before the run;
//   outputs  the paths to read back after the run;
//   review   optional, the path of one of `files` to review before the
//            run, by the tool's own rules (src/review_json.h), as
//              { notText: null or { kind }, warnings: [...], warningCount,
//                rejected: [{ line, message, bytes }], rejectedCount }
//            with each rejected line's bytes as a Uint8Array of its own;
//            null if the tool has not the memory for it;
//   wasmModule    optional, a WebAssembly.Module already compiled from
//                 examscores.js, to save compiling it again for each run;
//   memoryLimit   optional, the most bytes of memory the tool may have
//                 (at most 4 GiB, the default); beyond it the tool reports
//                 "Errore memoria insufficiente" as it does on a machine.
// hooks, each optional:
//   onOutput(bytes)            each write to standard output, as it happens;
//   onRead(path, done, total)  reading a file, at most every 50 ms;
//   onWrite(path, done)        writing a file, at most every 50 ms.
"use strict";

const kPageSize = 65536;
const kMostMemory = 4 * 1024 * 1024 * 1024;  // the build's most
const kProgressInterval = 50;  // ms between two calls of onRead or onWrite

async function runExamscores(createExamscores, request, hooks) {
  hooks = hooks || {};
  const stdout = new ByteSink(hooks.onOutput);
  const stderr = new ByteSink(null);
  const options = moduleOptions(request);
  const tool = await createExamscores(options);
  const FS = tool.FS;
  FS.mkdir("/work");
  FS.chdir("/work");
  for (const folder of request.folders || []) makeFolders(FS, folder);
  for (const [path, bytes] of Object.entries(request.files || {})) {
    makeFolders(FS, path.slice(0, path.lastIndexOf("/") + 1));
    FS.writeFile(path, bytes, { canOwn: true });
  }
  const grownHere = growFilesByDoubling(FS);
  redirect(FS, "/dev/stdout", stdout);
  redirect(FS, "/dev/stderr", stderr);
  // Before the run, whose memory then reuses the review's.
  const review = request.review ? reviewOf(tool, request.files[request.review]) : null;
  watchTransfers(FS, hooks);

  const status = tool.callMain(request.args);

  const outputs = {};
  for (const path of request.outputs || []) {
    const found = FS.analyzePath(path);
    outputs[path] = found.exists && FS.isFile(found.object.mode) ? fileBytes(FS, path, found.object, grownHere) : null;
  }
  return { status, stdout: stdout.bytes(), stderr: stderr.bytes(), outputs, review, memory: options.wasmMemory };
}

// The module's options for one instance of the tool (see request).
function moduleOptions(request) {
  const options = {
    noInitialRun: true,
    thisProgram: "examscores",
    // The tool's exit ends the run, not the page or the node process.
    quit: (status, toThrow) => {
      throw toThrow;
    },
    // Standard output and error become devices of their own, which
    // redirect() then points at the sinks.
    stdout: () => {},
    stderr: () => {},
  };
  if (request.memory) {
    // An earlier instance's, already grown: emptied, it is as a new one.
    new Uint8Array(request.memory.buffer).fill(0);
    options.wasmMemory = request.memory;
  } else {
    options.wasmMemory = new WebAssembly.Memory({
      initial: 256,  // 16 MiB, as the tool starts with otherwise
      maximum: Math.floor((request.memoryLimit === undefined ? kMostMemory : request.memoryLimit) / kPageSize),
    });
  }
  if (request.wasmModule) {
    options.instantiateWasm = (imports, receive) => {
      WebAssembly.instantiate(request.wasmModule, imports).then((instance) => receive(instance));
      return {};
    };
  }
  return options;
}

// reviewExamscores(createExamscores, bytes, request) resolves to the tool's
// review of the scores file `bytes` (as request.review above), made in an
// instance of its own, for a review wanted after a run; request may give
// wasmModule, memoryLimit, and memory: the run's (its result's memory),
// which the review then takes over, emptied, instead of growing its own.
async function reviewExamscores(createExamscores, bytes, request) {
  return reviewOf(await createExamscores(moduleOptions(request)), bytes);
}

// The tool's review of the scores file `bytes` (see request.review), or
// null if the tool has not the memory for it.
function reviewOf(tool, bytes) {
  const at = tool._malloc(Math.max(1, bytes.length));
  if (!at) return null;
  tool.HEAPU8.set(bytes, at);
  const text = tool._examscores_review(at, bytes.length);
  let review = null;
  if (text) {
    review = JSON.parse(tool.UTF8ToString(text));
    tool._free(text);
    for (const line of review.rejected) {
      line.bytes = tool.HEAPU8.slice(at + line.start, at + line.start + line.length);
      delete line.start;
      delete line.length;
    }
  }
  tool._free(at);
  return review;
}

// The in-memory file system grows a file of over 1 MiB by an eighth at a
// time, copying it whole each time: a large table's outputs were copied
// some ten times over, and left as many dead copies for the collector.
// Here a file's room doubles, so that each byte is copied about once more;
// where the engine can (ArrayBuffer.prototype.transfer), the room a file
// had is given back at once, not when the collector next runs. Returns a
// WeakSet of the buffers grown here, which the file system alone holds.
function growFilesByDoubling(FS) {
  const grownHere = new WeakSet();
  const memfs = FS.filesystems && FS.filesystems.MEMFS;
  if (!memfs || !memfs.expandFileStorage) return grownHere;
  memfs.expandFileStorage = (node, needed) => {
    const capacity = node.contents ? node.contents.length : 0;
    if (capacity >= needed) return;
    const size = Math.max(needed, 2 * capacity, 256);
    let grown;
    if (canTransfer && node.contents && grownHere.has(node.contents.buffer)) {
      grown = new Uint8Array(node.contents.buffer.transfer(size));
    } else {
      grown = new Uint8Array(size);
      if (node.usedBytes > 0) grown.set(node.contents.subarray(0, node.usedBytes));
    }
    grownHere.add(grown.buffer);
    node.contents = grown;
  };
  return grownHere;
}

const canTransfer = typeof ArrayBuffer.prototype.transfer === "function";

// The bytes of the file `node` at `path`, a copy of them unless its room
// was grown here (in `grownHere`): then, as the file system is gone after
// the run, the file's own bytes, cut to their length where the engine can
// (its room given back at once), or where little room is left over.
function fileBytes(FS, path, node, grownHere) {
  const contents = node.contents;
  if (!(contents instanceof Uint8Array) || node.usedBytes > contents.length) return FS.readFile(path);
  const used = node.usedBytes;
  if (!grownHere.has(contents.buffer)) return contents.slice(0, used);
  if (used === contents.length) return contents;
  if (canTransfer) {
    node.contents = new Uint8Array(contents.buffer.transfer(used));
    return node.contents;
  }
  return contents.length - used <= used / 8 ? contents.subarray(0, used) : contents.slice(0, used);
}

// Makes the folder at `path` and those on its way that are missing.
function makeFolders(FS, path) {
  let at = path.startsWith("/") ? "/" : "";
  for (const name of path.split("/")) {
    if (!name || name === ".") continue;
    at += name;
    if (!FS.analyzePath(at).exists) FS.mkdir(at);
    at += "/";
  }
}

// Collects the bytes written to a standard stream, whole chunks at a time.
class ByteSink {
  constructor(onChunk) {
    this.chunks = [];
    this.size = 0;
    this.onChunk = onChunk;
  }
  write(buffer, offset, length) {
    const chunk = buffer.slice(offset, offset + length);
    this.chunks.push(chunk);
    this.size += length;
    if (this.onChunk) this.onChunk(chunk);
  }
  bytes() {
    const all = new Uint8Array(this.size);
    let at = 0;
    for (const chunk of this.chunks) {
      all.set(chunk, at);
      at += chunk.length;
    }
    return all;
  }
}

// Sends what the tool writes to the device at `path` into `sink`, whole
// writes unchanged (the device would take them a byte at a time), through
// every descriptor open on it, the tool's duplicates included.
function redirect(FS, path, sink) {
  const device = FS.getDevice(FS.lookupPath(path).node.rdev);
  device.stream_ops.write = (stream, buffer, offset, length) => {
    sink.write(buffer, offset, length);
    return length;
  };
}

// Reports the progress of reads and writes of files to the hooks.
function watchTransfers(FS, hooks) {
  let last = 0;
  const due = () => {
    const now = Date.now();
    if (now - last < kProgressInterval) return false;
    last = now;
    return true;
  };
  const read = FS.read;
  FS.read = function (stream, buffer, offset, length, position) {
    const got = read.apply(this, arguments);
    if (hooks.onRead && stream.node && FS.isFile(stream.node.mode) && due()) {
      hooks.onRead(stream.path, stream.position, stream.node.usedBytes);
    }
    return got;
  };
  const write = FS.write;
  FS.write = function (stream, buffer, offset, length, position) {
    const put = write.apply(this, arguments);
    if (hooks.onWrite && stream.node && FS.isFile(stream.node.mode) && due()) {
      hooks.onWrite(stream.path, stream.position);
    }
    return put;
  };
}

if (typeof module === "object" && module.exports) module.exports = { runExamscores, reviewExamscores };
