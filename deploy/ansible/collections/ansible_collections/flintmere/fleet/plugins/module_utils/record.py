"""Flintmere's run record (the JSON file the tool writes beside its log) read and judged: what
a record holds, whether a run failed and why, one line for a host, the role's facts.

A record is trusted only when it is the run's own: the old one is removed before each run, and
on the Linux host build its process id is checked. Free of Ansible imports, so that the host's
module, the action plugin and the filters share it and plain unittest can test it.
"""

import ntpath
import posixpath
import re

from .exit_codes import ACTIONS, exit_status

# The record's mode -> the role's action, for the modes the role runs.
MODE_ACTIONS = {
    "check": "check",
    "update": "update",
    "discovery-report": "report",
    "update-from-report": "plan",
}

# The numbers a refused log gives (UserInterface::Write(): fopen() <log> failed <n>), per build.
LOG_ERRORS = {
    "linux": {
        1: "velsystem or velsystem/log is not the administrators' own (owned by another account, "
           "or writable by group or others)",
        2: "a folder of the log's path is missing",
        6: "a FIFO that nobody reads lies at the log's path",
        13: "another run (or another writer) has the log open",
        20: "a file lies where a folder of the log's path should be",
        21: "the log's path is a folder",
        22: "a device or a FIFO being read lies at the log's path",
        31: "the log has more than one hard link",
        40: "a symbolic link lies in place of a log folder or the log",
    },
    "windows": {
        1: "velsystem or velsystem\\log is not the administrators' own (owned by another account, "
           "or its access list lets others change it)",
        2: "a folder of the log's path is missing, or a file lies where a folder should be",
        13: "another run (or another writer) has the log open, or the log's path is a folder",
        22: "a FIFO or another kind of file that is not a regular file lies at the log's path",
        31: "the log has more than one hard link",
        114: "a symbolic link or junction lies in place of a log folder or the log, or the file "
             "resolves elsewhere",
    },
}
LOG_ERROR_LINE = re.compile(r"fopen\(\) (.*) failed (\d+)$")
LOCK_LINE = re.compile(r"The run lock (.*) could not be taken \(error (\d+)\)")
ANOTHER_RUN = "Another firmware update is running on this machine."
RECORD_NOT_WRITTEN = re.compile(r"The run record .* could not be written \(error \d+\)")
# Console lines that say nothing about why a run failed.
BANNER = re.compile(r"^(-+|Flintmere for Windows \(.*\)|Network adapter firmware update\..*)$")


class Unusable(ValueError):
    """A record that is not one the tool writes."""


def _is_int(value):
    return isinstance(value, int) and not isinstance(value, bool)


def _str(mapping, key, optional=False):
    value = mapping.get(key)
    if value is None and optional:
        return None
    if not isinstance(value, str):
        raise Unusable("%s is not a text" % key)
    return value


def _int(mapping, key, optional=False):
    value = mapping.get(key)
    if value is None and optional:
        return None
    if not _is_int(value):
        raise Unusable("%s is not a number" % key)
    return value


def _adapters(record):
    """The record's adapters, each with its entries, checked for what the filters read."""
    adapters = record.get("adapters")
    if adapters is None:
        return []
    if not isinstance(adapters, list):
        raise Unusable("adapters is not a list")
    checked = []
    for adapter in adapters:
        if not isinstance(adapter, dict):
            raise Unusable("an adapter is not an object")
        firmware = adapter.get("firmware")
        if not isinstance(firmware, list):
            raise Unusable("an adapter's firmware is not a list")
        entries = []
        for entry in firmware:
            if not isinstance(entry, dict):
                raise Unusable("a firmware entry is not an object")
            image = _str(entry, "image")
            if image not in ("newer", "equal", "older"):
                raise Unusable("a firmware entry's image is %r" % image)
            entries.append({"type": _str(entry, "type"), "installed": _str(entry, "installed"),
                            "available": _str(entry, "available"),
                            "file": _str(entry, "file", optional=True), "image": image,
                            "action": _str(entry, "action", optional=True),
                            "result": _int(entry, "result", optional=True),
                            "text": _str(entry, "text", optional=True)})
        checked.append({"index": _int(adapter, "index", optional=True),
                        "name": _str(adapter, "name"), "location": _str(adapter, "location"),
                        "mac": adapter.get("mac"), "pci_ids": adapter.get("pci_ids"),
                        "slot": adapter.get("slot"), "supported": adapter.get("supported"),
                        "firmware": entries})
    return checked


