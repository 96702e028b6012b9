"""The exit-code mapping of the role: every code the tool gives, for every action."""

import os
import sys
import unittest

# The folder that holds ansible_collections/, so that the filter imports as Ansible loads it;
# ansible-test puts it on the path itself.
sys.path.insert(0, os.path.abspath(os.path.join(os.path.dirname(__file__), *[os.pardir] * 7)))

from ansible_collections.flintmere.fleet.plugins.filter import exit_status  # noqa: E402

VENDOR = "the vendor library's own code"
ACTIONS = ("check", "update", "report", "plan")

# code -> {action: (status, result, name, start of the meaning)}; an action left out fails
# with the vendor library's meaning and no name.
TABLE = {
    0: {
        "check": ("failed", "failed", "", "not a result of -n"),
        "update": ("changed", "updated", "", "at least one adapter updated"),
        "report": ("failed", "failed", "", "the library failed to write the discovery report"),
        "plan": ("changed", "plan-applied", "", "the update from the report ran"),
    },
    1: {"report": ("ok", "report-written", "DISCOVERY_REPORT_WRITTEN", "the discovery report was written")},
    2: {"plan": ("failed", "failed", "REPORT_UPDATE_FAILED", "the update from the report failed")},
    3: {"update": ("ok", "nothing-updated", "NOTHING_UPDATED", "nothing was updated"),
        "plan": ("failed", "failed", "NOTHING_UPDATED", "interrupted before the update from the report")},
    4: {"check": ("changed", "update-available", "CHECK_UPDATE_AVAILABLE", "an image is newer")},
    5: {"check": ("ok", "current", "CHECK_ALL_CURRENT", "everything is current")},
    6: {"check": ("ok", "installed-newer", "CHECK_INSTALLED_NEWER", "installed firmware is newer")},
    7: {},
    8: {},
    9: {},
    10: {},
    11: {},
    12: {},
    19: {},
    36: {},
    255: {},
    256: {},
    -1: {},
    2147483647: {},
    4294967295: {},
}
# Reserved for the tool: the same name and a failure for every action.
TOOL = {
    13: ("VENDOR_NOT_AVAILABLE", "no vendor library"),
    14: ("NO_MEMORY_FOR_ADAPTERS", "the adapter records could not be allocated"),
    15: ("UNEXPECTED_ERROR", "an unexpected error"),
    16: ("IMAGE_PATH_TOO_LONG", "an image path did not fit 1023 characters"),
    17: ("INVALID_COMMAND_LINE", "the command line was refused"),
    18: ("ANOTHER_RUN_IN_PROGRESS", "another flashing run holds the machine-wide lock"),
}
OPTIONS = {"check": "-n", "update": "-s", "report": "-d", "plan": "-u"}


def expected(code, action):
    if code in TOOL:
        name, meaning = TOOL[code]
        return "failed", "failed", name, meaning
    return TABLE[code].get(action, ("failed", "failed", "", VENDOR))


class ExitStatusTest(unittest.TestCase):
    def test_every_code_for_every_action(self):
        for code in sorted(set(TABLE) | set(TOOL)):
            for action in ACTIONS:
                with self.subTest(code=code, action=action):
                    status, result, name, meaning = expected(code, action)
                    got = exit_status.exit_status(code, action)
                    self.assertEqual(got["action"], action)
                    self.assertEqual(got["code"], code)
                    self.assertEqual(got["status"], status)
                    self.assertEqual(got["result"], result)
                    self.assertEqual(got["name"], name)
                    self.assertTrue(got["meaning"].startswith(meaning), got["meaning"])
                    label = "%d (%s)" % (code, name) if name else str(code)
                    self.assertEqual(got["message"], "flintmere %s (%s) exited with %s: %s"
                                     % (action, OPTIONS[action], label, got["meaning"]))

    def test_255_mentions_codes_cut_by_posix(self):
        self.assertIn("outside 0..255 (the log keeps it)",
                      exit_status.exit_status(255, "update")["meaning"])
        self.assertNotIn("outside", exit_status.exit_status(254, "update")["meaning"])

    def test_codes_as_text_are_read_as_numbers(self):
        # A code may come back as text after templating.
        self.assertEqual(exit_status.exit_status("4", "check")["result"], "update-available")
        self.assertEqual(exit_status.exit_status(" 3 ", "update")["status"], "ok")

    def test_refused_input(self):
        for code, action in [(0, "flash"), (0, ""), (None, "check"), ("four", "check")]:
            with self.subTest(code=code, action=action):
                with self.assertRaises(ValueError):
                    exit_status.exit_status(code, action)

    def test_filter_is_registered(self):
        filters = exit_status.FilterModule().filters()
        self.assertIs(filters["exit_status"], exit_status.exit_status)


if __name__ == "__main__":
    unittest.main()
