"""Fails when a source file of the tool includes a header of a layer above its own or beside it.

The layers, top to bottom: app, firmware, then vendor_library and ui side by side, base, platform. A file
may include its own layer and any layer below; vendor_library and ui know nothing of each other. The
vendor conformance checker is a program of its own on top of vendor_library, base and platform. The
vendor ABI header stands alone, so that a vendor library's author can include it by itself.
"""

import os
import re
import sys

BELOW = {
    "checker": {"vendor_library", "base", "platform"},
    "app": {"firmware", "vendor_library", "ui", "base", "platform"},
    "firmware": {"vendor_library", "ui", "base", "platform"},
    "vendor_library": {"base", "platform"},
    "ui": {"base", "platform"},
    "base": {"platform"},
    "platform": set(),
}
STANDALONE = {"vendor_library/oem_abi.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def problems(root):
    for layer, allowed in BELOW.items():
        folder = os.path.join(root, layer)
        for name in sorted(os.listdir(folder)):
            if not name.endswith((".h", ".cc")) or name.endswith("_test.cc"):
                continue
            path = layer + "/" + name
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                included = INCLUDE.findall(f.read())
            for header in included:
                target = header.split("/", 1)[0]
                if path in STANDALONE:
                    yield "%s includes %s, but must stand alone" % (path, header)
                elif target != layer and target not in allowed:
                    yield "%s includes %s, which is not below %s/" % (path, header, layer)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(__file__))
    found = list(problems(os.path.abspath(root)))
    for line in found:
        print(line)
    print("%d upward or sideways includes" % len(found))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
