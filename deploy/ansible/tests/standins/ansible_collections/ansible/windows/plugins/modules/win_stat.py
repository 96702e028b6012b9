#!/usr/bin/python
"""Stand-in for ansible.windows.win_stat."""

import hashlib
import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ansible.windows.plugins.module_utils.wine import local


def main():
    module = AnsibleModule(argument_spec=dict(
        path=dict(type="str", required=True), get_checksum=dict(type="bool", default=True),
        checksum_algorithm=dict(type="str", default="sha1")), supports_check_mode=True)
    path = local(module.params["path"])
    if not os.path.lexists(path):
        module.exit_json(changed=False, stat={"exists": False})
    stat = {"exists": True, "isdir": os.path.isdir(path), "islnk": os.path.islink(path),
            "isreg": os.path.isfile(path), "path": module.params["path"],
            "size": os.path.getsize(path)}
    if module.params["get_checksum"] and os.path.isfile(path):
        with open(path, "rb") as f:
            stat["checksum"] = hashlib.new(module.params["checksum_algorithm"],
                                           f.read()).hexdigest()
    module.exit_json(changed=False, stat=stat)


if __name__ == "__main__":
    main()
