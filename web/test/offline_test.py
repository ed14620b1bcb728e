#!/usr/bin/env python3
"""The page kept by its service worker, in headless Chromium: it opens and works with the server gone after one visit, a new build replaces the cache of the old, and its manifest makes it installable."""
import os
import random
import shutil
import subprocess
import sys
import tempfile

import browser_test
import harness
from browser_test import Browser
from harness import digest, native, wait

HERE = os.path.dirname(os.path.abspath(__file__))


class Offline(Browser):
    """Each case on a server of its own, on a port of its own, so a first visit to its origin: it serves a copy of
    the site that the case may build anew, and stops."""

    def setUp(self):
        self.copy = tempfile.mkdtemp(prefix="ringstar-site-")
        shutil.copytree(browser_test.A.site_dir, self.copy, dirs_exist_ok=True)
        self.server = harness.Server(self.copy, self.files)

    def tearDown(self):
        self.server.stop()
        shutil.rmtree(self.copy, ignore_errors=True)

    def caches(self):
        """The names of the page's caches, and the URLs each holds."""
        return self.js_async("""
            const done = arguments[arguments.length - 1];
            (async () => {
              const out = {};
              for (const name of await caches.keys())
                out[name] = (await (await caches.open(name)).keys()).map((r) => r.url);
              return out;
            })().then(done, (e) => done(`failed: ${e}`));""")

    def build_of(self):
        """The build the copy's service worker is stamped with."""
        with open(os.path.join(self.copy, "sw.js")) as f:
            return f.read().split('const BUILD = "', 1)[1].split('"', 1)[0]

    def written_natively(self, seed, message):
        got = self.program()
        want = native(browser_test.A.seeded, seed, message)
        self.assertEqual((got["size"], got["sha"]), (len(want), digest(want)),
                         f"seed {seed}: the page's program differs from ringstar-seeded")

    def test_opens_and_works_with_the_server_gone(self):
        self.load()
        held = wait("the site in the cache", lambda: (lambda c: len(c) == 1 and c)(self.caches()))
        (name, urls), = held.items()
        self.assertEqual(name, f"ringstar-{self.build_of()}")
        for f in ("", "app.js", "worker.js", "sink.js", "style.css", "manifest.webmanifest", "ringstar-threads.wasm"):
            self.assertIn(self.server.url + f, urls)
        self.server.stop()
        gone = self.js_async("""
            const done = arguments[arguments.length - 1];
            fetch('_t/nothing', {cache: 'no-store'}).then((r) => done(`answered ${r.status}`), () => done('gone'));""")
        self.assertEqual(gone, "gone", "the server still answers")
        # The page opens from the cache, isolated, and writes and reads back as before.
        self.load()
        self.assertIn("threads", self.el("version").text)
        message = random.Random(2027).randbytes(20_000)  # past the input from which the writer carves on other threads
        self.write_file(2027, message, "offline.bin")
        self.written_natively(2027, message)
        before = self.run_of("read-state")
        self.el("read-this").click()
        self.assertTrue(self.wait_read(before, timeout=120).startswith("Read "))

    def test_a_new_build_replaces_the_cache(self):
        self.load()
        old = self.build_of()
        wait("the first build's cache", lambda: list(self.caches()) == [f"ringstar-{old}"])
        stamp = [browser_test.A.cmake, f"-DSOURCE={os.path.join(HERE, '..', 'sw.js')}", f"-DSITE={self.copy}",
                 "-P", os.path.join(HERE, "..", "stamp.cmake")]
        # The same files stamp the same build: the worker stays.
        subprocess.run(stamp, check=True)
        self.assertEqual(self.build_of(), old)
        # A changed page is a new build: a visit installs it, and the one after shows it. A visit
        # asks the browser to look for a new worker, and a busy machine may see the first look
        # come to nothing (its fetches cut short): the next visit looks again.
        page = os.path.join(self.copy, "index.html")
        with open(page) as f:
            html = f.read()
        with open(page, "w") as f:
            f.write(html.replace("<title>ringstar playground</title>", "<title>ringstar playground, next</title>"))
        subprocess.run(stamp, check=True)
        new = self.build_of()
        self.assertNotEqual(new, old)
        for visit in range(3):
            self.load()
            try:
                wait("the new build's cache alone", lambda: list(self.caches()) == [f"ringstar-{new}"], timeout=40)
                break
            except AssertionError:
                if visit == 2:
                    raise
        self.load()
        self.assertEqual(self.d.title, "ringstar playground, next")
        self.server.stop()
        self.load()
        self.assertEqual(self.d.title, "ringstar playground, next", "offline, the page is not the new build's")

    def test_manifest_makes_it_installable(self):
        self.load()
        got = self.d.execute_cdp_cmd("Page.getAppManifest", {})
        self.assertEqual(got.get("errors"), [], got)
        self.assertIn('"name": "ringstar playground"', got.get("data", ""))
        wait("the service worker in charge", lambda: self.js("return !!navigator.serviceWorker.controller"))
        errors = self.d.execute_cdp_cmd("Page.getInstallabilityErrors", {}).get("installabilityErrors")
        self.assertEqual(errors, [], "Chromium would not offer to install the page")


def more_args(p):
    p.add_argument("--cmake", default=os.environ.get("RINGSTAR_CMAKE", "cmake"),
                   help="cmake, which stamps the service worker of a new build (default: $RINGSTAR_CMAKE, else on PATH)")


if __name__ == "__main__":
    sys.exit(browser_test.main(sys.modules[__name__], more_args))
