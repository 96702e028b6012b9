"""The controller's half of flintmere.fleet.flintmere_run: one task entry per host on both
platforms. On the Linux host build it runs the collection's module (sending the package only when
the host's copy differs); on Windows it carries the steps itself through the ansible.windows
modules. Either way the step decisions are module_utils' (install.py, steps.py) and each run is
judged by record.py; a failed run's log and record are put on the controller.

Task arguments beyond the module's: package_local, log_dest, host, plan_local, report_local. The
paths of the role's own files under the install folder are worked out from it where the task
does not give them (install.role_paths)."""

import base64
import functools
import json
import ntpath
import os

from ansible.errors import AnsibleActionFail
from ansible.plugins.action import ActionBase

from ansible_collections.flintmere.fleet.plugins.module_utils import install as installing
from ansible_collections.flintmere.fleet.plugins.module_utils import steps
from ansible_collections.flintmere.fleet.plugins.module_utils.checksum import sha1 as file_sha1
from ansible_collections.flintmere.fleet.plugins.module_utils.record import judge_runs

CONTROLLER_ARGS = ("package_local", "log_dest", "host", "plan_local", "report_local")
MODULE = "flintmere.fleet.flintmere_run"
OUTCOME = steps.OUTCOME

# The Windows install step (ansible.windows.win_powershell): it only carries out what
# install.survey decided. Install: the archive is expanded in package\ (the role's own, on the
# install folder's volume), the files in Write are moved into place, the ones in Remove deleted
# with the folders they leave empty, the manifest written whole, earlier archives deleted.
# Stage (check mode): the archive is expanded into Destination, with the host's simulated
# adapters beside the new images; its top folder is the result.
UNPACK = r"""
param([string]$Mode, [string]$Archive, [string]$Destination, [string]$Install,
      [string[]]$Write = @(), [string[]]$Remove = @(), [string]$Manifest = '',
      [string[]]$OldArchives = @(), [string]$Adapters = '')
$ErrorActionPreference = 'Stop'
$Ansible.Changed = $false
function Expand-Top([string]$Into) {
    Expand-Archive -LiteralPath $Archive -DestinationPath $Into
    $top = @(Get-ChildItem -LiteralPath $Into -Directory)
    if ($top.Count -ne 1) { throw "$Archive must hold exactly one top folder" }
    return $top[0].FullName
}
if ($Mode -eq 'stage') {
    New-Item -ItemType Directory -Force -Path $Destination | Out-Null
    $top = Expand-Top $Destination
    $fw = Join-Path $top 'FW'
    New-Item -ItemType Directory -Force -Path $fw | Out-Null
    foreach ($name in 'adapters.txt', 'state.txt') {
        $own = Join-Path (Join-Path $Install 'FW') $name
        if (Test-Path -LiteralPath $own -PathType Leaf) {
            Copy-Item -LiteralPath $own -Destination (Join-Path $fw $name) -Force
        }
    }
    if ($Adapters -ne '') {
        [IO.File]::WriteAllText((Join-Path $fw 'adapters.txt'), $Adapters)
    }
    $Ansible.Result = $top
    return
}
$package = Join-Path $Install 'package'
New-Item -ItemType Directory -Force -Path $package | Out-Null
$stage = Join-Path $package ('.unpack-' + [IO.Path]::GetRandomFileName())
try {
    $top = Expand-Top $stage
    foreach ($name in $Write) {
        $target = Join-Path $Install $name
        New-Item -ItemType Directory -Force -Path (Split-Path -Parent $target) | Out-Null
        Move-Item -LiteralPath (Join-Path $top $name) -Destination $target -Force
    }
}
finally {
    Remove-Item -LiteralPath $stage -Recurse -Force -ErrorAction SilentlyContinue
}
foreach ($name in $Remove) {
    Remove-Item -LiteralPath (Join-Path $Install $name) -Force
    $folder = Split-Path -Parent (Join-Path $Install $name)
    while ($folder.Length -gt $Install.Length -and
           @(Get-ChildItem -LiteralPath $folder -Force).Count -eq 0) {
        Remove-Item -LiteralPath $folder -Force
        $folder = Split-Path -Parent $folder
    }
}
$new = Join-Path $package 'installed.json.new'
[IO.File]::WriteAllText($new, $Manifest)
Move-Item -LiteralPath $new -Destination (Join-Path $package 'installed.json') -Force
foreach ($name in $OldArchives) {
    Remove-Item -LiteralPath (Join-Path $package $name) -Force
}
$Ansible.Changed = $true
"""


