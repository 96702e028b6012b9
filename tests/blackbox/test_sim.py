"""The tool with the simulated vendor library and the sample firmware folder: what an
administrator sees when rehearsing, across runs."""

import hashlib
import json
import os
import shutil
import subprocess
import unittest
import zipfile

from tests.blackbox import harness
from tests.blackbox.harness import (SEP, SEPARATOR, WINDOWS, Case, Sandbox, banner_console,
                                    build_path, log_head, log_tail, mask_times, native_path)
from tests.blackbox.harness import setUpModule, tearDownModule  # noqa: F401

SAMPLE_FW = os.path.join(os.path.dirname(__file__), "..", "..", "sim", "sample-fw")

FIRST_ADAPTER = (
    b"NIC 0: Simulated SX2 Dual Port 10GbE Adapter (port 1) at PCI bus 3, device 0, function 0"
    b"\r\n\tPCI-ID: f1e0-1001-f1e0-0001\r\n\tSlot Number: 2\r\n\tSegment: 0000\r\n"
    b"\tBus:device.function: 03:00.00\r\n\tMAC address: 02:5A:00:03:00:00\r\n"
    b"Firmware inventory:\r\n\tFirmware type\tCurrent version\tAvailable version\r\n"
    b"\tNVM\t\t4.10.2\t\t4.20.0\r\r\n\tBoot ROM\t\t1.5.0\t\t1.5.0\r\r\n"
    b"\tUEFI driver\t\t2.1.7\t\t2.3.0\r\r\n\r\n")


