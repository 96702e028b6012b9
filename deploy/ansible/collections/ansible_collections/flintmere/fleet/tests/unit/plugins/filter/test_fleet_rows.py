"""fleet_rows: a row per host, adapter and firmware type, checked cell by cell, and any JSON value
in place of a host's record giving that host one row that says so."""

import unittest

from hypothesis import given, settings, strategies as st

from hostile import HOSTILE
from records import SG1, SG1_AT, SX2, SX2_AT, check_record, record, update_record
from ansible_collections.flintmere.fleet.plugins.filter.run_record import (COLUMNS, fleet_report,
                                                                             fleet_rows)

TIME = "2026-05-02T10:15:03+00:00"


def row(**cells):
    value = dict.fromkeys(COLUMNS, "")
    value.update(cells)
    return value


class FleetRowsTest(unittest.TestCase):
    maxDiff = None

    def test_rows_cell_by_cell_attention_first(self):
        failed = update_record(36, "Simulated flash failure")
        rows = fleet_rows({
            "web04": {"record": check_record(5), "last_update": failed, "installed": True,
                      "reachable": True},
            "web03": check_record(4),
            "web02": None,
            "web01": {"record": None, "last_update": None, "installed": False,
                      "reachable": True},
            "web05": {"record": update_record(), "last_update": update_record(),
                      "installed": True, "reachable": True},
            "web00": [1, 2],
        })
        check = {"last_run": TIME, "mode": "check", "exit_code": 5,
                 "exit_name": "CHECK_ALL_CURRENT"}
        done = {"last_run": TIME, "mode": "update", "exit_code": 0, "update_run": TIME,
                "update_exit_code": 0}
        self.assertEqual(rows, [
            # A later check does not hide the failed update.
            row(host="web04", attention="failed", adapter=SX2, location=SX2_AT,
                firmware_type="NVM", installed="4.20.0", available="4.20.0", image="equal",
                update_action="flashed", update_result=36, update_text="Simulated flash failure",
                update_run=TIME, update_exit_code=36, **check),
            row(host="web04", attention="failed", adapter=SG1, location=SG1_AT,
                firmware_type="NVM", installed="1.8.0", available="1.7.5", image="older",
                update_action="declined", update_run=TIME, update_exit_code=36, **check),
            row(host="web00", attention="unusable record", text="the record is not an object"),
            row(host="web01", attention="not installed", text="the program is not installed"),
            row(host="web02", attention="unreachable", text="the host could not be reached"),
            row(host="web03", attention="update available", adapter=SX2, location=SX2_AT,
                firmware_type="NVM", installed="4.10.2", available="4.20.0", image="newer",
                last_run=TIME, mode="check", exit_code=4, exit_name="CHECK_UPDATE_AVAILABLE"),
            row(host="web03", attention="", adapter=SG1, location=SG1_AT, firmware_type="NVM",
                installed="1.8.0", available="1.7.5", image="older", last_run=TIME,
                mode="check", exit_code=4, exit_name="CHECK_UPDATE_AVAILABLE"),
            # What the update flashed is the image's version now.
            row(host="web05", attention="", adapter=SX2, location=SX2_AT, firmware_type="NVM",
                installed="4.20.0", available="4.20.0", image="equal", last_action="flashed",
                result=0, text="The operation completed successfully", update_action="flashed",
                update_result=0, update_text="The operation completed successfully", **done),
            row(host="web05", attention="", adapter=SG1, location=SG1_AT, firmware_type="NVM",
                installed="1.8.0", available="1.7.5", image="older", last_action="declined",
                update_action="declined", **done),
        ])

    def test_a_failed_roll_out_without_a_record_of_its_own(self):
        # The last roll-out failed on its log folder and left no record: failed, with its
        # reason, and the earlier successful update still shown.
        refused = ("flintmere check (-n) exited with 4 (CHECK_UPDATE_AVAILABLE): ...; the run left "
                   "no record of its own (missing); the log ... could not be written (error 1)")
        rows = fleet_rows({"web01": {"record": None, "last_update": update_record(),
                                     "installed": True, "reachable": True,
                                     "last_outcome": {"status": "failed", "message": refused}}})
        self.assertEqual([(r["attention"], r["adapter"], r["update_action"], r["update_result"])
                          for r in rows], [("failed", SX2, "flashed", 0), ("failed", SG1,
                                                                          "declined", "")])
        report = fleet_report({"web01": {"record": None, "last_update": update_record(),
                                         "installed": True, "reachable": True,
                                         "last_outcome": {"status": "failed",
                                                          "message": refused}}})
        self.assertEqual((report[0]["attention"], report[0]["reason"]), ("failed", refused))

    def test_a_record_that_is_not_json_keeps_its_reason(self):
        rows = fleet_rows({"web01": {"record": "{", "record_error": "not JSON: Expecting value",
                                     "last_update": None, "installed": True,
                                     "reachable": True}})
        self.assertEqual((rows[0]["attention"], rows[0]["text"]),
                         ("unusable record", "not JSON: Expecting value"))

    def test_hand_crafted_records(self):
        without_firmware = check_record()
        del without_firmware["adapters"][0]["firmware"]
        cases = [
            ("a mode that is not a name", check_record() | {"mode": 4}, "mode is not a text"),
            ("adapters as a string", record("check", 4, "two adapters"),
             "adapters is not a list"),
            ("exit code as a word", record("update", "zero"), "exit_code is not a number"),
            ("an adapter without firmware", without_firmware,
             "an adapter's firmware is not a list"),
            ("a top-level array", [check_record()], "the record is not an object"),
            ("a flash result as text", update_record() | {"adapters": [
                update_record()["adapters"][0] | {"firmware": [
                    update_record()["adapters"][0]["firmware"][0] | {"result": "0"}]}]},
             "result is not a number"),
        ]
        for case, value, reason in cases:
            with self.subTest(case=case):
                rows = fleet_rows({"bad": value, "good": check_record(5)})
                self.assertEqual(rows[0], row(host="bad", attention="unusable record",
                                              text=reason))
                self.assertEqual([r["host"] for r in rows[1:]], ["good", "good"])

    def test_huge_and_deep_values(self):
        deep = []
        for _ in range(10000):
            deep = [deep]
        huge = "x" * (4 << 20)
        rows = fleet_rows({"deep": record("check", 4, deep), "huge": record("check", 4, [],
                                                                           ended=huge)})
        self.assertEqual([(r["host"], r["attention"]) for r in rows],
                         [("deep", "unusable record"), ("huge", "")])
        self.assertEqual(rows[1]["last_run"], huge)

    @settings(max_examples=300, deadline=None)
    @given(st.dictionaries(st.sampled_from(["a", "b", "c"]), HOSTILE, min_size=1))
    def test_any_value_gives_its_host_rows_and_spares_the_others(self, hostile):
        hosts = dict(hostile, zz=check_record(5))
        rows = fleet_rows(hosts)
        self.assertEqual({r["host"] for r in rows}, set(hosts))
        for r in rows:
            self.assertEqual(list(r), COLUMNS)
            self.assertIn(r["attention"], ("failed", "unreachable", "not installed",
                                           "unusable record", "no record", "update available",
                                           ""))
        self.assertEqual([r for r in rows if r["host"] == "zz"],
                         fleet_rows({"zz": check_record(5)}))


if __name__ == "__main__":
    unittest.main()
