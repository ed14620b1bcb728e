// The page: the message and the program on the left and right, the read-back pane, and the two workers behind them.
import { encode, decode, canPack, LinkError, LINK_MAX, MESSAGE_MAX } from "./link.js";
import { drawPicture } from "./picture.js";

const $ = (id) => document.getElementById(id);
const fmt = new Intl.NumberFormat("en");
const COPY_MAX = 64 << 20; // larger programs are offered as a download only

// A worker that is started again after a cancel or a failure; jobs carry increasing ids.
class Runner {
  constructor(onmessage) {
    this.onmessage = onmessage;
    this.id = 0;
    this.busy = false;
    this.start();
  }
  start() {
    this.w = new Worker("worker.js");
    this.w.onmessage = (e) => {
      if (e.data.type === "failed" && e.data.id !== undefined) this.restart(); // a run's abort; a module that does not load stays down
      if (e.data.type === "done" || e.data.type === "failed") if (e.data.id === this.id) this.busy = false;
      this.onmessage(e.data);
    };
  }
  restart() { this.w.terminate(); this.start(); }
  run(job, transfer) {
    job.id = ++this.id;
    this.busy = true;
    this.w.postMessage(job, transfer || []);
    return job.id;
  }
  // A job stuck in one long call (the picture search) only ends with its worker.
  cancel() {
    ++this.id;
    this.busy = false;
    this.restart();
  }
}

const bytesText = (n) => n < 10000 ? `${fmt.format(n)} B` :
  n < 10e6 ? `${fmt.format(Math.round(n / 100) / 10)} KB` : `${fmt.format(Math.round(n / 1e5) / 10)} MB`;
const seconds = (ms) => ms < 1000 ? `${Math.round(ms)} ms` : `${(ms / 1000).toFixed(2)} s`;

// ---- Theme: auto, light or dark, kept across visits.
const themes = ["auto", "light", "dark"];
function setTheme(t) {
  if (t === "auto") document.documentElement.removeAttribute("data-theme");
  else document.documentElement.dataset.theme = t;
  const b = $("theme");
  b.textContent = `Theme: ${t}`;
  b.title = t === "auto" ? "Light or dark as the system is; press for light" : t === "light" ? "Press for dark" : "Press to follow the system";
  try { localStorage.setItem("ringstar-theme", t); } catch (e) { /* storage off */ }
}
setTheme((() => { try { return localStorage.getItem("ringstar-theme") || "auto"; } catch (e) { return "auto"; } })());
$("theme").addEventListener("click", () => {
  const cur = document.documentElement.dataset.theme || "auto";
  setTheme(themes[(themes.indexOf(cur) + 1) % themes.length]);
});

// ---- Write.
let firstWritten = () => {}; // called at each program written; the service worker's registration waits for the first
const write = {
  file: null,        // a chosen or dropped file, or null for the typed text
  program: null,     // the last whole program, a Blob, while it is the current input's
  url: null,         // its object URL, for the download
  name: "",          // its download's name
  seed: 0,
  job: null,         // the run under way or last ended: {id, seed}
  ready: false,      // the module has loaded
  restoring: true,   // the address is being read: the first run waits for it
  thenRead: false,   // read the program back once written (a link to the read-back pane)
  undoSeed: null,    // the seed "New picture" replaced
  damage: false,     // the example of a damaged program: damage it once written, and read that
};

const writer = new Runner(onWriter);
const narrow = matchMedia("(max-width: 700px)");
const PICTURE_ROWS = 1500; // rows drawn as the picture: a phone's screen is about 100 of them wide

function randomSeed() {
  const a = new Uint32Array(1);
  crypto.getRandomValues(a);
  return a[0];
}

function setSeed(s) {
  write.seed = s >>> 0;
  $("seed").value = String(write.seed);
  $("seed").removeAttribute("aria-invalid");
  for (const e of document.querySelectorAll(".seed-echo")) e.textContent = String(write.seed);
}

function parseSeed(text) {
  const t = text.trim();
  if (!/^[0-9]{1,10}$/.test(t)) return null;
  const n = Number(t);
  return n <= 0xffffffff ? n : null;
}

function writeState(text, bad) {
  const el = $("write-state");
  el.textContent = text;
  el.className = bad ? "bad" : "";
}

