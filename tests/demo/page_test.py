#!/usr/bin/python3
"""The main job's results page, opened in headless Chromium.

The page is generated from the real list of demo cases with the built tool
(VELANTRA_TOOL), then loaded in Chromium, driven over its DevTools pipe:
every image on it must load, every thumbnail must be a small copy linking
to a full image that loads, and every link must name a file in the folder.
"""

import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "scripts"))
import demo_page  # noqa: E402

TOOL = os.environ.get("VELANTRA_TOOL", str(ROOT / "build/bin/velantra"))
CHROMIUM = os.environ.get("VELANTRA_CHROMIUM", "chromium")
TIMEOUT = 60  # seconds for any one answer of the browser


class Browser:
    """Headless Chromium, root-safe and offline, driven over --remote-debugging-pipe:
    JSON messages ending in a NUL byte, ours on its fd 3, its own on fd 4."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="velantra-chromium-")
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()

        def child_fds():
            # Our pipe ends may already sit on 3 or 4: copy them out of the way first.
            r, w = os.dup(to_browser_r), os.dup(from_browser_w)
            os.dup2(r, 3)
            os.dup2(w, 4)
            os.set_inheritable(3, True)
            os.set_inheritable(4, True)

        self.log = open(Path(self.profile) / "stderr.log", "w+")
        self.process = subprocess.Popen(
            [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             f"--user-data-dir={self.profile}", "--remote-debugging-pipe", "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.log,
            preexec_fn=child_fds, close_fds=False, start_new_session=True)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []

    def _receive(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.from_browser], [], [], max(left, 0))
            if not ready:
                raise TimeoutError(f"Chromium did not answer:\n{self._stderr()}")
            chunk = os.read(self.from_browser, 1 << 16)
            if not chunk:
                raise EOFError(f"Chromium closed its pipe:\n{self._stderr()}")
            self.buffer += chunk
        message, _, self.buffer = self.buffer.partition(b"\0")
        return json.loads(message)

    def _stderr(self):
        self.log.flush()
        self.log.seek(0)
        return self.log.read()[-2000:]

    def call(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + TIMEOUT
        while True:
            m = self._receive(deadline)
            if m.get("id") == self.next_id:
                if "error" in m:
                    raise RuntimeError(f"{method}: {m['error']}")
                return m["result"]
            if "method" in m:
                self.events.append(m)

    def wait_for(self, method, session):
        deadline = time.monotonic() + TIMEOUT
        while True:
            for i, m in enumerate(self.events):
                if m["method"] == method and m.get("sessionId") == session:
                    return self.events.pop(i)
            self.events.append(self._receive(deadline))

    def open(self, path):
        """A new tab showing the file at path, once its load event (all images done) fired."""
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        self.call("Page.enable", session=session)
        r = self.call("Page.navigate", {"url": Path(path).resolve().as_uri()}, session=session)
        if r.get("errorText"):
            raise RuntimeError(f"cannot open {path}: {r['errorText']}")
        self.wait_for("Page.loadEventFired", session)
        return session

    def evaluate(self, session, expression):
        r = self.call("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                           "returnByValue": True}, session=session)
        if "exceptionDetails" in r:
            raise RuntimeError(f"script failed: {r['exceptionDetails']}")
        return r["result"]["value"]

    def close(self):
        try:
            self.call("Browser.close")
            self.process.wait(timeout=15)
        except Exception:
            pass
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)


# Every image as the browser has it after the load event, and the full image
# each links to, loaded the same way.
PAGE_IMAGES = """(async () => {
  const load = url => new Promise(done => {
    const im = new Image();
    im.onload = () => done([im.naturalWidth, im.naturalHeight]);
    im.onerror = () => done(null);
    im.src = url;
  });
  const images = [];
  for (const img of document.images) {
    const a = img.closest('a[href]');
    images.push({src: img.getAttribute('src'), complete: img.complete,
                 size: [img.naturalWidth, img.naturalHeight],
                 href: a ? a.getAttribute('href') : null, full: a ? await load(a.href) : null});
  }
  const links = [...document.querySelectorAll('a[href]')].map(a => a.getAttribute('href'));
  const cases = [...document.querySelectorAll('.case')].map(c => ({id: c.id, text: c.textContent,
      links: [...c.querySelectorAll('a[href]')].map(a => a.getAttribute('href'))}));
  return {images, links, cases};
})()"""


def page_problems(folder, seen):
    """What is wrong with a page's images and links, as (what, name) pairs."""
    problems = set()
    if not seen["images"]:
        problems.add(("no image", ""))
    for im in seen["images"]:
        src, (w, h) = im["src"], im["size"]
        if not im["complete"] or w == 0:
            problems.add(("image does not load", src))
            continue
        if im["href"] is None:
            problems.add(("links to no full image", src))
            continue
        if im["full"] is None:
            problems.add(("full image does not load", im["href"]))
            continue
        fw, fh = im["full"]
        if src == im["href"] or max(w, h) > demo_page.THUMB_SIDE or w > fw or h > fh:
            problems.add(("not a thumbnail", src))
        elif abs(w / h - fw / fh) > 1.5 / min(w, h):
            problems.add(("thumbnail of another shape", src))
    root = folder.resolve()
    for href in seen["links"]:
        target = (root / href).resolve()
        if root not in target.parents or not target.is_file():
            problems.add(("broken link", href))
    return problems


class ResultsPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = Path(tempfile.mkdtemp(prefix="velantra-demo-"))
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_every_case_on_the_page_loads(self):
        out = self.work / "demo"
        cases_file = ROOT / "scripts/demo-cases.txt"
        demo_page.build(TOOL, cases_file, ROOT / "samples", out)
        cases = demo_page.parse_cases(cases_file.read_text(), ROOT / "samples")
        seen = self.browser.evaluate(self.browser.open(out / "index.html"), PAGE_IMAGES)

        self.assertEqual(page_problems(out, seen), set())
        # Each case shows its input, its result and the dialog, with its settings.
        self.assertEqual(len(seen["images"]), 3 * len(cases))
        shown = {c["id"]: c for c in seen["cases"]}
        # Grouped by filter, the filters in the order the list first names them.
        filters = list(dict.fromkeys(c.filter.lower() for c in cases))
        grouped = sorted(cases, key=lambda c: filters.index(c.filter.lower()))
        self.assertEqual(list(shown), [f"case-{c.stem}" for c in grouped])
        for case in cases:
            with self.subTest(line=case.line):
                block = shown[f"case-{case.stem}"]
                self.assertIn(case.output, block["links"])
                self.assertIn(f"photos/{case.photo}", block["links"])
                for name, value in case.sets:
                    self.assertIn(f"{name} = {value}", block["text"])
                for f in (case.params, case.save_params):
                    if f:
                        self.assertIn(f, block["links"])

    def test_broken_images_and_links_are_found(self):
        folder = self.work / "broken"
        folder.mkdir()
        shutil.copyfile(ROOT / "samples/coffee.png", folder / "full.png")
        demo_page.thumbnail(folder / "full.png", folder / "thumb")
        (folder / "corrupt.png").write_bytes(b"\x89PNG\r\n\x1a\n not an image")
        (folder / "index.html").write_text(
            '<!DOCTYPE html><meta charset="utf-8">'
            '<a href="full.png"><img src="thumb.jpg"></a>'
            '<a href="missing.png"><img src="thumb.jpg"></a>'
            '<a href="full.png"><img src="corrupt.png"></a>'
            '<a href="full.png"><img src="gone.jpg"></a>'
            '<img src="thumb.jpg">'
            '<a href="full.png"><img src="full.png"></a>'
            '<a href="corrupt.png"><img src="thumb.jpg"></a>'
            '<a href="notes.prm">saved</a><a href="../outside.png">out</a>')
        seen = self.browser.evaluate(self.browser.open(folder / "index.html"), PAGE_IMAGES)
        self.assertEqual(page_problems(folder, seen), {
            ("full image does not load", "missing.png"),
            ("broken link", "missing.png"),
            ("image does not load", "corrupt.png"),
            ("image does not load", "gone.jpg"),
            ("links to no full image", "thumb.jpg"),
            ("not a thumbnail", "full.png"),
            ("full image does not load", "corrupt.png"),
            ("broken link", "notes.prm"),
            ("broken link", "../outside.png"),
        })


