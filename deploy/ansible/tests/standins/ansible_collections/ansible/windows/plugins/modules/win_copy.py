#!/usr/bin/python
"""Stand-in for ansible.windows.win_copy with remote_src: a file on the host copied whole when
it differs."""

import filecmp
import os
import shutil

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ansible.windows.plugins.module_utils.wine import local


def main():
    module = AnsibleModule(argument_spec=dict(
        src=dict(type="str", required=True), dest=dict(type="str", required=True),
        remote_src=dict(type="bool", default=False)), supports_check_mode=True)
    p = module.params
    if not p["remote_src"]:
        module.fail_json(msg="the stand-in copies only files already on the host")
    src, dest = local(p["src"]), local(p["dest"])
    if not os.path.isfile(src):
        module.fail_json(msg="Cannot copy src file: '%s' as it does not exist" % p["src"])
    if os.path.isfile(dest) and filecmp.cmp(src, dest, shallow=False):
        module.exit_json(changed=False, dest=p["dest"])
    if not module.check_mode:
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        shutil.copyfile(src, dest)
    module.exit_json(changed=True, dest=p["dest"])


if __name__ == "__main__":
    main()