def _library_call(record, key):
    call = record.get(key)
    if call is None:
        return None
    if not isinstance(call, dict):
        raise Unusable("%s is not an object" % key)
    return {"result": _int(call, "result"), "text": _str(call, "text", optional=True) or ""}


def usable(record):
    """The parts of a record the filters read, checked; Unusable when it is not a record."""
    if not isinstance(record, dict):
        raise Unusable("the record is not an object")
    mode = _str(record, "mode", optional=True)  # null: no mode ran (usage, a fault in start-up)
    totals = record.get("totals")
    if totals is not None and not (isinstance(totals, dict)
                                   and _is_int(totals.get("adapters_updated", 0))
                                   and _is_int(totals.get("last_failure", 0))):
        raise Unusable("totals are not numbers")
    plan = record.get("plan")
    if plan is not None:
        if not isinstance(plan, list):
            raise Unusable("plan is not a list")
        plan = [{"adapter": _int(p, "adapter"), "name": _str(p, "name"), "type": _str(p, "type"),
                 "from": _str(p, "from"), "to": _str(p, "to"), "file": _str(p, "file")}
                if isinstance(p, dict) else _raise("a planned entry is not an object")
                for p in plan]
    library = record.get("library")
    if library is not None and not isinstance(library, dict):
        raise Unusable("library is not an object")
    run_lock = record.get("run_lock")
    if run_lock is not None and not isinstance(run_lock, dict):
        raise Unusable("run_lock is not an object")
    ended = record.get("ended")
    if ended is not None and not isinstance(ended, str):
        raise Unusable("ended is not a text")
    return {"mode": mode, "exit_code": _int(record, "exit_code"),
            "exit_name": _str(record, "exit_name", optional=True),
            "adapters": _adapters(record), "plan": plan,
            "totals": totals or {}, "ended": ended,
            "library": library or {}, "run_lock": run_lock,
            "library_result": _library_call(record, "library_result"),
            "enumeration_failure": _library_call(record, "enumeration_failure"),
            "interrupted": record.get("interrupted") is True,
            "end": record.get("end"), "fault_text": record.get("fault_text")}


def _raise(text):
    raise Unusable(text)


def _label(adapter):
    return "%s at %s" % (adapter["name"], adapter["location"])


def _flash_failures(r):
    """Each entry the run flashed that did not succeed, whatever its code."""
    return [(a, e) for a in r["adapters"] for e in a["firmware"]
            if e["action"] == "flashed" and e["result"] != 0]


def run_facts(record):
    """What the role keeps of a record as facts."""
    try:
        r = usable(record) if record else None
    except Unusable:
        r = None
    if r is None:
        return {"adapters": [], "plan": None, "update": None, "ended": None}
    adapters = [{"name": a["name"], "location": a["location"], "mac": a["mac"],
                 "pci_ids": a["pci_ids"], "slot": a["slot"], "supported": a["supported"],
                 "firmware": [{"type": e["type"], "installed": e["installed"],
                               "available": e["available"], "image": e["image"]}
                              for e in a["firmware"]]}
                for a in r["adapters"]]
    flashed = [{"adapter": a["name"], "location": a["location"], "type": e["type"],
                "from": e["installed"], "to": e["available"], "result": e["result"],
                "text": e["text"]}
               for a in r["adapters"] for e in a["firmware"] if e["action"] == "flashed"]
    update = None
    if r["mode"] == "update":
        update = {"exit_code": r["exit_code"], "exit_name": r["exit_name"],
                  "adapters_updated": r["totals"].get("adapters_updated", 0),
                  "last_failure": r["totals"].get("last_failure", 0), "flashed": flashed,
                  "interrupted": r["interrupted"], "end": r["end"]}
    return {"adapters": adapters, "plan": r["plan"], "update": update, "ended": r["ended"]}