// The message's bytes as the address keeps them: the typed text, or a file that is small enough.
async function messageBytes() {
  if (!write.file) return new TextEncoder().encode($("message").value);
  return write.file.size <= MESSAGE_MAX ? new Uint8Array(await write.file.arrayBuffer()) : write.file;
}

// Nothing offered for the current input until a run ends: no Copy, no
// Download, no sizes but the message's; the program box emptied, or, while
// a run is starting, dimmed until its first rows replace it.
function dropProgram(messageSize, starting) {
  write.program = null;
  if (write.url) URL.revokeObjectURL(write.url);
  write.url = null;
  for (const id of ["copy", "download", "read-this"]) $(id).disabled = true;
  $("download").removeAttribute("data-href");
  $("copy-state").textContent = "";
  $("size-message").textContent = messageSize === undefined ? "–" : bytesText(messageSize);
  for (const id of ["size-program", "size-rows", "size-time"]) {
    $(id).textContent = "–";
    $(id).removeAttribute("title");
    delete $(id).dataset.ms;
  }
  if (starting) $("program-scroll").classList.add("stale");
  else showProgram("", 0, 0);
}

function startWrite() {
  if (!write.ready || write.restoring) return; // the first run starts once the module and the address are ready
  if (parseSeed($("seed").value) === null) return; // the seed box says what is wrong
  const job = { type: "write", seed: write.seed };
  let transfer = [];
  let size;
  if (write.file) {
    job.file = write.file;
    size = write.file.size;
  } else {
    const data = new TextEncoder().encode($("message").value);
    job.data = data.buffer;
    size = data.length;
    transfer = [data.buffer];
  }
  dropProgram(size, true);
  const id = writer.run(job, transfer);
  write.job = { id, seed: job.seed };
  $("write-state").dataset.started = id;
  $("write-progress").value = 0;
  $("write-progress").hidden = false;
  $("write-cancel").hidden = false;
  writeState("Writing…");
}

function lineNumbers(el, first, count, mark) {
  const n = [];
  for (let k = 0; k < count; ++k) n.push(String(first + k));
  el.textContent = "";
  if (mark >= first && mark < first + count) {
    const b = document.createElement("b");
    b.textContent = String(mark);
    el.append(n.slice(0, mark - first).map((x) => x + "\n").join(""), b, n.slice(mark - first + 1).map((x) => "\n" + x).join(""));
  } else {
    el.textContent = n.join("\n");
  }
  el.parentElement.style.setProperty("--gutter", String(String(first + count - 1).length + 1));
}

function showProgram(text, shownBytes, totalBytes) {
  $("program-scroll").classList.remove("stale");
  $("program").textContent = text;
  const rows = text ? text.split("\n").length - (text.endsWith("\n") ? 1 : 0) : 0;
  lineNumbers($("program-lines"), 1, rows, 0);
  write.shown = text;
  write.drawn = false;
  if (narrow.matches) drawShown();
  showNote(shownBytes, totalBytes);
}

// Says how much of the program the pane shows, when it is not the whole.
function showNote(shownBytes, totalBytes) {
  const note = $("program-note");
  if (totalBytes > shownBytes) {
    note.hidden = false;
    note.textContent = `Showing the first ${fmt.format(shownBytes / 80)} of ${fmt.format(Math.ceil(totalBytes / 80))} rows; ` +
      "copy or download for the whole program.";
  } else {
    note.hidden = true;
  }
}

// The picture, drawn when a narrow screen first shows it.
function drawShown() {
  if (write.drawn) return;
  write.drawn = true;
  const svg = $("picture-view");
  const rows = drawPicture(svg, write.shown || "", PICTURE_ROWS);
  svg.setAttribute("aria-label", rows ? `The program's picture: ${fmt.format(rows)} rows of 79 cells, characters dark and star-shaped holes light` :
    "The program's picture, once written");
}
narrow.addEventListener("change", () => { if (narrow.matches) drawShown(); });

