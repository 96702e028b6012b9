"""The filters that read Flintmere's run record, handed out from module_utils: record.py reads
and judges runs, fleet.py makes the fleet report.

    {{ record | flintmere.fleet.run_facts }}                 adapters, plan and update result
    {{ record | flintmere.fleet.check_line(installed) }}     one line: what an update would do
    {{ outcome | flintmere.fleet.failure_message(record, log, record_path) }}
    {{ answer | flintmere.fleet.judge_runs(action, install_dir) }}   a host's outcome and facts
    {{ hosts | flintmere.fleet.fleet_rows(records) }}        a row per host, adapter and type
    {{ rows | flintmere.fleet.fleet_csv }} / {{ rows | flintmere.fleet.fleet_html(title) }}
"""

try:
    from ..module_utils import fleet, record
except (ImportError, ValueError):
    # ansible-lint hands Ansible a relative collection path, through which the collection
    # loader reads nothing: the same files, as a package of their own.
    import importlib
    import importlib.machinery
    import os
    import sys

    _name = "_flintmere_fleet_module_utils"
    if _name not in sys.modules:
        _spec = importlib.machinery.ModuleSpec(_name, None, is_package=True)
        _spec.submodule_search_locations = [os.path.join(os.path.dirname(os.path.dirname(
            os.path.abspath(__file__))), "module_utils")]
        sys.modules[_name] = importlib.util.module_from_spec(_spec)
    fleet = importlib.import_module(_name + ".fleet")
    record = importlib.import_module(_name + ".record")

check_line, failure_message, judge_runs, run_facts = (
    record.check_line, record.failure_message, record.judge_runs, record.run_facts)
COLUMNS, fleet_csv, fleet_entries, fleet_html, fleet_report, fleet_rows = (
    fleet.COLUMNS, fleet.fleet_csv, fleet.fleet_entries, fleet.fleet_html, fleet.fleet_report,
    fleet.fleet_rows)
package_files, slurped_json = fleet.package_files, fleet.slurped_json


def rollout_summary(hostvars, hosts, action="check", check_mode=False, active=None,
                    tolerance=0):
    # A host of the play still in it (active) without a result of this run waits for its batch.
    waiting = (None if active is None else
               sum(1 for r in fleet.registered(hostvars, active) if r is None))
    return record.rollout_summary(fleet.registered(hostvars, hosts), action, check_mode,
                                  waiting, tolerance)


def rollout_stops(hostvars, hosts, batch, tolerance=0):
    hosts, batch = list(hosts or []), list(batch or [])
    earlier = hosts[:hosts.index(batch[0])] if batch and batch[0] in hosts else []
    return record.rollout_stops(fleet.registered(hostvars, earlier), tolerance)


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
            "rollout_stops": rollout_stops,
            "fleet_entries": fleet_entries,
            "fleet_report": fleet_report,
            "fleet_rows": fleet_rows,
            "fleet_csv": fleet_csv,
            "fleet_html": fleet_html,
        }
