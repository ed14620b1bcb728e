"""What the browser tests stand on: the tools they need, a static server on 127.0.0.1, and headless Chromium driven through chromedriver."""
import functools
import hashlib
import http.server
import os
import shutil
import socket
import subprocess
import threading
import time

SKIP = 77  # the exit status CTest takes for a skipped test


class Missing(Exception):
    """A tool the tests need is absent: the tests are skipped, with this reason."""


def find_tools(args):
    """The paths of everything the tests run, or Missing naming the first absent one."""
    site = os.path.abspath(args.site)
    for f in ("index.html", "app.js", "link.js", "picture.js", "worker.js", "pieces.js", "sink.js", "sw.js",
              "manifest.webmanifest", "ringstar.js", "ringstar.wasm", "ringstar-threads.js", "ringstar-threads.wasm"):
        if not os.path.isfile(os.path.join(site, f)):
            raise Missing(f"no built page at {site} ({f} missing): build the site target of the wasm preset")
    for name in ("seeded", "decode"):
        path = getattr(args, name)
        if not path or not os.access(path, os.X_OK):
            raise Missing(f"no native ringstar-{name} at {path!r}: build the release preset first")
    browser = args.browser or shutil.which("chromium") or shutil.which("chromium-browser")
    if not browser:
        raise Missing("chromium not found on PATH (Debian package chromium)")
    driver = args.driver or shutil.which("chromedriver")
    if not driver:
        raise Missing("chromedriver not found on PATH (Debian package chromium-driver)")
    try:
        import selenium  # noqa: F401
    except ImportError:
        raise Missing("python3 module selenium not found (Debian package python3-selenium)")
    return site, browser, driver


class Server:
    """Serves the site, and test files under /_t/, on 127.0.0.1 at a free port until stopped."""

    def __init__(self, site, files):
        open_sockets = self.open_sockets = set()

        class Handler(http.server.SimpleHTTPRequestHandler):
            extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                              ".wasm": "application/wasm", ".js": "text/javascript", ".c": "text/plain",
                              ".webmanifest": "application/manifest+json"}

            def translate_path(self, path):
                if path.startswith("/_t/"):
                    return os.path.join(files, os.path.basename(path.split("?")[0]))
                return super().translate_path(path)

            def end_headers(self):
                self.send_header("Cache-Control", "no-store")
                super().end_headers()

            def log_message(self, *a):
                pass

            # The browser opens connections ahead of its requests: a stop ends them too.
            def setup(self):
                super().setup()
                open_sockets.add(self.connection)

            def finish(self):
                super().finish()
                open_sockets.discard(self.connection)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=site))
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        """Stops listening and ends every open connection: the server is gone, as for a visitor offline."""
        self.httpd.shutdown()
        self.httpd.server_close()
        for c in list(self.open_sockets):
            try:
                c.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        self.thread.join(10)


def start_browser(browser, driver, downloads, profile):
    """Headless Chromium with a fresh profile, downloads going to downloads."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    opts = webdriver.ChromeOptions()
    opts.binary_location = browser
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--disable-extensions",
                 "--disable-default-apps", f"--user-data-dir={profile}", "--window-size=1280,900"):
        opts.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        opts.add_argument("--no-sandbox")  # Chromium refuses to start as root without it
    opts.add_experimental_option("prefs", {"download.default_directory": downloads,
                                           "download.prompt_for_download": False})
    d = webdriver.Chrome(service=Service(executable_path=driver), options=opts)
    d.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    d.set_script_timeout(300)
    return d


def wait(what, check, timeout=60, step=0.05):
    """check() until it is true; fails naming what was awaited."""
    end = time.monotonic() + timeout
    while True:
        got = check()
        if got:
            return got
        if time.monotonic() > end:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(step)


def native(seeded, seed, message):
    """What ringstar-seeded SEED writes for message."""
    return subprocess.run([seeded, str(seed)], input=message, stdout=subprocess.PIPE, check=True).stdout


def digest(data):
    return hashlib.sha256(data).hexdigest()
