// The page's service worker: keeps the site in a cache named by its build, so that it opens offline, and makes the page cross-origin isolated, so that the module may run threads.
"use strict";

// BUILD is stamped into the site's copy of this file from the bytes of
// every other file in it: a new build is a new service worker, whose cache
// replaces the old one. The source's own value never reaches a browser.
const BUILD = "unbuilt";
const CACHE = `ringstar-${BUILD}`;
// What the page needs, kept at install: the page, the workers and the
// module with threads, which an isolated page loads. The module without
// threads, for a browser the headers below do not isolate, is kept when
// it is first fetched.
const SHELL = ["./", "style.css", "app.js", "link.js", "picture.js", "worker.js", "pieces.js", "sink.js",
  "manifest.webmanifest", "icon.svg", "ringstar-threads.js", "ringstar-threads.wasm", "ringstar-threads.worker.js"];
const LATER = ["ringstar.js", "ringstar.wasm"];
const scope = new URL(self.registration.scope);
const kept = new Set([...SHELL, ...LATER, "index.html"].map((f) => new URL(f, scope).href));

// Each file fetched afresh, past the browser's HTTP cache, so that the
// cache holds this build's bytes; the new one takes over at once.
self.addEventListener("install", (e) => {
  e.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    await cache.addAll(SHELL.map((f) => new Request(f, { cache: "reload" })));
    await self.skipWaiting();
  })());
});

// Earlier builds' caches go; the open pages are this worker's from now.
self.addEventListener("activate", (e) => {
  e.waitUntil((async () => {
    for (const name of await caches.keys())
      if (name.startsWith("ringstar-") && name !== CACHE) await caches.delete(name);
    await self.clients.claim();
  })());
});

// With these a browser isolates the page: it loads nothing from another
// origin, and so may share memory between its workers.
function isolated(r) {
  if (r.type === "opaque" || r.status === 0) return r;
  const h = new Headers(r.headers);
  h.set("Cross-Origin-Opener-Policy", "same-origin");
  h.set("Cross-Origin-Embedder-Policy", "require-corp");
  h.set("Cross-Origin-Resource-Policy", "same-origin");
  return new Response(r.body, { status: r.status, statusText: r.statusText, headers: h });
}

// The site's own files from the cache, the page whatever its query or
// fragment; anything else from the network. Either way with the
// isolating headers.
self.addEventListener("fetch", (e) => {
  const req = e.request;
  const url = new URL(req.url);
  if (req.method !== "GET" || url.origin !== scope.origin) return;
  const key = url.origin + url.pathname;
  const page = req.mode === "navigate" && (key === scope.href || key === new URL("index.html", scope).href);
  if (!page && !kept.has(key)) {
    e.respondWith(fetch(req).then(isolated));
    return;
  }
  e.respondWith((async () => {
    const cache = await caches.open(CACHE);
    const at = page ? scope.href : key;
    let r = await cache.match(at);
    if (!r) {
      r = await fetch(at);
      if (r.ok) await cache.put(at, r.clone());
    }
    return isolated(r);
  })());
});
