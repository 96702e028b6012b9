"""Which files of an install folder are the package's, for both platforms: what an install may
write, remove or leave, and when it must refuse.

Only a file that the role's manifest (package/installed.json) lists as installed by it may be
replaced or removed. A file that is byte for byte the package's own may stay where it is and be
listed from then on, since leaving it destroys nothing. The role's data (package/, reports/, the
simulated adapters' description and state, the log folder when it lies inside) is kept. Anything
else means the folder is not the role's alone, and the install is refused before anything in it
changes.
"""

import hashlib
import json
import posixpath
import re

MANIFEST = "package/installed.json"
# What the role itself writes into reports/.
REPORT_FILES = ("plan.xml", "plan-applied.xml", "discovery.xml", "last-update-run.json")
SHA1 = re.compile(r"^[0-9a-f]{40}$")
ARCHIVE = re.compile(r"\.(tar\.gz|tgz|zip)$", re.IGNORECASE)
SHOWN = 5


def role_paths(install_dir, platform, package_name):
    """The role's own files under the install folder, with the host's separator, as the
    module's options name them: the package's copy (without a package name, none), the copy of
    the last update's record, and the report and plans of report and plan."""
    sep = "\\" if platform == "windows" else "/"
    reports = install_dir + sep + "reports" + sep
    paths = {"last_update_path": reports + "last-update-run.json",
             "report_path": reports + "discovery.xml", "plan_path": reports + "plan.xml",
             "plan_applied_path": reports + "plan-applied.xml"}
    if package_name:
        paths["package"] = install_dir + sep + "package" + sep + package_name
    return paths


def sha1_bytes(data):
    return hashlib.sha1(data).hexdigest()


def safe_relative(name):
    """A relative path inside the folder, with / between its parts."""
    if not isinstance(name, str) or not name or "\\" in name or ":" in name \
            or name.startswith("/"):
        return False
    return all(part not in ("", ".", "..") for part in name.split("/"))


def parse_manifest(text, install_dir, fold=False):
    """(manifest, error): the manifest the role wrote for this folder, or why the file is not
    one. None, None when there is none."""
    if text is None:
        return None, None
    try:
        manifest = json.loads(text)
    except ValueError as e:
        return None, "it is not JSON (%s)" % e
    if not isinstance(manifest, dict) or not isinstance(manifest.get("files"), dict):
        return None, "it does not list the installed files"
    for name, digest in manifest["files"].items():
        if not safe_relative(name) or not isinstance(digest, str) or not SHA1.match(digest):
            return None, "it lists %r, which is not a file of the folder with its checksum" % name
    recorded = manifest.get("install_dir")
    same = (lambda a, b: a.lower() == b.lower()) if fold else (lambda a, b: a == b)
    if recorded is not None and not (isinstance(recorded, str) and same(recorded, install_dir)):
        return None, "it was written for %s" % recorded
    return manifest, None


def make_manifest(install_dir, checksum, archive, files):
    return json.dumps({"install_dir": install_dir, "checksum": checksum, "archive": archive,
                       "files": files}, indent=1, sort_keys=True)


def _under(name, folder):
    return name == folder or name.startswith(folder + "/")


def survey(listing, manifest_text, package, install_dir, data, checksum, fold=False):
    """What an install of `package` into the folder would do.

    listing: each entry under the install folder, relative with /, -> ("file", sha1) or
    ("dir", None), ("link", None), ("other", None). package: the package's files -> sha1.
    data: the role's data paths (files or folders) that an install keeps. fold: names compare
    without letter case (Windows).

    Returns refuse (a message, or None), write (the package's files to put in place), remove
    (listed files the package no longer holds), adopt (files already the package's, now to be
    listed), current (nothing to do) and manifest (the parsed manifest, or None)."""
    key = (lambda n: n.lower()) if fold else (lambda n: n)
    manifest, error = parse_manifest(manifest_text, install_dir, fold)
    if error:
        return {"refuse": "%s/%s is not a manifest this role wrote for this folder: %s; the "
                          "folder was left untouched" % (install_dir, MANIFEST, error),
                "write": [], "remove": [], "adopt": [], "current": False, "manifest": None}
    listed = {key(n): d for n, d in (manifest or {}).get("files", {}).items()}
    wanted = {key(n): (n, d) for n, d in package.items()}
    data = [key(d) for d in data]
    entries = {key(n): (n,) + tuple(v) for n, v in listing.items()}

    foreign, folders = [], []
    for k, (name, kind, digest) in sorted(entries.items()):
        if any(_under(k, d) for d in data):
            if manifest is None and kind != "dir" and not _fresh_data_ok(k, key):
                foreign.append(name)
            continue
        if kind == "dir":
            if k in wanted:
                folders.append(name)
            continue
        if k in listed:
            continue
        if kind == "file" and k in wanted and wanted[k][1] == digest:
            continue
        foreign.append(name)
    if foreign or folders:
        parts = []
        if folders:
            parts.append("%s %s where the package has %s" % (
                ", ".join(folders), "is a folder" if len(folders) == 1 else "are folders",
                "a file" if len(folders) == 1 else "files"))
        if foreign:
            parts.append("not installed by this role (its manifest does not list them): "
                         + _grouped(foreign))
        return {"refuse": "refused to install into %s, which was left untouched: %s; set "
                          "flintmere_install_dir to a folder of Flintmere's own, or empty this "
                          "one" % (install_dir, "; ".join(parts)),
                "write": [], "remove": [], "adopt": [], "current": False, "manifest": manifest}

    write, adopt = [], []
    for k, (name, digest) in sorted(wanted.items()):
        there = entries.get(k)
        if any(_under(k, d) for d in data):
            # The host's own (the simulated adapters' description): the package's sample only
            # where the host has none.
            if there is None:
                write.append(name)
            continue
        if there is not None and there[1] == "file" and there[2] == digest:
            if k not in listed:
                adopt.append(name)
        else:
            write.append(name)
    remove = sorted(entries[k][0] for k in listed if k not in wanted and k in entries
                    and entries[k][1] != "dir" and not any(_under(k, d) for d in data))
    current = (manifest is not None and manifest.get("checksum") == checksum
               and not write and not remove and not adopt)
    return {"refuse": None, "write": write, "remove": remove, "adopt": adopt, "current": current,
            "manifest": manifest}


