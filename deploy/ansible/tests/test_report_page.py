"""The fleet report's page for 1,000 hosts with two adapters each, rendered by a real browser
(Debian's chromium, headless): the totals on the first screen, the versions per model within the
first two with each count leading to its hosts' names, nothing wider than 1,280 pixels, and the
full table folded.

The page is made by the collection's filters from records shaped like the tool's; the roll-out
tests check the same filters over real records. FLINTMERE_REPORT_SCREENSHOT, when set, keeps the
screenshot at that path.
"""

import copy
import html
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

from isolation import COLLECTIONS

sys.path.insert(0, COLLECTIONS)
from ansible_collections.flintmere.fleet.plugins.filter.run_record import (  # noqa: E402
    fleet_html, fleet_report, fleet_rows)

HOSTS = 1000
WIDTH, HEIGHT = 1280, 800
# The colours of the totals' rows for failed hosts and for updates available.
FAILED_RGB = (0xF8, 0xC8, 0xC8)
UPDATE_RGB = (0xFF, 0xF2, 0xB3)
TIMEOUT = 120
# A vendor's text as long as they come, with a token longer than the screen is wide.
LONG_TEXT = "Simulated flash failure: " + "the adapter did not answer the write; " * 8 + "x" * 300
# Loads the page at the screen's width and notes where things are (the page itself has no
# scripts): how wide it is, how far down the versions are, and what a count leads to.
PROBE = """<!DOCTYPE html><html><body style="margin:0">
<iframe id="page" src="%s" style="width:%dpx;height:%dpx;border:0"></iframe>
<pre id="out"></pre>
<script>
document.getElementById("page").onload = function () {
  var doc = this.contentDocument;
  var versions = [].filter.call(doc.querySelectorAll("h2"), function (h) {
    return h.textContent.indexOf("Versions per adapter model") === 0; })[0];
  var count = versions.nextElementSibling.querySelector("a");
  var target = doc.getElementById(count.getAttribute("href").slice(1));
  document.getElementById("out").textContent = JSON.stringify({
    width: doc.documentElement.scrollWidth,
    versions_top: versions.getBoundingClientRect().top,
    count: count.textContent,
    hosts: [].map.call(target.querySelectorAll("li"), function (li) { return li.textContent; })
  });
};
</script></body></html>
"""


def adapter(index, installed, result=None):
    action = "flashed" if result is not None else None
    return {"index": index, "name": "Simulated SX2 Dual Port 10GbE Adapter (port %d)" % (index + 1),
            "location": "PCI bus 3, device 0, function %d" % index, "pci_ids": ["f1e0"] * 4,
            "segment": 0, "bus": 3, "device": 0, "function": index, "slot": "2",
            "mac": "02:5A:00:03:00:0%d" % index, "supported": True, "firmware_count": 2,
            "firmware": [
                {"type": "NVM", "installed": installed, "available": "4.20.0", "file": "n.img",
                 "image": "newer" if installed != "4.20.0" else "equal", "action": action,
                 "result": result, "text": None if result is None else
                 LONG_TEXT if result else "The operation completed successfully"},
                {"type": "UEFI driver", "installed": "2.3.0", "available": "2.3.0",
                 "file": "u.img", "image": "equal", "action": None, "result": None,
                 "text": None}]}


def fleet():
    """Most hosts current, some out of date, a few failed, unreachable or without a record."""
    base = {"mode": "check", "exit_code": 5, "exit_name": "CHECK_ALL_CURRENT",
            "ended": "2026-05-02T10:15:03+00:00", "plan": [], "totals": None, "library": {}}
    hosts = {}
    for n in range(HOSTS):
        name = "host%04d" % n
        record = copy.deepcopy(base)
        if n % 50 == 7:
            record.update(mode="update", exit_code=36, exit_name=None,
                          totals={"adapters_updated": 1, "last_failure": 36},
                          adapters=[adapter(0, "4.10.2", 0), adapter(1, "4.10.2", 36)])
        elif n % 10 == 3:
            record.update(exit_code=4, exit_name="CHECK_UPDATE_AVAILABLE",
                          adapters=[adapter(0, "4.10.2"), adapter(1, "4.10.2")])
        elif n % 100 == 11:
            record = None  # unreachable
        elif n % 100 == 12:
            record = {"record": None, "last_update": None, "installed": False, "reachable": True}
        else:
            record["adapters"] = [adapter(0, "4.20.0"), adapter(1, "4.20.0")]
        hosts[name] = record
    return hosts


