"""The fleet firmware report: one entry per host from its records, flattened for the CSV and
walked by the page."""

import csv
import functools
import html
import io
import json
import re

from .exit_codes import exit_status
from .record import (
    MODE_ACTIONS, Unusable, usable, _flash_failures)

COLUMNS = ["host", "attention", "adapter", "location", "firmware_type", "installed", "available",
           "image", "last_action", "result", "text", "last_run", "mode", "exit_code", "exit_name",
           "update_action", "update_result", "update_text", "update_run", "update_exit_code"]

# Why a host's row says it has no record of its last run.
NO_RECORD = ("unreachable", "not installed", "unusable record", "no record")
# The one order of attention: a failure first, then no record, then an update, then nothing.
RANK = dict([("failed", 0)] + [(k, 1) for k in NO_RECORD] + [("update available", 2), ("", 3)])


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


def _host_value(value):
    """A host's value: its record, or a dict with record, last_update, installed, reachable,
    record_error and last_outcome (as report.yml reads them); None for a host not reached."""
    if value is None:
        return {"reachable": False}
    if isinstance(value, dict) and value.get("reachable") is False:
        return value
    if isinstance(value, dict) and "record" in value and ("reachable" in value
                                                          or "last_update" in value):
        return value
    return {"record": value, "last_update": None, "installed": None, "reachable": True}


def registered(hostvars, hosts, name="flintmere_run"):
    """Each host's registered result of this playbook run (registered results are never kept
    in a fact cache), None for a host that has none. Read raw where hostvars can (Ansible's
    HostVars): templating each host's whole result, its facts and records, would cost the
    controller more than the role's own tasks."""
    found = []
    raw = getattr(hostvars, "raw_get", None)
    # Registered results are where Ansible keeps them (2.14's variable manager): one lookup a
    # host instead of merging all its variables; raw_get where that is not there.
    cache = getattr(getattr(hostvars, "_variable_manager", None), "_nonpersistent_fact_cache",
                    None)
    for host in hosts or []:
        try:
            if isinstance(cache, dict):
                values = cache.get(host) or {}
            else:
                values = raw(host) if raw is not None else hostvars[host]
        except KeyError:
            found.append(None)
            continue
        found.append(values.get(name) if hasattr(values, "get") else None)
    return found


def fleet_entries(hostvars, hosts):
    """host -> what report.yml read of it in this playbook run: its fleet entry, or null for a
    host that did not answer."""
    entries = {}
    for host, result in zip(hosts or [], registered(hostvars, hosts, "flintmere_fleet_read")):
        if isinstance(result, dict) and isinstance(result.get("fleet_entry"), dict):
            entries[str(host)] = result["fleet_entry"]
        else:
            message = result.get("msg") if isinstance(result, dict) else None
            if isinstance(result, dict) and result.get("failed"):
                message = "its records could not be read: %s" % message
            entries[str(host)] = {"reachable": False, "msg": str(message or "no answer")}
    return entries


HOST_FIELDS = ("last_run", "mode", "exit_code", "exit_name", "update_run", "update_exit_code")
ENTRY_FIELDS = ("adapter", "location", "firmware_type", "installed", "available", "image",
                "last_action", "result", "text", "update_action", "update_result",
                "update_text")


def fleet_report(hosts, records=None):
    """One entry per host, the hosts needing attention first (a failed last run or roll-out,
    then hosts with no usable record, then those with a newer image, then the rest, each group
    by name): host, attention, reason, the host fields of COLUMNS, and firmware, each of the
    host's adapter entries with its model and its mark against the image (older, current,
    newer). `hosts` maps each host to its record (or what report.yml read of it), or lists the
    hosts whose records `records` lists in the same order."""
    if records is not None:
        hosts = dict(zip([str(h) for h in hosts], records))
    if not isinstance(hosts, dict):
        hosts = {}
    entries = [_entry(str(host), _host_value(hosts[host])) for host in sorted(hosts, key=str)]
    entries.sort(key=lambda e: (RANK.get(e["attention"], 3), e["host"]))
    return entries


def fleet_rows(hosts, records=None):
    """A row per host, adapter and firmware type (COLUMNS), from fleet_report's entries, in
    its order. `hosts` may also be that report."""
    if isinstance(hosts, list) and records is None and all(
            isinstance(e, dict) and "firmware" in e for e in hosts):
        report = hosts
    else:
        report = fleet_report(hosts, records)
    rows = []
    for entry in report:
        common = dict(dict.fromkeys(COLUMNS, ""), host=entry["host"],
                      **{k: entry[k] for k in HOST_FIELDS})
        if not entry["firmware"]:
            rows.append(dict(common, attention=entry["attention"], text=entry["reason"]))
        for e in entry["firmware"]:
            rows.append(dict(common, attention=e["attention"],
                             **{k: e[k] for k in ENTRY_FIELDS}))
    return rows


