#!/usr/bin/python
"""The host's half of the role on the Linux host build: install, run, and what each run left."""

DOCUMENTATION = r"""
module: flintmere_run
short_description: Install Flintmere's package and run it, keeping only what this run wrote
version_added: "5.0.0"
description:
  - Runs on a host of the Linux host build, once per host and action; the action plugin of the
    same name calls it, sends the package when the host does not hold it, reads the runs'
    results and sets the role's facts. Use it through the role C(flintmere.fleet.flintmere).
  - B(Install.) When the package copy's checksum differs from the one last installed, a file
    of that package is missing or changed, or a file that is not the package's lies in the install
    folder, it unpacks the archive (its top folder dropped) into
    a new folder beside the install folder, moves each file into place, and removes every file
    of the install folder that is not the package's, except the ones the role keeps (I(keep)).
    The install folder then holds exactly the package's files. A folder that holds files but
    neither an earlier install of the role nor the program is refused, untouched.
  - B(Run.) Before each run it removes the old run record, so that a record found afterwards
    is this run's own; it also checks the record's C(process_id) against the process it
    started. It keeps the console lines and what the run appended to the log.
  - C(check) runs C(-n). C(update) runs C(-n), then C(-s) (C(-s -f) with I(force)) when the check
    answered 4 or I(force) is set. C(report) runs C(-n), then C(-d). C(plan) runs C(-n), then
    C(-u) unless the plan is the one last applied; the plan is stored as applied only when the
    run ended 0 with the library's own result 0 in this run's record. C(read) runs nothing and
    returns the host's last record and the record of its last update, for the fleet report.
  - In check mode nothing is installed or written but the tool's own log and record; C(-n) runs
    when the program is there.
options:
  action:
    description: What to do.
    type: str
    required: true
    choices: [check, update, report, plan, read]
  install_dir:
    description: The install folder; the program is C(<install_dir>/flintmere).
    type: path
    required: true
  system_drive:
    description: C(SystemDrive) for the runs; empty leaves the environment's own.
    type: str
    default: ""
  log_path:
    description: The tool's log.
    type: path
    required: true
  record_path:
    description: The tool's run record.
    type: path
    required: true
  last_update_path:
    description: Where a copy of the last update's own record is kept, for the fleet report.
    type: path
    required: true
  package:
    description: The package copy on the host, in C(<install_dir>/package/).
    type: path
  package_checksum:
    description: The SHA-1 of the package on the controller; the copy is used only when it matches.
    type: str
  package_src:
    description: A file the action plugin sent, moved to I(package) before it is installed.
    type: path
  keep:
    description:
      - Paths relative to the install folder that are not the package's and stay in place.
    type: list
    elements: str
    default: []
  sim_adapters:
    description:
      - The simulated library's adapter description, written to C(FW/adapters.txt) when it
        differs; empty leaves the host's own alone.
    type: str
    default: ""
  force:
    description: With C(update), run C(-s -f) whatever the check found.
    type: bool
    default: false
  report_path:
    description: With C(report), the file C(-d) writes.
    type: path
  plan_path:
    description: With C(plan), the plan on the host that C(-u) reads.
    type: path
  plan_applied_path:
    description: With C(plan), the copy of the plan last applied.
    type: path
  plan_src:
    description: With C(plan), a file the action plugin sent, copied to I(plan_path).
    type: path
  package_local:
    description:
      - On the controller (read by the action plugin), the package to install; sent to
        I(package) only when the host's copy is missing or differs.
    type: path
  log_dest:
    description:
      - On the controller, the folder for a failed run's log and record, as
        C(<host>.log) and C(<host>-run.json); both are removed once the host succeeds. The record
        is fetched only when it is the run's own.
    type: path
  host:
    description: The name the files in I(log_dest) get; by default the inventory host.
    type: str
  plan_local:
    description: On the controller, with C(plan), the edited report sent to I(plan_path).
    type: path
  report_local:
    description: On the controller, with C(report), where the discovery report is fetched to.
    type: path
notes:
  - The action plugin returns the role's facts and, in C(flintmere), the host's C(status),
    C(msg) (its one line), C(own_record) and C(check_line) (see the filter
    C(flintmere.fleet.judge_runs)).
author:
  - Flintmere developers
"""

