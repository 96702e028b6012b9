"""Builds the Windows package twice, from two copies of the source in two folders, and fails
unless the shipped files come out byte for byte the same.

    check-reproducible.py CMAKE TOOLCHAIN_FILE PACKAGE_NAME     (run from the source folder)

The copies sit at paths of different lengths, so that neither a source path nor a build path
can hide in the output. Only what the package needs is built.
"""

import filecmp
import os
import shutil
import subprocess
import sys
import tempfile

# Build and source folders that may sit inside the source folder; never copied.
SKIPPED = {".git", "build", "out", "__pycache__"}


def copy_source(target):
    def ignore(folder, names):
        if os.path.abspath(folder) == os.path.abspath("."):
            return [n for n in names if n in SKIPPED]
        return [n for n in names if n == "__pycache__"]
    shutil.copytree(".", target, ignore=ignore, symlinks=True)


def build(cmake, toolchain, root):
    source = os.path.join(root, "src")
    binary = os.path.join(root, "build")
    copy_source(source)
    subprocess.run([cmake, "-S", source, "-B", binary, "-G", "Ninja",
                    "-DCMAKE_TOOLCHAIN_FILE=" + toolchain,
                    "-DCMAKE_BUILD_TYPE=Release", "-DFLINTMERE_TESTS=OFF", "-DFLINTMERE_SIM=ON"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run([cmake, "--build", binary, "--target", "package_windows",
                    "--parallel", str(len(os.sched_getaffinity(0)))],
                   check=True, stdout=subprocess.DEVNULL)
    return binary


def main(argv):
    cmake, toolchain, package = argv[1], argv[2], argv[3]
    compared = ["release/flintmere.exe", "release/simvendor.dll", package + ".zip",
                "release/flintmere.exe.debug", "release/simvendor.dll.debug"]
    scratch = tempfile.mkdtemp(prefix="flintmere-repro-")
    try:
        first = build(cmake, toolchain, os.path.join(scratch, "a"))
        second = build(cmake, toolchain, os.path.join(scratch, "second-build-folder"))
        different = []
        for name in compared:
            same = filecmp.cmp(os.path.join(first, name), os.path.join(second, name),
                               shallow=False)
            print("%-30s %s" % (name, "same" if same else "DIFFERENT"))
            if not same:
                different.append(name)
        if different:
            print("not reproducible: " + ", ".join(different))
            return 1
        return 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