def _entry(host, value):
    entry = dict({k: "" for k in HOST_FIELDS}, host=host, attention="", reason="", firmware=[])
    if value.get("reachable") is False:
        return dict(entry, attention="unreachable",
                    reason=str(value.get("msg") or "the host could not be reached"))
    outcome = value.get("last_outcome")
    failed_outcome = (outcome.get("message") or "the last roll-out failed"
                      if isinstance(outcome, dict) and outcome.get("status") == "failed"
                      else None)
    record = value.get("record")
    try:
        u = usable(value.get("last_update")) if value.get("last_update") else None
    except Unusable:
        u = None
    if u is not None:
        entry.update(update_run=_cell(u["ended"]), update_exit_code=u["exit_code"])
    # A check mode run of a package not yet installed leaves a record: not an install.
    if value.get("installed") is False:
        return dict(entry, attention="not installed", reason="the program is not installed")
    r = None
    if record not in (None, {}):
        try:
            r = usable(record)
        except Unusable as e:
            error = value.get("record_error")
            reason = error if isinstance(error, str) and error != "missing" else str(e)
            if failed_outcome is None:
                return dict(entry, attention="unusable record", reason=reason)
    if r is None and failed_outcome is None:
        return dict(entry, attention="no record", reason="no run has left a record yet")
    if r is not None:
        entry.update(last_run=_cell(r["ended"]), mode=r["mode"], exit_code=r["exit_code"],
                     exit_name=_cell(r["exit_name"]))
    failed = (failed_outcome is not None or (r is not None and _host_status(r))
              or (u is not None and _host_status(u)))
    # The roll-out's own account says it all when there is one; else the record's.
    reasons = ([failed_outcome] if failed_outcome
               else _details(r) if r is not None and _host_status(r) else [])
    same_run = r is not None and u is not None and (u["ended"], u["mode"]) == (r["ended"],
                                                                                r["mode"])
    if u is not None and _host_status(u) and not same_run:
        reasons += ["last update: " + d for d in _details(u)]
    entry["reason"] = "; ".join(dict.fromkeys(reasons)) or ("the last update failed" if failed
                                                             else "")
    updates = {}
    if u is not None:
        for a in u["adapters"]:
            for e in a["firmware"]:
                updates[(a["name"], a["location"], e["type"])] = e
    # Without a record of the last run, what the last update found stands.
    shown = r if r is not None else u
    for adapter, e in [(a, e) for a in (shown or {}).get("adapters", []) for e in a["firmware"]]:
        installed, image = e["installed"], e["image"]
        # The record lists the adapters as the run found them: what it flashed is now the
        # image's version.
        if e["action"] == "flashed" and e["result"] == 0:
            installed, image = e["available"], "equal"
        done = updates.get((adapter["name"], adapter["location"], e["type"]))
        mine = shown is r
        item = {"attention": "failed" if failed else "update available" if image == "newer"
                else "", "adapter": adapter["name"], "model": model_of(adapter["name"]),
                "location": adapter["location"], "firmware_type": e["type"],
                "installed": installed, "available": e["available"], "image": image,
                "mark": mark(installed, e["available"]),
                "last_action": _cell(e["action"]) if mine else "",
                "result": _cell(e["result"]) if mine else "",
                "text": _cell(e["text"]) if mine else "",
                "update_action": "", "update_result": "", "update_text": ""}
        if done is not None:
            item.update(update_action=_cell(done["action"]), update_result=_cell(done["result"]),
                        update_text=_cell(done["text"]))
        entry["firmware"].append(item)
    entry["attention"] = ("failed" if failed else "update available" if any(
        i["attention"] == "update available" for i in entry["firmware"]) else "")
    return entry


def _details(r):
    """What a failed record says of why: the enumeration, the library's result, each failed
    flash with the vendor's text."""
    parts = []
    if r["enumeration_failure"]:
        parts.append("enumeration failed with %d: %s" % (r["enumeration_failure"]["result"],
                                                         r["enumeration_failure"]["text"]))
    if r["library_result"] and r["library_result"]["result"] != 0:
        parts.append("the library's result is %d: %s" % (r["library_result"]["result"],
                                                         r["library_result"]["text"]))
    for a, e in _flash_failures(r):
        parts.append("%s at %s %s: %s (%s)" % (a["name"], a["location"], e["type"],
                                               e["text"] or "", e["result"]))
    if not parts:
        parts.append("exit code %s%s" % (r["exit_code"], " (%s)" % r["exit_name"]
                                         if r["exit_name"] else ""))
    return parts