def _locate(r, index):
    for adapter in r["adapters"]:
        if adapter["index"] == index:
            return adapter["location"]
    return "adapter %d" % index


def check_line(record, installed=True):
    """One line for a host in check mode."""
    if not installed:
        return "flintmere is not installed yet: the package would be installed and checked"
    try:
        r = usable(record) if record else None
    except Unusable as e:
        return "the check left an unusable record (%s)" % e
    if r is None:
        return "the check left no record of its own"
    plan = r["plan"]
    if plan is None:
        return "the check left no plan (exit code %s)" % r["exit_code"]
    if plan:
        parts = ["%s (%s) %s %s -> %s" % (p["name"], _locate(r, p["adapter"]), p["type"],
                                           p["from"], p["to"]) for p in plan]
        return "an update would flash %d: %s" % (len(plan), "; ".join(parts))
    if r["exit_code"] == 6:
        return "installed firmware is newer than the images: an update would flash nothing"
    return "current: an update would flash nothing"


def _details(record):
    """What a record says of a failure: enumeration, library search, each failed entry with the
    vendor's text, a partial update, an interruption or a fault."""
    try:
        r = usable(record) if record else None
    except Unusable as e:
        return ["the record is unusable (%s)" % e]
    if r is None:
        return []
    parts = []
    if r["enumeration_failure"]:
        parts.append("enumeration failed with %d: %s" % (r["enumeration_failure"]["result"],
                                                         r["enumeration_failure"]["text"]))
    if r["library"].get("outcome") not in (None, "bound"):
        parts.append("no vendor library bound (%s)" % r["library"]["outcome"])
    failed = ["%s %s: %s (%s)" % (_label(a), e["type"], e["text"] or "", e["result"])
              for a in r["adapters"] for e in a["firmware"]
              if e["result"] not in (None, 0) or (e["action"] == "flashed" and e["result"] is None)]
    if failed:
        parts.append("failed: " + "; ".join(failed))
    attempted = {(a["name"], a["location"]) for a in r["adapters"] for e in a["firmware"]
                 if e["action"] == "flashed"}
    updated = r["totals"].get("adapters_updated", 0)
    if updated:
        parts.append("partly updated: %d of %d adapters updated" % (updated, len(attempted)))
    if r["interrupted"]:
        parts.append("the run was interrupted")
    if r["end"] == "fault":
        parts.append("the run was ended by a fault"
                     + (" (%s)" % r["fault_text"] if isinstance(r["fault_text"], str) else ""))
    return parts


def failure_message(outcome, record, log_path, record_path):
    """The outcome's message, and from the record: what failed with the vendor's text, whether
    the host was partly updated, and where its log and record were fetched to."""
    return "; ".join([outcome["message"]] + _details(record)
                     + ["log: %s" % log_path,
                        "record: %s" % (record_path if record else "none written")])


def _log_errors(lines, platform):
    """The distinct log errors of a run's console, with what they mean and how to mend them."""
    found = []
    for line in lines:
        m = LOG_ERROR_LINE.search(line)
        if m and (m.group(1), int(m.group(2))) not in found:
            found.append((m.group(1), int(m.group(2))))
    said = []
    for path, number in found:
        meaning = LOG_ERRORS.get(platform, {}).get(number, "see the log's error numbers in "
                                                   "README.txt")
        text = "the log %s could not be written (error %d: %s)" % (path, number, meaning)
        if number == 1:
            text += "; %s" % _velsystem_fix(path, platform)
        said.append(text)
    return said


def _velsystem_fix(log_path, platform):
    paths = ntpath if platform == "windows" else posixpath
    velsystem = paths.dirname(paths.dirname(log_path))
    if platform == "windows":
        return ("as an administrator, remove %s or run takeown /F %s /A /R /D Y and reset its "
                "access list (README.txt, Troubleshooting)" % (velsystem, velsystem))
    return "as root, remove %s or run chown -R root:root %s && chmod -R go-w %s" % (
        velsystem, velsystem, velsystem)


