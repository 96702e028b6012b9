"""fleet_html: the totals first, a section per host that needs attention, the versions per model,
the full table folded; no scripts, and every text of a record escaped."""

import html.parser
import unittest

from hypothesis import given, settings, strategies as st

from hostile import HOSTILE, TEXT
from records import SX2, check_record, update_record
from ansible_collections.flintmere.fleet.plugins.filter.run_record import (COLUMNS, fleet_html,
                                                                             fleet_rows)

# The page's own tags: anything else came from a record.
TAGS = {"html", "head", "meta", "title", "style", "body", "h1", "h2", "h3", "table", "thead",
        "tbody", "tr", "th", "td", "section", "p", "details", "summary"}


class Page(html.parser.HTMLParser):
    """The tags, the texts in order, and the cells of each table."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags, self.texts, self.tables = set(), [], []
        self._cell = None

    def handle_starttag(self, tag, attrs):
        self.tags.add(tag)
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

    def handle_data(self, data):
        self.texts.append(data)
        if self._cell is not None:
            self._cell += data


def parse(text):
    page = Page()
    page.feed(text)
    page.close()
    return page


class FleetHtmlTest(unittest.TestCase):
    maxDiff = None

    def test_totals_sections_versions_and_table(self):
        hosts = {"web01": update_record(36, "Simulated flash failure"), "web02": None,
                 "web03": check_record(4), "web04": check_record(5),
                 "web05": {"record": None, "last_update": None, "installed": False,
                           "reachable": True}, "web06": "not json"}
        rows = fleet_rows(hosts)
        page = parse(fleet_html(rows))
        self.assertEqual(page.tags - TAGS, set())
        totals = page.tables[0]
        self.assertEqual(totals, [["hosts", "6"], ["failed", "1"],
                                  ["no record of the last run", "3"],
                                  ["\xa0\xa0unreachable", "1"], ["\xa0\xa0not installed", "1"],
                                  ["\xa0\xa0unusable record", "1"], ["\xa0\xa0never run", "0"],
                                  ["updates available", "1"], ["current", "1"]])
        text = "".join(page.texts)
        # The summary, then what needs attention, before anything else.
        self.assertLess(text.index("Hosts that need attention"),
                        text.index("Versions per adapter model"))
        self.assertIn("web01: failed", text)
        self.assertIn("web06: unusable record", text)
        failing = page.tables[1]
        self.assertEqual(failing[1], [SX2, "PCI bus 3, device 0, function 0", "NVM", "36",
                                      "Simulated flash failure"])
        self.assertIn("Updates available (1 hosts)\nweb03", text)
        versions = page.tables[2]
        self.assertEqual(versions[0], ["adapter model", "firmware type", "installed version",
                                       "hosts", "image"])
        self.assertIn([SX2, "NVM", "4.10.2", "2", "4.20.0"], versions)
        full = page.tables[3]
        self.assertEqual(full[0], [c.replace("_", " ") for c in COLUMNS])
        self.assertEqual(full[1:], [[str(r[c]) for c in COLUMNS] for r in rows])
        self.assertIn("<details><summary>", fleet_html(rows))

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
