"""The controller's half of flintmere.fleet.flintmere_run: sends the package when the host lacks
it, runs the module, judges each run from this run's own record, sets the role's facts, and puts
a failed run's log and record on the controller (removing them once the host succeeds).

Task arguments beyond the module's: package_local (the package on the controller), log_dest and
host (where a failed run's files go, named after the inventory host)."""

import base64
import functools
import os

from ansible.errors import AnsibleActionFail
from ansible.plugins.action import ActionBase

from ansible_collections.flintmere.fleet.plugins.filter.run_record import judge_runs
from ansible_collections.flintmere.fleet.plugins.module_utils import checksum

CONTROLLER_ARGS = ("package_local", "log_dest", "host", "plan_local", "report_local")


@functools.lru_cache(maxsize=8)
def _sha1(path, mtime_ns, size):
    return checksum.sha1(path)


def sha1(path):
    st = os.stat(path)
    return _sha1(path, st.st_mtime_ns, st.st_size)


class ActionModule(ActionBase):
    TRANSFERS_FILES = True

    def run(self, tmp=None, task_vars=None):
        result = super().run(tmp, task_vars)
        args = dict(self._task.args)
        # The module never sees these: they name things on the controller.
        own = {name: args.pop(name, None) for name in CONTROLLER_ARGS}
        local, log_dest, plan_local = own["package_local"], own["log_dest"], own["plan_local"]
        report_local = own["report_local"]
        host = own["host"] or (task_vars or {}).get("inventory_hostname")
        action = args.get("action")
        shell = self._connection._shell
        if action == "plan":
            if not plan_local or not os.path.isfile(plan_local):
                raise AnsibleActionFail("No update plan for %s at %s on the controller"
                                        % (host, plan_local))
            if not self._play_context.check_mode:
                args["plan_src"] = self._send(plan_local, "plan.xml")
        if action != "read":
            if not local or not os.path.isfile(local):
                raise AnsibleActionFail("The package %s is not on the controller; make it first "
                                        "(see deploy/ansible/README.md, The packages)" % local)
            args["package_checksum"] = sha1(local)
        answer = self._execute_module(module_name="flintmere.fleet.flintmere_run",
                                      module_args=args, task_vars=task_vars)
        if answer.get("need_package") and not self._play_context.check_mode:
            remote = self._send(local, os.path.basename(local))
            answer = self._execute_module(module_name="flintmere.fleet.flintmere_run",
                                          module_args=dict(args, package_src=remote),
                                          task_vars=task_vars)
        self._remove_tmp_path(shell.tmpdir, force=True)
        if answer.get("failed"):
            result.update(answer)
            return result
        if action == "read":
            record = answer.get("record")
            if record is None and answer.get("record_error") not in (None, "missing"):
                record = answer["record_error"]  # read, but not a record: unusable
            result.update(changed=False, ansible_facts={"flintmere_fleet_entry": {
                "reachable": True, "installed": answer.get("installed"), "record": record,
                "last_update": answer.get("last_update")}})
            return result

        judged = judge_runs(answer, action, install_dir=args["install_dir"],
                            check_mode=self._play_context.check_mode, log_paths=self._log_paths(
                                log_dest, host), platform="linux")
        self._keep_failure(judged, answer, log_dest, host, task_vars)
        if action == "report" and report_local and judged["status"] != "failed":
            report = self._fetch(args.get("report_path"), task_vars)
            if report is None:
                judged.update(status="failed", msg=judged["msg"] + "; the discovery report %s "
                              "could not be fetched" % args.get("report_path"))
            else:
                os.makedirs(os.path.dirname(report_local) or ".", exist_ok=True)
                with open(report_local, "wb") as f:
                    f.write(report)
        result.update(changed=answer.get("changed", False), ansible_facts=judged.pop("facts"))
        judged["runs"] = [run.get("args") for run in answer.get("runs") or []]
        judged["removed"] = answer.get("removed") or []
        result["flintmere"] = judged
        return result

    def _send(self, local, name):
        """Puts a controller file into the task's temporary folder on the host; its path there."""
        shell = self._connection._shell
        if not shell.tmpdir:
            self._make_tmp_path()
        remote = shell.join_path(shell.tmpdir, name)
        self._transfer_file(local, remote)
        self._fixup_perms2((shell.tmpdir, remote))
        return remote

    @staticmethod
    def _log_paths(log_dest, host):
        if not log_dest:
            return None
        return (os.path.join(log_dest, host + ".log"), os.path.join(log_dest, host + "-run.json"))

    def _keep_failure(self, judged, answer, log_dest, host, task_vars):
        """A failed run's log and record beside each other on the controller; gone once the
        host succeeds, since they no longer say how it is."""
        paths = self._log_paths(log_dest, host)
        if paths is None or self._play_context.check_mode:
            return
        if judged["status"] == "failed":
            os.makedirs(log_dest, exist_ok=True)
            # The record only when it is this run's: an older one would tell another story.
            log = self._fetch(self._task.args.get("log_path"), task_vars)
            record = (self._fetch(self._task.args.get("record_path"), task_vars)
                      if judged["own_record"] else None)
            for path, content in ((paths[0], log), (paths[1], record)):
                if content is None:
                    if os.path.exists(path):
                        os.remove(path)
                    continue
                with open(path, "wb") as f:
                    f.write(content)
        else:
            for path in paths:
                if os.path.exists(path):
                    os.remove(path)

    def _fetch(self, path, task_vars):
        if not path:
            return None
        answer = self._execute_module(module_name="ansible.builtin.slurp",
                                      module_args={"src": path}, task_vars=task_vars)
        if answer.get("failed") or "content" not in answer:
            return None
        return base64.b64decode(answer["content"])
