#!/usr/bin/env python3
"""The page's writer on several threads, in headless Chromium: the native bytes where the page is cross-origin isolated and, on one thread, where it is not; and its time for 1 MB against the native filter on the same CPUs."""
import os
import random
import subprocess
import sys
import time

import browser_test
from browser_test import Browser
from harness import digest, native, wait

# Messages short and long: below and past the 16 KB of input from which
# the writer carves stars on other threads, and long enough for every
# carver to be busy, each seed its own picture.
CASES = [
    (5, b"a"),
    (77, bytes(random.Random(77).getrandbits(8) for _ in range(20_000))),
    (0xC0FFEE, ("carved on four threads \u2736 " * 4000).encode()),
    (31, random.Random(31).randbytes(300_000)),
]


class Threads(Browser):
    """The same bytes with threads and without."""

    def written(self, how):
        for k, (seed, message) in enumerate(CASES):
            with self.subTest(how=how, seed=seed, size=len(message)):
                self.write_file(seed, message, f"threads-{k}.bin")
                want = native(browser_test.A.seeded, seed, message)
                got = self.program()
                self.assertEqual((got["size"], got["sha"]), (len(want), digest(want)),
                                 f"{how}, seed {seed}, {len(message)} bytes: the page's program differs from ringstar-seeded")

    def test_threads_where_isolated_one_thread_elsewhere_the_same_bytes(self):
        self.load()
        cpus = self.js("return navigator.hardwareConcurrency")
        if cpus < 2:
            self.skipTest("the browser reports one CPU: the page writes on one thread")
        self.assertRegex(self.el("version").text, r"writing on [2-4] threads")
        self.written("on threads")
        # Past the service worker the page is not isolated: the module without threads.
        self.d.execute_cdp_cmd("Network.enable", {})
        self.d.execute_cdp_cmd("Network.setBypassServiceWorker", {"bypass": True})
        try:
            self.d.get(self.server.url)
            wait("the page without its service worker", lambda: self.js(
                "return document.readyState === 'complete' && !crossOriginIsolated && !navigator.serviceWorker.controller"))
            self.wait_written(0)
            self.assertIn("on one thread (this page is not cross-origin isolated", self.el("version").text)
            self.written("on one thread")
        finally:
            self.d.execute_cdp_cmd("Network.setBypassServiceWorker", {"bypass": False})


SPEED_CPUS = 4  # the CPUs both the browser and the native filter run on


class ThreadSpeed(Browser):
    """1 MB of message in the page against the native filter, both held to the same four CPUs."""

    @classmethod
    def setUpClass(cls):
        cls.all_cpus = sorted(os.sched_getaffinity(0))
        cls.cpus = cls.all_cpus[-SPEED_CPUS:]
        os.sched_setaffinity(0, cls.cpus)  # the browser and its workers inherit it
        try:
            super().setUpClass()
        finally:
            os.sched_setaffinity(0, cls.all_cpus)

    # The goal: the page writes a 1 MiB message's program (1.04 GB of C, to
    # the page's storage) within 1.5 times the native filter's time into a
    # pipe, on the same four CPUs. Page and native runs alternate, so that
    # both see the same load; the best of each is compared, against the
    # goal times $RINGSTAR_THREADS_SPEED_SLACK (else --slack).
    def test_megabyte_on_four_cpus_against_native(self):
        if len(self.all_cpus) < SPEED_CPUS:
            self.skipTest(f"this process may use {len(self.all_cpus)} CPUs, fewer than {SPEED_CPUS}")
        message = random.Random(2).randbytes(1 << 20)
        path = os.path.join(self.files, "mega.bin")
        with open(path, "wb") as f:
            f.write(message)
        cpus = ",".join(map(str, self.cpus))
        A = browser_test.A
        self.load()
        self.assertIn(f"writing on {SPEED_CPUS} threads", self.el("version").text)
        times = {"page": [], "native": []}
        for k in range(A.rounds):
            t = time.perf_counter()
            subprocess.run(f"taskset -c {cpus} {A.seeded} {k + 1} <{path} | cat >/dev/null", shell=True, check=True)
            times["native"].append((time.perf_counter() - t) * 1000)
            self.write_file(k + 1, message, f"mega-{k}.bin", timeout=300)
            times["page"].append(float(self.el("size-time").get_attribute("data-ms")))
        best = {k: min(v) for k, v in times.items()}
        ratio = best["page"] / best["native"]
        slack = float(os.environ.get("RINGSTAR_THREADS_SPEED_SLACK", A.slack))
        with open("/proc/loadavg") as f:
            load = f.read().split()[0]
        print(f"1 MiB message, browser and native on CPUs {cpus} ({len(self.all_cpus)} CPUs, load {load}); "
              f"best of {A.rounds}, alternating: page {best['page']:.0f} ms, native {best['native']:.0f} ms, "
              f"ratio {ratio:.2f}, the goal 1.5 {'met' if ratio < 1.5 else 'missed'}\n"
              "  every run (ms): " + "; ".join(f"{k} " + " ".join(f"{t:.0f}" for t in v) for k, v in times.items()),
              file=sys.stderr)
        print(f"  the limit here {1.5 * slack:g} times", file=sys.stderr)
        self.assertLess(ratio, 1.5 * slack, f"the page writes 1 MB in more than {1.5 * slack:g} times the native time")


if __name__ == "__main__":
    sys.exit(browser_test.main(sys.modules[__name__]))