PORT = re.compile(r"\s*\(port \d+\)$", re.IGNORECASE)


def model_of(name):
    """The adapter model: the ports of one adapter are one model."""
    return PORT.sub("", name)


def _version(text):
    try:
        return tuple(int(p) for p in text.split("."))
    except (AttributeError, ValueError):
        return None


def mark(installed, image):
    """The installed version against the image's: older, current or newer."""
    a, b = _version(installed), _version(image)
    if a is None or b is None:
        return ""
    return "older" if a < b else "newer" if a > b else "current"


FORMULA_START = ("=", "+", "-", "@", "\t", "\r")


def _csv_cell(value):
    text = str(value)
    # A spreadsheet reads these as a formula: a leading quote makes the cell text.
    return "'" + text if text.startswith(FORMULA_START) else text


def fleet_csv(rows):
    """The rows as CSV for scripts, with a byte order mark so that a spreadsheet reads its text
    as UTF-8; a spreadsheet's import still turns versions into dates: the .xlsx is for people."""
    out = io.StringIO()
    out.write("\ufeff")
    writer = csv.writer(out, lineterminator="\n", quoting=csv.QUOTE_ALL)
    writer.writerow(COLUMNS)
    for row in rows:
        writer.writerow([_csv_cell(row.get(c, "")) for c in COLUMNS])
    return out.getvalue()


def _compliance(report):
    """(model, firmware type, image) -> installed version -> hosts: the ports of one adapter
    count once per host, and each image is its own group, so that packages never mix."""
    view = {}
    for entry in report:
        for e in entry["firmware"]:
            key = (e["model"], e["firmware_type"], e["available"])
            view.setdefault(key, {}).setdefault(e["installed"], set()).add(entry["host"])
    return view


STYLE = ("body{font-family:sans-serif;margin:1em;max-width:1250px}table{border-collapse:"
         "collapse;max-width:100%}td,th{border:1px solid #999;padding:2px 6px;text-align:left;"
         "vertical-align:top;white-space:normal;overflow-wrap:anywhere}"
         ".totals td{font-size:1.3em}.failed{background:#f8c8c8}.update{background:#fff2b3}"
         ".norecord{background:#ddd}.newer{background:#d8ecff}"
         "details summary{cursor:pointer;font-weight:bold}h2{margin-top:1em}"
         "ul.hosts{columns:6 10em;margin:0}")