function onWriter(m) {
  if (m.type === "ready") {
    if (write.ready) return; // a worker started again after a cancel waits for the next change
    write.ready = true;
    $("version").textContent = `ringstar library ${m.version}, compiled to WebAssembly, ${threadsText(m.threads)}.`;
    startWrite();
    return;
  }
  if (m.type === "failed" && m.id === undefined) { writeState(`The module did not load: ${m.text}`, true); return; }
  if (!write.job || m.id !== write.job.id || m.id !== writer.id) return;
  if (m.type === "progress") {
    $("write-progress").value = m.total ? m.done / m.total : 0;
    writeState(`Writing… ${bytesText(m.done)} of ${bytesText(m.total)} read, ${bytesText(m.bytes)} written`);
  } else if (m.type === "head") {
    showProgram(m.text, m.bytes, m.bytes);
    write.head = m.bytes;
  } else if (m.type === "done") {
    firstWritten();
    $("write-state").dataset.run = m.id;
    $("write-progress").hidden = true;
    $("write-cancel").hidden = true;
    if (m.status !== 0) { writeState(`Stopped: ${m.statusName}`, true); return; }
    const seed = write.job.seed;
    write.program = m.program;
    write.url = URL.createObjectURL(m.program);
    write.name = `ringstar-${seed}.c`;
    const dl = $("download");
    dl.dataset.href = write.url;
    dl.dataset.name = write.name;
    dl.disabled = false;
    $("copy").disabled = m.bytes > COPY_MAX;
    $("copy").title = m.bytes > COPY_MAX ? "Too large for the clipboard: download it instead" : "";
    $("read-this").disabled = false;
    showNote(write.head, m.bytes); // the text shown came with the head
    $("size-message").textContent = bytesText(m.message);
    $("size-program").textContent = bytesText(m.bytes);
    $("size-program").title = `${fmt.format(m.bytes)} bytes`;
    $("size-rows").textContent = fmt.format(Math.ceil(m.bytes / 80));
    $("size-time").textContent = seconds(m.ms);
    $("size-time").dataset.ms = m.ms.toFixed(1);
    writeState(`Written: seed ${seed}.`);
    if (write.damage) {
      write.damage = false;
      readDamaged(m.program);
    } else if (write.thenRead) {
      write.thenRead = false;
      readFrom(write.program, `the program written above (${bytesText(write.program.size)})`);
      $("read").scrollIntoView({ block: "start" }); // the pane the link was made on
    }
  } else if (m.type === "failed") {
    $("write-progress").hidden = true;
    $("write-cancel").hidden = true;
    writeState(`Failed: ${m.text}`, true);
  }
}

function showFile(file) {
  write.file = file;
  $("message-source").hidden = false;
  $("message-source").textContent = `${file.name || "file"}, ${fmt.format(file.size)} bytes`;
  $("message-typed").hidden = false;
}

function useFile(file) {
  showFile(file);
  side = "write";
  damaged = false;
  startWrite();
  saveLink(true);
}

function useTyped() {
  write.file = null;
  $("message-source").hidden = true;
  $("message-typed").hidden = true;
}

$("message").addEventListener("input", () => {
  if (write.file) useTyped();
  startWrite();
  saveLink(false);
});
// The chooser is emptied after each choice, so that choosing the same file again runs again.
$("message-file").addEventListener("change", (e) => {
  const f = e.target.files[0];
  e.target.value = "";
  if (f) useFile(f);
});
$("message-typed").addEventListener("click", () => {
  useTyped();
  $("message").focus();
  startWrite();
  saveLink(true);
});
$("seed").addEventListener("input", () => {
  const s = parseSeed($("seed").value);
  $("seed-undo").hidden = true;
  if (s === null) {
    // No program is offered under a seed the box does not hold.
    if (writer.busy) writer.cancel();
    $("write-progress").hidden = true;
    $("write-cancel").hidden = true;
    dropProgram();
    $("seed").setAttribute("aria-invalid", "true");
    writeState("The seed is a whole number from 0 to 4294967295.", true);
    return;
  }
  setSeed(s);
  startWrite();
  saveLink(false);
});
$("new-picture").addEventListener("click", () => {
  const old = write.seed;
  setSeed(randomSeed());
  write.undoSeed = old;
  const u = $("seed-undo");
  u.hidden = false;
  u.textContent = `Undo: back to seed ${old}`;
  startWrite();
  saveLink(true);
});
$("seed-undo").addEventListener("click", () => {
  if (write.undoSeed === null) return;
  setSeed(write.undoSeed);
  write.undoSeed = null;
  $("seed-undo").hidden = true;
  $("seed").focus();
  startWrite();
  saveLink(true);
});

