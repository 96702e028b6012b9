"""Reading Flintmere's run record (the JSON file the tool writes beside its log) for the role
and for the fleet firmware report.

    {{ record | flintmere.fleet.run_facts }}                 adapters, plan and update result
    {{ record | flintmere.fleet.check_line(installed) }}     one line: what an update would do
    {{ outcome | flintmere.fleet.failure_message(record, log, record_path) }}
    {{ hosts | flintmere.fleet.fleet_rows(records) }}        a row per host, adapter and type
    {{ rows | flintmere.fleet.fleet_csv }} / {{ rows | flintmere.fleet.fleet_html(title) }}

`record` is the parsed record, or an empty dict when the run left none. Kept free of Ansible
imports so that it can be tested with plain unittest.
"""

import csv
import html
import io

try:
    from ansible_collections.flintmere.fleet.plugins.filter.exit_status import exit_status
except ImportError:  # loaded by file path, outside the collection loader
    import importlib.util
    import os

    _spec = importlib.util.spec_from_file_location(
        "flintmere_exit_status", os.path.join(os.path.dirname(__file__), "exit_status.py"))
    _module = importlib.util.module_from_spec(_spec)
    _spec.loader.exec_module(_module)
    exit_status = _module.exit_status

# The record's mode -> the role's action, for the modes the role runs.
MODE_ACTIONS = {
    "check": "check",
    "update": "update",
    "discovery-report": "report",
    "update-from-report": "plan",
}

COLUMNS = ["host", "attention", "adapter", "location", "firmware_type", "installed", "available",
           "image", "last_action", "last_run", "mode", "exit_code", "exit_name"]


def _adapter_label(adapter):
    return "%s at %s" % (adapter.get("name", ""), adapter.get("location", ""))


def run_facts(record):
    """What the role keeps of a record as facts."""
    record = record or {}
    adapters = []
    for adapter in record.get("adapters") or []:
        adapters.append({
            "name": adapter["name"], "location": adapter["location"], "mac": adapter["mac"],
            "pci_ids": adapter["pci_ids"], "slot": adapter["slot"],
            "supported": adapter["supported"],
            "firmware": [{"type": e["type"], "installed": e["installed"],
                          "available": e["available"], "image": e["image"]}
                         for e in adapter["firmware"]],
        })
    flashed = []
    for adapter in record.get("adapters") or []:
        for entry in adapter["firmware"]:
            if entry["action"] == "flashed":
                flashed.append({"adapter": adapter["name"], "location": adapter["location"],
                                "type": entry["type"], "from": entry["installed"],
                                "to": entry["available"], "result": entry["result"],
                                "text": entry["text"]})
    update = None
    if record.get("mode") == "update":
        totals = record.get("totals") or {}
        update = {"exit_code": record["exit_code"], "exit_name": record["exit_name"],
                  "adapters_updated": totals.get("adapters_updated", 0),
                  "last_failure": totals.get("last_failure", 0), "flashed": flashed,
                  "interrupted": record["interrupted"], "end": record["end"]}
    return {"adapters": adapters, "plan": record.get("plan"), "update": update,
            "ended": record.get("ended")}


def check_line(record, installed=True):
    """One line for a host in check mode."""
    if not installed:
        return "flintmere is not installed yet: the package would be installed and checked"
    record = record or {}
    plan = record.get("plan")
    if plan is None:
        return "the check left no plan (exit code %s)" % record.get("exit_code", "unknown")
    if not plan:
        return "current: an update would flash nothing"
    parts = ["%s (%s) %s %s -> %s" % (p["name"], _locate(record, p["adapter"]), p["type"],
                                       p["from"], p["to"]) for p in plan]
    return "an update would flash %d: %s" % (len(plan), "; ".join(parts))


def _locate(record, index):
    for adapter in record.get("adapters") or []:
        if adapter["index"] == index:
            return adapter["location"]
    return "adapter %d" % index


