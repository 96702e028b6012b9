"""Reading Flintmere's run record (the JSON file the tool writes beside its log) for the role
and for the fleet firmware report.

    {{ record | flintmere.fleet.run_facts }}                 adapters, plan and update result
    {{ record | flintmere.fleet.check_line(installed) }}     one line: what an update would do
    {{ outcome | flintmere.fleet.failure_message(record, log, record_path) }}
    {{ answer | flintmere.fleet.judge_runs(action, install_dir) }}   a host's outcome and facts
    {{ hosts | flintmere.fleet.fleet_rows(records) }}        a row per host, adapter and type
    {{ rows | flintmere.fleet.fleet_csv }} / {{ rows | flintmere.fleet.fleet_html(title) }}

`record` is the parsed record, or an empty dict when the run left none. A record is trusted only
when it is the run's own: the role removes the old one before each run and checks the process id.
Kept free of Ansible imports so that it can be tested with plain unittest.
"""

import csv
import functools
import html
import io
import re

try:
    from ansible_collections.flintmere.fleet.plugins.filter.exit_status import ACTIONS, exit_status
except ImportError:  # loaded by file path, outside the collection loader
    import importlib.util
    import os

    _spec = importlib.util.spec_from_file_location(
        "flintmere_exit_status", os.path.join(os.path.dirname(__file__), "exit_status.py"))
    _module = importlib.util.module_from_spec(_spec)
    _spec.loader.exec_module(_module)
    exit_status = _module.exit_status
    ACTIONS = _module.ACTIONS

import posixpath
import ntpath

# The record's mode -> the role's action, for the modes the role runs.
MODE_ACTIONS = {
    "check": "check",
    "update": "update",
    "discovery-report": "report",
    "update-from-report": "plan",
}

COLUMNS = ["host", "attention", "adapter", "location", "firmware_type", "installed", "available",
           "image", "last_action", "result", "text", "last_run", "mode", "exit_code", "exit_name",
           "update_action", "update_result", "update_text", "update_run", "update_exit_code"]

# Why a host's row says it has no record of its last run.
NO_RECORD = ("unreachable", "not installed", "unusable record", "no record")
ATTENTION = ("failed",) + NO_RECORD + ("update available",)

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
    mode = _str(record, "mode")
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


def _lock_cause(r, lines, platform):
    """Why a flashing run got no run lock: from the record when it says, else its console."""
    lock = r["run_lock"] if r else None
    if isinstance(lock, dict):
        if lock.get("held_by_another_run"):
            return "another flashing run holds the machine-wide lock; nothing was flashed"
        if _is_int(lock.get("error")):
            return "the run lock could not be taken (error %d%s); nothing was flashed" % (
                lock["error"], _meaning_suffix(lock["error"], platform))
    for line in lines:
        if ANOTHER_RUN in line:
            return "another flashing run holds the machine-wide lock; nothing was flashed"
        m = LOCK_LINE.search(line)
        if m:
            return "the run lock %s could not be taken (error %s%s); nothing was flashed" % (
                m.group(1), m.group(2), _meaning_suffix(int(m.group(2)), platform))
    return None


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
        cause = _lock_cause(r, lines, platform)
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
            relative = paths.relpath(bound, install_dir) if install_dir else bound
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
    (changed, ok or failed), msg (its one line), own_record, and the role's facts."""
    runs = answer.get("runs") or []
    installed = bool(answer.get("installed"))
    package_files = answer.get("package_files") or []
    judged = [judge_run("check" if i == 0 else action, run, install_dir, package_files, platform)
              for i, run in enumerate(runs)]
    facts = {"flintmere_installed": installed or check_mode,
             "flintmere_update_result": None}
    check_record = judged[0]["record"] if judged else None
    if not runs:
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
    if status == "failed":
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
    if status == "failed":
        state = "failed"
    elif not runs:
        state = "not installed"
    elif check_mode or action == "check":
        state = "would change" if check["result"] == "update-available" else "current"
    else:
        state = "changed" if status == "changed" else "current"
    facts["flintmere_outcome"] = dict(last["outcome"] if last else check, status=status,
                                      message=message, state=state)
    return {"status": status, "msg": message, "own_record": own, "facts": facts,
            "check_line": line}


STATES = ("would change", "changed", "current", "not installed", "failed")