def fleet_html(report, title="Flintmere fleet firmware"):
    """One page with no scripts and nothing fetched from elsewhere, walked from fleet_report's
    entries: the totals, the versions per adapter model, firmware type and image with each
    version marked against the image and its hosts a link away, the hosts that need attention
    with the reason their records give, the hosts with updates, the hosts behind each count, and
    the full table folded. Rows of fleet_rows are taken too."""
    if report and "firmware" not in report[0]:
        report = _regroup(report)
    e = html.escape
    hosts_of = {}
    for entry in report:
        hosts_of.setdefault(entry["attention"], []).append(entry["host"])
    lists = []  # (anchor, heading, hosts), written at the end

    def linked(hosts, heading):
        if not hosts:
            return "0"
        anchor = "h%d" % len(lists)
        lists.append((anchor, heading, sorted(hosts)))
        return '<a href="#%s">%d</a>' % (anchor, len(hosts))

    out = ["<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%s</title>\n"
           "<style>%s</style></head>\n<body><h1>%s</h1>\n" % (e(title), STYLE, e(title))]
    out.append("<table class=\"totals\"><tbody>\n")
    no_record = [h for k in NO_RECORD for h in hosts_of.get(k, [])]
    for label, hosts, cls in [
            ("hosts", [x["host"] for x in report], ""),
            ("failed", hosts_of.get("failed", []), "failed"),
            ("no record of the last run", no_record, "norecord"),
            ("&nbsp;&nbsp;unreachable", hosts_of.get("unreachable", []), "norecord"),
            ("&nbsp;&nbsp;not installed", hosts_of.get("not installed", []), "norecord"),
            ("&nbsp;&nbsp;unusable record", hosts_of.get("unusable record", []), "norecord"),
            ("&nbsp;&nbsp;never run", hosts_of.get("no record", []), "norecord"),
            ("updates available", hosts_of.get("update available", []), "update"),
            ("current", hosts_of.get("", []), "")]:
        out.append("<tr class=\"%s\"><th>%s</th><td>%s</td></tr>\n"
                   % (cls, label, linked(hosts, label.replace("&nbsp;", ""))))
    out.append("</tbody></table>\n")

    view = _compliance(report)
    if view:
        out.append("<h2>Versions per adapter model, firmware type and image</h2>\n<table><thead>"
                   "<tr><th>adapter model</th><th>firmware type</th><th>image</th>"
                   "<th>installed version</th><th>against the image</th><th>hosts</th></tr>"
                   "</thead><tbody>\n")
        for (model, kind, image), versions in sorted(view.items()):
            for version, hosts in sorted(versions.items(),
                                         key=lambda v: (_version(v[0]) or (), v[0])):
                state = mark(version, image)
                cls = {"older": " class=\"update\"", "newer": " class=\"newer\""}.get(state, "")
                out.append("<tr%s><td>%s</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td>"
                           "<td>%s</td></tr>\n" % (
                               cls, e(model), e(kind), e(image), e(version), e(state),
                               linked(hosts, "%s %s %s (image %s)" % (model, kind, version,
                                                                      image))))
        out.append("</tbody></table>\n")

    attention = [x for x in report if x["attention"] not in ("", "update available")]
    if attention:
        out.append("<h2>Hosts that need attention</h2>\n<table><thead><tr><th>host</th>"
                   "<th>state</th><th>last run</th><th>reason</th></tr></thead><tbody>\n")
        for x in attention:
            cls = "failed" if x["attention"] == "failed" else "norecord"
            run = ("%s %s, exit code %s" % (x["mode"], x["last_run"], x["exit_code"])
                   if x["mode"] else "")
            out.append("<tr class=\"%s\"><td>%s</td><td>%s</td><td>%s</td><td>%s</td></tr>\n"
                       % (cls, e(x["host"]), e(x["attention"]), e(str(run)), e(x["reason"])))
        out.append("</tbody></table>\n")
    updates = hosts_of.get("update available", [])
    if updates:
        out.append("<h2>Updates available (%d hosts)</h2>\n<p class=\"update\">%s</p>\n"
                   % (len(updates), e(", ".join(updates))))

    out.append("<h2>Hosts behind each count</h2>\n")
    for anchor, heading, hosts in lists:
        out.append("<section id=\"%s\"><h3>%s (%d)</h3><ul class=\"hosts\">%s</ul></section>\n"
                   % (anchor, e(heading), len(hosts),
                      "".join("<li>%s</li>" % e(h) for h in hosts)))
    rows = fleet_rows(report)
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


def _regroup(rows):
    """fleet_report's entries back from its rows (for a caller that holds rows)."""
    report, by_host = [], {}
    for row in rows:
        entry = by_host.get(row["host"])
        if entry is None:
            entry = by_host[row["host"]] = dict({k: row[k] for k in HOST_FIELDS},
                                                host=row["host"], attention=row["attention"],
                                                reason="", firmware=[])
            report.append(entry)
        if row["adapter"]:
            entry["firmware"].append(dict({k: row[k] for k in ENTRY_FIELDS},
                                          attention=row["attention"],
                                          model=model_of(row["adapter"]),
                                          mark=mark(row["installed"], row["available"])))
        else:
            entry["reason"] = str(row["text"])
        if RANK.get(row["attention"], 3) < RANK.get(entry["attention"], 3):
            entry["attention"] = row["attention"]
    return report


def fleet_json(report):
    """The report as JSON: one object per host, for scripts."""
    return json.dumps({"format": 1, "hosts": report}, indent=1, sort_keys=True) + "\n"


def fleet_xlsx(rows, path):
    """The rows as a workbook, every version and text a text cell, so that no spreadsheet
    turns 1.5.0 into a date; numbers stay numbers. Needs openpyxl (Debian's python3-openpyxl)."""
    from openpyxl import Workbook
    book = Workbook()
    sheet = book.active
    sheet.title = "firmware"
    sheet.append(COLUMNS)
    for row in rows:
        cells = []
        for column in COLUMNS:
            value = row.get(column, "")
            cells.append(value if isinstance(value, int) and not isinstance(value, bool)
                         else _csv_cell(value) if value != "" else None)
        sheet.append(cells)
    for row in sheet.iter_rows(min_row=2):
        for cell in row:
            if isinstance(cell.value, str):
                cell.data_type = "s"
    sheet.freeze_panes = "A2"
    book.save(path)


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
