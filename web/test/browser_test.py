#!/usr/bin/env python3
"""The playground page in headless Chromium: the program bytes against the native filter, the read-back pane against the native reader, faults, files, long runs, speed and screenshots."""
import argparse
import base64
import hashlib
import os
import random
import re
import subprocess
import sys
import tempfile
import time
import unittest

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
        """The page is cross-origin isolated: on a first visit, once its service worker has loaded it again."""
        def isolated():
            try:
                return self.js("return document.readyState === 'complete' && crossOriginIsolated")
            except Exception:  # the page between two loads
                return False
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
            fetch(document.getElementById('download').href).then((r) => r.arrayBuffer()).then(async (b) => {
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
            fetch(document.getElementById('download').href).then((r) => done(r.headers.get('content-length')),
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
        self.assertEqual(self.el("download").get_attribute("download"), "ringstar-12345.c")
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
        seen = self.js("""
            const m = document.getElementById('fault-mark').getBoundingClientRect();
            const v = document.getElementById('fault-view').getBoundingClientRect();
            return m.top >= v.top && m.bottom <= v.bottom && m.left >= v.left && m.right <= v.right &&
                   m.top >= 0 && m.bottom <= innerHeight;""")
        self.assertTrue(seen, "the fault's place is not scrolled into view")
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
        self.assertEqual(link.get_attribute("download"), "message.bin")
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
        self.assertEqual(self.el("write-state").text, "Cancelled.")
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
            return [...document.querySelectorAll('button, input, textarea, a[href], pre[tabindex]')]
              .filter((e) => e.offsetParent !== null || e.type === 'file' || e.type === 'checkbox')
              .map((e) => [e.id, name(e).trim()]);""")
        for id_, name in controls:
            self.assertTrue(name, f"#{id_} has no label")
        self.js("document.activeElement && document.activeElement.blur(); window.scrollTo(0, 0)")
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        reached = []
        for _ in range(60):
            ActionChains(self.d).send_keys(Keys.TAB).perform()
            reached.append(self.js("return document.activeElement.id"))
        want = {i for i, _ in controls if i and i not in ("copy", "read-this", "read-cancel", "write-cancel")}
        self.assertLessEqual(want - set(reached), set(), "controls Tab does not reach")
        # The message box is the page's first text box.
        self.assertEqual(self.js("return document.querySelector('textarea').id"), "message")

    def test_transfer_under_300_kb(self):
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
        for k, n in visit.items():
            self.assertLess(n, 300_000, f"a visit {k} fetches {n:,} bytes")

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
                    # Nothing wider than the window, and the program's 80 columns fit its box.
                    self.assertLessEqual(self.js("return document.documentElement.scrollWidth"), width)
                    fit = self.js("const p = document.getElementById('program'); return [p.scrollWidth, p.clientWidth];")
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
    p.add_argument("cases", nargs="*", help="unittest names, e.g. Page.test_transfer_under_300_kb")
    if more_args:
        more_args(p)
    A = p.parse_args()
    try:
        A.site_dir, A.browser_path, A.driver_path = harness.find_tools(A)
    except harness.Missing as e:
        print(f"skipped: {e}")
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
