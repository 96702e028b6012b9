"""rollout_summary: the play's one line, whose counts add up to its hosts for every action."""

import unittest

import records  # noqa: F401  (the path set-up)
from ansible_collections.flintmere.fleet.plugins.filter.run_record import (rollout_stops,
                                                                             rollout_summary)


def ran(state):
    return {"changed": False, "flintmere": {"state": state}}


UNREACHABLE = {"unreachable": True, "msg": "Failed to connect"}
# The module failed before it could judge anything (a package missing on the controller).
BROKEN = {"failed": True, "msg": "The package x is not on the controller"}


class RolloutSummaryTest(unittest.TestCase):
    def test_counts_add_up_for_each_action(self):
        cases = [
            ("update", False, [ran("changed"), ran("current"), ran("failed"), UNREACHABLE, None,
                               BROKEN],
             "update: 6 hosts: 1 changed, 1 current, 2 failed, 1 unreachable, 1 not reached", 3),
            ("check", False, [ran("would change"), ran("current")],
             "check: 2 hosts: 1 would change, 1 current, 0 failed, 0 unreachable, "
             "0 not reached", 0),
            ("update", True, [ran("would change"), ran("would change"), ran("failed"),
                              UNREACHABLE],
             "check mode: 4 hosts: 2 would change, 0 current, 1 failed, 1 unreachable, "
             "0 not reached", 2),
            ("report", False, [ran("reported"), ran("failed")],
             "report: 2 hosts: 1 reported, 1 failed, 0 unreachable, 0 not reached", 1),
            ("plan", False, [ran("changed"), ran("current"), {"skipped": True}],
             "plan: 3 hosts: 1 changed, 1 current, 0 failed, 0 unreachable, 1 not reached", 0),
        ]
        for action, check_mode, results, line, failed in cases:
            with self.subTest(action=action, check_mode=check_mode):
                hostvars = {"h%d" % i: {"flintmere_run": r} if r is not None else {}
                            for i, r in enumerate(results)}
                summary = rollout_summary(hostvars, sorted(hostvars), action, check_mode)
                self.assertEqual((summary["line"], summary["failed"]), (line, failed))
                self.assertEqual(sum(summary["counts"].values()), len(results))

    def test_stops_after_a_batch_over_the_tolerance(self):
        hostvars = {"a": {"flintmere_run": ran("failed")}, "b": {"flintmere_run": ran("changed")},
                    "c": {}, "d": {}}
        hosts = ["a", "b", "c", "d"]
        # Only the hosts of the batches before this one count.
        self.assertFalse(rollout_stops(hostvars, hosts, ["a"]))
        self.assertTrue(rollout_stops(hostvars, hosts, ["c", "d"]))
        self.assertFalse(rollout_stops(hostvars, hosts, ["c", "d"], 50))
        self.assertTrue(rollout_stops(dict(hostvars, a={"flintmere_run": UNREACHABLE}), hosts,
                                      ["c"], 49))

    def test_due_once_no_host_waits_or_the_roll_out_stops(self):
        done = {"a": {"flintmere_run": ran("changed")}, "b": {"flintmere_run": ran("failed")},
                "c": {}, "d": {}}
        hosts = ["a", "b", "c", "d"]

        def due(hostvars, active, check_mode=False, tolerance=0):
            return rollout_summary(hostvars, hosts, "update", check_mode, active,
                                   tolerance)["due"]

        # c and d wait for their batch: only a failure over the tolerance ends the roll-out,
        # and never in check mode, which surveys every host.
        self.assertTrue(due(done, hosts))
        self.assertFalse(due(done, hosts, tolerance=50))
        self.assertFalse(due(done, hosts, check_mode=True))
        self.assertFalse(due(dict(done, b={"flintmere_run": ran("current")}), hosts))
        # Every host still in the play has its result: the last batch. A host that Ansible
        # itself took out of the play (not active) waits for nothing.
        everyone = dict(done, c={"flintmere_run": UNREACHABLE}, d={})
        self.assertFalse(due(everyone, hosts, check_mode=True))
        self.assertTrue(due(everyone, ["a", "b", "c"], check_mode=True))
        self.assertTrue(due(everyone, ["a", "b", "c"], tolerance=100))
        # Without the active hosts: a play of its own, after the roll-out.
        self.assertTrue(rollout_summary(done, hosts, "update", True)["due"])


if __name__ == "__main__":
    unittest.main()
