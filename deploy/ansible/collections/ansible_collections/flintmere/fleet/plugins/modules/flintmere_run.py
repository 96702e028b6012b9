#!/usr/bin/python
"""The host's half of flintmere.fleet.flintmere_run on the Linux host build: install, run, and
what each run left. Windows hosts are served by the action plugin alone."""

DOCUMENTATION = r"""
module: flintmere_run
short_description: Install Flintmere's package, run it, and judge each run from its own record
version_added: "5.0.0"
description:
  - Installs the package on a host, runs the check (C(-n)) and then the action asked for, and
    judges each run from the run record it wrote itself. One call per host does everything; the
    action plugin of the same name sends the package only when the host's copy differs, and on
    Windows hosts carries the steps itself through the C(ansible.windows) modules. This is what
    the role C(flintmere.fleet.flintmere) calls; it can be used on its own as well.
  - B(Install.) Only files that the role's manifest C(package/installed.json) lists as installed
    by it are ever replaced or removed. A file that is byte for byte the package's own may stay
    and is listed from then on. The role's data is kept (I(keep)). An install folder that holds
    anything else, a folder where the package has a file, or a manifest that is not one the
    role wrote for this folder is refused before anything in it changes, with a message naming
    what is there. A later run installs again when a listed file is missing or changed, or the
    package changed; an earlier package's files that the new one does not hold are removed, and
    C(package/) keeps only the installed archive.
  - B(Run.) Before each run the old run record is removed, so that a record found afterwards is
    the run's own; on the Linux host build its C(process_id) is also checked against the process
    started. C(check) runs C(-n). C(update) runs C(-s) (C(-s -f) with I(force)) after a check
    that answered 4, or with I(force). C(report) runs C(-d). C(plan) runs C(-u) unless the plan
    is the one last applied; it is stored as applied only when the run ended 0 with the
    library's own result 0 in its record. Nothing runs after a check that failed. C(read) runs
    nothing and returns the host's last record and the record of its last update.
  - B(Check mode.) Nothing of the install changes. When the host's package is not the
    controller's (or there is none), the new package is unpacked into a staging folder in the
    task's temporary folder, its program checks the adapters against its own images, and the
    staging folder is removed; the host's line says so.
  - A failed run fails the task, with the reason in C(msg).
options:
  action:
    description: What to do.
    type: str
    required: true
    choices: [check, update, report, plan, read]
  install_dir:
    description: The install folder; the program is C(<install_dir>/flintmere) (C(flintmere.exe) on Windows).
    type: path
    required: true
  platform:
    description: C(linux) (the Linux host build) or C(windows), whose steps the action plugin carries.
    type: str
    default: linux
    choices: [linux, windows]
  system_drive:
    description: Linux host build only, C(SystemDrive) for the runs; empty leaves the environment's own.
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
    description:
      - Where a copy of the last update's own record is kept, for the fleet report; by default
        C(<install_dir>/reports/last-update-run.json).
    type: path
  package:
    description:
      - The package copy on the host; by default C(<install_dir>/package/) with the name of
        I(package_local).
    type: path
  package_checksum:
    description: Set by the action plugin, the SHA-1 of the package on the controller.
    type: str
  package_files:
    description:
      - Set by the action plugin, the package's files (relative to its top folder) and their
        SHA-1, with the package; without them the manifest's serve when it is this package's.
    type: dict
  package_src:
    description: Set by the action plugin, the package it sent to the task's temporary folder.
    type: path
  keep:
    description:
      - Paths relative to the install folder that are the role's data and stay as they are.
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
    description: With C(report), the file C(-d) writes; by default C(<install_dir>/reports/discovery.xml).
    type: path
  plan_path:
    description: With C(plan), the plan on the host that C(-u) reads; by default C(<install_dir>/reports/plan.xml).
    type: path
  plan_applied_path:
    description:
      - With C(plan), the copy of the plan last applied; by default
        C(<install_dir>/reports/plan-applied.xml).
    type: path
  plan_src:
    description: Set by the action plugin, with C(plan), the plan it sent.
    type: path
  package_local:
    description:
      - On the controller, the package to install; sent only when the host's copy is missing or
        differs. Required for every action but C(read).
    type: path
  log_dest:
    description:
      - On the controller, the folder for a failed run's log and record, as C(<host>.log) and
        C(<host>-run.json) (the record only when it is the run's own); both are removed once the
        host succeeds. Empty fetches nothing.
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
attributes:
  check_mode:
    support: full
    description: Only the check runs, from a staging folder when the package would change.
  diff_mode:
    support: none
    description: No diff is returned.
  platform:
    platforms: posix, windows
    description: The Linux host build through this module; Windows through the action plugin.
notes:
  - The result's C(flintmere.flashed) tells whether firmware was flashed; the role notifies
    C(flintmere firmware flashed) then.
author:
  - Flintmere developers
"""

