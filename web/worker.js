// The page's worker: runs the library's writer or reader on this thread, in slices, so that a newer job or a cancel is seen between them.
"use strict";

// The module with threads where the page is cross-origin isolated (its
// service worker, sw.js, adds the headers that make it so) and so has
// SharedArrayBuffer: the writer carves stars on CARVERS workers of the
// module's pool of three, as many as the browser has CPUs beside this
// one's. Elsewhere the module on this thread alone.
const THREADED = self.crossOriginIsolated === true && typeof SharedArrayBuffer === "function";
const CARVERS = THREADED ? Math.max(0, Math.min(3, (navigator.hardwareConcurrency || 1) - 1)) : 0;
const MODULE = THREADED ? "ringstar-threads.js" : "ringstar.js";
importScripts(MODULE); // and the pool's workers load it too (mainScriptUrlOrBlob)

const SHOW = 80 * 12800;          // program bytes sent to be shown: whole rows, about 1 MB
const WRITE_SLICE = 8192;         // message bytes per writer call: about 8 MB of program
const READ_SLICE = 8 << 20;       // program bytes per reader call, read from the Blob in one piece
const HELPERS = 3;                // threads reading the pieces: the browser hands a file over faster to several
const READ_AHEAD = 2;             // pieces each of them reads at once, for the same reason
const TEXT_MAX = 1 << 20;         // a message shown as text up to this size
const CONTEXT = 8;                // rows shown either side of a fault

let M = null;                     // the module, once instantiated
let latest = 0;                   // id of the newest job: any other stops at its next pause
const ready = createRingstar({ mainScriptUrlOrBlob: MODULE }).then((m) => {
  M = m;
  warmUp();
  postMessage({ type: "ready", version: M.UTF8ToString(M._pg_version()), threads: M._pg_threaded() ? 1 + CARVERS : 1 });
}, (e) => postMessage({ type: "failed", text: String(e && e.message || e) }));

// The browser first runs the module on quickly compiled code and compiles
// each function again, optimised, once it has run for a while. A short
// message written and read back at the start has the writer's and the
// reader's hot functions run that long, so that a person's first long run
// gets the optimised code.
function warmUp() {
  const n = 2048, p = M._pg_input(n);
  if (!p) return;
  for (let i = 0; i < n; ++i) heap()[p + i] = (i * 157) & 255;
  if (M._pg_writer_start(0, 1) === 0 && M._pg_writer_feed(n) === 0) M._pg_writer_finish();
  M._pg_writer_end();
  const size = M._pg_out_size(), text = heap().slice(M._pg_out_data(), M._pg_out_data() + size);
  M._pg_out_clear();
  const q = M._pg_input(size);
  if (q && M._pg_reader_start(0) === 0) {
    heap().set(text, q);
    if (M._pg_reader_feed(size) === 0) M._pg_reader_finish();
  }
  M._pg_reader_end();
  M._pg_out_clear();
}

// A pause that lets queued messages in without the 4 ms clamp of nested timers.
const channel = new MessageChannel();
let wake = null;
channel.port1.onmessage = () => { const w = wake; wake = null; if (w) w(); };
const pause = () => new Promise((r) => { wake = r; channel.port2.postMessage(0); });

// Gathers output into a Blob piece per call: each takes a copy of the
// bytes, which may be a view of the module's memory.
class Gather {
  constructor(type) { this.type = type; this.blobs = []; this.size = 0; }
  add(bytes) {
    this.blobs.push(new Blob([THREADED ? bytes.slice() : bytes])); // a Blob takes no view of shared memory
    this.size += bytes.length;
  }
  async room() {}
  async blob() { return new Blob(this.blobs, { type: this.type }); }
  close() {}
}