@functools.lru_cache(maxsize=8)
def _sha1(path, mtime_ns, size):
    return file_sha1(path)


def sha1(path):
    st = os.stat(path)
    return _sha1(path, st.st_mtime_ns, st.st_size)


def package_files(local):
    """The files of a package on the controller -> SHA-1, or why it cannot be installed."""
    try:
        return installing.archive_files(local)[1]
    except (OSError, ValueError) as e:
        raise AnsibleActionFail("The package %s cannot be installed: %s" % (local, e))


class ActionModule(ActionBase):
    TRANSFERS_FILES = True

    def run(self, tmp=None, task_vars=None):
        result = super().run(tmp, task_vars)
        task_vars = task_vars or {}
        args = dict(self._task.args)
        # The module never sees these: they name things on the controller.
        own = {name: args.pop(name, None) for name in CONTROLLER_ARGS}
        host = own["host"] or task_vars.get("inventory_hostname")
        action = args.get("action")
        windows = args.get("platform") == "windows"
        check_mode = bool(self._task.check_mode)
        # The role's files under the install folder that the task does not name: worked out
        # here, since a template a host costs the controller more than the module's whole run.
        if args.get("install_dir"):
            for name, path in installing.role_paths(
                    args["install_dir"], args.get("platform"),
                    os.path.basename(own["package_local"] or "")).items():
                if args.get(name) is None:
                    args[name] = path
        if windows:
            args["system_drive"] = ""
        try:
            if action == "read":
                answer = ({"fleet_entry": WindowsHost(self, args, task_vars).read()} if windows
                          else self._module(args, task_vars))
                if "fleet_entry" not in answer:
                    result.update(answer)  # the module failed: the report says so for the host
                    return result
                result.update(changed=False, fleet_entry=answer["fleet_entry"])
                return result
            self._prepare(args, own, host, windows)
            answer = (WindowsHost(self, args, task_vars).run(own, check_mode) if windows
                      else self._linux(args, own, task_vars, check_mode))
        finally:
            self._remove_tmp_path(self._connection._shell.tmpdir, force=True)
        if answer.get("failed"):
            result.update(answer)
            return result

        answer["package_name"] = os.path.basename(own["package_local"])
        judged = judge_runs(answer, action, install_dir=answer.get("run_dir")
                            or args["install_dir"], check_mode=check_mode,
                            log_paths=self._log_paths(own["log_dest"], host),
                            platform="windows" if windows else "linux")
        if not answer.get("refused"):
            self._keep_failure(judged, own["log_dest"], host, args, task_vars, windows)
        if action == "report" and own["report_local"] and judged["status"] != "failed":
            report = self._fetch(args.get("report_path"), task_vars, windows)
            if report is None:
                judged.update(status="failed", state="failed",
                              msg=judged["msg"] + "; the discovery report %s could not be "
                              "fetched" % args.get("report_path"))
            else:
                os.makedirs(os.path.dirname(own["report_local"]) or ".", exist_ok=True)
                with open(own["report_local"], "wb") as f:
                    f.write(report)
        facts = judged.pop("facts")
        judged["runs"] = [run.get("args") for run in answer.get("runs") or []]
        judged["removed"] = answer.get("removed") or []
        judged["staged"] = bool(answer.get("staged"))
        result.update(changed=bool(answer.get("changed")) or (
            check_mode and judged["state"] == "would change"),
            failed=judged["status"] == "failed", msg=judged["msg"], flintmere=judged,
            ansible_facts=facts)
        return result

    def _prepare(self, args, own, host, windows):
        """The package's checksum and files, and the plan, from the controller."""
        local, plan_local = own["package_local"], own["plan_local"]
        if args.get("action") == "plan" and (not plan_local or not os.path.isfile(plan_local)):
            raise AnsibleActionFail("No update plan for %s at %s on the controller"
                                    % (host, plan_local))
        if not local or not os.path.isfile(local):
            raise AnsibleActionFail("The package %s is not on the controller; make it first "
                                    "(see deploy/ansible/README.md, The packages)" % local)
        # A rerun's host holds this package already, and its manifest lists the files: the
        # archive is read (uncompressed and each file hashed) only for a host that needs it.
        args["package_checksum"] = sha1(local)

    def _module(self, args, task_vars, name=MODULE, real=False):
        """Runs a module on the host; real: for real also in check mode (a staging folder, the
        task's temporary folder)."""
        saved = self._task.check_mode
        if real:
            self._task.check_mode = False
        try:
            return self._execute_module(module_name=name, module_args=args, task_vars=task_vars)
        finally:
            self._task.check_mode = saved

    def _linux(self, args, own, task_vars, check_mode):
        if args["action"] == "plan" and not check_mode:
            args["plan_src"] = self.send(own["plan_local"], "plan.xml")
        answer = self._module(args, task_vars)
        if answer.get("need_package"):
            files = package_files(own["package_local"])
            remote = self.send(own["package_local"], os.path.basename(own["package_local"]))
            answer = self._module(dict(args, package_src=remote, package_files=files),
                                  task_vars)
        return answer

    def send(self, local, name):
        """Puts a controller file into the task's temporary folder on the host; its path there."""
        return self._put(name, lambda remote: self._transfer_file(local, remote))

    def send_data(self, data, name):
        """The same for bytes."""
        return self._put(name, lambda remote: self._transfer_data(remote, data))

    def _put(self, name, transfer):
        shell = self._connection._shell
        if not shell.tmpdir:
            self._make_tmp_path()
        remote = shell.join_path(shell.tmpdir, name)
        transfer(remote)
        self._fixup_perms2((shell.tmpdir, remote))
        return remote

    @staticmethod
    def _log_paths(log_dest, host):
        if not log_dest:
            return None
        return (os.path.join(log_dest, host + ".log"), os.path.join(log_dest, host + "-run.json"))

    def _keep_failure(self, judged, log_dest, host, args, task_vars, windows):
        """A failed run's log and record beside each other on the controller; gone once the
        host succeeds, since they no longer say how it is."""
        paths = self._log_paths(log_dest, host)
        if paths is None or self._task.check_mode:
            return
        if judged["status"] == "failed":
            os.makedirs(log_dest, exist_ok=True)
            # The record only when it is this run's: an older one would tell another story.
            log = self._fetch(args.get("log_path"), task_vars, windows)
            record = (self._fetch(args.get("record_path"), task_vars, windows)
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

    def _fetch(self, path, task_vars, windows=False):
        if not path:
            return None
        answer = self._module({"src": path}, task_vars, "ansible.windows.slurp" if windows
                              else "ansible.builtin.slurp", real=True)
        if answer.get("failed") or "content" not in answer:
            return None
        return base64.b64decode(answer["content"])


class WindowsHost:
    """The role's steps on a Windows host, each an ansible.windows module call; what to do at
    each step is decided by module_utils, as on the Linux host build."""

    def __init__(self, action, args, task_vars):
        self.action, self.args, self.task_vars = action, args, task_vars
        self.install_dir = args["install_dir"]

    def call(self, name, real=False, **module_args):
        answer = self.action._module(module_args, self.task_vars, "ansible.windows." + name,
                                     real=real)
        return answer

    def path(self, *parts):
        return ntpath.join(self.install_dir, *parts)

    def read_file(self, path):
        """(text, error): a file's content through slurp; None, "missing" when it is not there."""
        answer = self.call("slurp", real=True, src=path)
        if answer.get("failed") or "content" not in answer:
            message = str(answer.get("msg", ""))
            if "could not find" in message.lower() or "not found" in message.lower() \
                    or "does not exist" in message.lower():
                return None, "missing"
            return None, "unreadable: %s" % message
        return base64.b64decode(answer["content"]).decode("utf-8", "replace"), None

    def read_json(self, path):
        text, error = self.read_file(path)
        if text is None:
            return None, error
        try:
            return json.loads(text), None
        except ValueError as e:
            return text, "not JSON: %s" % e

    def read(self):
        program = self.call("win_stat", real=True, path=self.path("flintmere.exe"),
                            get_checksum=False)
        entry = {"reachable": True, "installed": bool(program.get("stat", {}).get("exists"))}
        for key, path in (("record", self.args["record_path"]),
                          ("last_update", self.args["last_update_path"]),
                          ("last_outcome", self.path("reports", OUTCOME))):
            value, error = self.read_json(path)
            entry[key], entry[key + "_error"] = value, error
        return entry

    def listing(self, keep):
        # win_find lists files or folders, not both at once.
        found = [item for kind, checksum in (("file", True), ("directory", False))
                 for item in self.call("win_find", real=True, paths=self.install_dir,
                                       recurse=True, hidden=True, file_type=kind, follow=False,
                                       get_checksum=checksum, checksum_algorithm="sha1")
                 .get("files") or []]
        entries = {}
        base = self.install_dir.rstrip("\\") + "\\"
        for item in found:
            path = str(item.get("path", ""))
            if not path.lower().startswith(base.lower()):
                continue
            relative = path[len(base):].replace("\\", "/")
            if item.get("islnk") or item.get("isjunction"):
                entries[relative] = ("link", None)
            elif item.get("isdir"):
                entries[relative] = ("dir", None)
            elif installing.kept(relative, keep, fold=True):
                entries[relative] = ("file", None)
            else:
                entries[relative] = ("file", str(item.get("checksum", "")).lower())
        return entries

    def checksum(self, path):
        answer = self.call("win_stat", real=True, path=path, get_checksum=True,
                           checksum_algorithm="sha1")
        stat = answer.get("stat") or {}
        return str(stat.get("checksum", "")).lower() if stat.get("exists") else None

    def copy(self, src, dest):
        """A file on the host copied whole (win_copy from the host's own files)."""
        answer = self.call("win_copy", src=src, dest=dest, remote_src=True)
        if answer.get("failed"):
            raise AnsibleActionFail("%s could not be copied to %s: %s"
                                    % (src, dest, answer.get("msg")))
        return bool(answer.get("changed"))

    def powershell(self, real=False, **parameters):
        answer = self.call("win_powershell", real=real, script=UNPACK, parameters=parameters)
        if answer.get("failed") or answer.get("error"):
            errors = "; ".join(str(e.get("message", e)) if isinstance(e, dict) else str(e)
                               for e in answer.get("error") or [])
            raise AnsibleActionFail(errors or str(answer.get("msg")))
        return answer

    def run(self, own, check_mode):
        a = self.args
        result = dict(changed=False, installed=False, package_installed=False, staged=False,
                      package_files=[], removed=[], runs=[],
                      plan_skipped=False, plan_applied=False)
        keep = list(a.get("keep") or []) + ["package"]
        manifest, error = self.read_file(self.path("package", "installed.json"))
        if error and error != "missing":
            manifest = error
        known, _ = installing.parse_manifest(manifest, self.install_dir, fold=True)
        a["package_files"] = (known["files"] if known and known.get("checksum")
                              == a["package_checksum"] else package_files(own["package_local"]))
        result["package_files"] = sorted(a["package_files"])
        listed = self.listing(keep)
        survey = installing.survey(listed, manifest, a["package_files"],
                                   self.install_dir, keep, a["package_checksum"], fold=True)
        if survey["refuse"]:
            result["refused"] = survey["refuse"]
            return result
        program = self.path("flintmere.exe")
        there = {name.lower() for name, (kind, _) in listed.items() if kind == "file"}
        result["installed_before"] = "flintmere.exe" in there
        run_dir = self.install_dir
        try:
            if not survey["current"]:
                archive = a.get("package") or self.path("package", os.path.basename(
                    own["package_local"]))
                source = archive
                if self.checksum(archive) != a["package_checksum"]:
                    source = self.action.send(own["package_local"],
                                              os.path.basename(own["package_local"]))
                if check_mode:
                    shell = self.action._connection._shell
                    staged = self.powershell(
                        real=True, Mode="stage", Archive=source, Install=self.install_dir,
                        Destination=shell.join_path(shell.tmpdir, "staged"),
                        Adapters=a.get("sim_adapters") or "")
                    run_dir = str(staged.get("result"))
                    program = ntpath.join(run_dir, "flintmere.exe")
                    result["staged"] = result["changed"] = True
                else:
                    if source != archive:
                        self.copy(source, archive)
                    others = self.listing_package()
                    self.powershell(
                        Mode="install", Archive=archive, Install=self.install_dir,
                        Destination="", Write=survey["write"], Remove=survey["remove"],
                        Manifest=installing.make_manifest(self.install_dir, a["package_checksum"],
                                                          ntpath.basename(archive),
                                                          a["package_files"]),
                        OldArchives=installing.old_archives(others, ntpath.basename(archive),
                                                            fold=True))
                    result["removed"] = survey["remove"]
                    result["package_installed"] = result["changed"] = True
        except AnsibleActionFail as e:
            return dict(result, failed=True, msg="the package %s could not be installed in %s: "
                        "%s" % (own["package_local"], self.install_dir, e))
        result["run_dir"] = run_dir
        result["installed"] = True
        if a.get("sim_adapters") and not check_mode:
            target = self.path("FW", "adapters.txt")
            data = a["sim_adapters"].encode("utf-8")
            if self.checksum(target) != installing.sha1_bytes(data):
                self.copy(self.action.send_data(data, "adapters.txt"), target)
                result["changed"] = True
        self.runs(result, program, run_dir, own, check_mode)
        if not check_mode:
            self.keep_outcome(result, run_dir, "reports/" + OUTCOME in there)
        return result

    def keep_outcome(self, result, run_dir, kept):
        """A failed roll-out's account, kept for the fleet report (see the module's)."""
        path = self.path("reports", OUTCOME)
        account = steps.failed_account(result, self.args["action"], run_dir, "windows")
        if account is not None:
            self.call("win_file", path=ntpath.dirname(path), state="directory")
            self.copy(self.action.send_data(account, OUTCOME), path)
        elif kept:
            self.call("win_file", path=path, state="absent")

    def listing_package(self):
        """The names in package\\ (for its earlier archives)."""
        found = self.call("win_find", real=True, paths=self.path("package"), file_type="file",
                          hidden=True, get_checksum=False)
        return [str(f.get("filename", "")) for f in found.get("files") or []]

    def runs(self, result, program, run_dir, own, check_mode):
        a = self.args
        plan_new = True
        if a["action"] == "plan" and not check_mode:
            plan = file_sha1(own["plan_local"])
            if self.checksum(a["plan_path"]) != plan:
                self.call("win_file", path=ntpath.dirname(a["plan_path"]), state="directory")
                self.copy(self.action.send(own["plan_local"], "plan.xml"), a["plan_path"])
                result["changed"] = True
            plan_new = self.checksum(a["plan_applied_path"]) != plan
            result["plan_skipped"] = not plan_new
        while True:
            args = steps.next_run(a["action"], result["runs"], a.get("force"), check_mode,
                                  a.get("report_path"), a.get("plan_path"), plan_new, run_dir,
                                  result["package_files"], "windows")
            if args is None:
                return
            if args[0] in ("-d", "-u"):
                self.call("win_file", path=ntpath.dirname(args[1]), state="directory")
            outcome = self.run_once(program, args, run_dir)
            result["runs"].append(outcome)
            if args[0] == "-s":
                result["changed"] = True
                if steps.last_update(outcome) is not None:
                    self.copy(a["record_path"], a["last_update_path"])
            elif args[0] == "-u":
                result["changed"] = True
                if steps.plan_applied(outcome):
                    self.copy(a["plan_path"], a["plan_applied_path"])
                    result["plan_applied"] = True

    def run_once(self, program, args, run_dir):
        """One run; the old record goes first, so that a record found afterwards is its own."""
        removed = self.call("win_file", real=True, path=self.args["record_path"], state="absent")
        command = self.call("win_command", real=True, argv=[program] + list(args), chdir=run_dir)
        record, error = self.read_json(self.args["record_path"])
        if error is not None:
            record = None
        outcome = {"args": args, "rc": command.get("rc"),
                   "console": [str(line) for line in command.get("stdout_lines") or []],
                   "record": record, "record_error": error, "log": None,
                   "stale_record_kept": bool(removed.get("failed"))}
        if removed.get("failed"):
            # The old record could not be removed: whatever is there now may be its.
            outcome.update(record=None, record_error="the old record could not be removed (%s)"
                           % removed.get("msg"))
        return outcome