EXAMPLES = r"""
- name: Check a host of the Linux host build
  flintmere.fleet.flintmere_run:
    action: check
    install_dir: /opt/flintmere
    system_drive: /opt/flintmere/system-drive
    log_path: /opt/flintmere/system-drive/velsystem/log/flintmere.log
    record_path: /opt/flintmere/system-drive/velsystem/log/flintmere-run.json
    last_update_path: /opt/flintmere/reports/last-update-run.json
    package: /opt/flintmere/package/flintmere-5.0.0-linux.tar.gz
    package_local: files/flintmere-5.0.0-linux.tar.gz
    keep: [package, reports, FW/adapters.txt, FW/state.txt, system-drive/velsystem]
  register: flintmere_checked

- name: Update a Windows server
  flintmere.fleet.flintmere_run:
    action: update
    platform: windows
    install_dir: C:\Program Files\Flintmere
    log_path: C:\velsystem\log\flintmere.log
    record_path: C:\velsystem\log\flintmere-run.json
    last_update_path: C:\Program Files\Flintmere\reports\last-update-run.json
    package: C:\Program Files\Flintmere\package\flintmere-5.0.0-win32.zip
    package_local: files/flintmere-5.0.0-win32.zip
    keep: [package, reports, FW/adapters.txt, FW/state.txt]
"""

RETURN = r"""
changed:
  description: Something on the host changed (the package, the adapters' description, a flash, a plan); in check mode, would.
  type: bool
  returned: always
msg:
  description: The host's one line, also in C(flintmere.msg).
  type: str
  returned: always
  sample: "current: an update would flash nothing"
flintmere:
  description: The host's outcome.
  type: dict
  returned: unless the action is C(read)
  contains:
    status:
      description: How the host reports.
      type: str
      choices: [changed, ok, failed]
    msg:
      description: The host's one line.
      type: str
    state:
      description: The host as a roll-out's summary counts it.
      type: str
      choices: [would change, changed, current, reported, failed]
    flashed:
      description: Firmware was flashed by this call (never in check mode).
      type: bool
    own_record:
      description: The last run left a record of its own.
      type: bool
    check_line:
      description: What the check found, in one line.
      type: str
    runs:
      description: The arguments of each run of the program, in order.
      type: list
      elements: list
    removed:
      description: The files the install removed (an earlier package's, listed in the manifest).
      type: list
      elements: str
    staged:
      description: In check mode, the check ran the controller's package from a staging folder.
      type: bool
ansible_facts:
  description:
    - C(flintmere_installed), C(flintmere_check), C(flintmere_update_plan),
      C(flintmere_update_result), C(flintmere_adapters), C(flintmere_last_run),
      C(flintmere_record) and C(flintmere_outcome), from this call's runs only; with C(read),
      none.
  type: dict
  returned: unless the action is C(read)
fleet_entry:
  description:
    - With C(read), what the fleet report reads of the host, C(reachable), C(installed),
      C(record) (the last record, its text when it is not JSON, or null), C(record_error) and
      C(last_update).
  type: dict
  returned: with C(read)
"""