// A long program goes to a file of the page's own storage instead: the
// browser holds only so many bytes of Blobs in memory, and a program of a
// gigabyte is more than that. One such file at a time; the next run
// replaces it. A shorter program stays in memory, which is quicker: a
// 100 MB one went into Blobs in 95 to 150 ms, and took 80 to 400 ms to
// open, write and close as a file (15 CPUs, load 2 to 14). The output
// goes to a worker of its own (sink.js), each piece handed over without a
// copy, as keeping it took this thread as long as the writing of the
// program itself: 1.4 to 2.0 s to write 1 GB into the file, beside 1.7 s
// writing the program on four threads (4 CPUs, load 18). With the
// threaded module that worker also gathers the shorter programs into
// Blobs, from the module's shared memory.
const DISK = 256 << 20;           // programs expected from this many bytes on (messages of 256 KB) go to disk
const SINK_AHEAD = 32 << 20;      // bytes on their way to the sink at most: the writer waits past that
let sink = null;                  // the sink, once started
class SinkGather {
  // A file when disk is true, else Blobs.
  static async open(type, disk) {
    let name = null;
    if (disk) {
      const dir = await navigator.storage.getDirectory();
      SinkGather.names.length = 0;
      await SinkGather.sweep();
      name = `program-${Date.now()}.c`;
      SinkGather.names.push(name);
    }
    if (!sink) sink = new Worker("sink.js");
    const g = new SinkGather();
    g.type = type; g.name = name; g.size = 0; g.away = 0; g.wake = null; g.answer = null; g.failed = null;
    g.run = ++SinkGather.runs;
    sink.onmessage = (e) => g.heard(e.data);
    sink.postMessage({ open: name, type, memory: THREADED ? M.wasmMemory : null, run: g.run });
    while (!g.answer && !g.failed) await g.reply();
    if (g.failed) throw new Error(g.failed);
    return g;
  }
  // An answer of the sink; those for a run that was replaced only free
  // the module's memory they kept.
  heard(m) {
    if (m.at !== undefined && M) M._pg_free(m.at);
    if (m.run !== this.run) return;
    if (m.wrote !== undefined) this.away -= m.wrote;
    else if (m.failed) this.failed = m.failed;
    else this.answer = m;
    if (this.wake) { const w = this.wake; this.wake = null; w(); }
  }
  reply() { return new Promise((r) => { this.wake = r; }); }
  // Hands bytes over: the module's output buffer itself where its memory
  // is shared (the module makes a new one, and this one is freed once
  // written), else a copy, its buffer with it.
  add(bytes) {
    this.size += bytes.length;
    this.away += bytes.length;
    if (THREADED && bytes.buffer === heap().buffer) {
      sink.postMessage({ at: M._pg_out_detach(), size: bytes.length });
      return;
    }
    const b = bytes.slice().buffer;
    sink.postMessage(b, [b]);
  }
  // Waits while too many bytes are on their way to the file.
  async room() {
    while (this.away > SINK_AHEAD && !this.failed) await this.reply();
    if (this.failed) throw new Error(this.failed);
  }
  async blob() {
    this.answer = null;
    sink.postMessage({ close: this.run });
    while (!this.answer && !this.failed) await this.reply();
    if (this.failed) throw new Error(this.failed);
    if (this.answer.blob) return this.answer.blob;
    const dir = await navigator.storage.getDirectory();
    const f = await (await dir.getFileHandle(this.name)).getFile();
    return new Blob([f], { type: this.type });
  }
  close() { if (sink) sink.postMessage({ close: this.run }); }  // a later run's open may be on its way before it
  // Files left by earlier pages or by runs that were replaced.
  static async sweep() {
    const dir = await navigator.storage.getDirectory();
    for await (const name of dir.keys())
      if (name.startsWith("program-") && !SinkGather.names.includes(name)) await dir.removeEntry(name).catch(() => {});
  }
}
SinkGather.names = [];
SinkGather.runs = 0;

// Where a program of about expected bytes is gathered: on disk when long
// and the browser has such storage; by the sink, into Blobs, from the
// threaded module; else here.
async function gatherer(expected, type) {
  const disk = expected >= DISK && self.navigator && navigator.storage && navigator.storage.getDirectory &&
      self.FileSystemFileHandle && FileSystemFileHandle.prototype.createSyncAccessHandle;
  if ((disk || THREADED) && typeof Worker === "function") {
    try { return await SinkGather.open(type, disk); } catch (e) { /* no such storage or worker here: memory it is */ }
  }
  return new Gather(type);
}

// The module's memory as bytes. The threaded module's memory is shared,
// and grows from any of its threads: the view is made again when the
// memory is no longer the one it shows.
function heap() {
  const mem = M.wasmMemory;
  if (mem && M.HEAPU8.buffer !== mem.buffer) M.HEAPU8 = new Uint8Array(mem.buffer);
  return M.HEAPU8;
}

// What the module handed over since the last call, as a view of its
// memory: valid until the next call into the module, so each user takes
// what it keeps at once (a file write or a Blob copies it), and no copy is
// made for the others.
function take() {
  const n = M._pg_out_size();
  if (!n) return null;
  const p = M._pg_out_data();
  M._pg_out_clear();
  return heap().subarray(p, p + n);
}

// Copies bytes into the module's input room; false when it has no memory for them.
function put(bytes) {
  const p = M._pg_input(bytes.length);
  if (!p && bytes.length) return false;
  heap().set(bytes, p);
  return true;
}

const statusName = (s) => M.UTF8ToString(M._pg_status_name(s));

