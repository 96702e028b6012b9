"""Windows paths on this machine: a drive letter is the Wine prefix's drive."""

import os
import re

DRIVE = re.compile(r"^([A-Za-z]):[\\/]?(.*)$")


def local(path):
    """The file on this machine that a Windows path names; a POSIX path stays as it is."""
    m = DRIVE.match(path)
    if not m:
        return path
    drive = os.path.realpath(os.path.join(os.environ["WINEPREFIX"], "dosdevices",
                                          m.group(1).lower() + ":"))
    rest = m.group(2).replace("\\", "/").strip("/")
    return os.path.join(drive, rest) if rest else drive


def join(base, relative):
    """A path below a Windows (or POSIX) base, in the base's own form."""
    if DRIVE.match(base):
        return base.rstrip("\\") + "\\" + relative.replace("/", "\\")
    return os.path.join(base, relative)
