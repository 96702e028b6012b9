"""fleet_html: the totals first, a section per host that needs attention, the versions per model,
the full table folded; no scripts, and every text of a record escaped."""

import html.parser
import unittest

from hypothesis import given, settings, strategies as st

from hostile import HOSTILE, TEXT
from records import SX2, check_record, update_record
from ansible_collections.flintmere.fleet.plugins.filter.run_record import (COLUMNS, fleet_html,
                                                                             fleet_report,
                                                                             fleet_rows)

# The page's own tags: anything else came from a record.
TAGS = {"html", "head", "meta", "title", "style", "body", "h1", "h2", "h3", "table", "thead",
        "tbody", "tr", "th", "td", "section", "p", "details", "summary", "a", "ul", "li"}


class Page(html.parser.HTMLParser):
    """The tags, the texts in order, and the cells of each table."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags, self.texts, self.tables = set(), [], []
        self.links, self.lists = {}, {}  # the cells before a count -> anchor; anchor -> hosts
        self._cell = self._href = self._section = self._row_label = None

    def handle_starttag(self, tag, attrs):
        self.tags.add(tag)
        attrs = dict(attrs)
        if tag == "a":
            self._href = attrs.get("href", "")[1:]
        elif tag == "section" and attrs.get("id"):
            self._section = attrs["id"]
            self.lists[self._section] = []
        if tag == "table":
            self.tables.append([])
        elif tag == "tr":
            self.tables[-1].append([])
        elif tag in ("td", "th"):
            self._cell = ""

    def handle_endtag(self, tag):
        if tag in ("td", "th"):
            self.tables[-1][-1].append(self._cell)
            self._cell = None
        elif tag == "section":
            self._section = None

    def handle_data(self, data):
        self.texts.append(data)
        if self._href is not None:
            # Keyed by the cells of its row before it.
            self.links[tuple(self.tables[-1][-1])] = self._href
            self._href = None
        if self._section is not None and self.lasttag == "li":
            self.lists[self._section].append(data)
        if self._cell is not None:
            self._cell += data


def parse(text):
    page = Page()
    page.feed(text)
    page.close()
    return page


class FleetHtmlTest(unittest.TestCase):
    maxDiff = None

    def test_totals_versions_attention_and_table(self):
        hosts = {"web01": update_record(36, "Simulated flash failure"), "web02": None,
                 "web03": check_record(4), "web04": check_record(5),
                 "web05": {"record": None, "last_update": None, "installed": False,
                           "reachable": True}, "web06": "not json"}
        report = fleet_report(hosts)
        text_of_page = fleet_html(report)
        page = parse(text_of_page)
        self.assertEqual(page.tags - TAGS, set())
        totals = page.tables[0]
        self.assertEqual(totals, [["hosts", "6"], ["failed", "1"],
                                  ["no record of the last run", "3"],
                                  ["\xa0\xa0unreachable", "1"], ["\xa0\xa0not installed", "1"],
                                  ["\xa0\xa0unusable record", "1"], ["\xa0\xa0never run", "0"],
                                  ["updates available", "1"], ["current", "1"]])
        text = "".join(page.texts)
        # The totals, then the versions, then what needs attention.
        self.assertLess(text.index("Versions per adapter model"),
                        text.index("Hosts that need attention"))
        versions = page.tables[1]
        self.assertEqual(versions[0], ["adapter model", "firmware type", "image",
                                       "installed version", "against the image", "hosts"])
        model = SX2.replace(" (port 1)", "")
        # The ports of one adapter are one model; an installed version newer than the image is
        # marked so, not as out of date.
        self.assertIn([model, "NVM", "4.20.0", "4.10.2", "older", "2"], versions)
        self.assertIn([model, "NVM", "4.20.0", "4.20.0", "current", "1"], versions)
        self.assertIn(["Simulated SG1 1GbE Adapter", "NVM", "1.7.5", "1.8.0", "newer", "3"],
                      versions)
        # Each count leads to its hosts' names.
        older = page.links[(model, "NVM", "4.20.0", "4.10.2", "older")]
        self.assertEqual(page.lists[older], ["web01", "web03"])
        self.assertEqual(page.lists[page.links[("failed",)]], ["web01"])
        attention = page.tables[2]
        self.assertIn(["web01", "failed", "update 2026-05-02T10:15:03+00:00, exit code 36",
                       "%s at PCI bus 3, device 0, function 0 NVM: Simulated flash failure (36)"
                       % SX2], attention)
        self.assertIn(["web06", "unusable record", "", "the record is not an object"], attention)
        self.assertIn("Updates available (1 hosts)\nweb03", text)
        full = page.tables[-1]
        rows = fleet_rows(report)
        self.assertEqual(full[0], [c.replace("_", " ") for c in COLUMNS])
        self.assertEqual(full[1:], [[str(r[c]) for c in COLUMNS] for r in rows])
        self.assertIn("<details><summary>", text_of_page)
        # The page's rows and the CSV's are the same, from one entry per host.
        self.assertEqual(rows, fleet_rows(hosts))

    @settings(max_examples=200, deadline=None)
    @given(TEXT, st.dictionaries(st.sampled_from(["a", "b"]), HOSTILE, min_size=1))
    def test_everything_escaped(self, title, hosts):
        rows = fleet_rows(hosts)
        for row in rows[:2]:
            row["text"] = title
        page = parse(fleet_html(rows, title))
        self.assertEqual(page.tags - TAGS, set())
        full = page.tables[-1]
        self.assertEqual(full[1:], [[str(r[c]) for c in COLUMNS] for r in rows])


if __name__ == "__main__":
    unittest.main()