def rollout_summary(outcomes, check_mode=False):
    """One line for the play: how many hosts would change (check mode) or changed, are
    current, have not got the program, failed, or gave no answer (unreachable, or not reached)."""
    counts = dict.fromkeys(STATES + ("no answer",), 0)
    for outcome in outcomes or []:
        state = outcome.get("state") if isinstance(outcome, dict) else None
        counts[state if state in counts else "no answer"] += 1
    shown = ["would change" if check_mode else "changed", "current", "not installed", "failed",
             "no answer"]
    return "%s: %d hosts: %s" % ("check mode" if check_mode else "roll-out", len(outcomes or []),
                                  ", ".join("%d %s" % (counts[k], k) for k in shown))


def _host_status(r):
    """Whether a usable record tells of a failed run."""
    action = MODE_ACTIONS.get(r["mode"])
    if action is None:
        failed = r["exit_code"] != 0
    else:
        failed = exit_status(r["exit_code"], action)["status"] == "failed"
        if action == "update" and _flash_failures(r):
            failed = True
        if action in ("report", "plan") and r["library_result"] is not None \
                and r["library_result"]["result"] != 0:
            failed = True
    return failed


def _cell(value):
    return "" if value is None else value


def _host_entry(host, value):
    """A host's value in fleet_rows: its record, or a dict with record, last_update,
    installed and reachable (as report.yml collects them); None for a host not reached."""
    if value is None:
        return {"reachable": False}
    if isinstance(value, dict) and "record" in value and ("reachable" in value
                                                          or "last_update" in value):
        return value
    return {"record": value, "last_update": None, "installed": None, "reachable": True}


def fleet_rows(hosts, records=None):
    """A row per host, adapter and firmware type, the hosts needing attention first: a failed
    last run or update, then hosts with no usable record, then firmware with a newer image, then
    the rest. `hosts` maps each host to its record, or lists the hosts whose records `records`
    lists in the same order. A record may also be given as a dict of `record`, `last_update`,
    `installed` and `reachable`."""
    if records is not None:
        hosts = dict(zip([str(h) for h in hosts], records))
    if not isinstance(hosts, dict):
        hosts = {}
    rows = []
    for host in sorted(hosts, key=str):
        rows += _rows_of_host(str(host), _host_entry(host, hosts[host]))
    rank = {"failed": 0, "unreachable": 1, "not installed": 1, "unusable record": 1,
            "no record": 1, "update available": 2, "": 3}
    by_host = {}
    for row in rows:
        by_host[row["host"]] = min(by_host.get(row["host"], 3), rank.get(row["attention"], 3))
    rows.sort(key=lambda r: (by_host[r["host"]], r["host"]))
    return rows


def _rows_of_host(host, entry):
    blank = dict.fromkeys(COLUMNS, "")
    if entry.get("reachable") is False:
        return [dict(blank, host=host, attention="unreachable")]
    record = entry.get("record")
    if record in (None, {}):
        attention = "not installed" if entry.get("installed") is False else "no record"
        return [dict(blank, host=host, attention=attention)]
    try:
        r = usable(record)
    except Unusable as e:
        return [dict(blank, host=host, attention="unusable record", text=str(e))]
    try:
        u = usable(entry.get("last_update")) if entry.get("last_update") else None
    except Unusable:
        u = None
    failed = _host_status(r) or (u is not None and _host_status(u))
    common = dict(blank, host=host, last_run=_cell(r["ended"]), mode=r["mode"],
                  exit_code=r["exit_code"], exit_name=_cell(r["exit_name"]))
    if u is not None:
        common.update(update_run=_cell(u["ended"]), update_exit_code=u["exit_code"])
    updates = {}
    if u is not None:
        for a in u["adapters"]:
            for e in a["firmware"]:
                updates[(a["name"], a["location"], e["type"])] = e
    rows = []
    entries = [(a, e) for a in r["adapters"] for e in a["firmware"]]
    if not entries:
        rows.append(dict(common, attention="failed" if failed else ""))
    for adapter, e in entries:
        installed, image = e["installed"], e["image"]
        # The record lists the adapters as the run found them: what it flashed is now the
        # image's version.
        if e["action"] == "flashed" and e["result"] == 0:
            installed, image = e["available"], "equal"
        done = updates.get((adapter["name"], adapter["location"], e["type"]))
        attention = "failed" if failed else "update available" if image == "newer" else ""
        row = dict(common, attention=attention, adapter=adapter["name"],
                   location=adapter["location"], firmware_type=e["type"], installed=installed,
                   available=e["available"], image=image, last_action=_cell(e["action"]),
                   result=_cell(e["result"]), text=_cell(e["text"]))
        if done is not None:
            row.update(update_action=_cell(done["action"]), update_result=_cell(done["result"]),
                       update_text=_cell(done["text"]))
        rows.append(row)
    return rows