def _console_reasons(lines):
    return [line for line in lines
            if line.strip() and not BANNER.match(line) and not LOG_ERROR_LINE.search(line)]


ANOTHER_RUN_CAUSE = "another flashing run holds the machine-wide lock; nothing was flashed"


def _lock_cause(r, lines, platform):
    """Why a flashing run got no run lock: the record's lock fields when it has them, else what
    its console and log say; never another run's lock for a lock that could not be taken."""
    path = error = None
    for line in lines:
        m = LOCK_LINE.search(line)
        if m:
            path, error = m.group(1), int(m.group(2))
    lock = r["run_lock"] if r else None
    if isinstance(lock, dict):
        if lock.get("held_by_another_run") is True:
            return ANOTHER_RUN_CAUSE
        if _is_int(lock.get("error")):
            return _lock_failed(path, lock["error"], platform)
        if lock.get("taken") is True:
            return None
    if any(ANOTHER_RUN in line for line in lines):
        return ANOTHER_RUN_CAUSE
    if error is not None:
        return _lock_failed(path, error, platform)
    return ("the run did not get the machine-wide lock, and left nothing that says whether "
            "another run holds it or it could not be taken; nothing was flashed")


def _lock_failed(path, number, platform):
    text = "the run lock %scould not be taken (error %d%s); nothing was flashed" % (
        path + " " if path else "", number, _meaning_suffix(number, platform))
    if number == 1 and path:
        text += "; " + _velsystem_fix(path, platform)
    return text


def _meaning_suffix(number, platform):
    meaning = LOG_ERRORS.get(platform, {}).get(number)
    return ": " + meaning if meaning else ""


def judge_run(action, run, install_dir="", package_files=(), platform="linux"):
    """One run's outcome from its exit code and its own record: status, message and the record
    (or None). A failure the record shows is a failure whatever the code."""
    code = run.get("rc")
    outcome = exit_status(code, action)
    lines = [str(line) for line in run.get("console") or []]
    problems = []
    record = run.get("record")
    r = None
    if record is None:
        problems.append("the run left no record of its own (%s)" % (run.get("record_error")
                                                                   or "missing"))
        problems += _log_errors(lines, platform)
        console = _console_reasons(lines)
        if console:
            problems.append("console: " + " | ".join(console[-8:]))
        # A log the run could write says why there is no record (it was not written, or the
        # run ended before it).
        logged = [line.strip() for line in str(run.get("log") or "").splitlines()
                  if RECORD_NOT_WRITTEN.search(line) or LOCK_LINE.search(line)]
        if logged:
            problems.append("the log says: " + " | ".join(logged[-4:]))
    else:
        try:
            r = usable(record)
        except Unusable as e:
            problems.append("the run left an unusable record (%s)" % e)
    if r is not None and r["exit_name"] is None and outcome["name"] \
            and _is_int(record.get("schema_version")) and record["schema_version"] >= 2:
        # The tool names only its own codes: this one is the vendor's (a flash failing with 3).
        meaning = "the vendor library's own code (the last failed flash of the update loop)"
        outcome = dict(outcome, name="", meaning=meaning,
                       message="flintmere %s (%s) exited with %d: %s" % (action, ACTIONS[action],
                                                                          code, meaning))
    if code == 18:
        cause = _lock_cause(r, lines + str(run.get("log") or "").splitlines(), platform)
        if cause:
            outcome = dict(outcome, meaning=cause, message="flintmere %s (%s) exited with 18 "
                           "(ANOTHER_RUN_IN_PROGRESS): %s" % (action, ACTIONS[action], cause))
    status = outcome["status"]
    if r is not None:
        bound = r["library"].get("path") if r["library"].get("outcome") == "bound" else None
        if bound and package_files:
            paths = ntpath if platform == "windows" else posixpath
            own = [f for f in package_files if f.lower().endswith((".so", ".dll"))
                   and "/" not in f and "\\" not in f]
            try:
                relative = paths.relpath(bound, install_dir) if install_dir else bound
            except ValueError:  # on another drive: not the package's
                relative = bound
            relative = relative.replace("\\", "/")
            names = package_files
            if platform == "windows":  # one file, whatever the letter case
                relative, names = relative.lower(), [f.lower() for f in package_files]
            if relative not in names:
                problems.append("the vendor library %s bound, not the package's own %s"
                                % (bound, " or ".join(paths.join(install_dir, f) for f in own)
                                   or "(the package holds none)"))
        if action == "update":
            if _flash_failures(r):
                status = "failed"
        elif action in ("report", "plan") and r["library_result"] is not None \
                and r["library_result"]["result"] != 0:
            problems.append("the library's result is %d: %s" % (r["library_result"]["result"],
                                                                 r["library_result"]["text"]))
        if action == "plan" and status != "failed" and r["library_result"] is None:
            problems.append("the record holds no library result")
    if problems:
        status = "failed"
    message = "; ".join([outcome["message"]] + problems)
    return {"status": status, "message": message, "record": record if r is not None else None,
            "outcome": dict(outcome, status=status, message=message)}


