"""judge_runs: a host's outcome from the runs of one action, each judged from its own record."""

import unittest

from records import (OK_TEXT, SG1, SX2, SX2_AT, check_record, record,  # noqa: F401
                     update_record)
from ansible_collections.flintmere.fleet.plugins.filter.run_record import judge_runs

PACKAGE = ["FW/sx2-nvm.img", "flintmere", "simvendor.so"]
LOG = "/opt/flintmere/system-drive/velsystem/log/flintmere.log"
FOPEN_1 = "UserInterface::Write(): fopen() %s failed 1" % LOG
VELSYSTEM = "/opt/flintmere/system-drive/velsystem"
LOCK = VELSYSTEM + "/log/flintmere.lock"
BANNER = ["-" * 77, "Flintmere for Windows (5.0.0)",
          "Network adapter firmware update. Do not power off or restart while firmware is written."]


def answer(*runs, **members):
    """The module's answer: each run as (code, record, console lines[, what it logged])."""
    value = {"installed": True, "package_files": PACKAGE, "plan_skipped": False,
             "runs": [{"args": [], "rc": run[0], "record": run[1], "console": run[2],
                       "record_error": None if run[1] is not None else "missing",
                       "log": run[3] if len(run) > 3 else None}
                      for run in runs]}
    value.update(members)
    return value


def plan_record(result, text):
    return record("update-from-report", 0, [], library_result={"result": result, "text": text})