FORMULA_START = ("=", "+", "-", "@", "\t", "\r")


def _csv_cell(value):
    text = str(value)
    # A spreadsheet reads these as a formula: a leading quote makes the cell text.
    return "'" + text if text.startswith(FORMULA_START) else text


def fleet_csv(rows):
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n", quoting=csv.QUOTE_ALL)
    writer.writerow(COLUMNS)
    for row in rows:
        writer.writerow([_csv_cell(row.get(c, "")) for c in COLUMNS])
    return out.getvalue()


def _host_attention(rows):
    """host -> what the host needs: failed, a kind of no record, update available or ""."""
    hosts = {}
    for row in rows:
        worst = hosts.get(row["host"], "")
        if row["attention"] and (not worst or ATTENTION.index(row["attention"])
                                 < ATTENTION.index(worst)):
            worst = row["attention"]
        hosts[row["host"]] = worst
    return hosts


def _totals(rows):
    hosts = _host_attention(rows)
    counts = dict.fromkeys(ATTENTION + ("",), 0)
    for attention in hosts.values():
        counts[attention] += 1
    return len(hosts), counts, hosts


def _compliance(rows):
    """(model, type) -> version -> hosts, from the rows of hosts that have a usable record."""
    view, newest = {}, {}
    for row in rows:
        if not row["adapter"]:
            continue
        key = (row["adapter"], row["firmware_type"])
        view.setdefault(key, {}).setdefault(row["installed"], set()).add(row["host"])
        newest.setdefault(key, set()).add(row["available"])
    return view, newest


STYLE = ("body{font-family:sans-serif;margin:1em}table{border-collapse:collapse}"
         "td,th{border:1px solid #999;padding:2px 6px;text-align:left;white-space:nowrap}"
         ".totals td{font-size:1.3em}.failed{background:#f8c8c8}.update{background:#fff2b3}"
         ".norecord{background:#ddd}section{border-left:4px solid #c33;padding-left:8px;"
         "margin:6px 0}section.norecord{border-color:#888;background:none}"
         "details summary{cursor:pointer;font-weight:bold}h2{margin-top:1em}")


