"""The order of a host's runs and what is kept of them, the same for both platforms: which run
comes next, when a plan counts as applied, which record is kept as the last update, and the
account of a failed roll-out."""

import json

from .record import Unusable, judge_run, judge_runs, usable

# In reports/: a failed roll-out's account, kept for the fleet report.
OUTCOME = "last-outcome.json"


def next_run(action, runs, force=False, check_mode=False, report_path=None, plan_path=None,
             plan_new=True, install_dir="", package_files=(), platform="linux"):
    """The arguments of the next run, or None when the host is done. Every action starts with
    the check; nothing runs after a check that failed (its account would be lost behind the
    next run's, and -s after a check without a record of its own could not be judged)."""
    if not runs:
        return ["-n"]
    if len(runs) > 1 or check_mode or action == "check":
        return None
    if judge_run("check", runs[0], install_dir, package_files, platform)["status"] == "failed":
        return None
    if action == "update":
        # -n examines every firmware of every adapter: 4 is the one answer that leaves
        # something to flash, unless force asks for every image.
        if force:
            return ["-s", "-f"]
        return ["-s"] if runs[0].get("rc") == 4 else None
    if action == "report":
        return ["-d", report_path]
    if action == "plan":
        # -u flashes every firmware the plan marks, without force: a plan run a second time
        # would fail on images that are no longer newer.
        return ["-u", plan_path] if plan_new else None
    return None


def _own(run):
    try:
        return usable(run.get("record"))
    except Unusable:
        return None


def plan_applied(run):
    """A plan counts as applied only when -u ended 0 and its own record holds the library's
    result 0."""
    r = _own(run)
    return (run.get("rc") == 0 and r is not None and r["library_result"] is not None
            and r["library_result"]["result"] == 0)


def last_update(run):
    """The record kept as the host's last update: the update's own record, when it is one the
    tool writes."""
    if not run.get("args") or run["args"][0] != "-s":
        return None
    return run["record"] if _own(run) is not None else None


def failed_account(result, action, install_dir, platform="linux"):
    """What reports/OUTCOME holds after a roll-out, or None when it did not fail (the file then
    goes): a run that left no record (an untrusted log folder, say) would otherwise read as never
    run."""
    judged = judge_runs(result, action, install_dir=install_dir, platform=platform)
    if judged["status"] != "failed":
        return None
    return json.dumps({"action": action, "status": "failed",
                       "message": judged["msg"]}).encode("utf-8")
