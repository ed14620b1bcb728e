// The module's own time under Node.js, without the browser: writing a message's program and reading a program back, as the worker calls it.
// node web/test/module_time.js SITE MESSAGE PROGRAM [ROUNDS] [SEED]
// SITE is the built site (build-wasm/site), PROGRAM what ringstar-seeded
// SEED (default 1) writes for MESSAGE. Each round times the writer alone
// (output dropped), the writer with its output copied out of the module's
// memory, and the reader; the first round also checks the bytes against
// PROGRAM and MESSAGE. Prints each round's times in ms and the best.
"use strict";
const fs = require("fs");
const path = require("path");

const [site, messagePath, programPath, roundsArg, seedArg] = process.argv.slice(2);
if (!site || !messagePath || !programPath) {
  console.error("usage: node module_time.js SITE MESSAGE PROGRAM [ROUNDS] [SEED]");
  process.exit(2);
}
const rounds = Number(roundsArg || 5), seed = Number(seedArg || 1);

// The glue is built for a worker: give it what it looks for, and the module's bytes.
globalThis.self = { location: { href: "file://" + path.resolve(site) + "/" } };
globalThis.importScripts = () => {};
const createRingstar = new Function(fs.readFileSync(path.join(site, "ringstar.js"), "utf8") + "\nreturn createRingstar;")();

const WRITE_SLICE = 8192, READ_SLICE = 8 << 20; // as the worker feeds them
const now = () => performance.now();

function fail(what) {
  console.error(`module_time: ${what}`);
  process.exit(1);
}

createRingstar({ wasmBinary: fs.readFileSync(path.join(site, "ringstar.wasm")) }).then((M) => {
  const message = new Uint8Array(fs.readFileSync(messagePath));
  const program = new Uint8Array(fs.readFileSync(programPath));

  // Output since the last call: dropped, copied, or checked against want from at.
  function out(mode, want, at) {
    const n = M._pg_out_size(), p = M._pg_out_data();
    let copy = 0;
    if (mode !== "drop") {
      const t = now();
      const bytes = M.HEAPU8.slice(p, p + n);
      copy = now() - t;
      if (mode === "check" && (at + n > want.length || Buffer.compare(bytes, want.subarray(at, at + n)) !== 0))
        fail(`the module's output differs from ${want === program ? programPath : messagePath} within bytes ${at} to ${at + n}`);
    }
    M._pg_out_clear();
    return { n, copy };
  }

  function write(mode) {
    const t0 = now();
    let s = M._pg_writer_start(seed, 1), size = 0, copy = 0;
    for (let i = 0; s === 0 && i < message.length; i += WRITE_SLICE) {
      const part = message.subarray(i, Math.min(message.length, i + WRITE_SLICE));
      const p = M._pg_input(part.length); // may grow the memory: HEAPU8 after it
      M.HEAPU8.set(part, p);
      s = M._pg_writer_feed(part.length);
      const o = out(mode, program, size);
      size += o.n;
      copy += o.copy;
    }
    if (s === 0) s = M._pg_writer_finish();
    size += out(mode, program, size).n;
    M._pg_writer_end();
    if (s !== 0 || size !== program.length) fail(`the writer stopped with status ${s} after ${size} bytes`);
    return { ms: now() - t0, copy };
  }

  function read(mode) {
    const t0 = now();
    let s = M._pg_reader_start(0), size = 0;
    for (let i = 0; s === 0 && i < program.length; i += READ_SLICE) {
      const part = program.subarray(i, Math.min(program.length, i + READ_SLICE));
      const p = M._pg_input(part.length);
      M.HEAPU8.set(part, p);
      s = M._pg_reader_feed(part.length);
      size += out(mode, message, size).n;
    }
    if (s === 0) s = M._pg_reader_finish();
    size += out(mode, message, size).n;
    M._pg_reader_end();
    if (s !== 0 || size !== message.length) fail(`the reader stopped with status ${s} after ${size} bytes`);
    return now() - t0;
  }

  write("check");
  read("check");
  const times = { write: [], "write and copy": [], copies: [], read: [] };
  for (let r = 0; r < rounds; ++r) {
    times.write.push(write("drop").ms);
    const w = write("copy");
    times["write and copy"].push(w.ms);
    times.copies.push(w.copy);
    times.read.push(read("drop"));
  }
  console.log(`${message.length} bytes of message, ${program.length} of program; ms per round, then the best:`);
  for (const [what, t] of Object.entries(times))
    console.log(`  ${what}: ${t.map((x) => x.toFixed(0)).join(" ")}; best ${Math.min(...t).toFixed(0)}`);
});
