// The page: the message and the program on the left and right, the read-back pane, and the two workers behind them.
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
const write = {
  file: null,        // a chosen or dropped file, or null for the typed text
  program: null,     // the last whole program, a Blob
  url: null,         // its object URL, for the download link
  seed: 0,
  ready: false,
};

const writer = new Runner(onWriter);

function randomSeed() {
  const a = new Uint32Array(1);
  crypto.getRandomValues(a);
  return a[0];
}

function setSeed(s) {
  write.seed = s >>> 0;
  $("seed").value = String(write.seed);
  $("seed").removeAttribute("aria-invalid");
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

function startWrite() {
  if (!write.ready) return; // the first run starts once the module is ready
  const job = { type: "write", seed: write.seed };
  let transfer = [];
  if (write.file) {
    job.file = write.file;
  } else {
    const data = new TextEncoder().encode($("message").value);
    job.data = data.buffer;
    transfer = [data.buffer];
  }
  $("write-state").dataset.started = writer.run(job, transfer);
  $("write-progress").value = 0;
  $("write-progress").hidden = false;
  $("write-cancel").hidden = false;
  writeState("Writing…");
}

function showProgram(text, shownBytes, totalBytes) {
  $("program").textContent = text;
  const note = $("program-note");
  if (totalBytes > shownBytes) {
    note.hidden = false;
    note.textContent = `Showing the first ${fmt.format(shownBytes / 80)} of ${fmt.format(Math.ceil(totalBytes / 80))} rows; ` +
      "copy or download for the whole program.";
  } else {
    note.hidden = true;
  }
}

function onWriter(m) {
  if (m.type === "ready") {
    if (write.ready) return; // a worker started again after a cancel waits for the next change
    write.ready = true;
    $("version").textContent = `ringstar library ${m.version}, compiled to WebAssembly, ${threadsText(m.threads)}.`;
    startWrite();
    return;
  }
  if (m.type === "failed" && m.id === undefined) { writeState(`The module did not load: ${m.text}`, true); return; }
  if (m.id !== writer.id) return;
  if (m.type === "progress") {
    $("write-progress").value = m.total ? m.done / m.total : 0;
    writeState(`Writing… ${bytesText(m.done)} of ${bytesText(m.total)} read, ${bytesText(m.bytes)} written`);
  } else if (m.type === "head") {
    showProgram(m.text, m.bytes, m.bytes);
    write.head = m.bytes;
  } else if (m.type === "done") {
    $("write-state").dataset.run = m.id;
    $("write-progress").hidden = true;
    $("write-cancel").hidden = true;
    if (m.status !== 0) { writeState(`Stopped: ${m.statusName}`, true); return; }
    write.program = m.program;
    if (write.url) URL.revokeObjectURL(write.url);
    write.url = URL.createObjectURL(m.program);
    const dl = $("download");
    dl.href = write.url;
    dl.download = `ringstar-${write.seed}.c`;
    dl.setAttribute("aria-disabled", "false");
    $("copy").disabled = m.bytes > COPY_MAX;
    $("copy").title = m.bytes > COPY_MAX ? "Too large for the clipboard: download it instead" : "";
    $("read-this").disabled = false;
    showProgram($("program").textContent, write.head, m.bytes);
    $("size-message").textContent = bytesText(m.message);
    $("size-program").textContent = bytesText(m.bytes);
    $("size-program").title = `${fmt.format(m.bytes)} bytes`;
    $("size-rows").textContent = fmt.format(Math.ceil(m.bytes / 80));
    $("size-time").textContent = seconds(m.ms);
    $("size-time").dataset.ms = m.ms.toFixed(1);
    $("copy-state").textContent = "";
    writeState(`Written: seed ${write.seed}.`);
  } else if (m.type === "failed") {
    $("write-progress").hidden = true;
    $("write-cancel").hidden = true;
    writeState(`Failed: ${m.text}`, true);
  }
}

function useFile(file) {
  write.file = file;
  $("message-source").hidden = false;
  $("message-source").textContent = `${file.name || "file"}, ${fmt.format(file.size)} bytes`;
  $("message-typed").hidden = false;
  startWrite();
}

$("message").addEventListener("input", () => {
  if (write.file) {
    write.file = null;
    $("message-source").hidden = true;
    $("message-typed").hidden = true;
  }
  startWrite();
});
// The chooser is emptied after each choice, so that choosing the same file again runs again.
$("message-file").addEventListener("change", (e) => {
  const f = e.target.files[0];
  e.target.value = "";
  if (f) useFile(f);
});
$("message-typed").addEventListener("click", () => {
  write.file = null;
  $("message-source").hidden = true;
  $("message-typed").hidden = true;
  $("message").focus();
  startWrite();
});
$("seed").addEventListener("input", () => {
  const s = parseSeed($("seed").value);
  if (s === null) {
    $("seed").setAttribute("aria-invalid", "true");
    writeState("The seed is a whole number from 0 to 4294967295.", true);
    return;
  }
  write.seed = s;
  $("seed").removeAttribute("aria-invalid");
  startWrite();
});
$("new-picture").addEventListener("click", () => { setSeed(randomSeed()); startWrite(); });
$("write-cancel").addEventListener("click", () => {
  writer.cancel();
  $("write-progress").hidden = true;
  $("write-cancel").hidden = true;
  writeState("Cancelled.");
});
$("zoom").addEventListener("click", () => {
  const on = $("zoom").getAttribute("aria-pressed") !== "true";
  $("zoom").setAttribute("aria-pressed", String(on));
  $("program").classList.toggle("zoomed", on);
  $("fault-view").classList.toggle("zoomed", on);
});

// Copy: the whole program as text, through the clipboard API or, where that is refused, a selection.
$("copy").addEventListener("click", async () => {
  if (!write.program) return;
  const text = await write.program.text();
  try {
    await navigator.clipboard.writeText(text);
  } catch (e) {
    const t = document.createElement("textarea");
    t.value = text;
    t.setAttribute("readonly", "");
    t.className = "visually-hidden";
    document.body.append(t);
    t.select();
    const ok = document.execCommand("copy");
    t.remove();
    if (!ok) { $("copy-state").textContent = "The browser refused the clipboard: use the download."; return; }
  }
  $("copy-state").textContent = `Copied ${fmt.format(text.length)} bytes.`;
});
$("download").addEventListener("click", (e) => { if (!write.program) e.preventDefault(); });
$("read-this").addEventListener("click", () => {
  if (!write.program) return;
  readFrom(write.program, `the program written above (${bytesText(write.program.size)})`);
  $("read").scrollIntoView({ block: "start" });
});

// Drop targets: a file dropped on a pane is taken as that pane's input.
function dropTarget(box, take) {
  box.addEventListener("dragover", (e) => { e.preventDefault(); box.classList.add("over"); });
  box.addEventListener("dragleave", () => box.classList.remove("over"));
  box.addEventListener("drop", (e) => {
    e.preventDefault();
    box.classList.remove("over");
    const f = e.dataTransfer && e.dataTransfer.files[0];
    if (f) take(f);
  });
}
dropTarget($("write"), useFile);
dropTarget($("read"), (f) => readFrom(f, f.name || "a dropped file"));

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
  if (blob instanceof File || blob === write.program) {
    $("source-name").hidden = false;
    $("source-name").textContent = label;
    if (blob.size <= 2 << 20) blob.text().then((t) => { if (read.source === blob) $("source").value = t; });
    else $("source").value = "";
  }
  startRead();
}