function cancelWrite() {
  writer.cancel();
  write.thenRead = write.damage = false;
  $("write-progress").hidden = true;
  $("write-cancel").hidden = true;
  $("write-state").dataset.run = writer.id;
  $("write-state").dataset.started = writer.id;
  dropProgram(write.file ? write.file.size : undefined);
  const what = write.file ? `${write.file.name || "the file"}` : "the typed text";
  writeState(`Cancelled: nothing written for ${what}. Change the message or seed, or press Ctrl+Enter, to write it.`);
}
$("write-cancel").addEventListener("click", cancelWrite);

$("zoom").addEventListener("click", () => {
  const on = $("zoom").getAttribute("aria-pressed") !== "true";
  $("zoom").setAttribute("aria-pressed", String(on));
  $("program-scroll").classList.toggle("zoomed", on);
  $("fault-scroll").classList.toggle("zoomed", on);
});
// On a narrow screen the picture is shown, the text one tap away.
$("show-text").addEventListener("click", () => {
  const on = $("show-text").getAttribute("aria-pressed") !== "true";
  $("show-text").setAttribute("aria-pressed", String(on));
  $("show-text").textContent = on ? "Show the picture" : "Show the text";
  document.querySelector(".program-box").classList.toggle("text", on);
  if (!on) drawShown();
});

async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch (e) {
    const t = document.createElement("textarea");
    t.value = text;
    t.setAttribute("readonly", "");
    t.className = "visually-hidden";
    document.body.append(t);
    t.select();
    const ok = document.execCommand("copy");
    t.remove();
    return ok;
  }
}

// Copy: the whole program as text, through the clipboard API or, where that is refused, a selection.
$("copy").addEventListener("click", async () => {
  if (!write.program) return;
  const text = await write.program.text();
  $("copy-state").textContent = await copyText(text) ? `Copied ${fmt.format(text.length)} bytes.` :
    "The browser refused the clipboard: use the download.";
});

function download(url, name) {
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  a.hidden = true;
  document.body.append(a);
  a.click();
  a.remove();
}
$("download").addEventListener("click", () => { if (write.program) download(write.url, write.name); });
$("read-this").addEventListener("click", () => {
  if (!write.program) return;
  side = "read";
  damaged = false;
  saveLink(true);
  readFrom(write.program, `the program written above (${bytesText(write.program.size)})`);
  $("read").scrollIntoView({ block: "start" });
});

// Drop targets: a file dropped on a pane is taken as that pane's input,
// the pane marked while a file is over it (a count of entries, as the
// pointer crossing a child fires leave on the pane too).
function dropTarget(box, take) {
  let depth = 0;
  const off = () => { depth = 0; box.classList.remove("over"); };
  box.addEventListener("dragenter", (e) => { e.preventDefault(); ++depth; box.classList.add("over"); });
  box.addEventListener("dragover", (e) => { e.preventDefault(); box.classList.add("over"); });
  box.addEventListener("dragleave", () => { if (--depth <= 0) off(); });
  box.addEventListener("drop", (e) => {
    e.preventDefault();
    off();
    const f = e.dataTransfer && e.dataTransfer.files[0];
    if (f) take(f);
  });
}
dropTarget($("write"), useFile);
dropTarget($("read"), (f) => { side = "write"; damaged = false; saveLink(false); readFrom(f, f.name || "a dropped file"); });

// ---- Examples.
const EXAMPLES = {
  greeting: { text: "Hello from ringstar!\n" },
  utf8: { text: "Grüße, καλημέρα, привет, こんにちは ✶ — naïve café, 1 € = 100 ¢ 🌍\n" },
  binary: {
    name: "bytes.bin",
    bytes: () => Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a,
      ...Array.from({ length: 32 }, (_, i) => i), ...Array.from({ length: 32 }, (_, i) => 0xe0 + i)]),
  },
  damaged: { text: "Hello, world!\n", seed: 2027, damage: true },
};
for (const b of document.querySelectorAll("[data-example]")) {
  b.addEventListener("click", () => {
    const ex = EXAMPLES[b.dataset.example];
    if (ex.bytes) {
      write.file = null;
      showFile(new File([ex.bytes()], ex.name, { type: "application/octet-stream" }));
    } else {
      useTyped();
      $("message").value = ex.text;
    }
    if (ex.seed !== undefined) setSeed(ex.seed);
    write.damage = !!ex.damage;
    side = ex.damage ? "read" : "write";
    damaged = !!ex.damage;
    startWrite();
    saveLink(true);
  });
}

