#!/usr/bin/python
"""Stand-in for ansible.windows.win_find: every file or folder below the paths."""

import hashlib
import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ansible.windows.plugins.module_utils.wine import join, local


def main():
    module = AnsibleModule(argument_spec=dict(
        paths=dict(type="list", elements="str", required=True),
        recurse=dict(type="bool", default=False), hidden=dict(type="bool", default=False),
        file_type=dict(type="str", default="file", choices=["file", "directory"]),
        follow=dict(type="bool", default=False), get_checksum=dict(type="bool", default=True),
        checksum_algorithm=dict(type="str", default="sha1")), supports_check_mode=True)
    p = module.params
    files, examined, warnings = [], 0, []
    for base in p["paths"]:
        root = local(base)
        if not os.path.isdir(root):
            warnings.append("Argument path '%s' does not exist or is not accessible, skipping"
                            % base)
            continue
        for folder, dirs, names in os.walk(root):
            if not p["recurse"]:
                dirs[:] = []
            for name in dirs + names:
                path = os.path.join(folder, name)
                examined += 1
                isdir = os.path.isdir(path) and not os.path.islink(path)
                if isdir != (p["file_type"] == "directory"):
                    continue
                item = {"path": join(base, os.path.relpath(path, root)), "filename": name,
                        "isdir": isdir, "islnk": os.path.islink(path), "isjunction": False,
                        "exists": True}
                if p["get_checksum"] and not isdir and os.path.isfile(path):
                    with open(path, "rb") as f:
                        item["checksum"] = hashlib.new(p["checksum_algorithm"],
                                                       f.read()).hexdigest()
                files.append(item)
    for warning in warnings:
        module.warn(warning)
    module.exit_json(changed=False, files=files, examined=examined, matched=len(files))


if __name__ == "__main__":
    main()