function startRead() {
  if (!read.source) { readState("Paste a program or choose a file first."); return; }
  read.picture = $("picture").checked;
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

// The fault's rows, the place itself marked and scrolled into view.
function showFault(f) {
  $("fault").hidden = false;
  $("fault-where").textContent = `Line ${fmt.format(f.line)}, column ${f.column}:`;
  $("fault-text").textContent = f.text;
  const view = $("fault-view");
  view.textContent = "";
  const rows = f.excerpt.rows;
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
  const mark = $("fault-mark");
  if (mark) mark.scrollIntoView({ block: "center", inline: "center" });
  // The same place selected in the pasted text.
  const src = $("source");
  if (read.source && read.source.fromTyping && src.value) {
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
  $("fault").hidden = true;
  $("answer").hidden = true;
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
  } else {
    ps.hidden = true;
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
  dl.href = read.url;
  dl.download = m.text === null ? "message.bin" : "message.txt";
  dl.hidden = m.messageBytes === 0;
}

$("source").addEventListener("input", () => {
  $("source-name").hidden = true;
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
  if (f) readFrom(f, f.name);
});
$("picture").addEventListener("change", () => { if (read.source) startRead(); });
$("read-go").addEventListener("click", () => {
  if (!read.source && $("source").value) {
    read.source = new Blob([$("source").value]);
    read.source.fromTyping = true;
  }
  startRead();
});
$("read-cancel").addEventListener("click", () => { reader.cancel(); endRead(); readState("Cancelled."); });


setSeed(randomSeed());

// ---- Offline and threads: the service worker (sw.js) keeps the site, so
// that it opens without the network after one visit, and adds the headers
// that make the page cross-origin isolated, where the worker loads the
// module with threads. A first visit's page came from the network, not
// isolated: once the service worker has it, it is loaded again, once, if
// nothing has been done in it yet (the address keeps the rest).
function threadsText(n) {
  if (n > 1) return `writing on ${n} threads`;
  return crossOriginIsolated ? "on one thread (this device has one CPU)" :
    "on one thread (this page is not cross-origin isolated, which threads need)";
}
if ("serviceWorker" in navigator) {
  let touched = false;
  for (const type of ["keydown", "pointerdown", "drop", "change"])
    addEventListener(type, () => { touched = true; }, { capture: true, once: true });
  navigator.serviceWorker.register("sw.js", { updateViaCache: "none" }).catch(() => { /* no offline copy: the page works as it is */ });
  if (!crossOriginIsolated) {
    navigator.serviceWorker.addEventListener("controllerchange", () => {
      let tried = true;
      try { tried = sessionStorage.getItem("ringstar-isolating") === "1"; sessionStorage.setItem("ringstar-isolating", "1"); } catch (e) { /* storage off */ }
      if (!tried && !touched) location.reload();
    });
  }
}
