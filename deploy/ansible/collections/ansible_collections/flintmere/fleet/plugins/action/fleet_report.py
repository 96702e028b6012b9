"""The fleet firmware report, written on the controller from what report.yml read of each host
in this playbook run (module_utils/fleet.py makes it)."""

import os

from ansible.errors import AnsibleActionFail
from ansible.plugins.action import ActionBase

from ansible_collections.flintmere.fleet.plugins.module_utils import fleet

NAME = "fleet-firmware"


class ActionModule(ActionBase):
    TRANSFERS_FILES = False
    _VALID_ARGS = frozenset(("hosts", "dest", "title"))

    def run(self, tmp=None, task_vars=None):
        result = super().run(tmp, task_vars)
        task_vars = task_vars or {}
        args = self._task.args
        dest, hosts = args.get("dest"), args.get("hosts")
        if not dest or not isinstance(hosts, list):
            raise AnsibleActionFail("fleet_report needs dest (a folder) and hosts (a list)")
        report = fleet.fleet_report(fleet.fleet_entries(task_vars.get("hostvars", {}), hosts))
        rows = fleet.fleet_rows(report)
        os.makedirs(dest, exist_ok=True)
        written = {}
        for suffix, text in ((".csv", fleet.fleet_csv(rows)),
                             (".html", fleet.fleet_html(report, args.get("title")
                                                        or "Flintmere fleet firmware")),
                             (".json", fleet.fleet_json(report))):
            written[suffix] = self._write(os.path.join(dest, NAME + suffix), text.encode("utf-8"))
        try:
            path = os.path.join(dest, NAME + ".xlsx")
            fleet.fleet_xlsx(rows, path + ".new")
            os.replace(path + ".new", path)
            written[".xlsx"] = path
        except ImportError:
            result.setdefault("warnings", []).append(
                "no %s.xlsx: it needs openpyxl on the controller (Debian's python3-openpyxl)"
                % NAME)
        counts = {}
        for entry in report:
            counts[entry["attention"] or "current"] = counts.get(entry["attention"]
                                                                 or "current", 0) + 1
        result.update(changed=True, files=sorted(written.values()), hosts=len(report),
                      counts=counts)
        return result

    @staticmethod
    def _write(path, data):
        with open(path + ".new", "wb") as f:
            f.write(data)
        os.chmod(path + ".new", 0o644)
        os.replace(path + ".new", path)
        return path