def _flashed_line(r):
    done = ["%s (%s) %s %s -> %s" % (a["name"], a["location"], e["type"], e["installed"],
                                      e["available"])
            for a in r["adapters"] for e in a["firmware"]
            if e["action"] == "flashed" and e["result"] == 0]
    return "flashed %d: %s" % (len(done), "; ".join(done)) if done else "flashed nothing"


def judge_runs(answer, action, install_dir="", check_mode=False, log_paths=None,
               platform="linux"):
    """A host's outcome from the runs of one role action (the module's answer): status
    (changed, ok or failed), msg (its one line), state (as the summary counts it), flashed,
    own_record, and the role's facts."""
    runs = answer.get("runs") or []
    installed = bool(answer.get("installed"))
    package_files = answer.get("package_files") or []
    judged = [judge_run("check" if i == 0 else action, run, install_dir, package_files, platform)
              for i, run in enumerate(runs)]
    facts = {"flintmere_installed": bool(answer.get("installed_before", installed))
             or check_mode, "flintmere_update_result": None}
    check_record = judged[0]["record"] if judged else None
    if answer.get("refused"):
        check = {"action": "check", "code": None, "name": "", "status": "failed",
                 "result": "failed", "meaning": "the install was refused",
                 "message": answer["refused"]}
        status, line = "failed", answer["refused"]
    elif not runs:
        check = {"action": "check", "code": None, "name": "", "status": "changed",
                 "result": "not-installed",
                 "meaning": "the program is not installed yet, so it was not run",
                 "message": "flintmere is not installed yet; the check runs once it is"}
        line = check_line({}, False)
        status = "changed"
        if not check_mode:
            status = "failed"
            line = ("flintmere is not installed in %s after the package was installed"
                    % install_dir)
    else:
        check = dict(judged[0]["outcome"])
        if check["status"] == "failed":
            check["result"] = "failed"
        if not (check_mode or action == "check") and check["status"] == "changed":
            check["status"] = "ok"
        line = (check_line(check_record) if check["status"] != "failed"
                else judged[0]["message"])
        status = check["status"]
    if answer.get("staged") and runs:
        # Check mode with another package: what the roll-out would do is what that package
        # finds, not what the installed one does.
        line = "%s; checked with it from a staging folder: %s" % (
            "flintmere is not installed yet: the package would be installed"
            if not answer.get("installed_before") else
            "the package would change to %s" % (answer.get("package_name") or "the controller's"),
            line)
        if status != "failed":
            status = "changed"
    facts["flintmere_check"] = check
    facts["flintmere_update_plan"] = run_facts(check_record)["plan"] if check_record else None
    last = judged[-1] if judged else None
    message = line
    if last is not None and len(judged) > 1:
        status = last["status"]
        message = last["message"]
        if action == "update" and last["record"] is not None and status != "failed":
            message += "; " + _flashed_line(usable(last["record"]))
    elif action == "plan" and answer.get("plan_skipped") and status != "failed":
        message = "the plan is the one last applied; -u was not run again (%s)" % line
    own = last is not None and last["record"] is not None
    if status == "failed" and not answer.get("refused"):
        details = _details(last["record"]) if last is not None else []
        where = []
        if log_paths and not check_mode:
            where = ["log: %s" % log_paths[0],
                     "record: %s" % (log_paths[1] if own else "none of this run's")]
        message = "; ".join([message] + details + where)
    last_record = last["record"] if last is not None else None
    facts["flintmere_record"] = last_record or {}
    kept = run_facts(last_record)
    facts["flintmere_adapters"] = kept["adapters"]
    facts["flintmere_last_run"] = kept["ended"]
    if action == "update" and len(judged) > 1:
        facts["flintmere_update_result"] = kept["update"]
    flashed = _flashed(action, runs, judged, check_mode, answer)
    state = _state(action, status, check, check_mode, answer)
    facts["flintmere_outcome"] = dict(last["outcome"] if last else check, status=status,
                                      message=message, state=state)
    return {"status": status, "msg": message, "state": state, "flashed": flashed,
            "own_record": own, "facts": facts, "check_line": line}


