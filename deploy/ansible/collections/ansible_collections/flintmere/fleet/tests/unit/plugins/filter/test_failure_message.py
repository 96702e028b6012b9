"""failure_message: the outcome's message with what the record says failed."""

import unittest

from records import SX2, SX2_AT, record, update_record
from ansible_collections.flintmere.fleet.plugins.filter.run_record import failure_message


class FailureMessageTest(unittest.TestCase):
    def test_messages(self):
        outcome = {"message": "flintmere update (-s) exited with 36: m"}
        partly = update_record(36, "Simulated flash failure")
        partly["totals"]["adapters_updated"] = 1
        cases = [
            (partly, "flintmere update (-s) exited with 36: m; failed: %s at %s NVM: Simulated "
                     "flash failure (36); partly updated: 1 of 1 adapters updated; log: l; "
                     "record: r" % (SX2, SX2_AT)),
            (record("update", 15, None, end="fault",
                    fault_text="SIGSEGV in oem_do_full_flash_PCI"),
             "flintmere update (-s) exited with 36: m; the run was ended by a fault (SIGSEGV in "
             "oem_do_full_flash_PCI); log: l; record: r"),
            (record("update", 13, None, library={"outcome": "no candidate"}),
             "flintmere update (-s) exited with 36: m; no vendor library bound (no candidate); "
             "log: l; record: r"),
            ({}, "flintmere update (-s) exited with 36: m; log: l; record: none written"),
            ([1], "flintmere update (-s) exited with 36: m; the record is unusable (the record is "
                  "not an object); log: l; record: r"),
        ]
        for value, message in cases:
            with self.subTest(message=message):
                self.assertEqual(failure_message(outcome, value, "l", "r"), message)


if __name__ == "__main__":
    unittest.main()
