#!/usr/bin/python
"""Stand-in for ansible.windows.win_command: the Windows program run under Wine."""

import subprocess

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ansible.windows.plugins.module_utils.wine import local


def main():
    module = AnsibleModule(argument_spec=dict(
        argv=dict(type="list", elements="str"), cmd=dict(type="str"),
        chdir=dict(type="str")), supports_check_mode=False)
    p = module.params
    done = subprocess.run(["wine"] + p["argv"], cwd=local(p["chdir"]) if p["chdir"] else None,
                          stdin=subprocess.DEVNULL, capture_output=True)
    stdout = done.stdout.decode("latin-1")
    module.exit_json(changed=True, rc=done.returncode, stdout=stdout,
                     stdout_lines=stdout.replace("\r\n", "\n").splitlines(),
                     stderr=done.stderr.decode("latin-1"), cmd=" ".join(p["argv"]))


if __name__ == "__main__":
    main()
