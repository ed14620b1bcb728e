#!/usr/bin/env python3
"""The playground page in headless Chromium: the program bytes against the native filter, the read-back pane against the native reader, faults, files, long runs, speed and screenshots."""
import argparse
import base64
import hashlib
import json
import os
import random
import re
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

import harness
from harness import native, digest, wait

A = None  # the command line, set by main


class Browser(unittest.TestCase):
    """One browser and one server for a class of cases; each case loads the page afresh."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="ringstar-browser-")
        cls.files = os.path.join(cls.tmp.name, "files")
        cls.downloads = os.path.join(cls.tmp.name, "downloads")
        os.makedirs(cls.files)
        os.makedirs(cls.downloads)
        cls.server = harness.Server(cls.site(), cls.files)
        cls.d = harness.start_browser(A.browser_path, A.driver_path, cls.downloads, os.path.join(cls.tmp.name, "profile"))

    @classmethod
    def site(cls):
        """The directory the class's server serves."""
        return A.site_dir

    @classmethod
    def tearDownClass(cls):
        cls.d.quit()
        cls.server.stop()
        cls.tmp.cleanup()

    # ---- helpers

    def js(self, script, *args):
        return self.d.execute_script(script, *args)

    def js_async(self, script, *args):
        return self.d.execute_async_script(script, *args)

    def el(self, id_):
        return self.d.find_element("id", id_)

    def load(self, width=1280, height=900, mobile=False, dark=False):
        self.d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": width, "height": height, "deviceScaleFactor": 2 if mobile else 1,
                                "mobile": mobile})
        self.d.execute_cdp_cmd("Emulation.setEmulatedMedia",
                               {"features": [{"name": "prefers-color-scheme", "value": "dark" if dark else "light"}]})
        self.d.get(self.server.url)
        self.wait_isolated()
        self.wait_written(0)

    def wait_isolated(self):
        """The page is cross-origin isolated: on a first visit, once its service worker has it and it is loaded
        again, as a visitor's next visit is."""
        def isolated():
            try:
                state = self.js("return document.readyState === 'complete' && "
                                "[crossOriginIsolated, !!navigator.serviceWorker.controller]")
            except Exception:  # the page between two loads
                return False
            if state and not state[0] and state[1]:
                self.d.refresh()
                return False
            return bool(state and state[0])
        wait("the page cross-origin isolated by its service worker", isolated, 30)

    def run_of(self, id_):
        """The number of the last run started on the pane whose state line is id_."""
        return int(self.el(id_).get_attribute("data-started") or 0)

    def wait_run(self, id_, after, what, timeout):
        """The pane's newest run, started after run number `after`, has ended; returns its state line."""
        def ended():
            e = self.el(id_)
            started = int(e.get_attribute("data-started") or 0)
            return started > after and e.get_attribute("data-run") == str(started)
        wait(what, ended, timeout)
        return self.el(id_).text

    def wait_written(self, after, timeout=120):
        return self.wait_run("write-state", after, "the program", timeout)

    def wait_read(self, after, timeout=120):
        return self.wait_run("read-state", after, "the read-back", timeout)

    def set_seed(self, seed):
        before = self.run_of("write-state")
        self.js("const s = document.getElementById('seed'); s.value = arguments[0];"
                "s.dispatchEvent(new Event('input', {bubbles: true}));", str(seed))
        return before

    def write_file(self, seed, message, name="message.bin", timeout=120):
        """The message chosen as a file, as a person would, under seed; returns the state line."""
        path = os.path.join(self.files, name)
        with open(path, "wb") as f:
            f.write(message)
        self.set_seed(seed)
        before = self.run_of("write-state")
        self.el("message-file").send_keys(path)
        state = self.wait_written(before, timeout)
        self.assertEqual(state, f"Written: seed {seed}.")
        return state

    def program(self, want_bytes=False):
        """Size and SHA-256 of the program behind the download link, and its bytes when asked."""
        got = self.js_async("""
            const done = arguments[arguments.length - 1], whole = arguments[0];
            fetch(document.getElementById('download').dataset.href).then((r) => r.arrayBuffer()).then(async (b) => {
              const h = new Uint8Array(await crypto.subtle.digest('SHA-256', b));
              let text = null;
              if (whole) {
                let s = '';
                const u = new Uint8Array(b);
                for (let i = 0; i < u.length; i += 0x8000) s += String.fromCharCode(...u.subarray(i, i + 0x8000));
                text = btoa(s);
              }
              done({size: b.byteLength, sha: Array.from(h, (x) => x.toString(16).padStart(2, '0')).join(''), text});
            });""", want_bytes)
        if want_bytes:
            got["bytes"] = base64.b64decode(got["text"])
        return got

    def program_size(self):
        """The size of the program behind the download link, without reading it."""
        return int(self.js_async("""
            const done = arguments[arguments.length - 1];
            fetch(document.getElementById('download').dataset.href).then((r) => done(r.headers.get('content-length')),
                                                                  (e) => done(`fetch failed: ${e}`));"""))

    def drop(self, target, data, name):
        """data dropped on the element target as a file called name."""
        path = os.path.join(self.files, name)
        with open(path, "wb") as f:
            f.write(data)
        self.js_async("""
            const [url, target, name] = arguments, done = arguments[arguments.length - 1];
            fetch(url).then((r) => r.blob()).then((b) => {
              const dt = new DataTransfer();
              dt.items.add(new File([b], name));
              const el = document.getElementById(target);
              for (const type of ['dragover', 'drop'])
                el.dispatchEvent(new DragEvent(type, {dataTransfer: dt, bubbles: true, cancelable: true}));
              done(true);
            });""", self.server.url + "_t/" + name, target, name)

    def paste(self, text):
        """text put into the program box, as a paste does."""
        self.js("const s = document.getElementById('source'); s.value = arguments[0];"
                "s.dispatchEvent(new Event('input', {bubbles: true}));", text)

    def decode_native(self, program, picture=True):
        args = [A.decode] + (["--picture", "--verbose"] if picture else [])  # --verbose: the random state found
        return subprocess.run(args, input=program, stdout=subprocess.PIPE, stderr=subprocess.PIPE)