def _fresh_data_ok(k, key):
    """Without a manifest, only what the role and the tool put in their data paths may be
    there: package/ must be empty, reports/ may hold the role's own files."""
    if _under(k, key("package")):
        return False
    if _under(k, key("reports")):
        return k in [key("reports/" + n) for n in REPORT_FILES]
    return True


def _grouped(names):
    """The entries by their top-level name: a file as it is, a folder with its count."""
    tops = {}
    for name in names:
        top, _, rest = name.partition("/")
        tops.setdefault(top + ("/" if rest else ""), []).append(name)
    shown = ["%s (%d %s)" % (top, len(inside), "entry" if len(inside) == 1 else "entries")
             if top.endswith("/") else top for top, inside in sorted(tops.items())]
    return ", ".join(shown[:SHOWN]) + (", and %d more" % (len(shown) - SHOWN)
                                       if len(shown) > SHOWN else "")


def old_archives(names, keep_archive, fold=False):
    """The archives of earlier packages in package/: everything there that looks like one but
    the installed archive."""
    key = (lambda n: n.lower()) if fold else (lambda n: n)
    return sorted(n for n in names if ARCHIVE.search(n) and key(n) != key(keep_archive))


def emptied_folders(removed):
    """The folders of removed files, deepest first, that may be removed once empty."""
    folders = set()
    for name in removed:
        folder = posixpath.dirname(name)
        while folder:
            folders.add(folder)
            folder = posixpath.dirname(folder)
    return sorted(folders, key=lambda f: (-f.count("/"), f))


def archive_files(path):
    """The package's files relative to its one top folder -> SHA-1, read from the archive (a zip
    or a tar.gz). ValueError for an archive that is not one plain folder of plain files."""
    import tarfile
    import zipfile
    files, tops = {}, set()
    if zipfile.is_zipfile(path):
        with zipfile.ZipFile(path) as z:
            for info in z.infolist():
                name = info.filename.rstrip("/")
                _check_member(path, name, info.is_dir() or (info.external_attr >> 16) & 0o170000
                              in (0, 0o100000, 0o040000))
                tops.add(name.split("/", 1)[0])
                if not info.is_dir() and "/" in name:
                    with z.open(info) as f:
                        files[name.split("/", 1)[1]] = _sha1_stream(f)
    else:
        with tarfile.open(path) as t:
            for member in t.getmembers():
                _check_member(path, member.name, member.isfile() or member.isdir())
                tops.add(member.name.split("/", 1)[0])
                if member.isfile() and "/" in member.name:
                    files[member.name.split("/", 1)[1]] = _sha1_stream(t.extractfile(member))
    if len(tops) != 1:
        raise ValueError("%s must hold exactly one top folder, not %s"
                         % (path, ", ".join(sorted(tops)) or "none"))
    return tops.pop(), files


def _check_member(archive, name, plain):
    if not plain or not safe_relative(name.rstrip("/")):
        raise ValueError("%s holds %s, which is not a plain file or folder inside it"
                         % (archive, name))


def _sha1_stream(f):
    digest = hashlib.sha1()
    for block in iter(lambda: f.read(1 << 20), b""):
        digest.update(block)
    return digest.hexdigest()


def kept(relative, keep, fold=False):
    """Whether a path is one of the role's data paths or inside one."""
    if fold:
        relative, keep = relative.lower(), [k.lower() for k in keep]
    return any(_under(relative, k.rstrip("/")) for k in keep)
