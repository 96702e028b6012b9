"""fleet_csv: every cell quoted, and none that a spreadsheet would read as a formula."""

import csv
import io
import unittest

from hypothesis import given, settings, strategies as st

from hostile import HOSTILE, TEXT
from records import check_record, update_record
from ansible_collections.flintmere.fleet.plugins.filter.run_record import (COLUMNS, fleet_csv,
                                                                             fleet_rows)

FORMULA = ("=", "+", "-", "@", "\t", "\r")


def parse(text):
    return list(csv.reader(io.StringIO(text[1:] if text.startswith("\ufeff") else text,
                                       newline="")))


class FleetCsvTest(unittest.TestCase):
    def test_cells_and_neutralised_formulas(self):
        rows = fleet_rows({"web01": update_record(-5, "=cmd|' /C calc'!A0"),
                           "web02": check_record(5)})
        text = fleet_csv(rows)
        # A byte order mark first, so that a spreadsheet reads the text as UTF-8.
        self.assertTrue(text.startswith('\ufeff"host","attention","adapter"'))
        table = parse(text)
        self.assertEqual(table[0], COLUMNS)
        failed = dict(zip(COLUMNS, table[1]))
        self.assertEqual((failed["host"], failed["result"], failed["text"], failed["exit_code"]),
                         ("web01", "'-5", "'=cmd|' /C calc'!A0", "'-5"))
        self.assertEqual(len(table), 1 + len(rows))
        self.assertTrue(all(line.startswith('"') for line in text[1:].splitlines()))

    @settings(max_examples=300, deadline=None)
    @given(st.lists(TEXT, min_size=1, max_size=5))
    def test_no_cell_reads_as_a_formula(self, texts):
        rows = [dict(dict.fromkeys(COLUMNS, ""), host="h%d" % i, text=t, adapter=t)
                for i, t in enumerate(texts)]
        table = parse(fleet_csv(rows))
        self.assertEqual(len(table), len(texts) + 1)
        for text, cells in zip(texts, table[1:]):
            cell = dict(zip(COLUMNS, cells))["text"]
            self.assertFalse(cell.startswith(FORMULA), cell)
            self.assertEqual(cell, "'" + text if text.startswith(FORMULA) else text)

    @settings(max_examples=200, deadline=None)
    @given(st.dictionaries(st.sampled_from(["a", "b"]), HOSTILE, min_size=1))
    def test_any_record_gives_a_table(self, hosts):
        rows = fleet_rows(hosts)
        table = parse(fleet_csv(rows))
        self.assertEqual([len(r) for r in table], [len(COLUMNS)] * (len(rows) + 1))
        for cells in table[1:]:
            for cell in cells:
                self.assertFalse(cell.startswith(FORMULA), cell)


if __name__ == "__main__":
    unittest.main()