EXAMPLES = r"""
- name: Check the host
  flintmere.fleet.flintmere_run:
    action: check
    install_dir: /opt/flintmere
    system_drive: /opt/flintmere/system-drive
    log_path: /opt/flintmere/system-drive/velsystem/log/flintmere.log
    record_path: /opt/flintmere/system-drive/velsystem/log/flintmere-run.json
    last_update_path: /opt/flintmere/reports/last-update-run.json
    package: /opt/flintmere/package/flintmere-5.0.0-linux.tar.gz
"""

RETURN = r"""
installed:
  description: Whether the program is in the install folder (after the install, outside check mode).
  type: bool
  returned: always
need_package:
  description: The package copy is missing or is not the controller's; nothing was run.
  type: bool
  returned: always
package_installed:
  description: The package was unpacked in this call.
  type: bool
  returned: always
package_files:
  description: The package's files, relative to the install folder.
  type: list
  elements: str
  returned: always
removed:
  description: The files removed from the install folder because the package does not hold them.
  type: list
  elements: str
  returned: always
runs:
  description:
    - One per run of the program, in order, each with C(args), C(rc), C(console) (its output
      lines), C(record) (this run's parsed record, or null), C(record_error) (why there is
      none), C(log) (what the run appended to the log, or null when it appended nothing).
  type: list
  elements: dict
  returned: always
plan_skipped:
  description: With C(plan), the plan is the one last applied and C(-u) did not run.
  type: bool
  returned: always
plan_applied:
  description: With C(plan), the plan was stored as applied.
  type: bool
  returned: always
record:
  description: With C(read), the last record (parsed), or null.
  type: raw
  returned: always
last_update:
  description: With C(read), the record of the last update, or null.
  type: raw
  returned: always
"""

import json
import os
import shutil
import subprocess
import tarfile
import tempfile

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.flintmere.fleet.plugins.module_utils.checksum import sha1

MARKER = "installed.json"
LOG_TAIL_LIMIT = 256 * 1024


ARGUMENT_SPEC = dict(
    action=dict(type="str", required=True,
                choices=["check", "update", "report", "plan", "read"]),
    install_dir=dict(type="path", required=True),
    system_drive=dict(type="str", default=""),
    log_path=dict(type="path", required=True),
    record_path=dict(type="path", required=True),
    last_update_path=dict(type="path", required=True),
    package=dict(type="path"),
    package_checksum=dict(type="str"),
    package_src=dict(type="path"),
    keep=dict(type="list", elements="str", default=[]),
    sim_adapters=dict(type="str", default=""),
    force=dict(type="bool", default=False),
    report_path=dict(type="path"),
    plan_path=dict(type="path"),
    plan_applied_path=dict(type="path"),
    plan_src=dict(type="path"),
)


def read_marker(package_dir):
    try:
        with open(os.path.join(package_dir, MARKER), encoding="utf-8") as f:
            marker = json.load(f)
        if isinstance(marker, dict) and isinstance(marker.get("files"), dict):
            return marker
    except (OSError, ValueError):
        pass
    return None


def intact(install_dir, marker, keep=()):
    """Every file of the installed package is there with its checksum, and nothing else is (a
    library dropped beside the program later could be the one that binds)."""
    for name, digest in marker["files"].items():
        path = os.path.join(install_dir, name)
        if not os.path.isfile(path) or os.path.islink(path) or sha1(path) != digest:
            return False
    return not _strays(install_dir, marker["files"], keep)


def _strays(install_dir, files, keep):
    """The files of the install folder that are neither the package's nor kept."""
    strays = []
    for root, dirs, names in os.walk(install_dir, topdown=True):
        rel_root = os.path.relpath(root, install_dir)
        rel_root = "" if rel_root == "." else rel_root + "/"
        dirs[:] = [d for d in dirs if not kept(rel_root + d, keep)]
        strays += [rel_root + n for n in names
                   if rel_root + n not in files and not kept(rel_root + n, keep)]
    return sorted(strays)


