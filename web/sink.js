// The page worker's file writer: writes a long program into a file of the page's storage on a thread of its own, so that the writer goes on writing the program meanwhile.
"use strict";

// {open: name, memory} opens the file, empty, and answers {opened} or
// {failed}. Then each piece is written on at the end and answered with
// {wrote: bytes, at}, so that the worker holds only so many bytes on their
// way and frees what was written: a piece is an ArrayBuffer handed over,
// or {at, size}, bytes of memory, the module's shared memory given at the
// open, read in place. {close: true} closes the file and answers
// {closed: size}. The file is not flushed: the page reads it back at
// once, and keeps it no longer than the next run.
let h = null, size = 0, memory = null;
onmessage = async (e) => {
  const m = e.data;
  try {
    if (m instanceof ArrayBuffer) {
      size += h.write(new Uint8Array(m), { at: size });
      postMessage({ wrote: m.byteLength });
    } else if (m.size !== undefined) {
      size += h.write(new Uint8Array(memory.buffer, m.at, m.size), { at: size });
      postMessage({ wrote: m.size, at: m.at });
    } else if (m.open) {
      if (h) h.close();
      h = null; size = 0; memory = m.memory || null;
      const dir = await navigator.storage.getDirectory();
      const file = await dir.getFileHandle(m.open, { create: true });
      h = await file.createSyncAccessHandle();
      h.truncate(0);
      postMessage({ opened: true });
    } else if (m.close) {
      if (h) h.close();
      h = null;
      postMessage({ closed: size });
    }
  } catch (err) {
    if (h) { h.close(); h = null; }
    postMessage({ failed: String(err && err.message || err) });
  }
};
