"""The vendor conformance checker, flintmere-check: the simulated library passes every check, a
library that lacks an entry point or breaks a rule of the contract gets its WARN or FAIL, and no
check ever flashes."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest
import zipfile

from tests.blackbox import harness
from tests.blackbox.harness import EXE, LIB, WINDOWS, Case, build_path, native_path
from tests.blackbox.harness import setUpModule, tearDownModule  # noqa: F401

SAMPLE_FW = os.path.join(os.path.dirname(__file__), "..", "..", "sim", "sample-fw")
LINE = re.compile(r"^(PASS|WARN|FAIL) ([^:]+): (.*)$")
TOOK = re.compile(r" \[\d+\.\d{3} ms\]")
CALLS = ("oem_initialize", "enumeration count", "enumeration fill", "discovery report",
         "oem_uninitialize")

EXPORTS = ("oem_initialize", "oem_uninitialize", "oem_get_adapter_info", "oem_do_full_flash_PCI",
           "oem_do_discovery_with_files", "oem_do_flash_with_file", "oem_text_for_error_code")

# One adapter that keeps every rule, with its image file in the firmware folder.
GOOD = """
adapter Quad Port 10G
location PCI bus 3
address 0 3 0 1
slot 2
mac 001122334455
fw 1.0.0 2.0.0 boot.bin Boot ROM
write_report
"""

SECOND_ADAPTER = """
adapter Dual Port 1G
address 0 4 0 0
fw 1.0.0 1.0.0 - UEFI
"""

USAGE_HEAD = b"USAGE: flintmere-check [<library>] [-fw <firmware folder>]\r\n"


class Report:
    def __init__(self, code, output, journal):
        self.code = code
        self.output = output
        self.journal = journal
        self.lines = []  # (verdict, check, evidence), times taken out
        self.took = {}
        for line in output.decode("latin-1").split("\r\n"):
            match = LINE.match(line)
            if match:
                verdict, check, evidence = match.groups()
                times = TOOK.findall(evidence)
                self.took[check] = times
                self.lines.append((verdict, check, TOOK.sub("", evidence)))

    def verdicts(self):
        return [(verdict, check) for verdict, check, _ in self.lines]

    def not_passed(self):
        return [(verdict, check) for verdict, check, _ in self.lines if verdict != "PASS"]

    def evidence(self, check):
        return [evidence for _, c, evidence in self.lines if c == check]

    def __repr__(self):
        return self.output.decode("latin-1")


def full_report(texts=(0, 13, 14)):
    """The checks of a library that exports everything and keeps every rule, in order."""
    return ([("PASS", "load")] + [("PASS", "export " + e) for e in EXPORTS]
            + [("PASS", "qualifies"), ("PASS", "oem_initialize"), ("PASS", "enumeration count"),
               ("PASS", "enumeration fill"), ("PASS", "enumeration repeat"),
               ("PASS", "text fields"), ("PASS", "firmware_count"), ("PASS", "PCI addresses"),
               ("PASS", "image files"), ("PASS", "discovery report"), ("PASS", "reserved codes")]
            + [("PASS", "text for %d" % code) for code in texts] + [("PASS", "oem_uninitialize")])


class CheckerCase(Case):
    def setUp(self):
        super().setUp()
        self.checker = os.path.join(self.box.app, "flintmere-check" + EXE)
        shutil.copy(build_path("flintmere-check" + EXE), self.checker)
        self.fw = os.path.join(self.box.app, "FW")
        os.mkdir(self.fw)

    def check(self, args=(), scenario=None):
        if scenario is not None:
            self.box.write_scenario(scenario)
        self.box.clear_log()
        if WINDOWS:
            command = ["wine", build_path("tests", "launch.exe"), native_path(self.checker),
                       native_path(self.checker)] + list(args)
        else:
            command = [self.checker] + list(args)
        process = subprocess.run(command, cwd=self.box.root, env=self.box.env(),
                                 stdin=subprocess.DEVNULL, capture_output=True,
                                 timeout=harness.RUN_TIMEOUT)
        if not WINDOWS and (b"ERROR: AddressSanitizer" in process.stderr
                            or b"runtime error:" in process.stderr):
            raise AssertionError(process.stderr.decode(errors="replace"))
        return Report(process.returncode, process.stdout, self.box.read_journal())


class SimulatedLibraryTest(CheckerCase):
    libraries = ("simvendor",)

    def setUp(self):
        super().setUp()
        shutil.rmtree(self.fw)
        shutil.copytree(SAMPLE_FW, self.fw)

    def test_every_check_passes_for_the_library_beside_the_checker(self):
        r = self.check()
        self.assertEqual(r.code, 0, r)
        self.assertEqual(r.verdicts(), full_report(), r)
        library = native_path(self.box.library_path("simvendor"))
        self.assertEqual(r.output.split(b"\r\n")[:2], [
            b"Flintmere vendor library check 5.0.0", b"Library: " + library.encode()])
        self.assertIn(b"\r\nFirmware folder: " + native_path(self.fw).encode() + b"\r\n",
                      r.output)
        self.assertEqual(r.evidence("load"), [
            "%s is the library flintmere would bind from %s" % (library,
                                                                native_path(self.box.app))])
        self.assertEqual(r.evidence("enumeration repeat"), ["the same 4 adapters"])
        self.assertTrue(r.output.endswith(b"\r\n%d passed, 0 warnings, 0 failed\r\n"
                                          % len(full_report())))

    def test_each_call_shows_the_time_it_took(self):
        r = self.check()
        for check in CALLS + ("text for 0",):
            self.assertEqual(len(r.took[check]), 1, check)
        self.assertEqual(len(r.took["enumeration repeat"]), 2)
        self.assertEqual(r.took["export oem_initialize"], [])

    def test_library_and_firmware_folder_named_on_the_command_line(self):
        elsewhere = os.path.join(self.box.root, "elsewhere")
        shutil.move(self.fw, elsewhere)
        r = self.check([native_path(self.box.library_path("simvendor")), "-fw",
                        native_path(elsewhere)])
        self.assertEqual(r.code, 0, r)
        self.assertEqual(r.verdicts(), full_report(), r)
        self.assertEqual(r.evidence("load"), [
            native_path(self.box.library_path("simvendor")) + " is loaded"])

    def test_a_missing_image_file_fails(self):
        os.remove(os.path.join(self.fw, "sx2-nvm.img"))
        r = self.check()
        self.assertEqual(r.code, 1, r)
        self.assertEqual(r.not_passed(), [("FAIL", "image files")], r)
        self.assertTrue(r.evidence("image files")[0].endswith(" names sx2-nvm.img"), r)


class EntryPointTest(CheckerCase):
    libraries = ()

    def setUp(self):
        super().setUp()
        with open(os.path.join(self.fw, "boot.bin"), "wb") as f:
            f.write(b"image")
        self.box.write_scenario(GOOD)

    def test_variants_that_lack_entry_points(self):
        cases = (
            ("oemtest", [], 0),
            ("oemtest_noinit", [("WARN", "export oem_initialize"),
                                ("WARN", "export oem_uninitialize")], 0),
            ("oemtest_notext", [("WARN", "export oem_text_for_error_code")], 0),
            ("oemtest_noreports", [("WARN", "export oem_do_discovery_with_files"),
                                   ("WARN", "export oem_do_flash_with_file")], 0),
            ("oemtest_noflash", [("FAIL", "export oem_do_full_flash_PCI")], 1),
            ("oemtest_noinfo", [("FAIL", "export oem_get_adapter_info"),
                                ("FAIL", "qualifies")], 1),
        )
        for variant, not_passed, code in cases:
            with self.subTest(variant=variant):
                library = self.box.add_library(variant)
                try:
                    r = self.check([native_path(library)])
                finally:
                    os.remove(library)
                self.assertEqual(r.not_passed(), not_passed, r)
                self.assertEqual(r.code, code, r)
                calls = [line.split()[1] for line in r.journal]
                if variant == "oemtest_noinfo":
                    self.assertEqual(calls, ["load"])
                    self.assertEqual(r.verdicts()[-1], ("FAIL", "qualifies"))
                else:
                    self.assertIn("oem_get_adapter_info", calls)
                    self.assertNotIn("oem_do_full_flash_PCI", calls)
                    self.assertNotIn("oem_do_flash_with_file", calls)
                if variant == "oemtest_notext":
                    self.assertFalse(any(c.startswith("text for ") for _, c in r.verdicts()))

    def test_no_library_that_qualifies_beside_the_checker(self):
        junk = os.path.join(self.box.app, "junk" + LIB)
        cases = (
            ([], "no file ending in %s in %s" % (LIB, native_path(self.box.app))),
            (["oemtest_noinfo"], "no library in %s exports oem_get_adapter_info"
             % native_path(self.box.app)),
        )
        for libraries, evidence in cases:
            with self.subTest(libraries=libraries):
                for variant in libraries:
                    self.box.add_library(variant)
                r = self.check()
                self.assertEqual(r.code, 1, r)
                self.assertEqual(r.lines[-1], ("FAIL", "load", evidence))
        with open(junk, "w") as f:
            f.write("not a library")
        r = self.check([native_path(junk)])
        self.assertEqual(r.code, 1, r)
        error = "193" if WINDOWS else "0"
        self.assertEqual(r.lines, [("FAIL", "load", "%s could not be loaded (error %s)"
                                    % (native_path(junk), error))])


class ContractRuleTest(CheckerCase):
    libraries = ("oemtest",)

    def setUp(self):
        super().setUp()
        with open(os.path.join(self.fw, "boot.bin"), "wb") as f:
            f.write(b"image")

    def test_a_library_that_keeps_every_rule_passes(self):
        r = self.check(scenario=GOOD + SECOND_ADAPTER)
        self.assertEqual(r.code, 0, r)
        self.assertEqual(r.verdicts(), full_report(), r)
        self.assertEqual(r.evidence("image files"), [
            "all 1 image files named are in " + native_path(self.fw)])
        self.assertEqual(r.evidence("text for 0"), ['"text for 0"'])

    def test_each_broken_rule_gives_its_verdict(self):
        long_text = "x" * 5000
        cases = (
            # scenario, the checks that do not pass, one of their evidence texts
            ("count_result 7\n", [("FAIL", "enumeration count")],
             "the first call (no records) returned 7; flintmere stops the run with that code"),
            ("count -1\n", [("FAIL", "enumeration count")],
             "the first call (no records) gave the count -1, which is negative"),
            ("fill_result 9\n", [("FAIL", "enumeration fill")],
             "the second call (1 records) returned 9; flintmere stops the run with that code"),
            ("fill_count 5\n", [("FAIL", "enumeration fill")],
             "the second call left the count 5, not 0 to the 1 records provided"),
            ("overfill 1\n", [("FAIL", "enumeration fill")],
             "the second call wrote past the 1 records provided"),
            ("then\n" + SECOND_ADAPTER, [("FAIL", "enumeration repeat")],
             "adapter 1 (Quad Port 10G at 0:3:0.1) at first,"
             " adapter 1 (Dual Port 1G at 0:4:0.0) when repeated"),
            ("then\n", [("FAIL", "enumeration repeat")], "1 adapters at first, 0 when repeated"),
            ("fill_name 1024\n", [("FAIL", "text fields")],
             "no terminator within the field: adapter 1 name (1024 units)"),
            ("firmware_count 21\n", [("FAIL", "firmware_count")],
             "more than 20 entries, of which flintmere reads 20:"
             " adapter 1 (Quad Port 10G at 0:3:0.1) has 21"),
            (SECOND_ADAPTER + "address 0 3 0 1\n", [("FAIL", "PCI addresses")],
             "adapters 1 and 2 are both at 0:3:0.1"),
            ("fw 1.0.0 1.0.0 gone.bin NVM\n", [("FAIL", "image files")],
             "not found in %s: adapter 1 entry 2 names gone.bin" % native_path(self.fw)),
            ("text_null 0\n", [("FAIL", "text for 0")],
             "oem_text_for_error_code returned null; flintmere shows (null)"),
            ("text 0 %s\n" % long_text, [("FAIL", "text for 0")],
             "no terminator within 4096 units; flintmere cuts the text there"),
            ("fill_result 15\n", [("FAIL", "enumeration fill"), ("FAIL", "reserved codes")],
             "oem_get_adapter_info returned 15, which flintmere reads as its own"
             " (an unexpected error ended the run)"),
            ("discovery_result 18\n", [("WARN", "discovery report"), ("FAIL", "reserved codes")],
             "oem_do_discovery_with_files returned 18, which flintmere reads as its own"
             " (another run in progress)"),
        )
        for extra, not_passed, evidence in cases:
            with self.subTest(scenario=extra[:40]):
                r = self.check(scenario=GOOD + extra)
                self.assertEqual(r.not_passed(), not_passed, r)
                self.assertIn(evidence, [e for v, _, e in r.lines if v != "PASS"], r)
                self.assertEqual(r.code, 1 if any(v == "FAIL" for v, _ in not_passed) else 0)

    def test_a_report_that_is_not_written(self):
        cases = (
            ("discovery_result 0\n", "FAIL", "returned 0 but wrote no file at "),
            ("discovery_result 3\n", "WARN", "returned 3 for "),
        )
        for scenario, verdict, evidence in cases:
            with self.subTest(scenario=scenario):
                r = self.check(scenario=GOOD.replace("write_report\n", "") + scenario)
                self.assertEqual(r.not_passed(), [(verdict, "discovery report")], r)
                self.assertTrue(r.evidence("discovery report")[0].startswith(evidence), r)
                self.assertEqual(r.code, 1 if verdict == "FAIL" else 0)

    def test_the_report_file_is_removed_and_the_library_never_flashes(self):
        r = self.check(scenario=GOOD + "flash 1\n")
        self.assertEqual(r.code, 0, r)
        written = r.evidence("discovery report")[0][len("returned 0 and wrote "):]
        calls = [line.split()[1] for line in r.journal]
        self.assertEqual(calls[:2], ["load", "oem_initialize"])
        self.assertEqual(calls[-1], "oem_uninitialize")
        self.assertEqual(sorted(set(calls)), ["load", "oem_do_discovery_with_files",
                                              "oem_get_adapter_info", "oem_initialize",
                                              "oem_text_for_error_code", "oem_uninitialize"])
        self.assertIn("oem_do_discovery_with_files report=%s fwdir=%s"
                      % (written, native_path(self.fw)), [line.split(" ", 1)[1]
                                                          for line in r.journal])
        if not WINDOWS:
            self.assertFalse(os.path.exists(written))

    def test_texts_are_asked_for_every_code_a_call_returned(self):
        r = self.check(scenario=GOOD + "discovery_result 3\ntext 3 report refused\n")
        self.assertEqual([c for _, c in r.verdicts() if c.startswith("text for ")],
                         ["text for 0", "text for 3", "text for 13", "text for 14"])
        self.assertEqual(r.evidence("text for 3"), ['"report refused"'])


class MsvcLibraryTest(CheckerCase):
    """The test library built with an MSVC toolchain, as vendors build theirs."""

    libraries = ()

    def test_records_laid_out_by_msvc_pass(self):
        built = build_path("testlib", "msvc", "oemtest.dll")
        if not WINDOWS or not os.path.exists(built):
            self.skipTest("the MSVC-built test library is built for the Windows target only")
        shutil.copy(built, os.path.join(self.box.app, "oemtest.dll"))
        with open(os.path.join(self.fw, "boot.bin"), "wb") as f:
            f.write(b"image")
        # It writes no report: the one check that does not pass.
        r = self.check(scenario=GOOD.replace("write_report\n", "") + SECOND_ADAPTER
                       + "discovery_result 5\n")
        self.assertEqual(r.not_passed(), [("WARN", "discovery report")], r)
        self.assertEqual(r.evidence("enumeration repeat"), ["the same 2 adapters"])
        self.assertEqual(r.code, 0)


class PackageTest(unittest.TestCase):
    def test_the_unpacked_checker_passes_the_simulated_library(self):
        if not WINDOWS:
            self.skipTest("the package is the Windows program's")
        root = tempfile.mkdtemp(prefix="flintmere-package-")
        self.addCleanup(shutil.rmtree, root, True)
        with zipfile.ZipFile(build_path("flintmere-5.0.0-win32.zip")) as z:
            z.extractall(root)
        checker = os.path.join(root, "flintmere-5.0.0-win32", "flintmere-check.exe")
        process = subprocess.run(["wine", checker], cwd=root, env=harness.Wine.env(),
                                 stdin=subprocess.DEVNULL, capture_output=True,
                                 timeout=harness.RUN_TIMEOUT)
        r = Report(process.returncode, process.stdout, [])
        self.assertEqual(r.code, 0, r)
        self.assertEqual(r.verdicts(), full_report(), r)


class CommandLineTest(CheckerCase):
    libraries = ()

    def test_help_and_refusals(self):
        for args, code in ((["-h"], 0), (["/?"], 0), (["--help"], 0), (["-x"], 2),
                           (["a" + LIB, "b" + LIB], 2), (["-fw"], 2)):
            with self.subTest(args=args):
                r = self.check(args)
                self.assertEqual(r.code, code)
                self.assertTrue(r.output.startswith(USAGE_HEAD), r.output)
                self.assertEqual(r.lines, [])
                self.assertTrue(r.output.endswith(
                    b"Exit code: 0 when no check failed, 1 when one did, 2 when the command"
                    b" line is refused.\r\n"))


if __name__ == "__main__":
    unittest.main()