// The damaged example: one '*' in the middle of the program made '#', as a
// slip of an editor would, and read back to show where it breaks.
async function readDamaged(program) {
  const text = await program.text();
  const rows = text.split("\n");
  let row = Math.floor(rows.length / 2), col = -1;
  for (; row < rows.length && col < 0; ++row) col = rows[row].indexOf("*", 30);
  --row;
  if (col < 0) return;
  rows[row] = rows[row].slice(0, col) + "#" + rows[row].slice(col + 1);
  const b = new Blob([rows.join("\n")]);
  $("source").value = rows.join("\n");
  readFrom(b, `the program above with one character changed: line ${row + 1}, column ${col + 1} made '#'`);
  $("read").scrollIntoView({ block: "start" });
}

// ---- Read back.
const reader = new Runner(onReader);
const read = { source: null, label: "", url: null, typedTimer: 0, picture: false };

function readState(text, cls) {
  const el = $("read-state");
  el.textContent = text;
  el.className = cls || "";
}

function readFrom(blob, label) {
  read.source = blob;
  read.label = label;
  $("source-name").hidden = false;
  $("source-name").textContent = label;
  if (blob instanceof File || blob === write.program) {
    if (blob.size <= 2 << 20) blob.text().then((t) => { if (read.source === blob) $("source").value = t; });
    else $("source").value = "";
  }
  startRead();
}

function clearAnswer() {
  $("fault").hidden = true;
  $("answer").hidden = true;
  $("picture-state").hidden = true;
  $("picture-state").textContent = "";
}

function startRead() {
  if (!read.source) { readState("Paste a program or choose a file first."); return; }
  read.picture = $("picture").checked;
  clearAnswer();
  $("read-state").dataset.started = reader.run({ type: "read", blob: read.source, picture: read.picture });
  $("read-progress").hidden = false;
  $("read-progress").value = 0;
  $("read-cancel").hidden = false;
  readState("Reading…");
}

function endRead() {
  $("read-progress").hidden = true;
  $("read-cancel").hidden = true;
}

function scrollToFault() {
  const mark = $("fault-mark");
  if (mark) mark.scrollIntoView({ block: "center", inline: "center" });
}

// The fault's rows with their line numbers, the place itself marked and scrolled into view.
function showFault(f) {
  $("fault").hidden = false;
  $("fault-where").textContent = `Line ${fmt.format(f.line)}, column ${f.column}:`;
  $("fault-text").textContent = f.text;
  const view = $("fault-view");
  view.textContent = "";
  const rows = f.excerpt.rows;
  lineNumbers($("fault-lines"), f.excerpt.first, rows.length, f.line);
  rows.forEach((r, k) => {
    const line = f.excerpt.first + k;
    if (line === f.line) {
      const at = Math.max(0, f.column - 1 - r.cut);
      const mark = document.createElement("mark");
      mark.id = "fault-mark";
      if (at < r.text.length) mark.textContent = r.text[at];
      else mark.className = "end";
      view.append(r.text.slice(0, at), mark, r.text.slice(at + 1));
    } else {
      view.append(r.text);
    }
    if (k < rows.length - 1 || rows.length === 0) view.append("\n");
  });
  scrollToFault();
  // The same place selected in the pasted text.
  const src = $("source");
  if (read.source && (read.source.fromTyping || src.value.length === read.source.size) && src.value) {
    let at = 0;
    for (let l = 1; l < f.line && at >= 0; l++) {
      const nl = src.value.indexOf("\n", at);
      at = nl < 0 ? -1 : nl + 1;
    }
    if (at >= 0) {
      const pos = at + f.column - 1;
      src.setSelectionRange(pos, pos + 1);
      const lh = parseFloat(getComputedStyle(src).lineHeight) || 16;
      src.scrollTop = Math.max(0, (f.line - 3) * lh);
    }
  }
}
$("fault-where").addEventListener("click", (e) => {
  e.preventDefault(); // the fragment holds the page's state, not a place
  scrollToFault();
  $("fault-scroll").focus({ preventScroll: true });
});

