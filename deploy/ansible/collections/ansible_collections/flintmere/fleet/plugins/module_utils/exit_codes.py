"""The one place that turns a Flintmere exit code into an Ansible outcome.

    {{ rc | flintmere.fleet.exit_status('update') }}

gives a dict:
    action   the action (check, update, report, plan)
    code     the exit code, as an integer
    name     the tool's name for the code, or "" for a vendor library's code
    meaning  what the code means for this action
    status   changed, ok or failed: how the task that ran the tool reports
    result   one word for the outcome, e.g. update-available, updated, failed
    message  one line for people: option, code, name and meaning

Kept free of Ansible imports so that it can be tested with plain unittest.
"""

ACTIONS = {
    "check": "-n",
    "update": "-s",
    "report": "-d",
    "plan": "-u",
}

# What each action counts as success: code -> (status, result).
SUCCESS = {
    "check": {
        4: ("changed", "update-available"),
        5: ("ok", "current"),
        6: ("ok", "installed-newer"),
    },
    "update": {
        0: ("changed", "updated"),
        3: ("ok", "nothing-updated"),
    },
    "report": {
        1: ("ok", "report-written"),
    },
    "plan": {
        0: ("changed", "plan-applied"),
    },
}

# Codes whose meaning depends on the mode: code -> {action: (name, meaning)}. In another mode
# the same number comes from the vendor library.
MODE_CODES = {
    0: {
        "update": ("", "at least one adapter updated and no flash failed"),
        "report": ("", "the library failed to write the discovery report"),
        "plan": ("", "the update from the report ran and the library did not report a failure"),
    },
    1: {"report": ("DISCOVERY_REPORT_WRITTEN", "the discovery report was written")},
    2: {"plan": ("REPORT_UPDATE_FAILED", "the update from the report failed (library said 1 or 2)")},
    3: {"update": ("NOTHING_UPDATED", "nothing was updated, or quit before anything was"),
        "plan": ("NOTHING_UPDATED", "interrupted before the update from the report began; nothing "
                 "was flashed")},
    4: {"check": ("CHECK_UPDATE_AVAILABLE", "an image is newer than the installed firmware")},
    5: {"check": ("CHECK_ALL_CURRENT", "everything is current (also with no adapters)")},
    6: {"check": ("CHECK_INSTALLED_NEWER",
                  "installed firmware is newer than the images, and nothing is out of date")},
}

# Reserved for the tool in every mode; a vendor library must not return them.
TOOL_CODES = {
    13: ("VENDOR_NOT_AVAILABLE",
         "no vendor library, or start-up failed; also a missing flash or -u entry point"),
    14: ("NO_MEMORY_FOR_ADAPTERS", "the adapter records could not be allocated"),
    15: ("UNEXPECTED_ERROR",
         "an unexpected error (exception, crash in the vendor library) ended the run; "
         "the update was not completed"),
    16: ("IMAGE_PATH_TOO_LONG",
         "an image path did not fit 1023 characters; that entry was not flashed"),
    17: ("INVALID_COMMAND_LINE",
         "the command line was refused (unrecognised argument, missing value, refused "
         "combination, file name too long)"),
    18: ("ANOTHER_RUN_IN_PROGRESS",
         "another flashing run holds the machine-wide lock; nothing was flashed"),
}

VENDOR_MEANING = ("the vendor library's own code (failed enumeration, or the last failed flash "
                  "of the update loop)")

# 0 is never a vendor library's failure, so a 0 where the action does not expect it is the
# tool's answer to something else.
UNEXPECTED_ZERO = ("not a result of {option}: the tool exits 0 after an update, an informational "
                   "mode or a help request")


def describe(code, action):
    """The tool's name and the meaning of an exit code for an action."""
    if code in TOOL_CODES:
        return TOOL_CODES[code]
    by_action = MODE_CODES.get(code, {})
    if action in by_action:
        return by_action[action]
    if code == 0:
        return "", UNEXPECTED_ZERO.format(option=ACTIONS[action])
    meaning = VENDOR_MEANING
    if code == 255:
        meaning += "; on the Linux host build also any code outside 0..255 (the log keeps it)"
    return "", meaning


def exit_status(code, action):
    if action not in ACTIONS:
        raise ValueError("unknown flintmere action %r; expected one of %s"
                         % (action, ", ".join(sorted(ACTIONS))))
    try:
        code = int(code)
    except (TypeError, ValueError):
        raise ValueError("flintmere exit code %r is not a number" % (code,))
    name, meaning = describe(code, action)
    status, result = SUCCESS[action].get(code, ("failed", "failed"))
    label = "%d (%s)" % (code, name) if name else "%d" % code
    message = "flintmere %s (%s) exited with %s: %s" % (action, ACTIONS[action], label, meaning)
    return {
        "action": action,
        "code": code,
        "name": name,
        "meaning": meaning,
        "status": status,
        "result": result,
        "message": message,
    }