def unpack(archive, install_dir):
    """Extracts the archive into a new folder inside the install folder, on its file system, so
    that each file is then moved into place whole."""
    os.makedirs(install_dir, exist_ok=True)
    stage = tempfile.mkdtemp(prefix=".flintmere-unpack-", dir=install_dir)
    try:
        with tarfile.open(archive) as tar:
            members = tar.getmembers()
            tops = {m.name.split("/", 1)[0] for m in members}
            if len(tops) != 1:
                raise ValueError("%s must hold exactly one top folder, not %s"
                                 % (archive, ", ".join(sorted(tops))))
            for m in members:
                parts = m.name.split("/")
                if m.issym() or m.islnk() or not (m.isfile() or m.isdir()) or ".." in parts \
                        or m.name.startswith("/"):
                    raise ValueError("%s holds %s, which is not a plain file or folder inside it"
                                     % (archive, m.name))
            if hasattr(tarfile, "data_filter"):
                tar.extractall(stage, members=members, filter="data")
            else:
                tar.extractall(stage, members=members)
        top = os.path.join(stage, tops.pop())
        files = {}
        for root, _, names in os.walk(top):
            for name in names:
                path = os.path.join(root, name)
                files[os.path.relpath(path, top)] = sha1(path)
        return stage, top, files
    except BaseException:
        shutil.rmtree(stage, ignore_errors=True)
        raise


def kept(relative, keep):
    return any(relative == k or relative.startswith(k.rstrip("/") + "/") for k in keep)