function onReader(m) {
  if (m.type === "ready" || (m.type === "failed" && m.id === undefined)) return;
  if (m.id !== reader.id) return;
  if (m.type === "progress") {
    $("read-progress").value = m.total ? m.done / m.total : 0;
    readState(m.phase === "picture" ? "Checking the picture: finding the random state…" :
      `Reading… ${bytesText(m.done)} of ${bytesText(m.total)}`);
    return;
  }
  endRead();
  $("read-state").dataset.run = m.id;
  clearAnswer();
  if (m.type === "failed") { readState(`Failed: ${m.text}`, "bad"); return; }
  const time = seconds(m.ms);
  $("read-state").dataset.ms = m.ms.toFixed(1);
  if (read.url) URL.revokeObjectURL(read.url);
  read.url = null;
  if (m.status === 6) {
    readState(`Not a ringstar program (read in ${time}).`, "bad");
    showFault(m.fault);
    if (m.messageBytes) showMessage(m, `The ${fmt.format(m.messageBytes)} bytes before the fault:`);
    return;
  }
  if (m.status !== 0) { readState(`Stopped: ${m.statusName}`, "bad"); return; }
  readState(`Read ${bytesText(m.programBytes)} in ${time}.`, "good");
  showMessage(m, `The message, ${fmt.format(m.messageBytes)} bytes${m.text === null ? ", not text" : ""}:`);
  const ps = $("picture-state");
  if (m.state >= 0) {
    ps.hidden = false;
    ps.textContent = `Picture checked: every cell as ringstar draws it, from random state ${m.state} ` +
      `(0x${m.state.toString(16).padStart(8, "0")}).`;
  } else if (read.picture) {
    ps.hidden = false;
    ps.textContent = "Picture checked: it has no star, so every random state draws it.";
  }
}

function showMessage(m, summary) {
  $("answer").hidden = false;
  $("answer-summary").textContent = summary;
  const text = $("answer-text");
  text.hidden = m.text === null;
  text.textContent = m.text === null ? "" : m.text;
  const dl = $("answer-download");
  read.url = URL.createObjectURL(m.message);
  dl.dataset.href = read.url;
  dl.dataset.name = m.text === null ? "message.bin" : "message.txt";
  dl.hidden = m.messageBytes === 0;
}
$("answer-download").addEventListener("click", () => {
  if (read.url) download(read.url, $("answer-download").dataset.name);
});

$("source").addEventListener("input", () => {
  $("source-name").hidden = true;
  damaged = false; // the pane reads what is typed, not the damaged example
  clearTimeout(read.typedTimer);
  read.typedTimer = setTimeout(() => {
    const b = new Blob([$("source").value]);
    b.fromTyping = true;
    read.source = b;
    if ($("source").value) startRead();
  }, 150);
});
$("source-file").addEventListener("change", (e) => {
  const f = e.target.files[0];
  e.target.value = "";
  if (f) { damaged = false; readFrom(f, f.name); }
});
$("picture").addEventListener("change", () => {
  saveLink(false);
  if (read.source) startRead();
});
function readNow() {
  clearTimeout(read.typedTimer);
  if ($("source").value && (!read.source || read.source.fromTyping)) {
    read.source = new Blob([$("source").value]);
    read.source.fromTyping = true;
  }
  startRead();
}
$("read-go").addEventListener("click", readNow);
function cancelRead() {
  reader.cancel();
  endRead();
  $("read-state").dataset.run = reader.id;
  $("read-state").dataset.started = reader.id;
  readState("Cancelled.");
}
$("read-cancel").addEventListener("click", cancelRead);