def _flashed(action, runs, judged, check_mode, answer):
    """Whether this call flashed firmware, for the role's handler (never in check mode)."""
    if answer.get("refused") or (judged and judged[0]["status"] == "failed"):
        return False
    if check_mode:
        return False
    for run, one in zip(runs[1:], judged[1:]):
        args = run.get("args") or [""]
        if args[0] == "-s" and one["record"] is not None:
            r = usable(one["record"])
            if any(e["action"] == "flashed" for a in r["adapters"] for e in a["firmware"]):
                return True
        if args[0] == "-u" and one["status"] != "failed":
            return True
    return False


# What a host can be at the end of each action, as the summary counts it; every host is one.
SUMMARY_STATES = {
    "check": ("would change", "current"),
    "update": ("changed", "current"),
    "report": ("reported",),
    "plan": ("changed", "current"),
}
LEFT_OUT = ("failed", "unreachable", "not reached")


def _state(action, status, check, check_mode, answer):
    if status == "failed":
        return "failed"
    if check_mode or action == "check":
        return "would change" if (check["result"] in ("update-available", "not-installed")
                                  or answer.get("staged")) else "current"
    if action == "report":
        return "reported"
    return "changed" if status == "changed" else "current"


def host_state(result):
    """A host's state from its registered flintmere_run result (None: never reached)."""
    if not isinstance(result, dict):
        return "not reached"
    if result.get("unreachable"):
        return "unreachable"
    if result.get("skipped"):
        return "not reached"
    outcome = result.get("flintmere")
    if not isinstance(outcome, dict) or outcome.get("state") is None:
        return "failed"
    return outcome["state"]


def rollout_summary(results, action="check", check_mode=False, waiting=None, tolerance=0):
    """One line for the play, whose counts add up to its hosts, how many failed or were
    unreachable, and whether the roll-out ends here (due). results: each host's registered
    flintmere_run result, None for a host the play never reached. waiting: how many hosts
    still wait for their batch (None: the play is over); the roll-out also ends when it
    stops, which check mode never does."""
    action = "check" if check_mode or action not in SUMMARY_STATES else action
    shown = SUMMARY_STATES[action] + LEFT_OUT
    counts = dict.fromkeys(shown, 0)
    for result in results or []:
        state = host_state(result)
        counts[state if state in counts else "failed"] += 1
    label = "check mode" if check_mode else action
    due = not waiting or (not check_mode and rollout_stops(results, tolerance))
    return {"line": "%s: %d hosts: %s" % (label, len(results or []),
                                          ", ".join("%d %s" % (counts[k], k) for k in shown)),
            "counts": counts, "failed": counts["failed"] + counts["unreachable"], "due": due}


def rollout_stops(results, tolerance=0):
    """Whether the roll-out stops before the next batch: more of the hosts run so far failed or
    were unreachable than the tolerance (a percentage of them) allows."""
    states = [host_state(r) for r in results or []]
    ran = [s for s in states if s != "not reached"]
    bad = sum(1 for s in ran if s in ("failed", "unreachable"))
    return bool(ran) and bad * 100 > float(tolerance) * len(ran)