def install(archive, checksum, install_dir, package_dir, keep):
    """Makes the install folder hold exactly the package's files (and the kept ones)."""
    if (read_marker(package_dir) is None and os.path.isdir(install_dir)
            and not os.path.exists(os.path.join(install_dir, "flintmere"))):
        others = _strays(install_dir, {}, keep)
        if others:
            # Neither this role's install nor one made by hand: a wrong install_dir must not
            # cost the files of whatever folder it names.
            raise ValueError("it holds %d files but no Flintmere install (%s); empty it or "
                             "choose another flintmere_install_dir"
                             % (len(others), ", ".join(others[:3])))
    stage, top, files = unpack(archive, install_dir)
    try:
        for name in sorted(files):
            target = os.path.join(install_dir, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            if os.path.isdir(target) and not os.path.islink(target):
                shutil.rmtree(target)
            source = os.path.join(top, name)
            os.chmod(source, os.stat(source).st_mode & 0o7755)
            os.replace(source, target)
    finally:
        shutil.rmtree(stage, ignore_errors=True)
    removed = _strays(install_dir, files, keep)
    for relative in removed:
        os.remove(os.path.join(install_dir, relative))
    for root, dirs, names in os.walk(install_dir, topdown=False):
        relative = os.path.relpath(root, install_dir)
        if relative != "." and not kept(relative, keep) and not os.listdir(root):
            os.rmdir(root)
    os.makedirs(package_dir, exist_ok=True)
    with open(os.path.join(package_dir, MARKER + ".new"), "w", encoding="utf-8") as f:
        json.dump({"checksum": checksum, "files": files}, f, indent=1, sort_keys=True)
    os.replace(os.path.join(package_dir, MARKER + ".new"), os.path.join(package_dir, MARKER))
    return sorted(files), removed


def read_json(path):
    """(value, error): the parsed file, or None and why not."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return None, "missing"
    except OSError as e:
        return None, "unreadable: %s" % e.strerror
    try:
        return json.loads(data.decode("utf-8")), None
    except (UnicodeDecodeError, ValueError) as e:
        return None, "not JSON: %s" % e


def run(program, args, install_dir, system_drive, log_path, record_path):
    """Runs the program once; what the run wrote and nothing older."""
    result = {"args": args, "rc": None, "console": [], "record": None, "record_error": None,
              "log": None, "stale_record_kept": False}
    try:
        os.remove(record_path)
    except FileNotFoundError:
        pass
    except OSError:
        # Left in place: the process id below still tells it from this run's.
        result["stale_record_kept"] = True
    try:
        log_start = os.stat(log_path).st_size
    except OSError:
        log_start = 0
    env = dict(os.environ)
    if system_drive:
        env["SystemDrive"] = system_drive
    process = subprocess.Popen([program] + args, cwd=install_dir, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output, _ = process.communicate()
    result["rc"] = process.returncode
    result["console"] = output.decode("latin-1").replace("\r\n", "\n").splitlines()
    try:
        with open(log_path, "rb") as f:
            size = os.fstat(f.fileno()).st_size
            if size > log_start:
                f.seek(max(log_start, size - LOG_TAIL_LIMIT))
                result["log"] = f.read().decode("latin-1").replace("\r\n", "\n")
    except OSError:
        pass
    record, error = read_json(record_path)
    if record is not None and not (isinstance(record, dict)
                                   and record.get("process_id") == process.pid):
        record, error = None, "an older run's record (process %s, not %d)" % (
            record.get("process_id") if isinstance(record, dict) else "unknown", process.pid)
    result["record"], result["record_error"] = record, error
    return result


def main():
    module = AnsibleModule(
        argument_spec=ARGUMENT_SPEC,
        supports_check_mode=True,
    )
    p = module.params
    install_dir = p["install_dir"]
    program = os.path.join(install_dir, "flintmere")
    package_dir = os.path.join(install_dir, "package")
    result = dict(changed=False, installed=False, need_package=False, package_installed=False,
                  package_files=[], removed=[], runs=[], plan_skipped=False, plan_applied=False,
                  record=None, last_update=None)

    if p["action"] == "read":
        result["installed"] = os.path.isfile(program)
        for key, path in (("record", p["record_path"]), ("last_update", p["last_update_path"])):
            value, error = read_json(path)
            result[key] = value
            result[key + "_error"] = error
        module.exit_json(**result)

    marker = read_marker(package_dir)
    if p["package_src"] and not module.check_mode:
        os.makedirs(package_dir, exist_ok=True)
        shutil.move(p["package_src"], p["package"])
        result["changed"] = True
    keep = list(p["keep"]) + ["package"]
    current = (marker is not None and marker.get("checksum") == p["package_checksum"]
               and intact(install_dir, marker, keep))
    if not current:
        copy_ok = (p["package"] and os.path.isfile(p["package"])
                   and sha1(p["package"]) == p["package_checksum"])
        if module.check_mode:
            pass
        elif not copy_ok:
            result["need_package"] = True
            module.exit_json(**result)
        else:
            try:
                result["package_files"], result["removed"] = install(
                    p["package"], p["package_checksum"], install_dir, package_dir, keep)
            except (OSError, ValueError, tarfile.TarError) as e:
                module.fail_json(msg="the package %s could not be installed in %s: %s"
                                 % (p["package"], install_dir, e), **result)
            result["package_installed"] = result["changed"] = True
            marker = read_marker(package_dir)
    if marker is not None and not result["package_files"]:
        result["package_files"] = sorted(marker["files"])
    result["installed"] = os.path.isfile(program) and os.access(program, os.X_OK)
    if not result["installed"]:
        module.exit_json(**result)

    if p["sim_adapters"] and not module.check_mode:
        path = os.path.join(install_dir, "FW", "adapters.txt")
        data = p["sim_adapters"].encode("utf-8")
        try:
            with open(path, "rb") as f:
                same = f.read() == data
        except OSError:
            same = False
        if not same:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path + ".new", "wb") as f:
                f.write(data)
            os.replace(path + ".new", path)
            result["changed"] = True
    if p["system_drive"]:
        os.makedirs(p["system_drive"], mode=0o755, exist_ok=True)

    def run_once(args):
        outcome = run(program, args, install_dir, p["system_drive"], p["log_path"],
                      p["record_path"])
        result["runs"].append(outcome)
        return outcome

    check = run_once(["-n"])
    action = p["action"]
    if module.check_mode or action == "check":
        module.exit_json(**result)
    if action == "update":
        if p["force"] or check["rc"] == 4:
            update = run_once(["-s", "-f"] if p["force"] else ["-s"])
            if update["record"] is not None:
                keep_copy(p["last_update_path"], update["record"])
    elif action == "report":
        os.makedirs(os.path.dirname(p["report_path"]), exist_ok=True)
        run_once(["-d", p["report_path"]])
    elif action == "plan":
        os.makedirs(os.path.dirname(p["plan_path"]), exist_ok=True)
        plan = sha1(p["plan_src"])
        if not os.path.isfile(p["plan_path"]) or sha1(p["plan_path"]) != plan:
            shutil.copyfile(p["plan_src"], p["plan_path"])
            result["changed"] = True
        applied = None
        if os.path.isfile(p["plan_applied_path"]):
            applied = sha1(p["plan_applied_path"])
        if applied == plan:
            result["plan_skipped"] = True
        else:
            outcome = run_once(["-u", p["plan_path"]])
            record = outcome["record"] or {}
            library = record.get("library_result") if isinstance(record, dict) else None
            if outcome["rc"] == 0 and isinstance(library, dict) and library.get("result") == 0:
                shutil.copyfile(p["plan_path"], p["plan_applied_path"] + ".new")
                os.replace(p["plan_applied_path"] + ".new", p["plan_applied_path"])
                result["plan_applied"] = True
    module.exit_json(**result)


def keep_copy(path, record):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".new", "w", encoding="utf-8") as f:
        json.dump(record, f)
    os.replace(path + ".new", path)


if __name__ == "__main__":
    main()
