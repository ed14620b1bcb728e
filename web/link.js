// The page's state in the address's fragment: seed, message (deflated, base64url), check switch and pane; read back with every field checked.

export const LINK_MAX = 6000;          // compressed message bytes the address holds
export const MESSAGE_MAX = 1 << 20;    // bytes a link's message may inflate to
const FRAGMENT_MAX = 16384;            // characters of fragment looked at: the largest this page writes is about 8,200

// A fragment that cannot be taken; its message says why, for the visitor.
export class LinkError extends Error {}

function base64url(bytes) {
  let s = "";
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(s).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function unbase64url(text) {
  if (!/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1)
    throw new LinkError("its message is not base64url text");
  const s = atob(text.replace(/-/g, "+").replace(/_/g, "/") + "==".slice(0, (4 - text.length % 4) % 4));
  const out = new Uint8Array(s.length);
  for (let i = 0; i < s.length; ++i) out[i] = s.charCodeAt(i);
  return out;
}

// Browsers without compression streams keep the seed alone in a link, and cannot follow one with a message.
export const canPack = typeof CompressionStream === "function" && typeof DecompressionStream === "function";

export async function deflate(bytes) {
  const s = new Blob([bytes]).stream().pipeThrough(new CompressionStream("deflate"));
  return new Uint8Array(await new Response(s).arrayBuffer());
}

// Inflates at most max bytes: a small fragment that inflates to gigabytes
// stops at the first piece past the bound.
export async function inflate(bytes, max) {
  const r = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("deflate")).getReader();
  const parts = [];
  let n = 0;
  try {
    for (;;) {
      const { done, value } = await r.read();
      if (done) break;
      n += value.length;
      if (n > max) {
        r.cancel().catch(() => {});
        throw new LinkError(`its message inflates to more than ${new Intl.NumberFormat("en").format(max)} bytes`);
      }
      parts.push(value);
    }
  } catch (e) {
    if (e instanceof LinkError) throw e;
    throw new LinkError("its message is not deflate data, or is cut short");
  }
  const out = new Uint8Array(n);
  let at = 0;
  for (const p of parts) { out.set(p, at); at += p.length; }
  return out;
}

// The fragment for a state: {seed, message: bytes or null, name: a file's
// name or null, check, side, damage: the read-back pane shows the written
// program with the damaged example's change}. Returns {fragment, fits, packed}: fits is
// false when the message was left out, packed its compressed size then.
export async function encode(state) {
  const f = [`seed=${state.seed >>> 0}`];
  let fits = true, packed = 0;
  if (state.message) {
    const z = canPack && state.message.length <= MESSAGE_MAX ? await deflate(state.message) : null;
    packed = z ? z.length : state.message.length;
    if (z && z.length <= LINK_MAX) {
      f.push(`msg=${base64url(z)}`);
      if (state.name !== null && state.name !== undefined) f.push(`file=${encodeURIComponent(state.name)}`);
    } else {
      fits = false;
    }
  }
  if (state.check) f.push("check=1");
  if (state.side === "read") f.push("side=read");
  if (state.damage) f.push("damage=1");
  return { fragment: f.join("&"), fits, packed };
}

// The state a fragment names, or LinkError. Fields not named keep the
// page's defaults (null); unknown fields are left alone.
export async function decode(fragment) {
  const text = fragment.replace(/^#/, "");
  if (text.length > FRAGMENT_MAX) throw new LinkError(`it is ${new Intl.NumberFormat("en").format(text.length)} characters long, more than any this page writes`);
  const state = { seed: null, message: null, name: null, check: false, side: "write", damage: false };
  const seen = new Set();
  for (const part of text.split("&")) {
    if (!part) continue;
    const eq = part.indexOf("=");
    const key = eq < 0 ? part : part.slice(0, eq), value = eq < 0 ? "" : part.slice(eq + 1);
    if (seen.has(key)) throw new LinkError(`it names ${key} twice`);
    seen.add(key);
    if (key === "seed") {
      if (!/^[0-9]{1,10}$/.test(value) || Number(value) > 0xffffffff)
        throw new LinkError(`its seed ${JSON.stringify(value.slice(0, 24))} is not a whole number from 0 to 4294967295`);
      state.seed = Number(value);
    } else if (key === "msg") {
      if (!canPack) throw new LinkError("this browser cannot inflate the message it holds");
      state.message = await inflate(unbase64url(value), MESSAGE_MAX);
    } else if (key === "file") {
      try { state.name = decodeURIComponent(value); } catch (e) { throw new LinkError("its file name is not UTF-8"); }
    } else if (key === "check") {
      if (value !== "1" && value !== "0") throw new LinkError("its check is neither 1 nor 0");
      state.check = value === "1";
    } else if (key === "side") {
      if (value !== "read" && value !== "write") throw new LinkError("its side is neither read nor write");
      state.side = value;
    } else if (key === "damage") {
      if (value !== "1" && value !== "0") throw new LinkError("its damage is neither 1 nor 0");
      state.damage = value === "1";
    }
  }
  if (state.message && state.name === null) {
    try { state.text = new TextDecoder("utf-8", { fatal: true }).decode(state.message); } catch (e) {
      throw new LinkError("its typed message is not UTF-8 text");
    }
  }
  return state;
}