def failure_message(outcome, record, log_path, record_path):
    """The outcome's message, and from the record: what failed with the vendor's text, whether
    the host was partly updated, and where its log and record were fetched to."""
    record = record or {}
    parts = [outcome["message"]]
    failure = record.get("enumeration_failure")
    if failure:
        parts.append("enumeration failed with %d: %s" % (failure["result"], failure["text"]))
    library = record.get("library") or {}
    if library and library.get("outcome") not in (None, "bound"):
        parts.append("no vendor library bound (%s)" % library["outcome"])
    failed = []
    attempted = set()
    for adapter in record.get("adapters") or []:
        for entry in adapter["firmware"]:
            if entry["action"] == "flashed":
                attempted.add(adapter["index"])
            if entry["result"] not in (None, 0):
                failed.append("%s %s: %s (%s)" % (_adapter_label(adapter), entry["type"],
                                                  entry["text"] or "", entry["result"]))
    if failed:
        parts.append("failed: " + "; ".join(failed))
    totals = record.get("totals") or {}
    updated = totals.get("adapters_updated", 0)
    if updated:
        parts.append("partly updated: %d of %d adapters updated" % (updated, len(attempted)))
    if record.get("interrupted"):
        parts.append("the run was interrupted")
    if record.get("end") == "fault":
        parts.append("the run was ended by a fault")
    parts.append("log: %s" % log_path)
    parts.append("record: %s" % (record_path if record else "none written"))
    return "; ".join(parts)


def _run_status(record):
    action = MODE_ACTIONS.get(record.get("mode"))
    if action is None:
        return "ok" if record.get("exit_code") == 0 else "failed"
    return exit_status(record["exit_code"], action)["status"]


def fleet_rows(hosts, records=None):
    """A row per host, adapter and firmware type, the hosts needing attention first: a failed
    last run or no record, then firmware with a newer image, then the rest. `hosts` maps each
    host to its record, or lists the hosts whose records `records` lists in the same order."""
    if records is not None:
        hosts = dict(zip(hosts, records))
    records = hosts
    rows = []
    for host, record in sorted((records or {}).items()):
        if not record:
            rows.append(dict(dict.fromkeys(COLUMNS, ""), host=host, attention="no record"))
            continue
        failed = _run_status(record) == "failed"
        common = {"host": host, "last_run": record.get("ended") or "", "mode": record["mode"],
                  "exit_code": record["exit_code"], "exit_name": record["exit_name"] or ""}
        adapters = record.get("adapters") or []
        entries = [(a, e) for a in adapters for e in a["firmware"]]
        if not entries:
            rows.append(dict(common, attention="failed" if failed else "no adapters",
                             adapter="", location="", firmware_type="", installed="",
                             available="", image="", last_action=""))
        newer = False
        for adapter, entry in entries:
            installed, image = entry["installed"], entry["image"]
            # The record lists the adapters as the run found them: what it flashed is now the
            # image's version.
            if entry["action"] == "flashed" and entry["result"] == 0:
                installed, image = entry["available"], "equal"
            newer = newer or image == "newer"
            attention = "failed" if failed else "update available" if image == "newer" else ""
            rows.append(dict(common, attention=attention, adapter=adapter["name"],
                             location=adapter["location"], firmware_type=entry["type"],
                             installed=installed, available=entry["available"], image=image,
                             last_action=entry["action"] or ""))
        for row in rows:
            if row["host"] == host:
                row["_rank"] = 0 if failed else 1 if newer else 2
    for row in rows:
        row.setdefault("_rank", 0)
    rows.sort(key=lambda r: (r["_rank"], r["host"]))
    return [{k: r[k] for k in COLUMNS} for r in rows]


def fleet_csv(rows):
    out = io.StringIO()
    writer = csv.DictWriter(out, fieldnames=COLUMNS, lineterminator="\n")
    writer.writeheader()
    for row in rows:
        writer.writerow(row)
    return out.getvalue()


def fleet_html(rows, title="Flintmere fleet firmware"):
    """One page with no scripts and nothing fetched from elsewhere."""
    head = "".join("<th>%s</th>" % html.escape(c.replace("_", " ")) for c in COLUMNS)
    body = []
    for row in rows:
        cls = ' class="attention"' if row["attention"] else ""
        cells = "".join("<td>%s</td>" % html.escape(str(row[c])) for c in COLUMNS)
        body.append("<tr%s>%s</tr>" % (cls, cells))
    return ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%s</title>\n"
            "<style>table{border-collapse:collapse}td,th{border:1px solid #999;padding:2px 6px}"
            "tr.attention{background:#fdd}</style></head>\n<body><h1>%s</h1>\n"
            "<table>\n<thead><tr>%s</tr></thead>\n<tbody>\n%s\n</tbody></table>\n</body></html>\n"
            % (html.escape(title), html.escape(title), head, "\n".join(body)))


class FilterModule(object):
    def filters(self):
        return {
            "run_facts": run_facts,
            "check_line": check_line,
            "failure_message": failure_message,
            "fleet_rows": fleet_rows,
            "fleet_csv": fleet_csv,
            "fleet_html": fleet_html,
        }
