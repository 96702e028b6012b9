"""The module's host side: an install replaces and removes only what its manifest lists, and a
run keeps only the record it wrote itself."""

import io
import json
import os
import shutil
import stat
import sys
import tarfile
import tempfile
import unittest

sys.path.insert(0, os.path.abspath(os.path.join(os.path.dirname(__file__), *[os.pardir] * 7)))

from ansible_collections.flintmere.fleet.plugins.modules import flintmere_run  # noqa: E402
from ansible_collections.flintmere.fleet.plugins.module_utils import install as installing  # noqa: E402

KEEP = ["package", "reports", "FW/adapters.txt", "FW/state.txt", "velsystem"]


def package(path, files, top="flintmere-5.0.0-linux", extra=()):
    with tarfile.open(path, "w:gz") as t:
        for name, data in sorted(files.items()):
            info = tarfile.TarInfo("%s/%s" % (top, name))
            info.size, info.mode = len(data), 0o755
            t.addfile(info, io.BytesIO(data))
        for info in extra:
            t.addfile(info)
    return path


def tree(folder):
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


class InstallTest(unittest.TestCase):
    """Only what the manifest lists is ever replaced or removed; anything else is refused with
    the folder untouched."""

    maxDiff = None

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)
        self.host = os.path.join(self.tmp, "host")

    def put(self, files):
        for name, data in files.items():
            path = os.path.join(self.host, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)

    def install(self, files):
        """Surveys and installs a package of `files`; the refusal, or None."""
        archive = package(os.path.join(self.tmp, "p%d.tar.gz" % len(os.listdir(self.tmp))),
                          files)
        checksum = flintmere_run.sha1(archive)
        _, listed = installing.archive_files(archive)
        survey = installing.survey(flintmere_run.listing(self.host, KEEP + ["package"]),
                                   flintmere_run.read_text(os.path.join(self.host, "package",
                                                                        "installed.json")),
                                   listed, self.host, KEEP + ["package"], checksum)
        if survey["refuse"]:
            return survey["refuse"]
        copy = os.path.join(self.host, "package", os.path.basename(archive))
        os.makedirs(os.path.dirname(copy), exist_ok=True)
        shutil.copyfile(archive, copy)
        flintmere_run.install(copy, checksum, survey, self.host,
                              os.path.join(self.host, "package"))
        self.last = survey
        return None

    def test_installs_over_what_is_the_roles(self):
        # A host set up by hand with the same files, and the role's data beside them.
        self.put({"flintmere": b"one", "simvendor.so": b"lib", "FW/adapters.txt": b"own",
                  "FW/state.txt": b"flashed", "velsystem/log/flintmere.log": b"log",
                  "reports/plan.xml": b"p"})
        self.assertIsNone(self.install({"flintmere": b"one", "simvendor.so": b"lib",
                                        "FW/a.img": b"a"}))
        self.assertEqual((self.last["adopt"], self.last["write"]),
                         (["flintmere", "simvendor.so"], ["FW/a.img"]))
        # The next package: a file changed on the host is the role's to replace, and the
        # earlier package's library goes.
        self.put({"FW/a.img": b"patched"})
        self.assertIsNone(self.install({"flintmere": b"two", "vendor.so": b"new lib",
                                        "FW/a.img": b"a"}))
        self.assertEqual(self.last["remove"], ["simvendor.so"])
        found = tree(self.host)
        marker = json.loads(found.pop("package/installed.json"))
        archives = sorted(n for n in found if n.startswith("package/"))
        self.assertEqual(len(archives), 1, "package/ keeps only the installed archive")
        found.pop(archives[0])
        self.assertEqual(found, {"flintmere": b"two", "vendor.so": b"new lib", "FW/a.img": b"a",
                                 "FW/adapters.txt": b"own", "FW/state.txt": b"flashed",
                                 "velsystem/log/flintmere.log": b"log",
                                 "reports/plan.xml": b"p"})
        self.assertEqual(sorted(marker["files"]), ["FW/a.img", "flintmere", "vendor.so"])
        self.assertEqual(marker["install_dir"], self.host)
        self.assertTrue(os.stat(os.path.join(self.host, "flintmere")).st_mode & stat.S_IXUSR)

    def test_refused_untouched(self):
        manifest = installing.make_manifest(self.host, "0" * 40, "p.tar.gz",
                                            {"flintmere": installing.sha1_bytes(b"one")})
        cases = [
            ("a file the role did not install", {"flintmere": b"one", "notes.txt": b"n"}, None,
             "not installed by this role (its manifest does not list them): notes.txt"),
            ("other software, the install one level down",
             {"README": b"r", "flintmere/flintmere": b"one", "otherapp/bin": b"b"}, None,
             "flintmere is a folder where the package has a file; not installed by this role "
             "(its manifest does not list them): README, flintmere/ (1 entry), otherapp/ "
             "(1 entry)"),
            ("a library dropped beside a role's install",
             {"flintmere": b"one", "0vendor.so": b"x"}, manifest,
             "not installed by this role (its manifest does not list them): 0vendor.so"),
            ("a manifest that is not JSON", {"flintmere": b"one"}, "{",
             "package/installed.json is not a manifest this role wrote for this folder: it is "
             "not JSON"),
            ("a manifest of another folder", {"flintmere": b"one"},
             manifest.replace(self.host, "/elsewhere"),
             "package/installed.json is not a manifest this role wrote for this folder: it was "
             "written for /elsewhere"),
            ("a manifest listing a path out of the folder", {"flintmere": b"one"},
             json.dumps({"files": {"../etc/passwd": "0" * 40}}), "it lists '../etc/passwd'"),
            ("package/ without a manifest", {"package/other.tar.gz": b"x"}, None,
             "not installed by this role (its manifest does not list them): package/ (1 entry)"),
        ]
        for case, files, marker, message in cases:
            with self.subTest(case=case):
                shutil.rmtree(self.host, ignore_errors=True)
                self.put(files)
                if marker is not None:
                    self.put({"package/installed.json": marker.encode()})
                before = tree(self.host)
                refusal = self.install({"flintmere": b"one", "FW/a.img": b"a"})
                self.assertIn(message, refusal or "")
                self.assertEqual(tree(self.host), before)

    def test_unsafe_archives_are_refused(self):
        link = tarfile.TarInfo("flintmere-5.0.0-linux/flintmere")
        link.type, link.linkname = tarfile.SYMTYPE, "/etc/passwd"
        escape = tarfile.TarInfo("flintmere-5.0.0-linux/../../evil")
        for case, extra in [("a link", [link]), ("a path out of the folder", [escape])]:
            with self.subTest(case=case):
                archive = package(os.path.join(self.tmp, "bad.tar.gz"), {"FW/a.img": b"a"},
                                  extra=extra)
                with self.assertRaisesRegex(ValueError, "not a plain file or folder"):
                    installing.archive_files(archive)
        two = os.path.join(self.tmp, "two.tar.gz")
        with tarfile.open(two, "w:gz") as t:
            for name in ("a/x", "b/y"):
                t.addfile(tarfile.TarInfo(name))
        with self.assertRaisesRegex(ValueError, "exactly one top folder"):
            installing.archive_files(two)


class RunTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)
        self.log = os.path.join(self.tmp, "flintmere.log")
        self.record = os.path.join(self.tmp, "flintmere-run.json")
        with open(self.log, "w") as f:
            f.write("an older run\n")
        with open(self.record, "w") as f:
            json.dump({"process_id": 1, "mode": "check"}, f)

    def program(self, script):
        path = os.path.join(self.tmp, "flintmere")
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + script)
        os.chmod(path, 0o755)
        return path

    def run_program(self, script):
        return flintmere_run.run(self.program(script), ["-n"], self.tmp, self.tmp, self.log,
                                 self.record)

    def test_only_this_runs_record_counts(self):
        cases = [
            ("its own record", 'echo "{\\"process_id\\": $$}" > %s; echo "its lines" >> %s; '
                               'echo "Found 2 adapters"; exit 4',
             4, "own", None, "its lines\n", ["Found 2 adapters"]),
            ("no record written", "echo 'fopen() x failed 1'; exit 18", 18, None, "missing",
             None, ["fopen() x failed 1"]),
            ("an old record put back", 'echo "{\\"process_id\\": 1}" > %s; exit 5', 5, None,
             "an older run's record (process 1, not", None, []),
            ("not JSON", 'echo "{" > %s; exit 5', 5, None, "not JSON", None, []),
        ]
        for case, script, rc, record, error, log, console in cases:
            with self.subTest(case=case):
                script = script.replace("%s", self.record, 1).replace("%s", self.log, 1)
                result = self.run_program(script)
                self.assertEqual(result["rc"], rc)
                self.assertEqual(result["console"], console)
                self.assertEqual(result["log"], log)
                if record == "own":
                    self.assertEqual(set(result["record"]), {"process_id"})
                    self.assertIsNone(result["record_error"])
                else:
                    self.assertIsNone(result["record"])
                    self.assertTrue(result["record_error"].startswith(error),
                                    result["record_error"])

    def test_system_drive_is_passed(self):
        result = self.run_program('echo "$SystemDrive"; exit 5')
        self.assertEqual(result["console"], [self.tmp])


if __name__ == "__main__":
    unittest.main()