import json
import os
import shutil
import subprocess
import tarfile
import tempfile

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.flintmere.fleet.plugins.module_utils import install as installing
from ansible_collections.flintmere.fleet.plugins.module_utils import steps
from ansible_collections.flintmere.fleet.plugins.module_utils.checksum import sha1

LOG_TAIL_LIMIT = 256 * 1024
OUTCOME = steps.OUTCOME

ARGUMENT_SPEC = dict(
    action=dict(type="str", required=True,
                choices=["check", "update", "report", "plan", "read"]),
    install_dir=dict(type="path", required=True),
    platform=dict(type="str", default="linux", choices=["linux", "windows"]),
    system_drive=dict(type="str", default=""),
    log_path=dict(type="path", required=True),
    record_path=dict(type="path", required=True),
    last_update_path=dict(type="path"),
    package=dict(type="path"),
    package_checksum=dict(type="str"),
    package_files=dict(type="dict"),
    package_src=dict(type="path"),
    keep=dict(type="list", elements="str", default=[]),
    sim_adapters=dict(type="str", default=""),
    force=dict(type="bool", default=False),
    report_path=dict(type="path"),
    plan_path=dict(type="path"),
    plan_applied_path=dict(type="path"),
    plan_src=dict(type="path"),
)


def listing(install_dir, keep):
    """Everything under the install folder, for installing.survey; the role's data is listed
    without checksums."""
    found = {}
    if not os.path.isdir(install_dir) or os.path.islink(install_dir):
        return found
    for root, dirs, names in os.walk(install_dir):
        rel_root = os.path.relpath(root, install_dir)
        rel_root = "" if rel_root == "." else rel_root + "/"
        for name in list(dirs):
            path = os.path.join(root, name)
            if os.path.islink(path):
                dirs.remove(name)
                found[rel_root + name] = ("link", None)
            else:
                found[rel_root + name] = ("dir", None)
        for name in names:
            path, relative = os.path.join(root, name), rel_root + name
            if os.path.islink(path):
                found[relative] = ("link", None)
            elif not os.path.isfile(path):
                found[relative] = ("other", None)
            elif installing.kept(relative, keep):
                found[relative] = ("file", None)
            else:
                found[relative] = ("file", sha1(path))
    return found