def fleet_html(rows, title="Flintmere fleet firmware"):
    """One page with no scripts and nothing fetched from elsewhere: the totals, a section per
    host that needs attention, the versions per adapter model and firmware type, and the full
    table folded."""
    e = html.escape
    count, counts, status = _totals(rows)
    no_record = sum(counts[k] for k in NO_RECORD)
    out = ["<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%s</title>\n"
           "<style>%s</style></head>\n<body><h1>%s</h1>\n" % (e(title), STYLE, e(title))]
    out.append("<table class=\"totals\"><tbody>\n")
    for label, value, cls in [
            ("hosts", count, ""),
            ("failed", counts["failed"], "failed"),
            ("no record of the last run", no_record, "norecord"),
            ("&nbsp;&nbsp;unreachable", counts["unreachable"], "norecord"),
            ("&nbsp;&nbsp;not installed", counts["not installed"], "norecord"),
            ("&nbsp;&nbsp;unusable record", counts["unusable record"], "norecord"),
            ("&nbsp;&nbsp;never run", counts["no record"], "norecord"),
            ("updates available", counts["update available"], "update"),
            ("current", counts[""], "")]:
        out.append("<tr class=\"%s\"><th>%s</th><td>%d</td></tr>\n" % (cls, label, value))
    out.append("</tbody></table>\n")

    rows_of = {}
    for row in rows:
        rows_of.setdefault(row["host"], []).append(row)
    failed_hosts = [h for h, a in status.items() if a == "failed"]
    missing = [h for h, a in status.items() if a in NO_RECORD]
    if failed_hosts or missing:
        out.append("<h2>Hosts that need attention</h2>\n")
    for host in failed_hosts:
        host_rows = rows_of[host]
        first = host_rows[0]
        out.append("<section class=\"failed\"><h3>%s: failed</h3><p>last run %s (%s), exit "
                   "code %s %s" % (e(host), e(str(first["mode"])), e(str(first["last_run"])),
                                   e(str(first["exit_code"])), e(str(first["exit_name"]))))
        if first["update_run"] != "":
            out.append("; last update %s, exit code %s" % (e(str(first["update_run"])),
                                                          e(str(first["update_exit_code"]))))
        out.append("</p>\n")
        failing = [r for r in host_rows if r["result"] not in ("", 0)
                   or r["update_result"] not in ("", 0)]
        if failing:
            out.append("<table><thead><tr><th>adapter</th><th>location</th><th>firmware type"
                       "</th><th>result</th><th>vendor text</th></tr></thead><tbody>\n")
            for r in failing:
                result, text = ((r["result"], r["text"]) if r["result"] not in ("", 0)
                                else (r["update_result"], r["update_text"]))
                out.append("<tr class=\"failed\"><td>%s</td><td>%s</td><td>%s</td><td>%s</td>"
                           "<td>%s</td></tr>\n" % (e(r["adapter"]), e(r["location"]),
                                                   e(r["firmware_type"]), e(str(result)),
                                                   e(str(text))))
            out.append("</tbody></table>\n")
        out.append("</section>\n")
    for host in missing:
        row = rows_of[host][0]
        out.append("<section class=\"norecord\"><h3>%s: %s</h3>%s</section>\n"
                   % (e(host), e(row["attention"]),
                      "<p>%s</p>" % e(str(row["text"])) if row["text"] else ""))
    updates = [h for h, a in status.items() if a == "update available"]
    if updates:
        out.append("<h2>Updates available (%d hosts)</h2>\n<p class=\"update\">%s</p>\n"
                   % (len(updates), e(", ".join(updates))))

    view, newest = _compliance(rows)
    if view:
        out.append("<h2>Versions per adapter model and firmware type</h2>\n<table><thead><tr>"
                   "<th>adapter model</th><th>firmware type</th><th>installed version</th>"
                   "<th>hosts</th><th>image</th></tr></thead><tbody>\n")
        for (model, kind), versions in sorted(view.items()):
            images = ", ".join(sorted(newest[(model, kind)]))
            for version, hosts in sorted(versions.items()):
                cls = "" if version in newest[(model, kind)] else " class=\"update\""
                out.append("<tr%s><td>%s</td><td>%s</td><td>%s</td><td>%d</td><td>%s</td></tr>\n"
                           % (cls, e(model), e(kind), e(version), len(hosts), e(images)))
        out.append("</tbody></table>\n")

    out.append("<details><summary>Every host, adapter and firmware type (%d rows)</summary>\n"
               "<table>\n<thead><tr>%s</tr></thead>\n<tbody>\n"
               % (len(rows), "".join("<th>%s</th>" % e(c.replace("_", " ")) for c in COLUMNS)))
    classes = {"failed": "failed", "update available": "update"}
    for row in rows:
        cls = classes.get(row["attention"], "norecord" if row["attention"] else "")
        out.append("<tr%s>%s</tr>\n" % (' class="%s"' % cls if cls else "",
                                        "".join("<td>%s</td>" % e(str(row[c])) for c in COLUMNS)))
    out.append("</tbody></table>\n</details>\n</body></html>\n")
    return "".join(out)


# Keyed by the file's time and size, so that a package remade under the same name is read anew.
@functools.lru_cache(maxsize=8)
def _archive_files(path, mtime_ns, size):
    import tarfile
    import zipfile
    if zipfile.is_zipfile(path):
        with zipfile.ZipFile(path) as z:
            names = [n for n in z.namelist() if not n.endswith("/")]
    else:
        with tarfile.open(path) as t:
            names = [m.name for m in t.getmembers() if m.isfile()]
    return sorted(n.split("/", 1)[1] for n in names if "/" in n)


def package_files(path):
    """The files of a package on the controller, relative to its one top folder."""
    import os
    st = os.stat(path)
    return list(_archive_files(path, st.st_mtime_ns, st.st_size))


def slurped_json(result):
    """A slurp result's JSON content, None when the file was not read, or the text itself when
    it is not JSON (which the fleet report shows as an unusable record)."""
    import base64
    import json
    if not isinstance(result, dict) or "content" not in result:
        return None
    text = base64.b64decode(result["content"]).decode("utf-8", "replace")
    try:
        return json.loads(text)
    except ValueError:
        return text


class FilterModule(object):
    def filters(self):
        return {
            "run_facts": run_facts,
            "check_line": check_line,
            "failure_message": failure_message,
            "judge_runs": judge_runs,
            "package_files": package_files,
            "slurped_json": slurped_json,
            "rollout_summary": rollout_summary,
            "fleet_rows": fleet_rows,
            "fleet_csv": fleet_csv,
            "fleet_html": fleet_html,
        }