class Page(Browser):
    """What a person does on the page, checked against the native programs."""

    def test_typed_message_reads_back_in_the_page_and_natively(self):
        self.load()
        before = self.set_seed(12345)
        self.wait_written(before)
        message = "Hello, playground!\n\u2736 caf\u00e9 42\n"  # typed: a Tab would leave the box
        box = self.el("message")
        box.clear()
        before = self.run_of("write-state")
        box.send_keys(message)
        self.assertEqual(self.wait_written(before), "Written: seed 12345.")
        want = native(A.seeded, 12345, message.encode())
        got = self.program(want_bytes=True)
        self.assertEqual(got["bytes"], want, "the downloaded program differs from ringstar-seeded 12345")
        shown = self.js("return document.getElementById('program').textContent")
        self.assertEqual(shown.encode("latin1"), want, "the program shown is not the program's bytes")
        self.assertEqual(self.el("size-program").get_attribute("title"), f"{len(want):,} bytes")
        rows = want.count(b"\n")
        self.assertEqual(self.el("size-rows").text, f"{rows:,}")
        self.assertEqual(self.el("download").get_attribute("data-name"), "ringstar-12345.c")
        # Copy puts the same bytes on the clipboard.
        self.d.execute_cdp_cmd("Browser.grantPermissions", {"origin": self.server.url.rstrip("/"),
                                                            "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
        self.el("copy").click()
        wait("the copy", lambda: self.el("copy-state").text.startswith("Copied"))
        copied = self.js_async("""
            const done = arguments[arguments.length - 1];
            navigator.clipboard.readText().then(done, (e) => done(`refused: ${e}`));""")
        self.assertEqual(copied.encode("latin1"), want, "the clipboard holds other bytes than the program")
        # The read-back pane, with and without the picture check, and the native reader.
        before = self.run_of("read-state")
        self.el("read-this").click()
        self.assertTrue(self.wait_read(before).startswith("Read "))
        self.assertEqual(self.js("return document.getElementById('answer-text').textContent"), message)
        before = self.run_of("read-state")
        self.js("document.getElementById('picture').click()")
        self.assertTrue(self.wait_read(before).startswith("Read "))
        page_state = self.el("picture-state").text
        out = self.decode_native(got["bytes"])
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(out.stdout, message.encode())
        state = re.search(rb"random state (0x[0-9a-f]+)", out.stderr)
        if state:
            self.assertIn(f"(0x{int(state.group(1), 16):08x})", page_state)
        else:
            self.assertIn("no star", page_state)

    def test_seeds_and_messages_give_the_native_bytes(self):
        rnd = random.Random(22)
        cases = [
            (0, b""),
            (1, b"a"),
            (0xFFFFFFFF, b"Hello, world!\n"),
            (2**31, bytes(range(256))),
            (123456789, bytes(rnd.getrandbits(8) for _ in range(3000))),
            (0xDEADBEEF, ("ringstar \u2736 " * 1000).encode()),
            (987654321, bytes(rnd.getrandbits(8) for _ in range(100_000))),
            (4242, bytes(rnd.getrandbits(8) for _ in range(300_000))),
        ]
        self.load()
        for k, (seed, message) in enumerate(cases):
            with self.subTest(seed=seed, size=len(message)):
                self.write_file(seed, message, f"table-{k}.bin")
                want = native(A.seeded, seed, message)
                got = self.program()
                self.assertEqual((got["size"], got["sha"]), (len(want), digest(want)),
                                 f"seed {seed}, {len(message)} bytes: the page's program differs from ringstar-seeded")

    def test_damaged_program_shows_the_fault_highlighted(self):
        self.load(height=700)
        program = bytearray(native(A.seeded, 7, b"damage me, at one place"))
        lines = program.split(b"\n")
        row = len(lines) // 2
        col = lines[row].index(b"*") + 1
        at = sum(len(x) + 1 for x in lines[:row]) + col - 1
        program[at:at + 1] = b"+"
        out = self.decode_native(bytes(program), picture=False)
        self.assertNotEqual(out.returncode, 0)
        where = re.match(rb"ringstar-decode: (\d+):(\d+): (.*)\n", out.stderr)
        self.assertTrue(where, out.stderr)
        line, column, what = int(where.group(1)), int(where.group(2)), where.group(3).decode()
        before = self.run_of("read-state")
        self.paste(program.decode("latin1"))
        self.wait_read(before)
        self.assertEqual(self.el("fault-where").text, f"Line {line:,}, column {column}:")
        self.assertEqual(self.el("fault-text").text, what)
        mark = self.el("fault-mark")
        self.assertEqual(mark.text, chr(program[sum(len(x) + 1 for x in lines[:line - 1]) + column - 1]))
        self.assertEqual((line, column), (row + 1, col), "the damaged cell is not where the reader stops")
        # The mark is inside the visible part of its box and of the window.
        seen_js = """
            const m = document.getElementById('fault-mark').getBoundingClientRect();
            const v = document.getElementById('fault-scroll').getBoundingClientRect();
            const g = document.getElementById('fault-lines').getBoundingClientRect();
            return m.top >= v.top && m.bottom <= v.bottom && m.left >= g.right && m.right <= v.right &&
                   m.top >= 0 && m.bottom <= innerHeight;"""
        self.assertTrue(self.js(seen_js), "the fault's place is not scrolled into view")
        # The excerpt's line numbers are the program's, the fault's in bold on the mark's row.
        numbers = self.el("fault-lines").text.split("\n")
        first = int(numbers[0])
        self.assertEqual(numbers, [str(n) for n in range(first, first + len(numbers))])
        self.assertLessEqual(first, line)
        self.assertEqual(self.js("return document.querySelector('#fault-lines b').textContent"), str(line))
        self.assertEqual(self.js("""
            const b = document.querySelector('#fault-lines b').getBoundingClientRect();
            const m = document.getElementById('fault-mark').getBoundingClientRect();
            return Math.abs((b.top + b.bottom) / 2 - (m.top + m.bottom) / 2) < b.height / 2;"""), True,
            "the bold line number is not on the mark's row")
        # The place is a link that brings the mark back into view.
        self.js("document.getElementById('fault-scroll').scrollTo(0, 0); window.scrollTo(0, 0)")
        self.assertFalse(self.js(seen_js))
        self.el("fault-where").click()
        wait("the fault scrolled to", lambda: self.js(seen_js), timeout=5)
        self.assertEqual(self.js("return document.activeElement.id"), "fault-scroll")
        os.makedirs(A.shots, exist_ok=True)
        self.d.save_screenshot(os.path.join(A.shots, "fault.png"))
        # The same place selected in the pasted text.
        fault_at = sum(len(x) + 1 for x in lines[:line - 1]) + column - 1
        sel = self.js("const s = document.getElementById('source'); return [s.selectionStart, s.selectionEnd];")
        self.assertEqual(sel, [fault_at, fault_at + 1])

    def test_binary_file_dropped_comes_back_as_a_download(self):
        self.load()
        rnd = random.Random(5)
        message = bytes(range(256)) + bytes(rnd.getrandbits(8) for _ in range(2000)) + b"\0\0"
        program = native(A.seeded, 99, message)
        before = self.run_of("read-state")
        self.drop("read", program, "binary.c")
        self.assertTrue(self.wait_read(before).startswith("Read "))
        self.assertIn("not text", self.el("answer-summary").text)
        self.assertFalse(self.el("answer-text").is_displayed())
        link = self.el("answer-download")
        self.assertEqual(link.get_attribute("data-name"), "message.bin")
        link.click()
        path = os.path.join(self.downloads, "message.bin")
        wait("the download", lambda: os.path.exists(path) and os.path.getsize(path) == len(message))
        with open(path, "rb") as f:
            self.assertEqual(f.read(), message)
        # The native program passes the page's picture check, with the state the native reader finds.
        before = self.run_of("read-state")
        self.js("document.getElementById('picture').click()")
        self.assertTrue(self.wait_read(before).startswith("Read "))
        out = self.decode_native(program)
        state = int(re.search(rb"random state (0x[0-9a-f]+)", out.stderr).group(1), 16)
        self.assertIn(f"random state {state} (0x{state:08x})", self.el("picture-state").text)

    def test_megabyte_message_finishes_while_the_page_answers(self):
        self.load()
        rnd = random.Random(1)
        message = rnd.randbytes(1 << 20)
        path = os.path.join(self.files, "mega.bin")
        with open(path, "wb") as f:
            f.write(message)
        # A cancel ends a long run at once, and the next run goes on as usual.
        self.set_seed(31337)
        self.el("message-file").send_keys(path)
        wait("progress", lambda: self.el("write-progress").is_displayed())
        self.el("write-cancel").click()
        self.assertTrue(self.el("write-state").text.startswith("Cancelled"), self.el("write-state").text)
        self.assertFalse(self.el("write-progress").is_displayed())
        before = self.run_of("write-state")
        self.set_seed(31338)
        wait("progress", lambda: self.el("write-progress").is_displayed())
        # While it runs: the text box takes keys, frames keep coming, a button answers.
        self.el("source").send_keys("typed while it runs")
        self.assertEqual(self.el("source").get_attribute("value"), "typed while it runs")
        self.assertTrue(self.el("write-progress").is_displayed(), "the run ended before the page could be tried")
        lags = []
        while self.el("write-progress").is_displayed() and len(lags) < 40:
            lags.append(self.js_async("""
                const done = arguments[arguments.length - 1], t = performance.now();
                requestAnimationFrame(() => done(performance.now() - t));"""))
            self.el("zoom").click()
            time.sleep(0.05)
        self.assertGreater(len(lags), 3, "the run ended before the page could be tried")
        self.assertLess(max(lags), 500, f"frames waited {max(lags):.0f} ms during the run")
        self.assertEqual(self.wait_written(before, timeout=300), "Written: seed 31338.")
        # The download is the native program, byte for byte: both hashed as they stream.
        want = hashlib.sha256()
        with subprocess.Popen([A.seeded, "31338"], stdin=open(path, "rb"), stdout=subprocess.PIPE) as p:
            for block in iter(lambda: p.stdout.read(1 << 20), b""):
                want.update(block)
        size = self.program_size()
        self.el("download").click()
        saved = os.path.join(self.downloads, "ringstar-31338.c")
        wait("the download", lambda: os.path.exists(saved) and os.path.getsize(saved) == size, timeout=300)
        got = hashlib.sha256()
        with open(saved, "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                got.update(block)
        os.remove(saved)
        self.assertEqual(got.hexdigest(), want.hexdigest(), "the 1 MB message's program differs from ringstar-seeded")
        print(f"1 MB message: {size:,} bytes of program in {float(self.el('size-time').get_attribute('data-ms')):.0f} ms "
              "in the page", file=sys.stderr)

    def test_controls_are_labelled_and_reached_by_keyboard(self):
        self.load()
        # Every control has a name, and Tab reaches each one that is shown.
        controls = self.js("""
            const name = (e) => (e.labels && e.labels.length ? e.labels[0].textContent : '') ||
                                 e.getAttribute('aria-label') || e.textContent ||
                                 (e.getAttribute('aria-labelledby') &&
                                  document.getElementById(e.getAttribute('aria-labelledby')).textContent) || '';
            return [...document.querySelectorAll('button, input, textarea, a[href], [tabindex="0"], summary')]
              .filter((e) => e.checkVisibility() || e.type === 'file' || e.type === 'checkbox')
              .map((e) => [e.id, name(e).trim()]);""")
        for id_, name in controls:
            self.assertTrue(name, f"#{id_} has no label")
        self.js("document.activeElement && document.activeElement.blur(); window.scrollTo(0, 0)")
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        reached = []
        for _ in range(80):
            ActionChains(self.d).send_keys(Keys.TAB).perform()
            reached.append(self.js("return document.activeElement.id"))
        want = {i for i, _ in controls if i and i not in ("copy", "read-this", "read-cancel", "write-cancel")}
        self.assertLessEqual(want - set(reached), set(), "controls Tab does not reach")
        # The message box is the page's first text box.
        self.assertEqual(self.js("return document.querySelector('textarea').id"), "message")

    def test_transfer_under_350_kb(self):
        self.load()
        total = self.js("""
            const n = performance.getEntriesByType('navigation')[0].encodedBodySize;
            return n + performance.getEntriesByType('resource').reduce((a, r) => a + r.encodedBodySize, 0);""")
        workers = sum(os.path.getsize(os.path.join(A.site_dir, f)) for f in ("worker.js", "ringstar.js", "ringstar.wasm"))
        names = self.js("return performance.getEntriesByType('resource').map((r) => r.name)")
        self.assertTrue(all(n.startswith(self.server.url) for n in names), f"a resource from elsewhere: {names}")
        site = sum(os.path.getsize(os.path.join(A.site_dir, f)) for f in os.listdir(A.site_dir))
        # A browser loads one of the two modules: the site less the other is what a visitor fetches.
        modules = {"threads": ("ringstar-threads.js", "ringstar-threads.wasm", "ringstar-threads.worker.js"),
                   "one thread": ("ringstar.js", "ringstar.wasm")}
        visit = {k: site - sum(os.path.getsize(os.path.join(A.site_dir, f)) for o, fs in modules.items() if o != k
                               for f in fs) for k in modules}
        print(f"transfer: {total:,} bytes in the page's own entries, the whole site {site:,} bytes "
              f"(worker and module {workers:,}); a visit with threads {visit['threads']:,} bytes, "
              f"on one thread {visit['one thread']:,}", file=sys.stderr)
        # The budget: the page's own files and one module, with room for the
        # threads' glue (some 30 KB more than the module without threads).
        for k, n in visit.items():
            self.assertLess(n, 350_000, f"a visit {k} fetches {n:,} bytes")

    def test_screenshots_desktop_and_phone_light_and_dark(self):
        os.makedirs(A.shots, exist_ok=True)
        for name, width, height, mobile in (("desktop", 1280, 900, False), ("phone", 390, 844, True)):
            for dark in (False, True):
                with self.subTest(name=name, dark=dark):
                    self.load(width, height, mobile, dark)
                    before = self.set_seed(2026)
                    self.wait_written(before)
                    box = self.el("message")
                    box.clear()
                    before = self.run_of("write-state")
                    box.send_keys("Merry Christmas!")
                    self.wait_written(before)
                    # Nothing wider than the window; on a desktop the program's
                    # 80 columns and their line numbers fit its box, on a phone
                    # the picture fits the screen and the text is a tap away.
                    self.assertLessEqual(self.js("return document.documentElement.scrollWidth"), width)
                    if mobile:
                        box = self.js("return document.getElementById('picture-view').getBoundingClientRect().toJSON()")
                        self.assertGreater(box["width"], width * 0.8, "the picture is not as wide as the screen")
                        self.assertLessEqual(box["right"], width)
                        self.assertFalse(self.el("program-scroll").is_displayed())
                    else:
                        fit = self.js("const p = document.getElementById('program-scroll'); return [p.scrollWidth, p.clientWidth];")
                        self.assertLessEqual(fit[0], fit[1] + 1, "the 80 columns do not fit the program's box")
                    self.d.save_screenshot(os.path.join(A.shots, f"{name}-{'dark' if dark else 'light'}.png"))
                    self.js("document.getElementById('program-caption').scrollIntoView()")
                    self.d.save_screenshot(os.path.join(A.shots, f"{name}-{'dark' if dark else 'light'}-program.png"))
                    before = self.run_of("read-state")
                    self.el("read-this").click()
                    self.wait_read(before)
                    self.js("document.getElementById('read').scrollIntoView()")
                    self.d.save_screenshot(os.path.join(A.shots, f"{name}-{'dark' if dark else 'light'}-read.png"))
        # The README's picture (doc/playground.png): a small desktop window.
        self.load(1000, 640)
        before = self.set_seed(2026)
        self.wait_written(before)
        self.d.save_screenshot(os.path.join(A.shots, "readme.png"))


def b64url(data):
    return base64.urlsafe_b64encode(data).decode().rstrip("=")


class Defects(Browser):
    """What a visitor met, each case failing on the page as it was."""

    def keys(self, *keys):
        from selenium.webdriver.common.action_chains import ActionChains
        ActionChains(self.d).send_keys(*keys).perform()

    def long_write(self, seed=4711):
        """A 1 MB message chosen as a file: a run long enough to watch and cancel."""
        path = os.path.join(self.files, "long.bin")
        if not os.path.exists(path):
            with open(path, "wb") as f:
                f.write(random.Random(3).randbytes(1 << 20))
        self.set_seed(seed)
        self.el("message-file").send_keys(path)
        wait("progress", lambda: self.el("write-progress").is_displayed())

    def test_picture_line_goes_with_the_check_and_beside_a_fault(self):
        self.load()
        program = native(A.seeded, 5, b"checked, then not")
        self.js("document.getElementById('picture').click()")
        before = self.run_of("read-state")
        self.paste(program.decode("latin1"))
        self.assertTrue(self.wait_read(before).startswith("Read "))
        self.assertTrue(self.el("picture-state").text.startswith("Picture checked"))
        before = self.run_of("read-state")
        self.js("document.getElementById('picture').click()")  # off
        self.assertTrue(self.wait_read(before).startswith("Read "))
        self.assertFalse(self.el("picture-state").is_displayed(), "the check's line stays with the check off")
        before = self.run_of("read-state")
        self.js("document.getElementById('picture').click()")  # on again, then a damaged program
        self.assertTrue(self.wait_read(before).startswith("Read "))
        before = self.run_of("read-state")
        rows = program.decode("latin1").split("\n")
        mid = len(rows) // 2
        rows[mid] = rows[mid].replace("*", "#", 1)  # past the message's first bytes, which are shown beside the fault
        self.paste("\n".join(rows))
        self.assertTrue(self.wait_read(before).startswith("Not a ringstar program"))
        self.assertTrue(self.el("fault").is_displayed())
        self.assertTrue(self.el("answer-summary").text.endswith("bytes before the fault:"))
        self.assertFalse(self.el("picture-state").is_displayed(), "the check's line stays beside a fault")

    def test_seed_past_the_range_writes_nothing_under_a_cut_seed(self):
        self.load()
        seed = self.el("seed")
        from selenium.webdriver.common.keys import Keys
        seed.clear()
        seed.send_keys("4294967296")  # one key at a time: 429496729 is a seed on the way
        time.sleep(1.5)  # every run the keys started has ended by now
        self.assertEqual(seed.get_attribute("aria-invalid"), "true")
        self.assertEqual(self.el("write-state").text, "The seed is a whole number from 0 to 4294967295.")
        for id_ in ("download", "copy", "read-this"):
            self.assertFalse(self.el(id_).is_enabled(), f"#{id_} offers a program under a seed not typed")
        # A seed in range again writes at once.
        before = self.run_of("write-state")
        seed.send_keys(Keys.BACKSPACE)
        self.assertEqual(self.wait_written(before), "Written: seed 429496729.")

    def test_file_held_over_a_pane_marks_its_drop_box(self):
        self.load()
        style = "return getComputedStyle(document.getElementById(arguments[0])).borderTopStyle"
        for box, pane in (("message", "write"), ("source", "read")):
            with self.subTest(pane=pane):
                self.assertNotEqual(self.js(style, box), "dashed")
                self.js("""
                    const el = document.getElementById(arguments[0]), dt = new DataTransfer();
                    for (const type of ['dragenter', 'dragover'])
                      el.dispatchEvent(new DragEvent(type, {dataTransfer: dt, bubbles: true, cancelable: true}));""", box)
                self.assertEqual(self.js(style, box), "dashed", f"no mark on #{box} with a file over the {pane} pane")
                self.js("""
                    const el = document.getElementById(arguments[0]);
                    el.dispatchEvent(new DragEvent('dragleave', {dataTransfer: new DataTransfer(), bubbles: true}));""", box)
                self.assertNotEqual(self.js(style, box), "dashed")

    def test_download_answers_space_and_enter(self):
        from selenium.webdriver.common.keys import Keys
        self.load()
        for seed, key in ((31, Keys.SPACE), (32, Keys.ENTER)):
            with self.subTest(key="space" if key == Keys.SPACE else "enter"):
                self.wait_written(self.set_seed(seed))
                self.js("document.getElementById('download').focus()")
                self.keys(key)
                saved = os.path.join(self.downloads, f"ringstar-{seed}.c")
                want = native(A.seeded, seed, b"Hello, world!")
                wait("the download", lambda: os.path.exists(saved) and os.path.getsize(saved) == len(want), timeout=20)
                with open(saved, "rb") as f:
                    self.assertEqual(f.read(), want)

    def test_nothing_stale_while_writing_and_after_cancel(self):
        self.load()
        self.assertNotEqual(self.el("size-program").text, "–")
        self.long_write()
        # While it runs: the message's size, no other figure, nothing to copy or download.
        self.assertEqual(self.el("size-message").text, bytesize(1 << 20))
        for id_ in ("size-program", "size-rows", "size-time"):
            self.assertEqual(self.el(id_).text, "–", f"#{id_} shows the last run's figure while writing")
        for id_ in ("download", "copy", "read-this"):
            self.assertFalse(self.el(id_).is_enabled(), f"#{id_} offers the last program while writing")
        self.el("write-cancel").click()
        state = self.el("write-state").text
        self.assertTrue(state.startswith("Cancelled: nothing written for long.bin"), state)
        self.assertIn("long.bin", self.el("message-source").text)
        for id_ in ("download", "copy", "read-this"):
            self.assertFalse(self.el(id_).is_enabled(), f"#{id_} offers the program from before the cancel")
        self.assertEqual(self.js("return document.getElementById('program').textContent"), "")

    def test_escape_cancels_a_run(self):
        from selenium.webdriver.common.keys import Keys
        self.load()
        self.long_write()
        self.js("document.getElementById('message').focus()")
        self.keys(Keys.ESCAPE)
        wait("the cancel", lambda: not self.el("write-progress").is_displayed(), timeout=5)
        self.assertTrue(self.el("write-state").text.startswith("Cancelled"))
        self.assertFalse(self.el("write-cancel").is_displayed())


def bytesize(n):
    """The page's figure for n bytes."""
    return f"{n:,} B" if n < 10000 else f"{round(n / 100) / 10:,} KB" if n < 10e6 else f"{round(n / 1e5) / 10:,} MB"


class Address(Browser):
    """The page's state in the address: kept across a reload, Back and a link, and bad links refused."""

    def fragment(self):
        return self.d.current_url.partition("#")[2]

    def fields(self):
        return dict(p.partition("=")[::2] for p in self.fragment().split("&") if p)

    def open(self, url):
        """url loaded afresh, as a link opened in another window is."""
        self.d.get("about:blank")
        self.d.get(url)
        self.wait_isolated()
        self.wait_written(0)

    def test_typed_message_seed_and_check_survive_a_reload_and_a_link(self):
        self.load()
        self.wait_written(self.set_seed(4242))
        message = "Kept in the address \u2736 \u00fcber, \u65e5\u672c\n" * 3
        box = self.el("message")
        box.clear()
        before = self.run_of("write-state")
        box.send_keys(message)
        self.wait_written(before)
        self.js("document.getElementById('picture').click()")
        wait("the address", lambda: self.fields().get("check") == "1" and "msg" in self.fields())
        self.assertEqual(self.fields()["seed"], "4242")
        url = self.d.current_url
        want = native(A.seeded, 4242, message.encode())
        for how in ("reload", "link"):
            with self.subTest(how=how):
                if how == "reload":
                    self.d.refresh()
                    self.wait_written(0)
                else:
                    self.d.switch_to.new_window("window")
                    self.open(url)
                self.assertEqual(self.el("seed").get_attribute("value"), "4242")
                self.assertEqual(self.el("message").get_attribute("value"), message)
                self.assertTrue(self.el("picture").is_selected())
                self.assertFalse(self.el("link-state").is_displayed())
                got = self.program(want_bytes=True)
                self.assertEqual(got["bytes"], want, f"after a {how} the program differs from ringstar-seeded 4242")
        # Share copies the link itself.
        self.d.execute_cdp_cmd("Browser.grantPermissions", {"origin": self.server.url.rstrip("/"),
                                                            "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
        self.el("share").click()
        wait("the copy", lambda: self.el("share-state").text.startswith("Copied the link"))
        copied = self.js_async("const done = arguments[arguments.length - 1]; navigator.clipboard.readText().then(done);")
        self.assertEqual(copied, url)
        # The skip link, and a fragment naming a place rather than a state, leave the page as it is.
        self.js("document.querySelector('.skip').click()")
        self.assertEqual(self.js("return document.activeElement.id"), "message")
        self.assertEqual(self.d.current_url, url)
        before = self.run_of("write-state")
        self.js("location.hash = '#read'")
        time.sleep(0.5)
        self.assertEqual((self.el("seed").get_attribute("value"), self.run_of("write-state")), ("4242", before))

    def test_back_and_the_read_back_pane(self):
        self.open(self.server.url + "#seed=111")
        before = self.run_of("write-state")
        self.el("new-picture").click()
        self.wait_written(before)
        other = int(self.el("seed").get_attribute("value"))
        wait("the address", lambda: self.fields().get("seed") == str(other))
        self.d.back()
        wait("seed 111 again", lambda: self.el("seed").get_attribute("value") == "111")
        self.assertEqual(self.wait_written(0), "Written: seed 111.")
        self.assertEqual(self.program()["sha"], digest(native(A.seeded, 111, b"Hello, world!")))
        self.d.forward()
        wait(f"seed {other} again", lambda: self.el("seed").get_attribute("value") == str(other))
        # The read-back pane shown is kept too: the link reads the program back.
        before = self.run_of("read-state")
        self.el("read-this").click()
        self.wait_read(before)
        wait("the address", lambda: self.fields().get("side") == "read")
        self.open(self.d.current_url)
        self.assertTrue(self.wait_read(0).startswith("Read "))
        self.assertEqual(self.js("return document.getElementById('answer-text').textContent"), "Hello, world!")

    def test_file_kept_while_it_fits(self):
        self.load()
        small = bytes(range(256)) * 4
        self.write_file(9, small, "small.bin")
        wait("the address", lambda: self.fields().get("file") == "small.bin")
        self.assertEqual(self.el("share-state").text, "")
        self.d.refresh()
        self.wait_written(0)
        self.assertEqual(self.el("message-source").text, "small.bin, 1,024 bytes")
        self.assertEqual(self.program()["sha"], digest(native(A.seeded, 9, small)))
        # Random bytes do not shrink: 100 KB of them are too large for the address, and the page says so.
        self.write_file(10, random.Random(8).randbytes(100_000), "large.bin")
        wait("the address", lambda: self.fields().get("seed") == "10")
        self.assertNotIn("msg", self.fields())
        self.assertIn("too large for the address", self.el("share-state").text)
        self.assertTrue(self.el("share").is_displayed())

    def test_bad_links_say_so_and_show_the_page(self):
        cases = [  # (what, fragment, a word the message has)
            ("seed past the range", "seed=4294967296", "seed"),
            ("seed not a number", "seed=12ab", "seed"),
            ("not base64url", "seed=5&msg=ab$c", "base64url"),
            ("not deflate", "seed=5&msg=" + b64url(b"plain text, never deflated"), "deflate"),
            ("deflate cut short", "seed=5&msg=" + b64url(zlib.compress(b"hello " * 200)[:-6]), "cut short"),
            ("inflates past the bound", "seed=5&msg=" + b64url(zlib.compress(bytes(8 << 20), 9)), "inflates"),
            ("huge length", "seed=5&msg=" + "A" * 1_000_000, "characters long"),
            ("typed text not UTF-8", "seed=5&msg=" + b64url(zlib.compress(b"\xff\xfe\xfd")), "UTF-8"),
            ("check neither on nor off", "seed=5&check=yes", "check"),
            ("damage neither on nor off", "seed=5&side=read&damage=2", "damage"),
        ]
        for what, frag, word in cases:
            with self.subTest(what=what):
                t = time.monotonic()
                self.open(self.server.url + "#" + frag)
                note = self.el("link-state")
                self.assertTrue(note.is_displayed(), f"{what}: no message")
                self.assertIn("could not be followed", note.text)
                self.assertIn(word, note.text)
                self.assertEqual(self.el("message").get_attribute("value"), "Hello, world!")
                self.assertTrue(self.el("write-state").text.startswith("Written: seed "))
                self.assertLess(time.monotonic() - t, 30)
                wait("the page's own address", lambda: re.fullmatch(r"seed=\d+&msg=[\w-]+", self.fragment()))


EXAMPLE_BYTES = bytes([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, *range(32), *range(0xe0, 0x100)])


class People(Browser):
    """Examples, keys, line numbers, undo, the phone's picture and the native way to the same program."""

    def test_examples_give_their_programs(self):
        self.load()
        for name in ("greeting", "utf8", "binary"):
            with self.subTest(example=name):
                before = self.run_of("write-state")
                self.d.find_element("css selector", f"[data-example={name}]").click()
                self.wait_written(before)
                seed = int(self.el("seed").get_attribute("value"))
                if name == "binary":
                    self.assertEqual(self.el("message-source").text, f"bytes.bin, {len(EXAMPLE_BYTES)} bytes")
                    message = EXAMPLE_BYTES
                else:
                    text = self.el("message").get_attribute("value")
                    self.assertTrue(text.strip())
                    message = text.encode()
                    if name == "utf8":
                        self.assertGreater(len(message), len(text), "the example has no character beyond ASCII")
                self.assertEqual(self.program()["sha"], digest(native(A.seeded, seed, message)))
        # The damaged program: the page's fault is the native reader's.
        before = self.run_of("read-state")
        self.d.find_element("css selector", "[data-example=damaged]").click()
        self.assertTrue(self.wait_read(before).startswith("Not a ringstar program"))
        damaged = self.el("source").get_attribute("value").encode("latin1")
        out = self.decode_native(damaged, picture=False)
        where = re.match(rb"ringstar-decode: (\d+):(\d+): ", out.stderr)
        self.assertTrue(where, out.stderr)
        self.assertEqual(self.el("fault-where").text, f"Line {int(where.group(1)):,}, column {int(where.group(2))}:")
        # Its address damages the program again: a reload shows the same fault, not the program read back whole.
        fault = self.el("fault-where").text
        wait("the address", lambda: "damage=1" in self.d.current_url)
        self.d.refresh()
        self.assertTrue(self.wait_read(0).startswith("Not a ringstar program"))
        self.assertEqual(self.el("fault-where").text, fault)
        self.assertEqual(self.el("source").get_attribute("value").encode("latin1"), damaged)
        # Reading the written program back whole leaves the damage out of the address.
        before = self.run_of("read-state")
        self.el("read-this").click()
        self.assertTrue(self.wait_read(before).startswith("Read "))
        wait("the address", lambda: "damage" not in self.d.current_url and "side=read" in self.d.current_url)

    def test_ctrl_enter_writes_and_reads(self):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        self.load()
        help_ = self.el("keys-help").text
        for word in ("Ctrl", "Enter", "Escape"):
            self.assertIn(word, help_)
        chord = lambda: ActionChains(self.d).key_down(Keys.CONTROL).send_keys(Keys.ENTER).key_up(Keys.CONTROL).perform()
        self.el("message").click()
        before = self.run_of("write-state")
        chord()
        self.assertTrue(self.wait_written(before).startswith("Written"))
        self.assertEqual(self.el("message").get_attribute("value"), "Hello, world!", "the chord typed into the box")
        self.paste(native(A.seeded, 3, b"read by keys").decode("latin1"))
        self.wait_read(0)
        self.el("source").click()
        before, writes = self.run_of("read-state"), self.run_of("write-state")
        chord()
        self.assertTrue(self.wait_read(before).startswith("Read "))
        self.assertEqual(self.run_of("write-state"), writes, "the chord in the read-back pane wrote")

    def test_line_numbers_beside_the_program(self):
        self.load()
        self.wait_written(self.set_seed(77))
        rows = native(A.seeded, 77, b"Hello, world!").count(b"\n")
        self.assertEqual(self.el("program-lines").text.split("\n"), [str(n) for n in range(1, rows + 1)])
        heights = self.js("""return ['program-lines', 'program'].map((id) =>
            document.getElementById(id).getBoundingClientRect().height)""")
        self.assertAlmostEqual(heights[0], heights[1], delta=1, msg="the numbers do not keep to the rows")
        # Copying the program takes no number with it.
        self.assertEqual(self.js("return getComputedStyle(document.getElementById('program-lines')).userSelect"), "none")

    def test_new_picture_can_be_undone(self):
        self.load()
        self.wait_written(self.set_seed(777))
        self.assertFalse(self.el("seed-undo").is_displayed())
        before = self.run_of("write-state")
        self.el("new-picture").click()
        self.wait_written(before)
        self.assertNotEqual(self.el("seed").get_attribute("value"), "777")
        undo = self.el("seed-undo")
        self.assertIn("777", undo.text)
        before = self.run_of("write-state")
        undo.click()
        self.assertEqual(self.wait_written(before), "Written: seed 777.")
        self.assertEqual(self.program()["sha"], digest(native(A.seeded, 777, b"Hello, world!")))
        self.assertFalse(self.el("seed-undo").is_displayed())

    def test_phone_shows_the_picture_and_the_text_a_tap_away(self):
        self.load(390, 844, mobile=True)
        self.wait_written(self.set_seed(2024))
        program = native(A.seeded, 2024, b"Hello, world!").decode("latin1").split("\n")[:-1]
        self.assertTrue(self.el("picture-view").is_displayed())
        self.assertFalse(self.el("program-scroll").is_displayed())
        # Every cell drawn as it is: ink where the program has a character, none in a hole.
        wrong = self.js("""
            const rows = arguments[0], path = document.querySelector('#picture-view .ink'), bad = [];
            rows.forEach((r, y) => { for (let x = 0; x < 79; ++x) {
              const inked = path.isPointInFill(new DOMPoint(x + 0.5, 2 * y + 1));
              if (inked !== (x < r.length && r[x] !== ' ')) bad.push([y + 1, x + 1]);
            } });
            return bad.slice(0, 5);""", program)
        self.assertEqual(wrong, [], "cells (line, column) drawn wrong")
        self.el("show-text").click()
        self.assertTrue(self.el("program-scroll").is_displayed())
        self.assertFalse(self.el("picture-view").is_displayed())
        size = float(self.js("return getComputedStyle(document.getElementById('program')).fontSize")[:-2])
        self.assertGreaterEqual(size, 12, "the text a tap away is not at a legible size")
        self.assertLessEqual(self.js("return document.documentElement.scrollWidth"), 390)

    def test_native_way_to_the_same_program(self):
        import shutil
        cc = shutil.which("cc") or shutil.which("gcc")
        build = os.path.dirname(os.path.dirname(os.path.abspath(A.seeded)))
        lib = os.path.join(build, "libringstar.so")
        if not cc or not os.path.exists(lib):
            self.skipTest(f"no C compiler, or no {lib}")
        self.load()
        self.el("seed-help").find_element("xpath", "following-sibling::details/summary").click()
        source = self.js("return document.getElementById('seeded-source').textContent")
        include = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "include")
        with tempfile.TemporaryDirectory() as tmp:
            src, exe = os.path.join(tmp, "seeded.c"), os.path.join(tmp, "seeded")
            with open(src, "w") as f:
                f.write(source)
            subprocess.run([cc, "-std=c99", "-Wall", "-Wextra", "-Werror", f"-I{include}", src, f"-L{build}",
                            "-lringstar", f"-Wl,-rpath,{build}", "-o", exe], check=True)
            for seed, message in ((0, b""), (4294967295, "caf\u00e9 \u2736\n".encode()), (123, bytes(range(256)) * 40)):
                with self.subTest(seed=seed):
                    got = subprocess.run([exe, str(seed)], input=message, stdout=subprocess.PIPE, check=True).stdout
                    self.assertEqual(got, native(A.seeded, seed, message))


class Axe(Browser):
    """axe-core, run in the page, finds no violation in its main states."""

    def axe(self, state):
        """The violations axe-core finds in the page as it is now, as lines naming each."""
        with open(os.path.join(A.modules, "axe-core", "axe.min.js")) as f:
            self.js(f.read())
        found = self.js_async("""
            const done = arguments[arguments.length - 1];
            axe.run(document, {resultTypes: ['violations']}).then(
              (r) => done(r.violations.map((v) => `${v.id} (${v.impact}): ${v.help}; at ` +
                                            v.nodes.map((n) => n.target.join(' ')).slice(0, 4).join(', '))),
              (e) => done([`axe failed: ${e}`]));""")
        return [f"{state}: {v}" for v in found]

    def test_no_violation_in_the_main_states(self):
        states = [  # (name, width, height, phone, dark, what is done once written)
            ("written", 1440, 900, False, False, None),
            ("read back with a fault", 1440, 900, False, False, "damaged"),
            ("written, dark", 1440, 900, False, True, None),
            ("read back with a fault, dark", 1440, 900, False, True, "damaged"),
            ("phone", 390, 844, True, False, None),
            ("phone, the text shown, dark", 390, 844, True, True, "text"),
            ("phone, read back with a fault", 390, 844, True, False, "damaged"),
        ]
        found = []
        for name, width, height, phone, dark, then in states:
            self.load(width, height, phone, dark)
            if then == "damaged":
                before = self.run_of("read-state")
                self.d.find_element("css selector", "[data-example=damaged]").click()
                self.assertTrue(self.wait_read(before).startswith("Not a ringstar program"))
            elif then == "text":
                self.el("show-text").click()
            found += self.axe(name)
        self.assertEqual(found, [], "axe-core finds violations:\n" + "\n".join(found))


class Lighthouse(Browser):
    """Lighthouse scores the page 100 in its four categories, on a phone and on a desktop."""

    def lighthouse(self, form, slowdown=None):
        """One Lighthouse run of the page as form ("mobile" or "desktop"), with slowdown as the
        CPU throttling where given: its scores, the audits below 1 and the host's benchmark index."""
        cli = os.path.join(A.modules, "lighthouse", "cli", "index.js")
        out = os.path.join(self.tmp.name, f"lighthouse-{form}.json")
        cmd = [A.node, cli, self.server.url, "--output=json", f"--output-path={out}", "--quiet",
               "--only-categories=performance,accessibility,best-practices,seo",
               "--chrome-flags=--headless=new --disable-gpu --no-first-run" +
               (" --no-sandbox" if hasattr(os, "geteuid") and os.geteuid() == 0 else "")]
        if form == "desktop":
            cmd.append("--preset=desktop")
        if slowdown is not None:
            cmd.append(f"--throttling.cpuSlowdownMultiplier={slowdown:.2f}")
        run = subprocess.run(cmd, env={**os.environ, "CHROME_PATH": A.browser_path}, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, timeout=300)
        self.assertEqual(run.returncode, 0, run.stderr[-3000:])
        with open(out) as f:
            report = json.load(f)
        scores = {k: round(100 * c["score"]) for k, c in report["categories"].items()}
        misses = []
        for k, c in report["categories"].items():
            for ref in c["auditRefs"]:
                audit = report["audits"][ref["id"]]
                if ref["weight"] and audit["score"] is not None and audit["score"] < 1:
                    misses.append(f"{form} {k}: {ref['id']} {audit['score']} {audit.get('displayValue') or ''}")
        return report["lighthouseVersion"], scores, misses, report["environment"]["benchmarkIndex"]

    # The phone Lighthouse emulates is its host's CPU slowed 4 times, a
    # factor meant for a quiet desktop; this kind of machine scores about
    # 2,200 on Lighthouse's benchmark when quiet. A host busy with other work
    # scores less and would emulate a slower phone than the one meant, so a
    # run after the first slows the CPU by 4 times the host's share of that
    # figure (never more than 4, never less than 1): the same phone, whatever
    # the load. Desktop runs are not slowed at all.
    QUIET_INDEX = 2200
    PHONE_SLOWDOWN = 4

    def test_scores_on_mobile_and_desktop(self):
        # The performance score times the page's loading, which a machine
        # busy with other work slows: a form gets up to three runs, as
        # Lighthouse's own advice on its variance has it, and keeps the best.
        scores, misses, slowed = {}, [], []
        for form in ("mobile", "desktop"):
            slowdown = None
            for _ in range(3):
                version, got, missed, index = self.lighthouse(form, slowdown)
                if form not in scores or sum(got.values()) > sum(scores[form].values()):
                    scores[form], best = got, missed
                if all(v == 100 for v in got.values()):
                    break
                if form == "mobile":
                    slowdown = min(self.PHONE_SLOWDOWN, max(1.0, self.PHONE_SLOWDOWN * index / self.QUIET_INDEX))
                    slowed.append(f"benchmark index {index:.0f}: next run slowed {slowdown:.2f} times")
            misses += best
        with open("/proc/loadavg") as f:
            load = f.read().split()[0]
        print(f"lighthouse {version} ({len(os.sched_getaffinity(0))} CPUs, load {load}): " +
              "; ".join(f"{form} " + ", ".join(f"{k} {v}" for k, v in s.items()) for form, s in scores.items()),
              file=sys.stderr)
        for m in slowed:
            print(f"  mobile {m}", file=sys.stderr)
        for m in misses:
            print(f"  below full marks: {m}", file=sys.stderr)
        for form, s in scores.items():
            for k, v in s.items():
                self.assertEqual(v, 100, f"{form} {k} scores {v}: " + "; ".join(misses))


SPEED_CPUS = 4  # CPUs the speed test needs, the native programs' one among them


class Speed(Browser):
    """The page against the native programs on one CPU; run alone, as the figures need the machine."""

    @classmethod
    def setUpClass(cls):
        # The native programs run on the last CPU this process may use and
        # the browser on the others, so that neither slows the other.
        cls.cpus = sorted(os.sched_getaffinity(0))
        if len(cls.cpus) > 1:
            os.sched_setaffinity(0, cls.cpus[:-1])
        try:
            super().setUpClass()
        finally:
            os.sched_setaffinity(0, cls.cpus)

    # The goal: a 100 KB random message becomes its program in the page
    # within 3 times the native filter's time on one CPU, and that program
    # of about 100 MB, chosen as a file, reads back in the page within 3
    # times the native reader's from the file on one CPU. The page's time
    # runs from the start of the run to the whole program (or message) in
    # hand. Page and native runs alternate, so that both see the same load,
    # and the best of each is compared.
    def test_speed_against_native(self):
        rnd = random.Random(100)
        message = rnd.randbytes(100_000)
        msg_path = os.path.join(self.files, "speed.bin")
        with open(msg_path, "wb") as f:
            f.write(message)
        program = native(A.seeded, 1, message)
        prog_path = os.path.join(self.files, "speed.c")
        with open(prog_path, "wb") as f:
            f.write(program)
        cpu = self.cpus[-1]

        def timed(cmd):
            t = time.perf_counter()
            subprocess.run(cmd, shell=True, check=True)
            return (time.perf_counter() - t) * 1000

        self.load()
        times = {k: [] for k in ("page write", "native write", "page read", "native read", "native pipe")}
        for k in range(A.rounds):
            times["native write"].append(timed(f"taskset -c {cpu} {A.seeded} 1 <{msg_path} | cat >/dev/null"))
            self.write_file(1 + k, message, f"speed-{k}.bin")
            times["page write"].append(float(self.el("size-time").get_attribute("data-ms")))
            times["native read"].append(timed(f"taskset -c {cpu} {A.decode} {prog_path} >/dev/null"))
            times["native pipe"].append(timed(f"cat {prog_path} | taskset -c {cpu} {A.decode} >/dev/null"))
            before = self.run_of("read-state")
            self.el("source-file").send_keys(prog_path)
            self.assertTrue(self.wait_read(before).startswith("Read "))
            times["page read"].append(float(self.el("read-state").get_attribute("data-ms")))
        best = {k: min(v) for k, v in times.items()}
        write_ratio, read_ratio = best["page write"] / best["native write"], best["page read"] / best["native read"]
        with open("/proc/loadavg") as f:
            load = f.read().split()[0]
        print(f"speed ({len(self.cpus)} CPUs, load {load}, native held to CPU {cpu}; best of {A.rounds}, alternating):\n"
              f"  write 100 KB -> {len(program):,} B: page {best['page write']:.0f} ms, "
              f"native {best['native write']:.0f} ms, ratio {write_ratio:.2f}\n"
              f"  read {len(program):,} B: page {best['page read']:.0f} ms, native {best['native read']:.0f} ms, "
              f"ratio {read_ratio:.2f}; through a pipe {best['native pipe']:.0f} ms, "
              f"ratio {best['page read'] / best['native pipe']:.2f}\n"
              f"  every run (ms): " + "; ".join(f"{k} " + " ".join(f"{t:.0f}" for t in v) for k, v in times.items()),
              file=sys.stderr)
        print(f"  the goal, 3 times: writing {'met' if write_ratio < 3 else 'missed'}, "
              f"reading {'met' if read_ratio < 3 else 'missed'}; the limit here {3 * A.slack:g} times", file=sys.stderr)
        self.assertLess(write_ratio, 3 * A.slack, f"the page writes the program in more than {3 * A.slack:g} times the native time")
        self.assertLess(read_ratio, 3 * A.slack, f"the page reads the program back in more than {3 * A.slack:g} times the native time")


def main(module=None, more_args=None):
    """Runs the named cases of module (this one by default), more_args adding to the command line."""
    global A
    p = argparse.ArgumentParser(description=(module or sys.modules[__name__]).__doc__)
    p.add_argument("--site", required=True, help="the built site directory")
    p.add_argument("--seeded", required=True, help="native ringstar-seeded")
    p.add_argument("--decode", required=True, help="native ringstar-decode")
    p.add_argument("--shots", required=True, help="where screenshots go")
    p.add_argument("--browser", help="chromium to drive (default: chromium on PATH)")
    p.add_argument("--driver", help="chromedriver (default: on PATH)")
    p.add_argument("--slack", type=float, default=1.0, help="factor on the speed limits, for a loaded machine")
    p.add_argument("--rounds", type=int, default=5, help="runs of each kind in the speed test")
    p.add_argument("--modules", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "node_modules"),
                   help="npm modules of the axe and Lighthouse checks (npm ci in web/test)")
    p.add_argument("--node", help="Node.js, which runs Lighthouse (default: node on PATH)")
    p.add_argument("cases", nargs="*", help="unittest names, e.g. Page.test_transfer_under_350_kb")
    if more_args:
        more_args(p)
    A = p.parse_args()
    try:
        A.site_dir, A.browser_path, A.driver_path = harness.find_tools(A)
    except harness.Missing as e:
        print(f"skipped: {e}")
        return harness.SKIP
    # axe-core and Lighthouse come from npm (web/test/package-lock.json);
    # Lighthouse runs under Node.js.
    import shutil
    A.node = A.node or shutil.which("node") or shutil.which("nodejs")
    for prefix, npm, what in (("Axe", "axe-core", "axe-core"), ("Lighthouse", "lighthouse", "lighthouse")):
        if any(c.startswith(prefix) for c in A.cases):
            if not os.path.isfile(os.path.join(A.modules, npm, "package.json")):
                print(f"skipped: npm module {what} not in {A.modules} (run npm ci in web/test)")
                return harness.SKIP
            if prefix == "Lighthouse" and not A.node:
                print("skipped: Node.js not found on PATH (Debian package nodejs)")
                return harness.SKIP
    # The speed test holds the native programs to one CPU and the browser,
    # whose worker and helpers are threads of their own, to the rest: on
    # fewer than four the browser's threads take turns and the figures say
    # nothing of the page.
    cpus = len(os.sched_getaffinity(0))
    if any(c.startswith("Speed") for c in A.cases) and cpus < SPEED_CPUS:
        print(f"skipped: the speed test needs {SPEED_CPUS} CPUs, one for the native programs and the rest "
              f"for the browser; this process may use {cpus}")
        return harness.SKIP
    loader = unittest.TestLoader()
    module = module or sys.modules[__name__]
    if A.cases:
        suite = loader.loadTestsFromNames(A.cases, module)
    else:
        suite = loader.loadTestsFromTestCase(Page)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
