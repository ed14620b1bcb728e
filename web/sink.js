// The page worker's sink: keeps a long program, in a file of the page's storage or in Blobs, on a thread of its own, so that the writer goes on writing the program meanwhile.
"use strict";

// {open: name, type, memory, run} starts a program: into the file of that
// name, made empty, or into Blobs when name is null; it answers {opened}
// or {failed}. Then each piece is kept and answered with {wrote: bytes,
// at}, so that the worker holds only so many bytes on their way and frees
// what was kept: a piece is an ArrayBuffer handed over, or {at, size},
// bytes of memory, the module's shared memory given at the open, read in
// place. {close: run} ends the program and answers {closed: size}, with
// the Blob of the whole when it was kept in Blobs. The file is not
// flushed: the page reads it back at once, and keeps it no longer than
// the next run. A close for a run that another open has replaced is left
// unanswered.
let h = null, blobs = null, type = "", size = 0, memory = null, run = 0;  // every answer names the run it is for

function keep(bytes) {
  if (h) size += h.write(bytes, { at: size });
  else {
    blobs.push(new Blob([bytes.buffer instanceof ArrayBuffer ? bytes : bytes.slice()])); // a Blob takes no view of shared memory
    size += bytes.length;
  }
}

// One message at a time, each after the one before it: an open waits on
// the storage, and what follows it waits for the open.
let queue = Promise.resolve();
onmessage = (e) => { queue = queue.then(() => handle(e.data)); };

async function handle(m) {
  try {
    if (m instanceof ArrayBuffer) {
      keep(new Uint8Array(m));
      postMessage({ wrote: m.byteLength, run });
    } else if (m.size !== undefined) {
      keep(new Uint8Array(memory.buffer, m.at, m.size));
      postMessage({ wrote: m.size, at: m.at, run });
    } else if (m.open !== undefined) {
      if (h) h.close();
      h = null; blobs = null; size = 0; memory = m.memory || null; type = m.type || ""; run = m.run;
      if (m.open) {
        const dir = await navigator.storage.getDirectory();
        const file = await dir.getFileHandle(m.open, { create: true });
        h = await file.createSyncAccessHandle();
        h.truncate(0);
      } else {
        blobs = [];
      }
      postMessage({ opened: true, run });
    } else if (m.close === run) {
      if (h) h.close();
      const blob = blobs ? new Blob(blobs, { type }) : null;
      h = null; blobs = null;
      postMessage({ closed: size, blob, run });
    }
  } catch (err) {
    if (h) { h.close(); h = null; }
    blobs = null;
    postMessage({ failed: String(err && err.message || err), run });
  }
}