class JudgeRunsTest(unittest.TestCase):
    maxDiff = None

    def judge(self, action, *runs, check_mode=False, **members):
        return judge_runs(answer(*runs, **members), action, "/opt/flintmere", check_mode,
                          ["/ctl/logs/h.log", "/ctl/logs/h-run.json"])

    def test_outcomes(self):
        # (case, action, runs, check mode, status, the line)
        cases = [
            ("an update that flashed", "update",
             [(4, check_record(), []), (0, update_record(), [])], False, "changed",
             "flintmere update (-s) exited with 0: at least one adapter updated and no flash "
             "failed; flashed 1: %s (%s) NVM 4.10.2 -> 4.20.0" % (SX2, SX2_AT)),
            ("a flash failing with 3, the tool's NOTHING_UPDATED", "update",
             [(4, check_record(), []), (3, update_record(3, "Vendor says 3"), [])], False,
             "failed",
             "flintmere update (-s) exited with 3 (NOTHING_UPDATED): nothing was updated, or "
             "quit before anything was; failed: %s at %s NVM: Vendor says 3 (3); "
             "log: /ctl/logs/h.log; record: /ctl/logs/h-run.json" % (SX2, SX2_AT)),
            ("a flash failing with 3, a vendor's code the record does not name", "update",
             [(4, check_record(), []),
              (3, update_record(3, "Vendor says 3") | {"schema_version": 2, "exit_name": None},
               [])], False, "failed",
             "flintmere update (-s) exited with 3: the vendor library's own code (the last "
             "failed flash of the update loop); failed: %s at %s NVM: Vendor says 3 (3); "
             "log: /ctl/logs/h.log; record: /ctl/logs/h-run.json" % (SX2, SX2_AT)),
            ("a plan whose library result is a failure", "plan",
             [(5, check_record(5), []), (0, plan_record(107, "Not a discovery report"), [])],
             False, "failed",
             "flintmere plan (-u) exited with 0: the update from the report ran and the library "
             "did not report a failure; the library's result is 107: Not a discovery report; "
             "log: /ctl/logs/h.log; record: /ctl/logs/h-run.json"),
            ("a plan applied", "plan",
             [(5, check_record(5), []), (0, plan_record(0, OK_TEXT), [])], False, "changed",
             "flintmere plan (-u) exited with 0: the update from the report ran and the library "
             "did not report a failure"),
            ("a check finding installed firmware newer", "update", [(6, check_record(6), [])],
             False, "ok",
             "installed firmware is newer than the images: an update would flash nothing"),
            ("a check in check mode", "update", [(4, check_record(), [])], True, "changed",
             "an update would flash 1: %s (%s) NVM 4.10.2 -> 4.20.0" % (SX2, SX2_AT)),
            ("a current host", "update", [(5, check_record(5), [])], False, "ok",
             "current: an update would flash nothing"),
            ("not installed, in check mode", "update", [], True, "changed",
             "flintmere is not installed yet: the package would be installed and checked"),
            ("a check that left no record of its own: an untrusted log folder", "check",
             [(4, None, BANNER + [FOPEN_1, "Found 4 adapters", FOPEN_1])], False, "failed",
             "flintmere check (-n) exited with 4 (CHECK_UPDATE_AVAILABLE): an image is newer "
             "than the installed firmware; the run left no record of its own (missing); the log "
             "%s could not be written (error 1: velsystem or velsystem/log is not the "
             "administrators' own (owned by another account, or writable by group or others)); "
             "as root, remove /opt/flintmere/system-drive/velsystem or run chown -R root:root "
             "/opt/flintmere/system-drive/velsystem && chmod -R go-w "
             "/opt/flintmere/system-drive/velsystem; console: Found 4 adapters; "
             "log: /ctl/logs/h.log; record: none of this run's" % LOG),
            ("an update refused its run lock, from its log (-s is silent)", "update",
             [(4, check_record(), []),
              (18, None, [], "The run lock %s could not be taken (error 1).  Nothing was "
                             "flashed.\n" % LOCK)], False, "failed",
             "flintmere update (-s) exited with 18 (ANOTHER_RUN_IN_PROGRESS): the run lock %s "
             "could not be taken (error 1: velsystem or velsystem/log is not the "
             "administrators' own (owned by another account, or writable by group or "
             "others)); nothing was flashed; as root, remove %s or run chown -R root:root %s "
             "&& chmod -R go-w %s; the run left no record of its own (missing); the log says: "
             "The run lock %s could not be taken (error 1).  Nothing was flashed.; "
             "log: /ctl/logs/h.log; record: none of this run's"
             % (LOCK, VELSYSTEM, VELSYSTEM, VELSYSTEM, LOCK)),
            ("an update whose lock could not be taken, from the record", "update",
             [(4, check_record(), []),
              (18, record("update", 18, None, exit_name="ANOTHER_RUN_IN_PROGRESS",
                          run_lock={"taken": False, "held_by_another_run": False,
                                    "error": 40}), [])], False, "failed",
             "flintmere update (-s) exited with 18 (ANOTHER_RUN_IN_PROGRESS): the run lock could "
             "not be taken (error 40: a symbolic link lies in place of a log folder or the log); "
             "nothing was flashed; log: /ctl/logs/h.log; record: /ctl/logs/h-run.json"),
            ("an update ending 18 with nothing that says why", "update",
             [(4, check_record(), []), (18, None, [])], False, "failed",
             "flintmere update (-s) exited with 18 (ANOTHER_RUN_IN_PROGRESS): the run did not "
             "get the machine-wide lock, and left nothing that says whether another run holds "
             "it or it could not be taken; nothing was flashed; the run left no record of its "
             "own (missing); log: /ctl/logs/h.log; record: none of this run's"),
            ("an update whose record could not be written, from its log", "update",
             [(4, check_record(), []),
              (0, None, [], "Update complete.\nThe run record /x/flintmere-run.json could not "
                            "be written (error 28).\n")], False, "failed",
             "flintmere update (-s) exited with 0: at least one adapter updated and no flash "
             "failed; the run left no record of its own (missing); the log says: The run record "
             "/x/flintmere-run.json could not be written (error 28).; log: /ctl/logs/h.log; "
             "record: none of this run's"),
            ("an update that found the lock held, from the record", "update",
             [(4, check_record(), []),
              (18, record("update", 18, None, exit_name="ANOTHER_RUN_IN_PROGRESS",
                          run_lock={"taken": False, "held_by_another_run": True,
                                    "error": None}), [])], False, "failed",
             "flintmere update (-s) exited with 18 (ANOTHER_RUN_IN_PROGRESS): another flashing "
             "run holds the machine-wide lock; nothing was flashed; log: /ctl/logs/h.log; "
             "record: /ctl/logs/h-run.json"),
            ("another library bound", "check",
             [(4, check_record(4) | {"library": {"outcome": "bound",
                                                 "path": "/opt/flintmere/vendor.so"}}, [])],
             False, "failed",
             "flintmere check (-n) exited with 4 (CHECK_UPDATE_AVAILABLE): an image is newer "
             "than the installed firmware; the vendor library /opt/flintmere/vendor.so bound, "
             "not the package's own /opt/flintmere/simvendor.so; log: /ctl/logs/h.log; "
             "record: /ctl/logs/h-run.json"),
            ("an update ended by a fault before the command line was read", "update",
             [(4, check_record(), []),
              (15, record(None, 15, None, exit_name="UNEXPECTED_ERROR", end="fault",
                          fault_text="exit() in oem_initialize"), [])], False, "failed",
             "flintmere update (-s) exited with 15 (UNEXPECTED_ERROR): an unexpected error "
             "(exception, crash in the vendor library) ended the run; the update was not "
             "completed; the run was ended by a fault (exit() in oem_initialize); log: "
             "/ctl/logs/h.log; record: /ctl/logs/h-run.json"),
            ("an unusable record", "check", [(4, {"mode": "check", "exit_code": "four"}, [])],
             False, "failed",
             "flintmere check (-n) exited with 4 (CHECK_UPDATE_AVAILABLE): an image is newer "
             "than the installed firmware; the run left an unusable record (exit_code is not a "
             "number); log: /ctl/logs/h.log; record: none of this run's"),
        ]
        for case, action, runs, check_mode, status, line in cases:
            with self.subTest(case=case):
                judged = self.judge(action, *runs, check_mode=check_mode)
                self.assertEqual((judged["status"], judged["msg"]), (status, line))
                self.assertEqual(judged["facts"]["flintmere_outcome"]["status"], status)

    def test_facts_come_from_this_runs_records_only(self):
        judged = self.judge("update", (4, check_record(), []), (36, None, ["Found 2 adapters"]))
        facts = judged["facts"]
        self.assertEqual(facts["flintmere_check"]["result"], "update-available")
        self.assertEqual(facts["flintmere_check"]["status"], "ok", "the update reports")
        self.assertEqual(facts["flintmere_update_plan"][0]["to"], "4.20.0")
        self.assertEqual((facts["flintmere_record"], facts["flintmere_adapters"],
                          facts["flintmere_last_run"]), ({}, [], None))
        self.assertEqual(facts["flintmere_outcome"]["state"], "failed")
        self.assertFalse(judged["own_record"])

    def test_update_result_and_states(self):
        judged = self.judge("update", (4, check_record(), []), (0, update_record(), []))
        self.assertEqual(judged["facts"]["flintmere_update_result"]["flashed"][0]["result"], 0)
        self.assertEqual(judged["facts"]["flintmere_outcome"]["state"], "changed")
        states = [self.judge("check", (4, check_record(), []))["facts"]["flintmere_outcome"]["state"],
                  self.judge("update", (5, check_record(5), []))["facts"]["flintmere_outcome"]["state"],
                  self.judge("update", check_mode=True)["facts"]["flintmere_outcome"]["state"]]
        self.assertEqual(states, ["would change", "current", "would change"])


if __name__ == "__main__":
    unittest.main()