def read_text(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return None
    except (OSError, UnicodeDecodeError) as e:
        return "unreadable: %s" % e


def extract(archive, into):
    """The archive's one top folder, unpacked into `into`; refuses links and paths out of it."""
    top, files = installing.archive_files(archive)
    with tarfile.open(archive) as tar:
        if hasattr(tarfile, "data_filter"):
            tar.extractall(into, filter="data")
        else:
            tar.extractall(into)
    return os.path.join(into, top), files


def install(archive, checksum, survey, install_dir, package_dir):
    """Puts the package's files in place as the survey planned: it writes only the package's
    files that are missing or differ, and removes only the listed files the package no longer
    holds. Unpacked in package/ (the role's own, on the install folder's file system), so that
    each file is moved into place whole."""
    os.makedirs(package_dir, exist_ok=True)
    stage = tempfile.mkdtemp(prefix=".unpack-", dir=package_dir)
    try:
        top, files = extract(archive, stage)
        listed = set((survey["manifest"] or {}).get("files", {}))
        for name in survey["write"]:
            target = os.path.join(install_dir, name)
            _clear_listed_parents(install_dir, name, listed)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            source = os.path.join(top, name)
            os.chmod(source, os.stat(source).st_mode & 0o7755)
            os.replace(source, target)
    finally:
        shutil.rmtree(stage, ignore_errors=True)
    for name in survey["remove"]:
        os.remove(os.path.join(install_dir, name))
    for folder in installing.emptied_folders(survey["remove"]):
        try:
            os.rmdir(os.path.join(install_dir, folder))
        except OSError:
            pass  # not empty: what is left there is not ours to take
    text = installing.make_manifest(install_dir, checksum, os.path.basename(archive), files)
    with open(os.path.join(package_dir, "installed.json.new"), "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(os.path.join(package_dir, "installed.json.new"),
               os.path.join(package_dir, "installed.json"))
    for old in installing.old_archives(os.listdir(package_dir), os.path.basename(archive)):
        os.remove(os.path.join(package_dir, old))
    return sorted(files)


def _clear_listed_parents(install_dir, name, listed):
    """A listed file where the new package has a folder goes first (it is ours)."""
    parts = name.split("/")[:-1]
    for i in range(1, len(parts) + 1):
        parent = "/".join(parts[:i])
        path = os.path.join(install_dir, parent)
        if parent in listed and (os.path.islink(path) or os.path.isfile(path)):
            os.remove(path)


def stage(archive, install_dir, sim_adapters, parent):
    """Check mode with another package: the package unpacked into a folder of its own, with the
    host's simulated adapters beside its images; the install is not touched."""
    folder = tempfile.mkdtemp(prefix="flintmere-staged-", dir=parent)
    top, _ = extract(archive, folder)
    fw = os.path.join(top, "FW")
    os.makedirs(fw, exist_ok=True)
    if sim_adapters:
        with open(os.path.join(fw, "adapters.txt"), "w", encoding="utf-8") as f:
            f.write(sim_adapters)
    for name in ("adapters.txt", "state.txt"):
        own = os.path.join(install_dir, "FW", name)
        if os.path.isfile(own) and not (name == "adapters.txt" and sim_adapters):
            shutil.copyfile(own, os.path.join(fw, name))
    return folder, top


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
        return data.decode("utf-8", "replace"), "not JSON: %s" % e


def run(program, args, cwd, system_drive, log_path, record_path):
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
    process = subprocess.Popen([program] + args, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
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
    if error is not None:
        record = None
    elif not (isinstance(record, dict) and record.get("process_id") == process.pid):
        record, error = None, "an older run's record (process %s, not %d)" % (
            record.get("process_id") if isinstance(record, dict) else "unknown", process.pid)
    result["record"], result["record_error"] = record, error
    return result


def write_whole(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".new", "wb") as f:
        f.write(data)
    os.replace(path + ".new", path)


def read_entry(p):
    """What the fleet report reads of a host: its last record and its last update."""
    entry = {"reachable": True,
             "installed": os.path.isfile(os.path.join(p["install_dir"], "flintmere"))}
    outcome = os.path.join(p["install_dir"], "reports", OUTCOME)
    for key, path in (("record", p["record_path"]), ("last_update", p["last_update_path"]),
                      ("last_outcome", outcome)):
        value, error = read_json(path)
        entry[key] = value if error != "missing" else None
        entry[key + "_error"] = error
    return entry


def main():
    module = AnsibleModule(argument_spec=ARGUMENT_SPEC, supports_check_mode=True)
    p = module.params
    install_dir = os.path.normpath(p["install_dir"])
    if p["action"] == "read":
        module.exit_json(changed=False, fleet_entry=read_entry(p))

    package_dir = os.path.join(install_dir, "package")
    keep = list(p["keep"]) + ["package"]
    result = dict(changed=False, installed=False, need_package=False, package_installed=False,
                  staged=False, package_files=[], removed=[], runs=[], plan_skipped=False,
                  plan_applied=False)
    manifest = read_text(os.path.join(package_dir, "installed.json"))
    files = p["package_files"]
    if files is None:
        # Without the package's files from the controller: the manifest's, when it is this
        # package's; else they come with the package.
        known, _ = installing.parse_manifest(manifest, install_dir)
        if not (known and known.get("checksum") == p["package_checksum"]):
            result["need_package"] = True
            module.exit_json(**result)
        files = known["files"]
    result["package_files"] = sorted(files)
    survey = installing.survey(listing(install_dir, keep), manifest, files, install_dir, keep,
                               p["package_checksum"])
    if survey["refuse"]:
        module.exit_json(refused=survey["refuse"], **result)

    program = os.path.join(install_dir, "flintmere")
    cwd, staged_folder = install_dir, None
    result["installed_before"] = os.path.isfile(program)
    try:
        if not survey["current"]:
            copy = p["package_src"]
            if copy is None and p["package"] and os.path.isfile(p["package"]) \
                    and sha1(p["package"]) == p["package_checksum"]:
                copy = p["package"]
            if copy is None:
                # The copy is missing or another package's: it comes with its files.
                result["need_package"] = True
                module.exit_json(**result)
            if module.check_mode:
                staged_folder, cwd = stage(copy, install_dir, p["sim_adapters"], module.tmpdir)
                program = os.path.join(cwd, "flintmere")
                result["staged"] = result["changed"] = True
            else:
                if copy != p["package"]:
                    os.makedirs(package_dir, exist_ok=True)
                    shutil.move(copy, p["package"])
                result["removed"] = survey["remove"]
                install(p["package"], p["package_checksum"], survey, install_dir, package_dir)
                result["package_installed"] = result["changed"] = True
    except (OSError, ValueError, tarfile.TarError) as e:
        module.fail_json(msg="the package %s could not be installed in %s: %s"
                         % (p["package"], install_dir, e), **result)

    try:
        result["run_dir"] = cwd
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
                write_whole(path, data)
                result["changed"] = True
        if p["system_drive"]:
            os.makedirs(p["system_drive"], mode=0o755, exist_ok=True)
        run_steps(module, p, result, program, cwd)
    finally:
        if staged_folder:
            shutil.rmtree(staged_folder, ignore_errors=True)
    if not module.check_mode:
        keep_outcome(p, result, cwd, os.path.join(install_dir, "reports", OUTCOME))
    module.exit_json(**result)


def keep_outcome(p, result, cwd, path):
    """A failed roll-out's account (steps.failed_account), gone once the host succeeds."""
    account = steps.failed_account(result, p["action"], cwd)
    if account is not None:
        write_whole(path, account)
    elif os.path.exists(path):
        os.remove(path)


def run_steps(module, p, result, program, cwd):
    plan_new = True
    if p["action"] == "plan" and not module.check_mode:
        plan = sha1(p["plan_src"])
        if not os.path.isfile(p["plan_path"]) or sha1(p["plan_path"]) != plan:
            with open(p["plan_src"], "rb") as f:
                write_whole(p["plan_path"], f.read())
            result["changed"] = True
        applied = sha1(p["plan_applied_path"]) if os.path.isfile(p["plan_applied_path"]) else None
        plan_new = applied != plan
        result["plan_skipped"] = not plan_new
    while True:
        args = steps.next_run(p["action"], result["runs"], p["force"], module.check_mode,
                              p["report_path"], p["plan_path"], plan_new, cwd,
                              result["package_files"])
        if args is None:
            break
        if args[0] in ("-d", "-u"):
            os.makedirs(os.path.dirname(args[1]), exist_ok=True)
        outcome = run(program, args, cwd, p["system_drive"], p["log_path"], p["record_path"])
        result["runs"].append(outcome)
        if args[0] == "-s":
            result["changed"] = True
            kept = steps.last_update(outcome)
            if kept is not None:
                write_whole(p["last_update_path"], json.dumps(kept).encode("utf-8"))
        elif args[0] == "-u":
            result["changed"] = True
            if steps.plan_applied(outcome):
                with open(p["plan_path"], "rb") as f:
                    write_whole(p["plan_applied_path"], f.read())
                result["plan_applied"] = True


if __name__ == "__main__":
    main()
