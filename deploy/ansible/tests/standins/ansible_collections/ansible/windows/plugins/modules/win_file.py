#!/usr/bin/python
"""Stand-in for ansible.windows.win_file: absent and directory."""

import os
import shutil

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ansible.windows.plugins.module_utils.wine import local


def main():
    module = AnsibleModule(argument_spec=dict(
        path=dict(type="str", required=True),
        state=dict(type="str", choices=["absent", "directory", "file", "touch"])),
        supports_check_mode=True)
    path, state = local(module.params["path"]), module.params["state"]
    if state == "absent":
        if not os.path.lexists(path):
            module.exit_json(changed=False)
        if not module.check_mode:
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path)
            else:
                os.remove(path)
        module.exit_json(changed=True)
    if state == "directory":
        if os.path.isdir(path):
            module.exit_json(changed=False)
        if not module.check_mode:
            os.makedirs(path)
        module.exit_json(changed=True)
    module.fail_json(msg="the stand-in knows absent and directory only")


if __name__ == "__main__":
    main()