class CaseListTest(unittest.TestCase):
    def test_bad_lines_are_refused_with_their_number(self):
        samples = ROOT / "samples"
        good = "duskara coffee.png a.png\n"
        for text, message in [
            ("duskara coffee.png\n", "line 1: expected: filter photo output"),
            ("duskara nothere.png a.png\n", "no photo 'nothere.png'"),
            ("duskara ../samples/coffee.png a.png\n", "must be a plain file name"),
            ("duskara LICENSES.md a.png\n", "is not a PNG or JPEG file"),
            ("duskara coffee.png a.tif\n", "must end in .png or .jpg"),
            ("duskara coffee.png ../a.png\n", "must be a plain file name"),
            (good + "duskara coffee.png A.jpg\n", "line 2: output 'A.jpg' has the name of line 1's"),
            ("duskara coffee.png a.png --settings-dir x\n", "unknown option '--settings-dir'"),
            ("duskara coffee.png a.png --set maximum\n", "--set takes NAME=VALUE"),
            ("duskara coffee.png a.png --set\n", "--set needs a value"),
            ("duskara coffee.png a.png --save-params p.prm\nduskara coffee.png b.png --save-params P.prm\n",
             "line 2: 'P.prm' is also saved by line 1"),
            ("duskara coffee.png a.png --save-params b.png\n", "has an image's extension"),
            ("duskara coffee.png a.png --set 'colour=1,2\n", "line 1: No closing quotation"),
            ("# nothing\n", "no case"),
        ]:
            with self.subTest(text=text):
                with self.assertRaises(demo_page.CaseError) as e:
                    demo_page.parse_cases(text, samples)
                self.assertIn(message, str(e.exception))

    def test_a_case_that_fails_stops_the_job_before_the_page(self):
        for line, message in [
            ("nofilter coffee.png b.png\n", "line 2: no filter 'nofilter'"),
            ("duskara coffee.png b.png --params nobody-saved.prm\n", "line 2: no earlier line saves 'nobody-saved.prm'"),
            ("duskara coffee.png b.png --set maximum=500\n", "line 2: "),
            ("duskara coffee.png b.png --set nosuchcontrol=1\n", "line 2: "),
        ]:
            with self.subTest(line=line), tempfile.TemporaryDirectory() as work:
                cases = Path(work) / "cases.txt"
                cases.write_text("duskara coffee.png a.png\n" + line)
                out = Path(work) / "demo"
                with self.assertRaises(demo_page.CaseError) as e:
                    demo_page.build(TOOL, cases, ROOT / "samples", out)
                self.assertIn(message, str(e.exception))
                self.assertFalse((out / "index.html").exists())

    def test_a_line_is_read_as_the_shell_would(self):
        [case] = demo_page.parse_cases(
            "Duskara coffee.png out.jpg --set 'colour=1, 2,3' --params p.prm  # a comment\n", ROOT / "samples")
        self.assertEqual((case.filter, case.photo, case.output, case.stem), ("Duskara", "coffee.png", "out.jpg", "out"))
        self.assertEqual(case.sets, [("colour", "1, 2,3")])
        self.assertEqual(case.options, ["--set", "colour=1, 2,3", "--params", "p.prm"])
        self.assertEqual(case.params, "p.prm")


if __name__ == "__main__":
    unittest.main(verbosity=2)