async function write(job) {
  const t0 = performance.now();
  const src = job.file || new Blob([job.data || new Uint8Array(0)]);
  const total = src.size;
  let s = M._pg_writer_start(job.seed >>> 0, 1 + CARVERS);
  const out = await gatherer(total * 1000, "text/x-c"); // about a thousand program bytes per message byte
  if (job.id !== latest) { out.close(); return; }
  let head = [], headSize = 0, headSent = false, done = 0, shown = 0;
  const keep = (bytes) => {
    if (!bytes) return;
    if (headSize < SHOW) { head.push(bytes.slice(0, SHOW - headSize)); headSize += Math.min(bytes.length, SHOW - headSize); }
    out.add(bytes);
  };
  const sendHead = () => {
    const all = new Uint8Array(headSize);
    let at = 0;
    for (const h of head) { all.set(h, at); at += h.length; }
    postMessage({ type: "head", id: job.id, text: new TextDecoder("latin1").decode(all), bytes: headSize });
    headSent = true;
  };
  for (let at = 0; s === 0 && at < total;) {
    const piece = new Uint8Array(await src.slice(at, Math.min(total, at + (1 << 20))).arrayBuffer());
    if (job.id !== latest) { out.close(); return; }
    for (let i = 0; s === 0 && i < piece.length; i += WRITE_SLICE) {
      const part = piece.subarray(i, Math.min(piece.length, i + WRITE_SLICE));
      if (!put(part)) { s = 4; break; }
      s = M._pg_writer_feed(part.length);
      keep(take());
      done = at + i + part.length;
      if (!headSent && headSize >= SHOW) sendHead();
      if (performance.now() - shown > 80) {
        shown = performance.now();
        postMessage({ type: "progress", id: job.id, done, total, bytes: out.size });
      }
      await out.room();
      await pause();
      if (job.id !== latest) { out.close(); return; }
    }
    at += piece.length;
  }
  if (s === 0) s = M._pg_writer_finish();
  keep(take());
  M._pg_writer_end();
  if (!headSent) sendHead();
  const program = await out.blob();
  postMessage({
    type: "done", id: job.id, status: s, statusName: statusName(s), program,
    bytes: program.size, message: total, ms: performance.now() - t0,
  });
}

// Rows first - CONTEXT to first + CONTEXT of blob, found by counting line feeds from its start.
async function excerpt(blob, line, column) {
  const from = Math.max(1, line - CONTEXT), to = line + CONTEXT;
  let row = 1, rows = [], cur = [];
  const latin = new TextDecoder("latin1");
  for (let at = 0; at < blob.size && row <= to; at += READ_SLICE) {
    const b = await bytesOf(blob.slice(at, at + READ_SLICE));
    let i = 0;
    while (i < b.length && row <= to) {
      if (row < from) {
        const nl = b.indexOf(10, i);
        if (nl < 0) { i = b.length; break; }
        i = nl + 1; row++;
        continue;
      }
      const nl = b.indexOf(10, i);
      const end = nl < 0 ? b.length : nl;
      cur.push(b.subarray(i, end));
      if (nl < 0) { i = b.length; break; }
      rows.push(cur); cur = []; i = nl + 1; row++;
    }
  }
  if (cur.length && row <= to) rows.push(cur);
  // Each row as text, byte for character; a long row keeps 240 characters around the fault.
  const text = rows.map((parts, k) => {
    const n = parts.reduce((a, p) => a + p.length, 0);
    const all = new Uint8Array(n);
    let o = 0;
    for (const p of parts) { all.set(p, o); o += p.length; }
    const r = from + k;
    let cut = 0;
    let s = all;
    if (n > 240) {
      cut = r === line ? Math.max(0, Math.min(n - 240, column - 120)) : 0;
      s = all.subarray(cut, cut + 240);
    }
    return { text: latin.decode(s), cut };
  });
  return { first: from, rows: text };
}

