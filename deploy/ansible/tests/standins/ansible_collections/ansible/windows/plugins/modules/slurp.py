#!/usr/bin/python
"""Stand-in for ansible.windows.slurp."""

import base64
import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ansible.windows.plugins.module_utils.wine import local


def main():
    module = AnsibleModule(argument_spec=dict(src=dict(type="str", required=True,
                                                       aliases=["path"])),
                           supports_check_mode=True)
    src = module.params["src"]
    path = local(src)
    if os.path.isdir(path):
        module.fail_json(msg="Path %s is a directory" % src)
    if not os.path.isfile(path):
        module.fail_json(msg="Path %s is not found" % src)
    with open(path, "rb") as f:
        data = f.read()
    module.exit_json(changed=False, content=base64.b64encode(data).decode(), encoding="base64",
                     source=src)


if __name__ == "__main__":
    main()
