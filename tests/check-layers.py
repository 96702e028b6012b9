"""Fails when a file of the tool or one of its unit tests includes a header of a layer above its own
or beside it, or a private header of platform/ from outside it.

The layers, top to bottom: app, firmware, then vendor_library and ui side by side, base, platform. A file
may include its own layer and any layer below; vendor_library and ui know nothing of each other. The
vendor conformance checker is a program of its own on top of vendor_library, base and platform. The
vendor ABI header stands alone, so that a vendor library's author can include it by itself.

What platform/'s concerns share among themselves and the layers above do not use stands in its private
headers, <concern>_internal.h and, for what one system's halves share, support-<system>.h: only
platform/ includes them.

A unit test (*_test.cc beside the code) is held to its folder's layer, and so is the test support it
includes from tests/: a support header reaches every layer that it, its own .cc file and the support
they include in turn include, and a test may include it only when all of those are its own layer or
below.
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
PRIVATE = re.compile(r"^platform/([a-z0-9_]+_internal|support-[a-z0-9]+)\.h$")
SUPPORT = "tests"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def includes(root, path):
    full = os.path.join(root, path)
    if not os.path.isfile(full):
        return []
    with open(full, encoding="utf-8") as f:
        return INCLUDE.findall(f.read())


def reach(root, header, seen=None):
    """The layer headers that a test support header brings in, each with the support file that
    includes it: {layer header: support file}."""
    seen = set() if seen is None else seen
    if header in seen:
        return {}
    seen.add(header)
    found = {}
    stem = os.path.splitext(header)[0]
    for path in (header, stem + ".cc"):
        for included in includes(root, path):
            folder = included.split("/", 1)[0]
            if folder == SUPPORT:
                for layer_header, via in reach(root, included, seen).items():
                    found.setdefault(layer_header, via)
            elif folder in BELOW:
                found.setdefault(included, path)
    return found


def allows(layer, allowed, header):
    """Whether a file of `layer` may include the layer header `header`."""
    target = header.split("/", 1)[0]
    if target != layer and target not in allowed:
        return False
    return layer == "platform" or not PRIVATE.match(header)


def problems(root):
    for layer, allowed in BELOW.items():
        folder = os.path.join(root, layer)
        for name in sorted(os.listdir(folder)):
            if not name.endswith((".h", ".cc")):
                continue
            path = layer + "/" + name
            for header in includes(root, path):
                target = header.split("/", 1)[0]
                if path in STANDALONE:
                    yield "%s includes %s, but must stand alone" % (path, header)
                elif target == SUPPORT and name.endswith("_test.cc"):
                    above = sorted("%s (in %s)" % (layer_header, via)
                                   for layer_header, via in reach(root, header).items()
                                   if not allows(layer, allowed, layer_header))
                    if above:
                        yield "%s includes %s, which reaches %s, not below %s/" % (
                            path, header, ", ".join(above), layer)
                elif target != layer and target not in allowed:
                    yield "%s includes %s, which is not below %s/" % (path, header, layer)
                elif not allows(layer, allowed, header):
                    yield "%s includes %s, which is private to platform/" % (path, header)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(__file__))
    found = list(problems(os.path.abspath(root)))
    for line in found:
        print(line)
    print("%d includes that break the layers" % len(found))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