class SimulatedAdaptersTest(Case):
    libraries = ("simvendor",)

    def setUp(self):
        super().setUp()
        self.fw = os.path.join(self.box.app, "FW")
        shutil.copytree(SAMPLE_FW, self.fw)
        self.edit_description(lambda text: text.replace("flash-delay-ms: 1000",
                                                        "flash-delay-ms: 0"))

    def edit_description(self, change):
        path = os.path.join(self.fw, "adapters.txt")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        with open(path, "w", encoding="utf-8") as f:
            f.write(change(text))

    def test_inventory(self):
        r = self.run_tool(["-c"])
        self.assertTrue(r.console.startswith(banner_console() + b"Found 4 adapters\r\n" +
                                             FIRST_ADAPTER), r.console)
        self.assertTrue(r.console.endswith(b"\tBoot ROM\t\t0.4.2\t\t0.5.0\r\r\n\r\n" + SEPARATOR))
        self.assertEqual(r.log.count(b"Nic is flagged as supported.\r\n"), 3)  # one is not
        self.assertIn(b"\tFile name: sx2-nvm.img\r\n", r.log)
        self.assertEqual(r.code, 0)

    def test_silent_update_is_remembered_by_the_next_run(self):
        self.assertEqual(self.run_tool(["-n"]).code, 4)
        r = self.run_tool(["-s"])
        self.assertEqual(r.console, banner_console())
        self.assertEqual(r.log.count(b"Update complete.  Flash result: 0\r\n"
                                     b"The operation completed successfully\r\n"), 6)
        self.assertIn(b"\r\nAdapters updated: 4\r\n", r.log)
        self.assertEqual(r.code, 0)
        self.assertTrue(os.path.exists(os.path.join(self.fw, "state.txt")))

        # What is left: one image older than installed.
        self.assertEqual(self.run_tool(["-n"]).code, 6)
        again = self.run_tool(["-s"])
        self.assertIn(b"\r\nAdapters updated: 0\r\n", again.log)
        self.assertEqual(again.code, 3)
        inventory = self.run_tool(["-c"])
        self.assertIn(b"\tNVM\t\t4.20.0\t\t4.20.0\r\r\n", inventory.console)

        # Forcing writes every image, the older one included; then all is current.
        forced = self.run_tool(["-s", "-f"])
        self.assertEqual(forced.code, 0)
        self.assertIn(b"\r\nAdapters updated: 4\r\n", forced.log)
        self.assertEqual(self.run_tool(["-n"]).code, 5)

    def test_interactive_update_of_one_image(self):
        # Adapter 0: yes to NVM, then continue; the other adapters: end of input, no.
        r = self.run_tool([], stdin=b"y\nc\n")
        self.assertIn(b"\tUpdate firmware NVM from version 4.10.2 to 4.20.0? "
                      b"[y]es/[n]o/[q]uit/[c]ontinue (y) Updating Simulated SX2 Dual Port 10GbE"
                      b" Adapter (port 1)...please wait.\r\nUpdate complete.  Flash result: 0\r\n"
                      b"The operation completed successfully\r\n", r.console)
        self.assertIn(b"\r\nAdapters updated: 1\r\n", r.console)
        self.assertEqual(r.code, 0)
        self.assertIn(b"\tNVM\t\t4.20.0\t\t4.20.0\r\r\n" + b"\tBoot ROM",
                      self.run_tool(["-c"]).console)

    def test_failing_flash(self):
        self.edit_description(lambda text: text.replace(
            "address: 0000:05:00.0\n", "address: 0000:05:00.0\nfail: 36\n"))
        r = self.run_tool(["-s"])
        self.assertIn(b"Updating Simulated SG1 1GbE Adapter...please wait.\r\n"
                      b"Update complete.  Flash result: 36\r\nSimulated flash failure", r.log)
        self.assertIn(b"\r\nAdapters updated: 3\r\n", r.log)
        self.assertEqual(r.code, 36)

    def test_refused_older_image_and_forced_downgrade(self):
        self.edit_description(lambda text: text.replace(
            "firmware: Boot ROM | 3.0.1 | sg1-bootrom.img", ""))
        # Adapters 0 and 1: continue; adapter 2 offers only the older NVM image: yes.
        r = self.run_tool([], stdin=b"c\nc\ny\nc\n")
        self.assertIn(b"Update complete.  Flash result: 35\r\nImage not newer than installed "
                      b"firmware", r.console)
        self.assertEqual(r.code, 35)
        forced = self.run_tool(["-f"], stdin=b"c\nc\ny\nc\n")
        self.assertEqual(forced.code, 0)
        self.assertIn(b"\tNVM\t\t1.7.5\t\t1.7.5\r\r\n", self.run_tool(["-c"]).console)

    def test_broken_description_fails_the_enumeration(self):
        self.edit_description(lambda text: text + "oops\n")
        r = self.run_tool(["-c"])
        self.assertEqual(r.console, banner_console() + b"No supported adapters found!\r\n"
                         b"Failed to get NIC information! Aborting installation.\r\n" + SEPARATOR)
        self.assertEqual(r.code, 22)
        self.assertIn(b"Vendor code 22: ", r.log)
        self.assertIn(b"adapters.txt line 57", r.log)

    def test_discovery_report_round_trip(self):
        r = self.run_tool(["-d", "report.xml", "-s"])
        self.assertEqual(r.code, 1)  # the report was written
        self.assertIn(b"Discovery report written to report.xml.\r\nLibrary result: 0\r\n", r.log)
        report = os.path.join(self.box.root, "report.xml")
        with open(report, encoding="utf-8") as f:
            text = f.read()
        self.assertTrue(text.startswith("<?xml"))
        self.assertEqual(text.count(' update="yes"/>'), 5)  # the unsupported adapter is left out

        # Choose the first image only, then flash from the report.
        chosen = text.replace(' update="yes"/>', ' update="no"/>').replace(
            ' update="no"/>', ' update="yes"/>', 1)
        with open(report, "w", encoding="utf-8") as f:
            f.write(chosen)
        r = self.run_tool(["-u", "report.xml", "-s"])
        self.assertIn(b"Flashing from discovery report at report.xml.\r\nLibrary result: 0\r\n",
                      r.log)
        self.assertEqual(r.code, 0)
        self.assertIn(b"\tNVM\t\t4.20.0\t\t4.20.0\r\r\n\tBoot ROM",
                      self.run_tool(["-c"]).console)

        with open(report, "w", encoding="utf-8") as f:
            f.write(chosen[:len(chosen) // 2])
        broken = self.run_tool(["-u", "report.xml", "-s"])
        self.assertIn(b"Library result: 1\r\n", broken.log)
        self.assertEqual(broken.code, 2)

    def test_discovery_report_replaces_a_planted_link_instead_of_writing_through_it(self):
        victim = os.path.join(self.box.root, "victim.txt")
        with open(victim, "wb") as f:
            f.write(b"precious\n")
        report = os.path.join(self.box.root, "report.xml")
        os.symlink(victim, report)
        r = self.run_tool(["-d", "report.xml", "-s"])
        self.assertIn(b"Discovery report written to report.xml.\r\nLibrary result: 0\r\n", r.log)
        self.assertEqual(r.code, 1)
        with open(victim, "rb") as f:
            self.assertEqual(f.read(), b"precious\n")
        self.assertFalse(os.path.islink(report))
        with open(report, "rb") as f:
            self.assertTrue(f.read().startswith(b"<?xml"))
        self.assertEqual([n for n in os.listdir(self.box.root) if n.startswith(".")], [],
                         "no temporary file is left behind")

    def test_fifo_as_description_is_refused_without_waiting_for_a_writer(self):
        description = os.path.join(self.fw, "adapters.txt")
        os.remove(description)
        os.mkfifo(description)
        # A library that waits on the FIFO waits for good: the run's time limit tells, and then a
        # writer that comes and goes releases it, so that the case fails instead of hanging.
        self.box.clear_log()
        process = self.box.start(["-c"])
        try:
            console, errors = process.communicate(b"", timeout=harness.RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            try:
                os.close(os.open(description, os.O_WRONLY | os.O_NONBLOCK))
            except OSError:
                pass
            process.kill()
            process.communicate()
            self.fail("the library waited on the FIFO")
        r = self.box.result(process, console, errors)
        self.assertEqual(r.console, banner_console() + b"No supported adapters found!\r\n"
                         b"Failed to get NIC information! Aborting installation.\r\n" + SEPARATOR)
        fw = native_path(self.fw).encode()
        self.assertEqual(
            mask_times(r.log),
            log_head(native_path(self.box.program), ["-c"], self.box.library_path("simvendor")) +
            b"Looking for FW in " + fw +
            b"\r\nNo supported adapters found!\r\n"
            b"Attempt to get NIC information failed with code 21\r\n"
            b"Vendor code 21: The adapter description file cannot be read: " + fw +
            SEP.encode() + b"adapters.txt: it is not a regular file\r\n" + log_tail(21))
        self.assertEqual(r.code, 21)


class WindowsPackageTest(unittest.TestCase):
    ROOT = "flintmere-5.0.0-win32/"
    TEXT_FILES = ("README.txt", "FW/adapters.txt", "FW/README.txt", "SHA256SUMS",
                  "sdk/README.txt")

    def expected_files(self):
        names = ["flintmere.exe", "simvendor.dll", "README.txt", "SHA256SUMS",
                 "run-record.schema.json"]
        names += ["FW/" + name for name in os.listdir(SAMPLE_FW)] + ["FW/README.txt"]
        names += ["sdk/" + name for name in ("oem_abi.h", "example_vendor.c", "CMakeLists.txt",
                                             "README.txt", "FW/example-boot.img",
                                             "FW/example-nvm.img")]
        if os.path.exists(build_path("release", "flintmere-check.exe")):
            names.append("flintmere-check.exe")
        return sorted(names)

    def test_unpacked_package_runs(self):
        if not WINDOWS:
            self.skipTest("the package is the Windows program's")
        archive = build_path("flintmere-5.0.0-win32.zip")
        box = Sandbox(libraries=())
        self.addCleanup(box.close)
        with zipfile.ZipFile(archive) as z:
            names = z.namelist()
            files = {n[len(self.ROOT):]: z.read(n) for n in names if not n.endswith("/")}
            z.extractall(box.root)
        self.assertEqual(sorted(files), self.expected_files())
        self.assertEqual(sorted(n for n in names if n.endswith("/")),
                         [self.ROOT, self.ROOT + "FW/", self.ROOT + "sdk/",
                          self.ROOT + "sdk/FW/"])

        # Text for the Notepad of older servers: every line ends in CR LF.
        for name in self.TEXT_FILES:
            with self.subTest(name=name):
                self.assertIn(b"\r\n", files[name])
                self.assertEqual(files[name].count(b"\n"), files[name].count(b"\r\n"))
                self.assertEqual(files[name].replace(b"\r\n", b"\n").count(b"\r"), 0)
        with open(os.path.join(SAMPLE_FW, "adapters.txt"), "rb") as f:
            self.assertEqual(files["FW/adapters.txt"], f.read().replace(b"\n", b"\r\n"))
        # The run record's schema as the repository has it, and a schema itself.
        with open(harness.RECORD_SCHEMA, "rb") as f:
            self.assertEqual(files["run-record.schema.json"], f.read())
        import jsonschema
        jsonschema.Draft7Validator.check_schema(json.loads(files["run-record.schema.json"]))
        # The images are shipped as they are.
        for name in os.listdir(SAMPLE_FW):
            if name.endswith(".img"):
                with open(os.path.join(SAMPLE_FW, name), "rb") as f:
                    self.assertEqual(files["FW/" + name], f.read(), name)

        # SHA256SUMS: one line for every other file, each sum right.
        listed = {}
        for line in files["SHA256SUMS"].decode("ascii").splitlines():
            digest, name = line.split("  ", 1)
            listed[name] = digest
        self.assertEqual(sorted(listed), [n for n in self.expected_files() if n != "SHA256SUMS"])
        for name, digest in listed.items():
            self.assertEqual(hashlib.sha256(files[name]).hexdigest(), digest, name)

        # The README tells every exit code of the tool.
        readme = files["README.txt"].decode("ascii")
        for code in (0, 1, 2, 3, 4, 5, 6, 13, 14, 15, 16, 17, 18):
            self.assertRegex(readme, r"\n  %d  " % code)
        self.assertIn("Vendor library: <full path", readme)

        folder = os.path.join(box.root, "flintmere-5.0.0-win32")
        box.program = os.path.join(folder, "flintmere.exe")
        r = box.run(["-c"])
        self.assertTrue(r.console.startswith(banner_console() + b"Found 4 adapters\r\n" +
                                             FIRST_ADAPTER), r.console)
        self.assertEqual(r.code, 0)
        self.assertEqual(box.run(["-n"]).code, 4)
        self.assertIn(b"Looking for FW in " + native_path(os.path.join(folder, "FW")).encode(),
                      r.log)


if __name__ == "__main__":
    unittest.main()
