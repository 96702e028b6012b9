"""run_facts: what the role keeps of a record as facts."""

import unittest

from records import SG1, SX2, SX2_AT, check_record, update_record
from ansible_collections.flintmere.fleet.plugins.filter.run_record import run_facts


class RunFactsTest(unittest.TestCase):
    def test_check_and_update(self):
        facts = run_facts(check_record())
        self.assertEqual([(a["name"], [(e["type"], e["installed"], e["available"], e["image"])
                                       for e in a["firmware"]]) for a in facts["adapters"]],
                         [(SX2, [("NVM", "4.10.2", "4.20.0", "newer")]),
                          (SG1, [("NVM", "1.8.0", "1.7.5", "older")])])
        self.assertEqual(facts["plan"][0]["to"], "4.20.0")
        self.assertIsNone(facts["update"])
        update = run_facts(update_record(36, "Simulated flash failure"))["update"]
        self.assertEqual(update, {
            "exit_code": 36, "exit_name": None, "adapters_updated": 0, "last_failure": 36,
            "interrupted": False, "end": "trailer",
            "flashed": [{"adapter": SX2, "location": SX2_AT, "type": "NVM", "from": "4.10.2",
                         "to": "4.20.0", "result": 36, "text": "Simulated flash failure"}]})

    def test_no_record_or_an_unusable_one(self):
        empty = {"adapters": [], "plan": None, "update": None, "ended": None}
        for value in ({}, None, [], {"mode": "update", "adapters": "x"}):
            with self.subTest(value=value):
                self.assertEqual(run_facts(value), empty)


if __name__ == "__main__":
    unittest.main()
