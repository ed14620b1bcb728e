// The page worker's helper: reads pieces of a Blob on a thread of its own and hands each over without a copy, so that the reading goes on while the worker decodes.
"use strict";

// A read: {id, blob, size, first, step, ahead}: this helper reads pieces
// first, first + step, ... of size bytes, at most `ahead` of them not yet
// taken, and posts each as {id, at, bytes} (the buffer transferred). The
// worker returns a credit ("took") for each piece it takes, or "stop".
let job = null;
onmessage = (e) => {
  const m = e.data;
  if (m === "took") {
    if (job) { job.credit++; next(job); }
  } else if (m === "stop") {
    job = null;
  } else {
    job = { id: m.id, blob: m.blob, size: m.size, step: m.step, credit: m.ahead, at: m.first * m.size };
    next(job);
  }
};

function next(j) {
  for (; j === job && j.credit > 0 && j.at < j.blob.size; j.at += j.step * j.size) {
    j.credit--;
    const at = j.at;
    j.blob.slice(at, Math.min(j.blob.size, at + j.size)).arrayBuffer().then(
      (bytes) => { if (j === job) postMessage({ id: j.id, at, bytes }, [bytes]); },
      (err) => { if (j === job) postMessage({ id: j.id, at, failed: String(err && err.message || err) }); });
  }
}