def png_pixels(path):
    """The rows of an 8-bit RGB or RGBA PNG, each a list of (r, g, b)."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", chunk)
        elif kind == b"IDAT":
            idat += chunk
        pos += 12 + length
    width, height, depth, colour = header[:4]
    assert depth == 8 and colour in (2, 6), header
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                best = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + best) & 0xFF
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return rows


class ReportPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.browser = shutil.which("chromium")
        if cls.browser is None:
            raise unittest.SkipTest("chromium is not installed (scripts/install-deps.sh)")
        cls.tmp = tempfile.mkdtemp(prefix="flintmere-page-")
        cls.report = fleet_report(fleet())
        cls.rows = fleet_rows(cls.report)
        cls.page = os.path.join(cls.tmp, "fleet-firmware.html")
        with open(cls.page, "w", encoding="utf-8") as f:
            f.write(fleet_html(cls.report))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def chromium(self, *args, page=None):
        profile = tempfile.mkdtemp(dir=self.tmp)
        argv = [self.browser, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--user-data-dir=" + profile]
        if os.geteuid() == 0:
            argv.append("--no-sandbox")
        completed = subprocess.run(argv + list(args) + ["file://" + (page or self.page)],
                                   capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(completed.returncode, 0, completed.stderr[-3000:])
        return completed.stdout

    def test_summary_first_and_table_folded(self):
        dom = self.chromium("--dump-dom")
        body = dom[dom.index("<body>"):]
        self.assertTrue(body.startswith("<body><h1>Flintmere fleet firmware</h1>\n"
                                        "<table class=\"totals\">"), body[:200])
        for label, count in (("hosts", 1000), ("failed", 20), ("no record of the last run", 20),
                             ("updates available", 100), ("current", 860)):
            self.assertRegex(body, r"<th>%s</th><td><a href=\"#h\d+\">%d</a></td>"
                             % (label, count))
        # The failed hosts, with their vendor's text, come before the folded table of every row.
        self.assertLess(body.index("<td>host0007</td><td>failed</td>"), body.index("<details>"))
        self.assertIn(LONG_TEXT[:60], body)
        self.assertNotIn("<details open", body)
        folded = body[body.index("<details>"):]
        self.assertEqual(folded.count("<tr"), len(self.rows) + 1)
        self.assertNotIn("<script", dom)

    def test_versions_near_the_top_counts_lead_to_hosts_and_nothing_too_wide(self):
        probe = os.path.join(self.tmp, "probe.html")
        with open(probe, "w", encoding="utf-8") as f:
            f.write(PROBE % ("fleet-firmware.html", WIDTH, HEIGHT))
        dom = self.chromium("--dump-dom", "--allow-file-access-from-files",
                            "--virtual-time-budget=10000", page=probe)
        found = json.loads(html.unescape(dom[dom.index('<pre id="out">') + 14:
                                             dom.index("</pre>")]))
        self.assertLessEqual(found["width"], WIDTH, "the page is wider than the screen")
        self.assertLess(found["versions_top"], 2 * HEIGHT, "the versions are not in the first "
                        "two screens")
        self.assertEqual(len(found["hosts"]), int(found["count"]))
        self.assertTrue(all(h.startswith("host") for h in found["hosts"]), found["hosts"][:5])

    def test_first_screen_shows_the_totals(self):
        shot = os.environ.get("FLINTMERE_REPORT_SCREENSHOT") or os.path.join(self.tmp, "page.png")
        self.chromium("--screenshot=" + shot, "--window-size=%d,%d" % (WIDTH, HEIGHT),
                      "--hide-scrollbars")
        rows = png_pixels(shot)
        self.assertEqual((len(rows[0]), len(rows)), (WIDTH, HEIGHT))
        colours = {pixel for row in rows[:HEIGHT // 2] for pixel in row}
        self.assertIn(FAILED_RGB, colours, "the failed total is not on the first screen")
        self.assertIn(UPDATE_RGB, colours, "the updates total is not on the first screen")


if __name__ == "__main__":
    unittest.main()