// The pieces of a Blob in order. Where workers may start workers, they
// are read by HELPERS helpers (pieces.js), piece k by helper k mod
// HELPERS, each on a thread of its own, so that the browser goes on
// handing the bytes over while this thread decodes; else here, READ_AHEAD
// at once. A Blob of one piece is read here: starting the helpers, at the
// first long read, takes longer than reading it.
const helpers = [];
let helped = null;                // the Pieces the helpers read for
function startHelpers() {
  if (helpers.length || typeof Worker !== "function") return;
  for (let k = 0; k < HELPERS; ++k) {
    const h = new Worker("pieces.js");
    h.onmessage = (e) => { if (helped && e.data.id === helped.id) helped.arrive(e.data); };
    helpers.push(h);
  }
}
class Pieces {
  constructor(blob, id) {
    this.blob = blob; this.id = id; this.at = 0;
    if (blob.size > READ_SLICE) startHelpers();
    this.helped = blob.size > READ_SLICE && helpers.length > 0;
    if (this.helped) {
      if (helped) helped.stop();
      helped = this;
      this.got = new Map(); this.wake = null;
      helpers.forEach((h, k) => h.postMessage({ id, blob, size: READ_SLICE, first: k, step: helpers.length, ahead: READ_AHEAD }));
    } else {
      this.asked = 0; this.reads = [];
      this.ask();
    }
  }
  arrive(m) {
    this.got.set(m.at, m);
    if (this.wake) { const w = this.wake; this.wake = null; w(); }
  }
  ask() {
    for (; this.reads.length < READ_AHEAD && this.asked < this.blob.size; this.asked += READ_SLICE) {
      const read = this.blob.slice(this.asked, Math.min(this.blob.size, this.asked + READ_SLICE)).arrayBuffer();
      read.catch(() => {}); // a piece left unread when the run stops early
      this.reads.push(read);
    }
  }
  // The next piece, or null at the end or once stopped.
  async next() {
    if (this.at >= this.blob.size) return null;
    let bytes;
    if (!this.helped) {
      bytes = await this.reads.shift();
      this.ask();
    } else {
      while (helped === this && !this.got.has(this.at)) await new Promise((r) => { this.wake = r; });
      if (helped !== this) return null;
      const m = this.got.get(this.at);
      this.got.delete(this.at);
      helpers[this.at / READ_SLICE % helpers.length].postMessage("took");
      if (m.failed) throw new Error(m.failed);
      bytes = m.bytes;
    }
    this.at += bytes.byteLength;
    return new Uint8Array(bytes);
  }
  stop() {
    if (helped !== this) return;
    helped = null;
    for (const h of helpers) h.postMessage("stop");
    if (this.wake) this.wake();
  }
}

// A piece of a Blob or File, read synchronously where workers may.
const syncReader = typeof FileReaderSync === "function" ? new FileReaderSync() : null;
async function bytesOf(blob) {
  return new Uint8Array(syncReader ? syncReader.readAsArrayBuffer(blob) : await blob.arrayBuffer());
}

async function read(job) {
  const t0 = performance.now();
  const src = job.blob;
  const total = src.size;
  let s = M._pg_reader_start(job.picture ? 1 : 0);
  const msg = new Gather("application/octet-stream");
  let shown = 0;
  // The text goes to the module a piece at a time, each piece one reader call.
  const pieces = new Pieces(src, job.id);
  let done = 0;
  while (s === 0) {
    const piece = await pieces.next();
    if (job.id !== latest) { pieces.stop(); return; }
    if (!piece) break;
    if (!put(piece)) { s = 4; break; }
    s = M._pg_reader_feed(piece.length);
    const got = take();
    if (got) msg.add(got);
    done += piece.length;
    if (performance.now() - shown > 80) {
      shown = performance.now();
      postMessage({ type: "progress", id: job.id, done, total, phase: "read" });
      await pause();
      if (job.id !== latest) { pieces.stop(); return; }
    }
  }
  pieces.stop();
  if (s === 0) {
    if (job.picture) postMessage({ type: "progress", id: job.id, done: total, total, phase: "picture" });
    s = M._pg_reader_finish();
    const got = take();
    if (got) msg.add(got);
  }
  const ms = performance.now() - t0;
  const message = await msg.blob();
  let fault = null, state = -1;
  if (s === 6) {
    const p = M._pg_fault_text();
    fault = { text: p ? M.UTF8ToString(p) : "", line: M._pg_fault_line(), column: M._pg_fault_column() };
  } else if (s === 0 && job.picture) {
    state = M._pg_reader_state();
  }
  M._pg_reader_end();
  if (fault) fault.excerpt = await excerpt(src, fault.line, fault.column);
  // Shown as text when it is UTF-8 without control characters other than tab, line feed, form feed and carriage return.
  let text = null;
  if (message.size <= TEXT_MAX) {
    try {
      const t = new TextDecoder("utf-8", { fatal: true }).decode(await message.arrayBuffer());
      if (!/[\u0000-\u0008\u000b\u000e-\u001f\u007f]/.test(t)) text = t;
    } catch (e) { text = null; }
  }
  postMessage({
    type: "done", id: job.id, status: s, statusName: statusName(s), message, messageBytes: message.size,
    text, state, fault, ms, programBytes: total,
  });
}

onmessage = async (e) => {
  const job = e.data;
  latest = job.id;
  if (job.type === "cancel") return;
  await ready;
  if (job.id !== latest || !M) return;
  try {
    if (job.type === "write") await write(job);
    else if (job.type === "read") await read(job);
  } catch (err) {
    M = null; // an abort leaves the module unusable: the page starts a new worker
    postMessage({ type: "failed", id: job.id, text: String(err && err.message || err) });
  }
};
