"""rollout_summary: the play's one line."""

import unittest

import records  # noqa: F401  (the path set-up)
from ansible_collections.flintmere.fleet.plugins.filter.run_record import rollout_summary


class RolloutSummaryTest(unittest.TestCase):
    def test_lines(self):
        outcomes = [{"state": s} for s in ("would change", "would change", "current",
                                           "not installed", "failed")] + [None, "junk"]
        self.assertEqual(rollout_summary(outcomes, True),
                         "check mode: 7 hosts: 2 would change, 1 current, 1 not installed, "
                         "1 failed, 2 no answer")
        self.assertEqual(rollout_summary([{"state": "changed"}, {"state": "current"}]),
                         "roll-out: 2 hosts: 1 changed, 1 current, 0 not installed, 0 failed, "
                         "0 no answer")
        self.assertEqual(rollout_summary([]), "roll-out: 0 hosts: 0 changed, 0 current, "
                                              "0 not installed, 0 failed, 0 no answer")


if __name__ == "__main__":
    unittest.main()
