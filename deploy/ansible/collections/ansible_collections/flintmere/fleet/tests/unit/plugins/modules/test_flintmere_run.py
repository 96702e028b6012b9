"""The module's host side: an install leaves exactly the package's files, and a run keeps only
the record it wrote itself."""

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
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)
        self.host = os.path.join(self.tmp, "host")
        os.makedirs(os.path.join(self.host, "FW"))
        # A host set up by hand, with a library the next package does not hold.
        for name, data in {"flintmere": b"old", "simvendor.so": b"old lib", "notes.txt": b"n",
                           "FW/adapters.txt": b"own", "FW/state.txt": b"flashed",
                           "FW/old.img": b"i", "velsystem/log/flintmere.log": b"log",
                           "reports/plan.xml": b"p"}.items():
            os.makedirs(os.path.dirname(os.path.join(self.host, name)), exist_ok=True)
            with open(os.path.join(self.host, name), "wb") as f:
                f.write(data)

    def install(self, archive):
        return flintmere_run.install(archive, flintmere_run.sha1(archive), self.host,
                                     os.path.join(self.host, "package"), KEEP)

    def test_the_folder_holds_exactly_the_package(self):
        archive = package(os.path.join(self.tmp, "p.tar.gz"),
                          {"flintmere": b"new", "vendor.so": b"new lib", "FW/a.img": b"a"})
        files, removed = self.install(archive)
        self.assertEqual(files, ["FW/a.img", "flintmere", "vendor.so"])
        self.assertEqual(removed, ["FW/old.img", "notes.txt", "simvendor.so"])
        found = tree(self.host)
        marker = json.loads(found.pop("package/installed.json"))
        self.assertEqual(found, {"flintmere": b"new", "vendor.so": b"new lib", "FW/a.img": b"a",
                                 "FW/adapters.txt": b"own", "FW/state.txt": b"flashed",
                                 "velsystem/log/flintmere.log": b"log",
                                 "reports/plan.xml": b"p"})
        self.assertEqual(marker["checksum"], flintmere_run.sha1(archive))
        keep = KEEP + ["package"]
        self.assertTrue(flintmere_run.intact(self.host, marker, keep))
        self.assertTrue(os.stat(os.path.join(self.host, "flintmere")).st_mode & stat.S_IXUSR)
        # A library dropped in later, or a file of the package changed on the host: no longer
        # intact, so installed again.
        with open(os.path.join(self.host, "0vendor.so"), "wb") as f:
            f.write(b"stray")
        self.assertFalse(flintmere_run.intact(self.host, marker, keep))
        os.remove(os.path.join(self.host, "0vendor.so"))
        with open(os.path.join(self.host, "vendor.so"), "wb") as f:
            f.write(b"patched")
        self.assertFalse(flintmere_run.intact(self.host, marker, keep))

    def test_unsafe_archives_are_refused(self):
        link = tarfile.TarInfo("flintmere-5.0.0-linux/flintmere")
        link.type, link.linkname = tarfile.SYMTYPE, "/etc/passwd"
        escape = tarfile.TarInfo("flintmere-5.0.0-linux/../../evil")
        cases = [("a link", [link], "not a plain file or folder"),
                 ("a path out of the folder", [escape], "not a plain file or folder")]
        for case, extra, message in cases:
            with self.subTest(case=case):
                archive = package(os.path.join(self.tmp, "bad.tar.gz"), {"FW/a.img": b"a"},
                                  extra=extra)
                before = tree(self.host)
                with self.assertRaisesRegex(ValueError, message):
                    self.install(archive)
                self.assertEqual(tree(self.host), before)
                self.assertEqual([n for n in os.listdir(self.host) if n.startswith(".")], [])
        two = os.path.join(self.tmp, "two.tar.gz")
        with tarfile.open(two, "w:gz") as t:
            for name in ("a/x", "b/y"):
                t.addfile(tarfile.TarInfo(name))
        with self.assertRaisesRegex(ValueError, "exactly one top folder"):
            self.install(two)
        # A folder that is no install of Flintmere keeps its files.
        os.remove(os.path.join(self.host, "flintmere"))
        good = package(os.path.join(self.tmp, "good.tar.gz"), {"flintmere": b"new"})
        before = tree(self.host)
        with self.assertRaisesRegex(ValueError, "holds 3 files but no Flintmere install \\(FW/old.img, notes.txt, simvendor.so\\)"):
            self.install(good)
        self.assertEqual(tree(self.host), before)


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
