"""Writes the Windows package: a zip whose bytes depend only on the files that go into it.

    pack.py OUTPUT.zip ROOT [--text] SOURCE NAME [[--text] SOURCE NAME ...]

Every SOURCE goes into the zip as ROOT/NAME. A file marked --text gets CR LF line ends, for the
Notepad of older servers. ROOT/SHA256SUMS lists the SHA-256 of every other file, in the format
of sha256sum, so that an unpacked copy can be checked with "sha256sum -c SHA256SUMS".

Entries are sorted, carry one fixed date and fixed attributes, and are compressed the same way
on every run: two builds of one commit give the same zip, wherever they were built.
"""

import hashlib
import sys
import zipfile

# The earliest date a zip entry can carry; any fixed date would do.
FIXED_DATE = (1980, 1, 1, 0, 0, 0)
FILE_MODE = 0o100644
FOLDER_MODE = 0o040755


def crlf(data):
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def entry(name, mode):
    info = zipfile.ZipInfo(name, date_time=FIXED_DATE)
    info.create_system = 3  # attributes as Unix modes, the same wherever the zip is made
    info.external_attr = mode << 16
    if mode == FOLDER_MODE:
        info.external_attr |= 0x10  # MS-DOS folder bit
    info.compress_type = zipfile.ZIP_DEFLATED
    return info


def parse(args):
    files = {}
    text = False
    pending = []
    for arg in args:
        if arg == "--text":
            text = True
            continue
        pending.append(arg)
        if len(pending) == 2:
            source, name = pending
            with open(source, "rb") as f:
                data = f.read()
            files[name] = crlf(data) if text else data
            pending = []
            text = False
    if pending:
        raise SystemExit("pack.py: %s has no name in the package" % pending[0])
    return files


def main(argv):
    if len(argv) < 3:
        raise SystemExit(__doc__)
    output, root = argv[1], argv[2]
    files = parse(argv[3:])
    if "SHA256SUMS" in files:
        raise SystemExit("pack.py: SHA256SUMS is written by the packing itself")
    sums = "".join("%s  %s\r\n" % (hashlib.sha256(files[name]).hexdigest(), name)
                   for name in sorted(files))
    files["SHA256SUMS"] = sums.encode("ascii")

    folders = {root}
    for name in files:
        parts = name.split("/")[:-1]
        for k in range(1, len(parts) + 1):
            folders.add(root + "/" + "/".join(parts[:k]))
    with zipfile.ZipFile(output, "w") as z:
        for folder in sorted(folders):
            z.writestr(entry(folder + "/", FOLDER_MODE), b"")
        for name in sorted(files):
            z.writestr(entry(root + "/" + name, FILE_MODE), files[name],
                       compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)


if __name__ == "__main__":
    main(sys.argv)
