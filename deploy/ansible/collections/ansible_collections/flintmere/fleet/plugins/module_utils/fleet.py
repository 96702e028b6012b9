"""The fleet firmware report: one entry per host from its records, flattened for the CSV and
walked by the page."""

import csv
import functools
import html
import io

from .exit_codes import exit_status
from .record import (
    MODE_ACTIONS, Unusable, usable, _flash_failures)

COLUMNS = ["host", "attention", "adapter", "location", "firmware_type", "installed", "available",
           "image", "last_action", "result", "text", "last_run", "mode", "exit_code", "exit_name",
           "update_action", "update_result", "update_text", "update_run", "update_exit_code"]

# Why a host's row says it has no record of its last run.
NO_RECORD = ("unreachable", "not installed", "unusable record", "no record")
ATTENTION = ("failed",) + NO_RECORD + ("update available",)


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
    # A check mode run of a package not yet installed leaves a record: not an install.
    if entry.get("installed") is False:
        return [dict(blank, host=host, attention="not installed")]
    if record in (None, {}):
        return [dict(blank, host=host, attention="no record")]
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
