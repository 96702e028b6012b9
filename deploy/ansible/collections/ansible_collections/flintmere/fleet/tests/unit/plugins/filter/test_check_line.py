"""check_line: one line per host in check mode."""

import unittest

from records import SX2, SX2_AT, check_record
from ansible_collections.flintmere.fleet.plugins.filter.run_record import check_line


class CheckLineTest(unittest.TestCase):
    def test_lines(self):
        cases = [
            (check_record(4), True,
             "an update would flash 1: %s (%s) NVM 4.10.2 -> 4.20.0" % (SX2, SX2_AT)),
            (check_record(5), True, "current: an update would flash nothing"),
            (check_record(6), True,
             "installed firmware is newer than the images: an update would flash nothing"),
            (check_record(4) | {"plan": None, "exit_code": 13}, True,
             "the check left no plan (exit code 13)"),
            ({}, True, "the check left no record of its own"),
            ({"mode": 4, "plan": "all"}, True, "the check left an unusable record (mode is not a text)"),
            ({}, False, "flintmere is not installed yet: the package would be installed and "
                        "checked"),
        ]
        for value, installed, line in cases:
            with self.subTest(line=line):
                self.assertEqual(check_line(value, installed), line)


if __name__ == "__main__":
    unittest.main()
