#!/usr/bin/python
"""Stand-in for ansible.windows.win_powershell, for the one script the flintmere.fleet action
plugin runs (its install step): what that script does, step by step, by its Mode parameter."""

import os
import shutil
import tempfile
import zipfile

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ansible.windows.plugins.module_utils.wine import DRIVE, local


def expand_top(archive, into):
    os.makedirs(into, exist_ok=True)
    with zipfile.ZipFile(archive) as z:
        z.extractall(into)
    tops = [n for n in os.listdir(into) if os.path.isdir(os.path.join(into, n))]
    if len(tops) != 1:
        raise ValueError("%s must hold exactly one top folder" % archive)
    return os.path.join(into, tops[0])


def windows_form(path):
    """A path on this machine as the Windows program sees it (Wine's Z: is the root)."""
    return "Z:" + path.replace("/", "\\")


def main():
    module = AnsibleModule(argument_spec=dict(
        script=dict(type="str", required=True), parameters=dict(type="dict", default={})),
        supports_check_mode=True)
    p = module.params["parameters"]
    if "flintmere.fleet" not in module.params["script"] and "Expand-Top" not in \
            module.params["script"]:
        module.fail_json(msg="the stand-in runs only the flintmere.fleet install script")
    archive, install = local(p["Archive"]), local(p["Install"])
    try:
        if p["Mode"] == "stage":
            top = expand_top(archive, local(p["Destination"]))
            fw = os.path.join(top, "FW")
            os.makedirs(fw, exist_ok=True)
            for name in ("adapters.txt", "state.txt"):
                own = os.path.join(install, "FW", name)
                if os.path.isfile(own):
                    shutil.copyfile(own, os.path.join(fw, name))
            if p.get("Adapters"):
                with open(os.path.join(fw, "adapters.txt"), "w", encoding="utf-8") as f:
                    f.write(p["Adapters"])
            result = top if DRIVE.match(p["Destination"]) else windows_form(top)
            module.exit_json(changed=False, result=result, output=[], error=[])
        package = os.path.join(install, "package")
        os.makedirs(package, exist_ok=True)
        stage = tempfile.mkdtemp(prefix=".unpack-", dir=package)
        try:
            top = expand_top(archive, stage)
            for name in p.get("Write") or []:
                target = os.path.join(install, name)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                os.replace(os.path.join(top, name), target)
        finally:
            shutil.rmtree(stage, ignore_errors=True)
        for name in p.get("Remove") or []:
            os.remove(os.path.join(install, name))
            folder = os.path.dirname(os.path.join(install, name))
            while len(folder) > len(install) and not os.listdir(folder):
                os.rmdir(folder)
                folder = os.path.dirname(folder)
        with open(os.path.join(package, "installed.json.new"), "w", encoding="utf-8") as f:
            f.write(p.get("Manifest") or "")
        os.replace(os.path.join(package, "installed.json.new"),
                   os.path.join(package, "installed.json"))
        for name in p.get("OldArchives") or []:
            os.remove(os.path.join(package, name))
    except (OSError, ValueError, zipfile.BadZipFile) as e:
        module.fail_json(msg=str(e), error=[{"message": str(e)}], output=[])
    module.exit_json(changed=True, result=None, output=[], error=[])


if __name__ == "__main__":
    main()