// ---- Keys: Ctrl or Cmd with Enter writes or reads, by the pane the focus is in; Escape cancels what runs.
document.addEventListener("keydown", (e) => {
  if (e.key === "Enter" && (e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey) {
    e.preventDefault();
    if ($("read").contains(document.activeElement)) readNow();
    else startWrite();
  } else if (e.key === "Escape" && !e.defaultPrevented) {
    let any = false;
    if (!$("write-cancel").hidden) { cancelWrite(); any = true; }
    if (!$("read-cancel").hidden) { cancelRead(); any = true; }
    if (any) e.preventDefault();
  }
});

// ---- The address: the page's state in the fragment, a new history entry
// for each deliberate change (a choice, an example, New picture) and the
// same entry rewritten as one types.
let side = "write";    // the pane shown: "read" when the written program was read back
let damaged = false;   // with side "read": what was read back is the damaged example's change of it
let linkTimer = 0, linkPush = false, linkSaved = "";
function saveLink(push) {
  if (write.restoring) return;
  linkPush = linkPush || push;
  clearTimeout(linkTimer);
  linkTimer = setTimeout(writeLink, push ? 0 : 250);
}
let linkSeq = 0;        // the newest address being made: an older one that ends later is dropped
async function writeLink() {
  const n = ++linkSeq;
  const msg = await messageBytes();
  const { fragment, fits, packed } = await encode({
    seed: write.seed, message: msg instanceof Blob ? null : msg, name: write.file ? write.file.name || "file" : null,
    check: $("picture").checked, side, damage: side === "read" && damaged,
  });
  if (n !== linkSeq) return;
  const push = linkPush;
  linkPush = false;
  const tooLarge = msg instanceof Blob || !fits;
  const st = $("share-state");
  st.className = tooLarge || !canPack ? "help bad" : "help";
  st.textContent = !canPack ? "This browser cannot compress the message: a link keeps the seed, not the message." :
    tooLarge ? `This message is too large for the address (${bytesText(msg instanceof Blob ? msg.size : packed)}` +
    `${msg instanceof Blob ? "" : " compressed"}; it holds ${fmt.format(LINK_MAX)} bytes): a link keeps the seed, not the message.` : "";
  const hash = "#" + fragment;
  linkSaved = hash;
  if (location.hash === hash) return;
  if (push) history.pushState(null, "", hash);
  else history.replaceState(null, "", hash);
}
$("share").addEventListener("click", async () => {
  clearTimeout(linkTimer);
  await writeLink();
  const ok = await copyText(location.href);
  const st = $("share-state");
  const note = st.textContent;
  if (!ok) { st.textContent = "The browser refused the clipboard: copy the address instead."; return; }
  st.textContent = note ? `Copied the link. ${note}` : `Copied the link (${fmt.format(location.href.length)} characters).`;
});

// Takes the state a fragment names; a bad one is said beside the page's defaults.
async function restore(hash) {
  write.restoring = true;
  $("link-state").hidden = true;
  let s = null;
  if (hash && hash !== "#") {
    try {
      s = await decode(hash);
    } catch (e) {
      const why = e instanceof LinkError ? e.message : "it could not be read";
      $("link-state").hidden = false;
      $("link-state").textContent = `This link could not be followed: ${why}. Here is the page as it starts.`;
    }
  }
  if (s) {
    setSeed(s.seed === null ? randomSeed() : s.seed);
    if (s.message && s.name !== null) {
      showFile(new File([s.message], s.name || "file"));
    } else {
      useTyped();
      if (s.message) $("message").value = s.text;
    }
    $("picture").checked = s.check;
    side = s.side;
    damaged = s.damage && side === "read";
  } else {
    setSeed(randomSeed());
    useTyped();
    $("message").value = $("message").defaultValue;
    $("picture").checked = false;
    side = "write";
    damaged = false;
  }
  $("seed-undo").hidden = true;
  // A link to the damaged example damages the program again once written.
  write.damage = damaged;
  write.thenRead = side === "read" && !damaged;
  write.restoring = false;
  startWrite();
  if (!s) saveLink(false); // the default page's own address: its seed
  else linkSaved = location.hash;
}
// A fragment without a field is a place in the page (#write), not a state.
const isState = (hash) => hash.includes("=");
const follow = () => { if (location.hash !== linkSaved && isState(location.hash)) restore(location.hash); };
window.addEventListener("popstate", follow);
window.addEventListener("hashchange", follow);
// The skip link moves the focus without touching the address.
document.querySelector(".skip").addEventListener("click", (e) => { e.preventDefault(); $("message").focus(); });

restore(isState(location.hash) ? location.hash : "");

// ---- Offline and threads: the service worker (sw.js) keeps the site, so
// that it opens without the network after one visit, and adds the headers
// that make the page cross-origin isolated, where the worker loads the
// module with threads. A first visit's page came from the network, not
// isolated, and writes on one thread; the page loaded again, from the
// service worker, writes on threads. It is not reloaded for them: a visitor
// sees no page flash, and a first visit's first paint waits for nothing.
function threadsText(n) {
  if (n > 1) return `writing on ${n} threads`;
  return crossOriginIsolated ? "on one thread (this device has one CPU)" :
    "on one thread (this page is not cross-origin isolated, which threads need; loaded again, it is)";
}
// Registered once the first program is shown, so that the site it keeps
// does not compete with the page's own first fetches and paint.
if ("serviceWorker" in navigator) {
  firstWritten = () => {
    firstWritten = () => {};
    navigator.serviceWorker.register("sw.js", { updateViaCache: "none" })
      .catch(() => { /* no offline copy: the page works as it is */ });
  };
}
