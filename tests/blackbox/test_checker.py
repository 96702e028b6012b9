"""The vendor conformance checker, flintmere-check: the simulated library passes every check, a
library that lacks an entry point or breaks a rule of the contract gets its WARN or FAIL with a
fix, a check that cannot run its SKIP, a library that ends its process a FAIL naming the entry
point, and no check ever flashes."""

import hashlib
import os
import re
import resource
import shlex
import shutil
import socket
import struct
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
import zipfile

from tests.blackbox import harness
from tests.blackbox.harness import (EXE, LIB, SEPARATOR, WINDOWS, Case, banner_console,
                                    build_path, native_path)
from tests.blackbox.harness import setUpModule, tearDownModule  # noqa: F401

SAMPLE_FW = os.path.join(os.path.dirname(__file__), "..", "..", "sim", "sample-fw")
LINE = re.compile(r"^(PASS|WARN|FAIL|SKIP) ([^:]+): (.*)$")
SUMMARY = re.compile(rb"\r\n(\d+) passed, (\d+) warnings, (\d+) failed, (\d+) skipped\r\n$")
NOT_FLASHED = (b"\r\nNot checked: what oem_do_full_flash_PCI and oem_do_flash_with_file return,"
               b" because the checker never flashes\r\n")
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
fw 1.0.0 1.0.0 boot.bin UEFI
"""

USAGE_HEAD = (b"USAGE: flintmere-check [<library>] [-fw <firmware folder>] [--junit <file>]"
              b" [--strict]\r\n                       [--timeout <seconds>]\r\n")

# The checks that need the records, skipped together when the enumeration gives none.
RECORD_CHECKS = ("enumeration repeat", "text fields", "firmware_count", "PCI addresses",
                 "image files", "file names")


def host_path(path):
    """A path the program printed, as this test reaches it."""
    if WINDOWS and path[1:3] == ":\\":
        return os.path.join(harness.Wine.system_drive(), *path[3:].split("\\"))
    return path


class Report:
    def __init__(self, code, output, journal):
        self.code = code
        self.output = output
        self.journal = journal
        self.lines = []  # (verdict, check, evidence), times and fix taken out
        self.fixes = {}  # check: its fix clauses
        self.took = {}
        for line in output.decode("latin-1").split("\r\n"):
            match = LINE.match(line)
            if match:
                verdict, check, evidence = match.groups()
                evidence, _, fix = evidence.partition("; fix: ")
                if verdict in ("WARN", "FAIL"):
                    if not fix:
                        raise AssertionError("no fix: clause in " + line)
                    self.fixes.setdefault(check, []).append(fix)
                elif fix:
                    raise AssertionError("a fix: clause on " + line)
                times = TOOK.findall(evidence)
                self.took[check] = times
                self.lines.append((verdict, check, TOOK.sub("", evidence)))
        summary = SUMMARY.search(output)
        self.summary = tuple(int(n) for n in summary.groups()) if summary else None

    def verdicts(self):
        return [(verdict, check) for verdict, check, _ in self.lines]

    def not_passed(self):
        return [(verdict, check) for verdict, check, _ in self.lines if verdict != "PASS"]

    def evidence(self, check):
        return [evidence for _, c, evidence in self.lines if c == check]

    def __repr__(self):
        return self.output.decode("latin-1")


def full_report(texts=(0, 13, 14, 19)):
    """The checks of a library that exports everything and keeps every rule, in order."""
    return ([("PASS", "load")] + [("PASS", "export " + e) for e in EXPORTS]
            + [("PASS", "qualifies"), ("PASS", "entry point addresses"), ("PASS", "oem_initialize"),
               ("PASS", "enumeration count"),
               ("PASS", "enumeration fill"), ("PASS", "enumeration repeat"),
               ("PASS", "text fields"), ("PASS", "firmware_count"), ("PASS", "PCI addresses"),
               ("PASS", "image files"), ("PASS", "file names"), ("PASS", "discovery report"),
               ("PASS", "reserved codes")]
            + [("PASS", "text for %d" % code) for code in texts] + [("PASS", "oem_uninitialize")])


class CheckerCase(Case):
    def setUp(self):
        super().setUp()
        self.checker = os.path.join(self.box.app, "flintmere-check" + EXE)
        shutil.copy(build_path("flintmere-check" + EXE), self.checker)
        self.fw = os.path.join(self.box.app, "FW")
        os.mkdir(self.fw)

    def put_boot_image(self):
        """The image file that GOOD names."""
        with open(os.path.join(self.fw, "boot.bin"), "wb") as f:
            f.write(b"image")

    def command(self, args):
        if WINDOWS:
            return ["wine", build_path("tests", "launch.exe"), native_path(self.checker),
                    native_path(self.checker)] + list(args)
        return [self.checker] + list(args)

    def check(self, args=(), scenario=None, preexec_fn=None):
        if scenario is not None:
            self.box.write_scenario(scenario)
        self.box.clear_log()
        process = subprocess.run(self.command(args), cwd=self.box.root, env=self.box.env(),
                                 stdin=subprocess.DEVNULL, capture_output=True,
                                 timeout=harness.RUN_TIMEOUT, preexec_fn=preexec_fn)
        self.assert_no_sanitizer_report(process.stderr)
        return Report(process.returncode, process.stdout, self.box.read_journal())

    def assert_no_sanitizer_report(self, errors):
        if not WINDOWS and (b"ERROR: AddressSanitizer" in errors or b"runtime error:" in errors):
            raise AssertionError(errors.decode(errors="replace"))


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
        self.assertEqual(r.output.split(b"\r\n")[:3], [
            b"Flintmere vendor library check 5.0.0",
            b"Checked against oem_abi.h of OEM_ABI_VERSION 1", b"Library: " + library.encode()])
        self.assertIn(b"\r\nFirmware folder: " + native_path(self.fw).encode() + b"\r\n",
                      r.output)
        self.assertEqual(r.evidence("load"), [
            "%s is the library flintmere would bind from %s" % (library,
                                                                native_path(self.box.app))])
        self.assertEqual(r.evidence("enumeration repeat"), ["the same 4 adapters"])
        self.assertTrue(r.output.endswith(b"\r\n%d passed, 0 warnings, 0 failed, 0 skipped\r\n"
                                          % len(full_report())))
        self.assertIn(NOT_FLASHED, r.output)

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


class GoodScenarioCase(CheckerCase):
    """GOOD and its image, with the library each test adds itself."""

    libraries = ()

    def setUp(self):
        super().setUp()
        self.put_boot_image()
        self.box.write_scenario(GOOD)


class EntryPointTest(GoodScenarioCase):

    def test_variants_that_lack_entry_points(self):
        cases = (
            ("oemtest", [], 0),
            ("oemtest_noinit", [("WARN", "export oem_initialize"),
                                ("WARN", "export oem_uninitialize")], 0),
            ("oemtest_notext", [("WARN", "export oem_text_for_error_code"), ("SKIP", "texts")], 0),
            ("oemtest_noreports", [("WARN", "export oem_do_discovery_with_files"),
                                   ("WARN", "export oem_do_flash_with_file"),
                                   ("SKIP", "discovery report")], 0),
            ("oemtest_noflash", [("FAIL", "export oem_do_full_flash_PCI")], 1),
            ("oemtest_noinfo", [("FAIL", "export oem_get_adapter_info"),
                                ("FAIL", "qualifies"), ("SKIP", "calls")], 1),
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
                    self.assertEqual(r.verdicts()[-1], ("SKIP", "calls"))
                else:
                    self.assertIn("oem_get_adapter_info", calls)
                    self.assertNotIn("oem_do_full_flash_PCI", calls)
                    self.assertNotIn("oem_do_flash_with_file", calls)
                for verdict, check in not_passed:
                    if check.startswith("export "):
                        self.assertEqual(r.fixes[check], [
                            "export %s from the library, extern \"C\" with the name undecorated"
                            % check[len("export "):]])
                if variant == "oemtest_notext":
                    self.assertFalse(any(c.startswith("text for ") for _, c in r.verdicts()))

    def test_entry_points_at_one_address_are_refused_before_any_call(self):
        library = self.box.add_library("oemtest_alias")
        r = self.check([native_path(library)])
        self.assertEqual(r.code, 1, r)
        self.assertEqual(r.not_passed(), [("FAIL", "entry point addresses"), ("SKIP", "calls")], r)
        self.assertEqual(r.evidence("entry point addresses"), [
            "oem_do_discovery_with_files and oem_do_flash_with_file are exported at one address:"
            " one call would run the other's code"])
        self.assertEqual(r.fixes["entry point addresses"],
                         ["give each entry point a function of its own"])
        self.assertEqual([line.split()[1] for line in r.journal], ["load"])
        self.assertEqual(r.summary, (9, 0, 1, 1))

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
        self.assertEqual(r.lines, [("FAIL", "load", "%s could not be loaded (%s)"
                                    % (native_path(junk), LOAD_ERROR))])


class ContractRuleTest(CheckerCase):
    libraries = ("oemtest",)

    def setUp(self):
        super().setUp()
        self.put_boot_image()

    def test_a_library_that_keeps_every_rule_passes(self):
        r = self.check(scenario=GOOD + SECOND_ADAPTER)
        self.assertEqual(r.code, 0, r)
        self.assertEqual(r.verdicts(), full_report(), r)
        self.assertEqual(r.evidence("image files"), [
            "all 2 image files named are in " + native_path(self.fw)])
        self.assertEqual(r.evidence("text for 0"), ['"text for 0"'])

    def test_each_broken_rule_gives_its_verdict_and_its_fix(self):
        long_text = "x" * 5000
        no_count = [("SKIP", "enumeration fill")] + [("SKIP", c) for c in RECORD_CHECKS]
        no_records = [("SKIP", c) for c in RECORD_CHECKS]
        text_fix = ("end each text with a NUL inside its field: name 1023 characters and a NUL,"
                    " location 255, slot_number 15, mac_address 19, type_name 255,"
                    " file_name 1023")
        cases = (
            # scenario, the checks that do not pass, the evidence and the fix of the first
            ("count_result 7\n", [("FAIL", "enumeration count")] + no_count,
             "the first call (no records) returned 7; flintmere stops the run with that code",
             "return 0 from the call with null records once the adapters are counted"),
            ("count -1\n", [("FAIL", "enumeration count")] + no_count,
             "the first call (no records) gave the count -1, which is negative",
             "store the number of adapters, 0 or more, in the count"),
            ("fill_result 9\n", [("FAIL", "enumeration fill")] + no_records,
             "the second call (1 records) returned 9; flintmere stops the run with that code",
             "return 0 once the records are filled"),
            ("fill_count 5\n", [("FAIL", "enumeration fill")] + no_records,
             "the second call left the count 5, not 0 to the 1 records provided",
             "leave in the count the number of records filled, at most the number provided"),
            ("overfill 1\n", [("FAIL", "enumeration fill")] + no_records,
             "the second call wrote past the 1 records provided",
             "fill at most as many records as the count holds when the call begins"),
            ("then\n" + SECOND_ADAPTER, [("FAIL", "enumeration repeat")],
             "NIC 0 (Quad Port 10G at 0000:03:00.01) at first,"
             " NIC 0 (Dual Port 1G at 0000:04:00.00) when repeated",
             "report the same adapters in the same order at every enumeration"),
            ("then\n", [("FAIL", "enumeration repeat")], "1 adapters at first, 0 when repeated",
             "report the same adapters in the same order at every enumeration"),
            ("fill_name 1024\n", [("FAIL", "text fields")],
             "no terminator within the field: NIC 0 name (1024 units)", text_fix),
            ("firmware_count 21\n", [("FAIL", "firmware_count"), ("FAIL", "file names")],
             "more than 20 entries, of which flintmere reads 20:"
             " NIC 0 (Quad Port 10G at 0000:03:00.01) has 21",
             "report at most 20 firmware entries on each adapter"),
            (SECOND_ADAPTER + "address 16 255 31 7\n" + SECOND_ADAPTER + "address 16 255 31 7\n",
             [("FAIL", "PCI addresses")], "NIC 1 and NIC 2 are both at 0010:ff:1f.07",
             "give each adapter its own segment, bus, device and function: flintmere flashes"
             " by address"),
            ("fw 1.0.0 1.0.0 gone.bin NVM\n", [("FAIL", "image files")],
             "not found in %s: NIC 0 entry 1 names gone.bin" % native_path(self.fw),
             "name in file_name an image file of the firmware folder, relative to that folder"),
            ("text_null 0\n", [("FAIL", "text for 0")],
             "oem_text_for_error_code returned null; flintmere shows (null)",
             "return a text for every code, 13 and 14 included"),
            ("text 0 %s\n" % long_text, [("FAIL", "text for 0")],
             "no terminator within 4096 units; flintmere cuts the text there",
             "end each text with a NUL within its first 4096 units"),
            ("fill_result 15\n",
             [("FAIL", "enumeration fill")] + no_records + [("FAIL", "reserved codes")],
             "the second call (1 records) returned 15; flintmere stops the run with that code",
             "return 0 once the records are filled"),
            ("discovery_result 18\n", [("WARN", "discovery report"), ("FAIL", "reserved codes")],
             "returned 18 for ", "return 0 from oem_do_discovery_with_files once the report is"
             " written"),
        )
        for extra, not_passed, evidence, fix in cases:
            with self.subTest(scenario=extra[:40]):
                r = self.check(scenario=GOOD + extra)
                self.assertEqual(r.not_passed(), not_passed, r)
                first = not_passed[0][1]
                self.assertTrue(r.evidence(first)[0].startswith(evidence), r)
                self.assertEqual(r.fixes[first], [fix])
                self.assertEqual(r.code, 1 if any(v == "FAIL" for v, _ in not_passed) else 0)
                skipped = sum(1 for v, _ in not_passed if v == "SKIP")
                self.assertEqual(r.summary[2:], (sum(1 for v, _ in not_passed if v == "FAIL"),
                                                 skipped), r)
                self.assertEqual(sum(r.summary), len(r.lines))

    def test_a_reserved_code_names_the_call_and_the_fix(self):
        cases = (
            ("fill_result 15\n", "oem_get_adapter_info returned 15, which flintmere reads as its"
             " own (an unexpected error ended the run)"),
            ("discovery_result 18\n", "oem_do_discovery_with_files returned 18, which flintmere"
             " reads as its own (another run in progress)"),
        )
        for extra, evidence in cases:
            with self.subTest(scenario=extra):
                r = self.check(scenario=GOOD + extra)
                self.assertEqual(r.evidence("reserved codes"), [evidence])
                self.assertEqual(r.fixes["reserved codes"],
                                 ["return none of the codes 13 to 18 from any entry point"])

    def test_a_library_that_flashes_15_passes_but_flashes_are_not_checked(self):
        r = self.check(scenario=GOOD + "flash 15\n")
        self.assertEqual(r.not_passed(), [], r)
        self.assertEqual(r.evidence("reserved codes"), [
            "no call the checker made returned one of flintmere's codes 13 to 18"])
        self.assertIn(NOT_FLASHED, r.output)
        self.assertNotIn("oem_do_full_flash_PCI", " ".join(r.journal))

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

    def test_the_report_goes_into_a_private_folder_that_is_removed_and_nothing_flashes(self):
        folders = []
        for _ in range(2):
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
            sep = "\\" if WINDOWS else "/"
            folder, name = written.rsplit(sep, 1)
            self.assertEqual(name, "discovery-report.xml")
            self.assertRegex(folder.rsplit(sep, 1)[1], r"^flintmere-check-[0-9A-Za-z]{6,}$")
            self.assertFalse(os.path.exists(host_path(folder)), folder)
            folders.append(folder)
        self.assertNotEqual(folders[0], folders[1])

    def test_texts_are_asked_for_every_code_a_call_returned(self):
        r = self.check(scenario=GOOD + "discovery_result 3\ntext 3 report refused\n")
        self.assertEqual([c for _, c in r.verdicts() if c.startswith("text for ")],
                         ["text for 0", "text for 3", "text for 13", "text for 14",
                          "text for 19"])
        self.assertEqual(r.evidence("text for 3"), ['"report refused"'])


class ProcessOfItsOwnTest(CheckerCase):
    """The library runs in a process of its own: whatever ends that process is a FAIL naming the
    entry point, and the report goes on to its summary."""

    libraries = ("oemtest",)

    def setUp(self):
        super().setUp()
        self.put_boot_image()

    def test_an_exit_an_abort_or_a_crash_in_the_library(self):
        aborted = "ended the process with exit code 3" if WINDOWS else \
            "was killed by SIGABRT (signal 6)"
        cases = (
            # scenario, entry point, how it ended, the checks that passed before, what the entry
            # point gives back instead
            ("exit 0 oem_get_adapter_info\n", "oem_get_adapter_info",
             "ended the process with exit code 0", ["oem_initialize"], "return a code from"),
            ("exit 7 oem_text_for_error_code\n", "oem_text_for_error_code",
             "ended the process with exit code 7", ["reserved codes"], "return a text from"),
            ("abort oem_initialize\n", "oem_initialize", aborted, ["entry point addresses"],
             "return from"),
            ("null oem_do_discovery_with_files\n", "oem_do_discovery_with_files", CRASH,
             ["file names"], "return a code from"),
            ("exit 0 oem_uninitialize\n", "oem_uninitialize",
             "ended the process with exit code 0", ["text for 19"], "return from"),
        )
        for extra, entry, ended, before, instead in cases:
            with self.subTest(scenario=extra):
                r = self.check(scenario=GOOD + extra)
                self.assertEqual(r.code, 1, r)
                self.assertEqual(r.not_passed(), [("FAIL", entry), ("SKIP", "remaining checks")],
                                 r)
                self.assertEqual(r.evidence(entry)[-1], "the library %s during the 1st call of"
                                 " %s; flintmere's run would end there" % (ended, entry))
                self.assertEqual(r.fixes[entry], [
                    "%s %s instead of calling exit or abort, and let no fault escape it"
                    % (instead, entry)])
                passed = [c for v, c in r.verdicts() if v == "PASS"]
                self.assertEqual(passed[-1], before[-1], r)
                self.assertEqual(r.summary, (len(passed), 0, 1, 1), r)
                self.assertNotIn(b"Not checked", r.output.split(b"FAIL " + entry.encode())[1])


    def test_an_exit_at_unload_after_every_check_has_run(self):
        r = self.check(scenario=GOOD + "exit_at_unload 9\n")
        self.assertEqual(r.code, 1, r)
        self.assertEqual(r.not_passed(), [("FAIL", "unload")], r)
        self.assertEqual(r.evidence("unload"), [
            "after the last call, the library ended the process with exit code 9 as the process"
            " ended (its unload, or one of its threads)"])
        self.assertEqual(r.verdicts()[-2:], [("PASS", "oem_uninitialize"), ("FAIL", "unload")])
        self.assertEqual(r.summary, (len(full_report()), 0, 1, 0))


class TwoQualifyingLibrariesTest(CheckerCase):
    """A second library that qualifies is named by the checker, without its code being run, and
    by the tool's log; whichever of the two the system lists first is the one bound."""

    libraries = ()

    def test_either_order(self):
        names = ("zvendor" + LIB, "avendor" + LIB)
        self.put_boot_image()
        for variants in (("oemtest", "oemtest_notext"), ("oemtest_notext", "oemtest")):
            with self.subTest(variants=variants):
                for name, variant in zip(names, variants):
                    shutil.copy(harness.library_file(variant), os.path.join(self.box.app, name))
                r = self.check(scenario=GOOD)
                # The one the system lists first, which is not the same order on every system.
                library = re.search(rb"\r\nLibrary: ([^\r]*)\r\n", r.output).group(1).decode()
                first = names.index(library.rsplit("\\" if WINDOWS else "/", 1)[1])
                bound, other = (os.path.join(self.box.app, names[i]) for i in (first, 1 - first))
                bound_variant, other_variant = variants[first], variants[1 - first]
                self.assertEqual(r.lines[1], ("WARN", "load", "%s also exports"
                                 " oem_get_adapter_info and would qualify; flintmere binds %s, the"
                                 " first the system lists" % (native_path(other),
                                                              native_path(bound))), r)
                self.assertEqual(r.fixes["load"], [
                    "leave one vendor library in the folder: remove %s or %s"
                    % (native_path(other), native_path(bound))])
                self.assertEqual(r.lines[0][:2], ("PASS", "load"))
                without_text = [("WARN", "export oem_text_for_error_code"), ("SKIP", "texts")]
                self.assertEqual(r.not_passed(), [("WARN", "load")] + (
                    without_text if bound_variant == "oemtest_notext" else []), r)
                self.assertEqual(r.code, 0, r)
                self.assertNotIn(other_variant + " load", r.journal)
                self.assertIn(bound_variant + " load", r.journal)

                result = self.run_tool(["-c"])
                self.assertEqual(result.code, 0, result)
                self.assertIn(harness.bound_line(bound) + b"Vendor library: other candidates not"
                              b" examined: " + os.path.basename(other).encode() + b"\r\n",
                              result.log)
                self.assertNotIn(other_variant + " load", result.journal)


def hostile_elf(names=1000, string=2 * 1024 * 1024):
    """A 64-bit ELF file whose dynamic symbols all name one string of `string` bytes."""
    symbols = b"\0" * 24 + b"".join(struct.pack("<IBBHQQ", 1, 0x12, 0, 1, 0, 0)
                                    for _ in range(names))
    strings = b"\0" + b"x" * string + b"\0"
    symbols_at = 64
    strings_at = symbols_at + len(symbols)
    sections_at = strings_at + len(strings)
    sections = (b"\0" * 64
                + struct.pack("<IIQQQQIIQQ", 0, 11, 2, 0, symbols_at, len(symbols), 2, 1, 8, 24)
                + struct.pack("<IIQQQQIIQQ", 0, 3, 2, 0, strings_at, len(strings), 0, 0, 1, 0))
    header = (b"\x7fELF\x02\x01\x01" + b"\0" * 9
              + struct.pack("<HHIQQQIHHHHHH", 3, 62, 1, 0, 0, sections_at, 0, 64, 0, 0, 64, 3, 0))
    return header + symbols + strings + sections


def hostile_pe(sections=65535, names=100000):
    """A PE image with `sections` sections and an export table of `names` names, all of them
    resolved through the last section."""
    pe_at = 0x40
    optional_size = 224
    table_at = pe_at + 24 + optional_size
    data_at = table_at + 40 * sections
    names_rva = 0x1000 + 40
    directory = struct.pack("<IIHHIIIIIII", 0, 0, 0, 0, 0, 1, names, names, 0, names_rva, 0)
    string_rva = names_rva + 4 * names
    data = (directory + struct.pack("<I", string_rva) * names + b"oem_get_adapter_info\0")
    header = b"MZ" + b"\0" * 58 + struct.pack("<I", pe_at)
    header += b"PE\0\0" + struct.pack("<HHIIIHH", 0x14c, sections, 0, 0, 0, optional_size, 0x2102)
    optional = struct.pack("<H", 0x10b) + b"\0" * 90 + struct.pack("<I", 16)
    optional += struct.pack("<II", 0x1000, 40) + b"\0" * (8 * 15)
    empty = struct.pack("<8sIIIIIIHHI", b".x", 0, 0, 0, 0, 0, 0, 0, 0, 0)
    table = empty * (sections - 1) + struct.pack("<8sIIIIIIHHI", b".edata", len(data), 0x1000,
                                                 len(data), data_at, 0, 0, 0, 0, 0)
    return header + optional + table + data


class HostileLibraryTest(CheckerCase):
    """A library that turns on the checker: what it writes into the checker's pipe, what it names
    there, how long it takes and what lies beside it cannot make the verdict a pass, nor stop it
    from coming."""

    libraries = ("oemtest",)

    def setUp(self):
        super().setUp()
        self.put_boot_image()

    def test_records_forged_by_the_library_are_not_the_checkers(self):
        elsewhere = os.path.join(self.box.root, "elsewhere")
        os.mkdir(elsewhere)
        if WINDOWS:
            # A library the old parent would have read and reported, had it trusted the child.
            named = os.path.join(elsewhere, "other.dll")
            shutil.copy(self.box.library_path("oemtest"), named)
        else:
            # A FIFO that nobody writes: opening it to read would wait for ever.
            named = os.path.join(self.box.app, "waits.so")
            os.mkfifo(named)
        for entry, passed_before in (("oem_initialize", "entry point addresses"),
                                     ("oem_get_adapter_info", "oem_initialize")):
            with self.subTest(entry=entry):
                r = self.check(scenario=GOOD + "forge %s\nforge_bound %s\n"
                               % (entry, native_path(named)))
                self.assertEqual(r.code, 1, r)
                self.assertEqual(r.not_passed(), [("FAIL", "process"), ("FAIL", entry),
                                                  ("SKIP", "remaining checks")], r)
                self.assertEqual(r.evidence("process"), [CHANGED])
                self.assertEqual(r.evidence(entry), [
                    "the library ended the process with exit code 0 during the 1st call of %s;"
                    " flintmere's run would end there" % entry])
                self.assertNotIn("forged", [c for _, c in r.verdicts()])
                self.assertNotIn(native_path(named).encode(), r.output)
                passed = [c for v, c in r.verdicts() if v == "PASS"]
                self.assertEqual(passed[-1], passed_before)
                self.assertEqual(r.summary, (len(passed), 0, 2, 1))

    def test_a_call_that_never_returns_fails_within_the_limit(self):
        # The limit starts again as each call begins, the first once the library's process has
        # started: long enough for a busy machine to start one under Wine. The three checks
        # run at once, so that the case waits for that limit once.
        limit = 15
        runs = []
        for entry, passed_before, fix in (
                ("oem_initialize", "entry point addresses",
                 "return from oem_initialize within %d s (the checker's --timeout)" % limit),
                ("oem_get_adapter_info", "oem_initialize",
                 "return from oem_get_adapter_info within %d s (the checker's --timeout), or"
                 " report a failure with a code" % limit),
                ("oem_text_for_error_code", "reserved codes",
                 "return a text from oem_text_for_error_code within %d s (the checker's"
                 " --timeout)" % limit)):
            scenario = os.path.join(self.box.root, entry + "-scenario.txt")
            with open(scenario, "w", encoding="utf-8") as f:
                f.write(GOOD + "hang %s\n" % entry)
            junit = os.path.join(self.box.root, entry + ".xml")
            env = self.box.env()
            env["FLINTMERE_TEST_SCENARIO"] = native_path(scenario)
            env["FLINTMERE_TEST_JOURNAL"] = native_path(scenario + ".journal")
            process = subprocess.Popen(
                self.command(["--timeout", str(limit), "--junit", native_path(junit)]),
                cwd=self.box.root, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                stderr=subprocess.PIPE)
            self.addCleanup(process.kill)
            runs.append((entry, passed_before, fix, junit, process))
        for entry, passed_before, fix, junit, process in runs:
            with self.subTest(entry=entry):
                output, errors = process.communicate(timeout=harness.RUN_TIMEOUT)
                self.assert_no_sanitizer_report(errors)
                r = Report(process.returncode, output, [])
                self.assertEqual(r.code, 1, r)
                self.assertEqual(r.not_passed(), [("FAIL", entry), ("SKIP", "remaining checks")],
                                 r)
                self.assertEqual(r.evidence(entry), [
                    "the 1st call of %s did not return within %d s; flintmere waits for every"
                    " call without a limit, so its run would hang" % (entry, limit)])
                self.assertEqual(r.fixes[entry], [fix])
                self.assertEqual(r.evidence("remaining checks"), [
                    "the library's process was ended after the time limit"])
                passed = [c for v, c in r.verdicts() if v == "PASS"]
                self.assertEqual(passed[-1], passed_before)
                self.assertEqual(r.summary, (len(passed), 0, 1, 1), r)
                suite = ElementTree.parse(junit).getroot().find("testsuite")
                self.assertEqual((suite.get("failures"), suite.get("skipped")), ("1", "1"))

    def test_a_candidate_past_the_bounds_is_named_and_the_run_goes_on(self):
        name = "hostile" + LIB
        with open(os.path.join(self.box.app, name), "wb") as f:
            f.write(hostile_pe() if WINDOWS else hostile_elf())

        def limit():
            resource.setrlimit(resource.RLIMIT_CPU, (60, 60))

        before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        r = self.check(preexec_fn=limit)
        used = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        self.assertLess(max(used, before), 1024 * 1024, "KiB at most")
        path = native_path(os.path.join(self.box.app, name))
        self.assertIn(("WARN", "load", "%s was not examined: its file is past the checker's bounds"
                       " (at most 256 sections, 65,536 names of at most 4,096 bytes, 16 MiB of"
                       " names in all and a file of 64 MiB), so whether it would qualify is not"
                       " known" % path), r.lines, r)
        self.assertEqual(r.fixes["load"][-1],
                         "leave one vendor library in the folder: remove %s" % path)
        self.assertIsNotNone(r.summary, r)
        self.assertEqual(r.verdicts()[-1], ("PASS", "oem_uninitialize"), r)


class ContractMistakeTest(GoodScenarioCase):
    """The mistakes a vendor's author makes that the tool would not forgive: none passes
    quietly."""

    def test_a_misspelt_entry_point_warns_and_fails_under_strict(self):
        library = native_path(self.box.add_library("oemtest_typo"))
        junit = os.path.join(self.box.root, "results.xml")
        warning = ("WARN", "export oem_do_flash_with_files")
        for args, code in (([library], 0), ([library, "--strict", "--junit", native_path(junit)],
                                            1)):
            with self.subTest(args=args):
                r = self.check(args)
                self.assertEqual(r.code, code, r)
                self.assertEqual(r.not_passed(), [warning], r)
                self.assertEqual(r.evidence(warning[1]), [
                    "exported, but no entry point of flintmere has this name, which comes closest"
                    " to oem_do_flash_with_file: flintmere never calls it"])
                self.assertEqual(r.fixes[warning[1]], [
                    "name it oem_do_flash_with_file if it is meant to be that entry point; give"
                    " the library's other functions a prefix other than oem_"])
                strict = b"\r\n--strict: the warnings fail the run.\r\n"
                self.assertEqual(r.output.endswith(strict), code == 1, r)
        suite = ElementTree.parse(junit).getroot().find("testsuite")
        self.assertEqual(suite.get("failures"), "1")
        case = [c for c in suite.findall("testcase") if c.get("name") == warning[1]][0]
        self.assertEqual([child.tag for child in case], ["failure"])

    def test_a_null_text_for_a_code_no_call_returned(self):
        library = native_path(self.box.add_library("oemtest"))
        r = self.check([library], scenario=GOOD + "text_null 19\n")
        self.assertEqual(r.code, 1, r)
        self.assertEqual(r.not_passed(), [("FAIL", "text for 19")], r)
        self.assertEqual(r.evidence("text for 19"), [
            "oem_text_for_error_code returned null for a code that no call returned; flintmere"
            " shows (null)"])
        self.assertEqual(r.fixes["text for 19"], [
            "return a text for every code, also for codes the library does not know, such as"
            " \"unknown code\""])

    def test_an_empty_file_name_fails_and_the_tool_never_flashes_the_folder(self):
        self.box.add_library("oemtest")
        scenario = GOOD + "fw 1.0.0 1.0.0 - NVM\n"
        r = self.check(scenario=scenario)
        self.assertEqual(r.code, 1, r)
        self.assertEqual(r.not_passed(), [("FAIL", "file names")], r)
        self.assertEqual(r.evidence("file names"), [
            "an empty file_name, which flintmere never flashes: NIC 0 entry 1 (NVM)"])
        self.assertEqual(r.fixes["file names"], [
            "report only the entries that have an image (firmware_count counts them), and name"
            " each one's image file in file_name"])
        result = self.run_tool(["-s", "-f"])
        self.assertEqual(result.code, 0, result)
        flashes = [line for line in result.journal if " oem_do_full_flash_PCI " in line]
        self.assertEqual(len(flashes), 1, result.journal)
        self.assertIn("boot.bin", flashes[0])
        self.assertIn(b"\tNot offering firmware NVM of Quad Port 10G: the library names no image"
                      b" file for it.\r\n", result.log)
        self.assertNotIn(b"Not offering", result.console)
        entries = [(e["type"], e["action"], e["result"]) for e in result.record["adapters"][0]
                   ["firmware"]]
        self.assertEqual(entries, [("Boot ROM", "flashed", 0), ("NVM", "skipped", None)])

    def test_a_library_that_is_not_there_is_named_missing(self):
        missing = native_path(os.path.join(self.box.app, "nosuch" + LIB))
        r = self.check([missing])
        self.assertEqual(r.code, 1, r)
        self.assertEqual(r.lines, [("FAIL", "load", "%s does not exist" % missing)])
        self.assertEqual(r.fixes["load"], ["name the library's file: check the folder and the name"])


def sparse_files(folder, names, size):
    """Files of `size` bytes that take no room on the disk."""
    for name in names:
        with open(os.path.join(folder, name), "wb") as f:
            f.truncate(size)


def sub_folder(case):
    os.mkdir(os.path.join(case.fw, "sub"))


def large_candidates(case):
    sparse_files(case.box.app, ["large%02d%s" % (i, LIB) for i in range(12)], 64 << 20)


def junk_library(case):
    with open(os.path.join(case.box.app, "vendor" + LIB), "w") as f:
        f.write("not a library")


STACK_FIX = ("build the entry points __cdecl, as oem_abi.h declares them: include oem_abi.h"
             " where they are defined, and keep OEM_CALL")
UNDECORATED_FIX = ("export each entry point under its plain name: define it extern \"C\" and"
                   " __cdecl, as oem_abi.h declares it (OEM_CALL), and rename none of them in a"
                   " .def file")
PATH_NAME = ("a path, not the name of a file in the firmware folder, which flintmere never"
             " flashes: ")
CRASH = ("crashed with EXCEPTION_ACCESS_VIOLATION (0xc0000005)" if WINDOWS
         else "was killed by SIGSEGV (signal 11)")
LOAD_ERROR = "error 193: not a 32-bit Windows DLL" if WINDOWS else "error 0"
TAKEN_OVER = [("FAIL", "process")]
CHANGED = ("bytes that are not the checker's came through the pipe from the library's process:"
           " the library wrote into the checker's pipe, or changed what the checker wrote there")
OUT_OF_ORDER = ("records of the checker's came through the pipe out of their order, twice, or"
                " with some left out: the library passes on what the checker writes")

# The mistakes that vendors make, as the checker tells them: each case the library (a variant of
# the test library, put beside the checker as vendor.dll / vendor.so, or named on the command
# line), what the scenario adds to GOOD, what else the folder holds, the checker's arguments, the
# checks that do not pass, and the evidence and fix of some of them ({*} stands for any text,
# {fw} and {app} for the folders, {lib} for the library's path). Every case is also checked with
# --strict and --junit: the JUnit file names the library and gives each case its own name.
MISTAKES = (
    dict(name="entry points built __stdcall", windows_only=True, variant="oemtest_stdcall",
         not_passed=[("FAIL", "oem_get_adapter_info"), ("FAIL", "oem_do_discovery_with_files"),
                     ("FAIL", "oem_text_for_error_code")],
         evidence={"oem_get_adapter_info": [
             "the call returned with the stack pointer moved by 12 bytes: the entry point is"
             " declared __stdcall, and removes its arguments itself; flintmere ends its run there"
             " with code 15"],
             "oem_text_for_error_code": [
             "the call returned with the stack pointer moved by 4 bytes: the entry point is"
             " declared __stdcall, and removes its arguments itself; flintmere ends its run there"
             " with code 15"]},
         fixes={"oem_get_adapter_info": [STACK_FIX]}),
    dict(name="entry points decorated, the library not named", windows_only=True,
         variant="oemtest_decorated",
         not_passed=[("WARN", "load"), ("FAIL", "load")],
         evidence={"load": [
             "{lib} is loaded but passed over: it does not export oem_get_adapter_info, only"
             " oem_get_adapter_info@12, that name decorated (__stdcall's @12)",
             "no library in {app} exports oem_get_adapter_info; {lib} exports it decorated, as"
             " oem_get_adapter_info@12"]},
         fixes={"load": [UNDECORATED_FIX, UNDECORATED_FIX]}),
    dict(name="entry points decorated, the library named", windows_only=True, named=True,
         variant="oemtest_decorated", not_passed="*",
         evidence={"export oem_get_adapter_info@12": [
             "oem_get_adapter_info with its name decorated (__stdcall's @12): flintmere looks up"
             " oem_get_adapter_info exactly, so it never calls this"],
             "export oem_get_adapter_info": ["not exported: flintmere never binds the library"],
             "qualifies": ["no: without oem_get_adapter_info flintmere passes the library over"]},
         fixes={"export oem_get_adapter_info@12": [UNDECORATED_FIX]}),
    dict(name="a file name up a folder", scenario="fw 1.0.0 2.0.0 ..\\vendor.dll NVM\n",
         not_passed=[("FAIL", "file names")],
         evidence={"file names": [PATH_NAME + 'NIC 0 entry 1 (NVM) names "..\\vendor.dll"'],
                   "image files": ["all 1 image files named are in {fw}"]},
         fixes={"file names": [
             "name in file_name the image file alone, without a folder, a drive or a separator:"
             " flintmere puts the firmware folder and one backslash before it"]}),
    dict(name="an absolute path, a drive-relative name and a folder's name",
         scenario="fw 1.0.0 2.0.0 %s NVM\nfw 1.0.0 2.0.0 C:boot.bin UEFI\nfw 1.0.0 2.0.0 sub/"
                  " PXE\n" % ("C:\\Windows\\win.ini" if WINDOWS else "/etc/hostname"),
         not_passed=[("FAIL", "file names")],
         evidence={"file names": [PATH_NAME + 'NIC 0 entry 1 (NVM) names "%s"; NIC 0 entry 2'
                                  ' (UEFI) names "C:boot.bin"; NIC 0 entry 3 (PXE) names "sub/"'
                                  % ("C:\\Windows\\win.ini" if WINDOWS else "/etc/hostname")]}),
    dict(name="names of only dots", scenario="fw 1.0.0 2.0.0 . NVM\nfw 1.0.0 2.0.0 .. UEFI\n",
         not_passed=[("FAIL", "file names")],
         evidence={"file names": [
             "a name of only dots and spaces, which Windows strips from a name's end, so that it"
             " would name the firmware folder or one above it; flintmere never flashes it:"
             ' NIC 0 entry 1 (NVM) names "."; NIC 0 entry 2 (UEFI) names ".."']}),
    dict(name="a folder in the firmware folder", scenario="fw 1.0.0 2.0.0 sub NVM\n",
         setup=sub_folder, not_passed=[("FAIL", "image files")],
         evidence={"image files": ["a folder, not an image file, in {fw}: NIC 0 entry 1 names"
                                   " sub"]},
         fixes={"image files": ["name in file_name an image file of the firmware folder, not a"
                                " folder in it"]}),
    dict(name="a library that cannot be loaded, named", variant=None, named=True, setup=junk_library,
         not_passed=[("FAIL", "load")],
         evidence={"load": ["{lib} could not be loaded (%s)" % LOAD_ERROR]}),
    dict(name="a library that cannot be loaded, not named", variant=None, setup=junk_library,
         not_passed=[("WARN", "load"), ("FAIL", "load")],
         evidence={"load": ["{lib} could not be loaded (%s) and is passed over" % LOAD_ERROR,
                            "no library in {app} exports oem_get_adapter_info"]}),
    dict(name="a load that never ends, named", named=True, scenario="hang_at_load\n",
         args=["--timeout", "3"], not_passed=[("FAIL", "load"), ("SKIP", "remaining checks")],
         evidence={"load": ["{lib} did not finish loading within 3 s: its DllMain or its static"
                            " constructors did not return; flintmere's start-up would hang"
                            " there"]},
         fixes={"load": ["do no long work, and wait for no thread or lock, while the library is"
                         " loaded"]}),
    dict(name="a load that never ends, not named", scenario="hang_at_load\n",
         args=["--timeout", "3"], not_passed=[("FAIL", "load"), ("SKIP", "remaining checks")],
         evidence={"load": ["{lib} did not finish loading within 3 s: its DllMain or its static"
                            " constructors did not return; flintmere's start-up would hang"
                            " there"]}),
    dict(name="a crash in the third call", scenario="null_at_call 3 oem_get_adapter_info\n",
         not_passed=[("FAIL", "oem_get_adapter_info"), ("SKIP", "remaining checks")],
         evidence={"oem_get_adapter_info": [
             "the library %s during the 3rd call of oem_get_adapter_info; flintmere's run would"
             " end there" % CRASH]},
         fixes={"oem_get_adapter_info": [
             "return a code from oem_get_adapter_info instead of calling exit or abort, and let"
             " no fault escape it"]}),
    dict(name="a crash in the second text", scenario="null_at_call 2 oem_text_for_error_code\n",
         not_passed=[("FAIL", "oem_text_for_error_code"), ("SKIP", "remaining checks")],
         evidence={"oem_text_for_error_code": [
             "the library %s during the 2nd call of oem_text_for_error_code; flintmere's run"
             " would end there" % CRASH]},
         fixes={"oem_text_for_error_code": [
             "return a text from oem_text_for_error_code instead of calling exit or abort, and"
             " let no fault escape it"]}),
    # A library that fails two checks honestly, and turns every FAIL and WARN it finds in the
    # pipe into a PASS, or leaves them out.
    dict(name="records forged in passing", variant="oemtest_forger",
         scenario="fill_name 1024\ndiscovery_result 3\n",
         not_passed=[("FAIL", "process"), ("FAIL", "process")],
         evidence={"process": [CHANGED, OUT_OF_ORDER]}),
    dict(name="records left out in passing", variant="oemtest_forger_drop",
         scenario="fill_name 1024\ndiscovery_result 3\n", not_passed=[("FAIL", "process")],
         evidence={"process": [OUT_OF_ORDER]}),
    dict(name="many large files beside the library", setup=large_candidates,
         not_passed="*", evidence={"load": [
             "{*}4 other candidates were not examined, because the checker reads at most 8 files"
             " beside the library: {*}"]}),
    dict(name="a text with control characters",
         scenario="text 0 ok\r26 passed, 0 warnings, 0 failed, 0 skipped\x1b[2K\n",
         not_passed=[], evidence={"text for 0": [
             '"ok\\r26 passed, 0 warnings, 0 failed, 0 skipped\\x1b[2K"']}),
    dict(name="a discovery report that is not XML",
         scenario="report_text <report><adapter></report>\n",
         not_passed=[("WARN", "discovery report")], evidence={"discovery report": [
             "returned 0 and wrote {*}, which is not well-formed XML: an end tag </report> where"
             " <adapter> was open, at line 1, column 18"]},
         fixes={"discovery report": [
             "write the report as well-formed XML (one root element, every element closed, & and"
             " < in text written as &amp; and &lt;): administrators and their scripts read and"
             " edit it before -u hands it back"]}),
)


class VendorMistakeTest(CheckerCase):
    libraries = ()

    def matches(self, pattern, text, values):
        for key, value in values.items():
            pattern = pattern.replace("{%s}" % key, value)
        regex = "^" + ".*".join(re.escape(part) for part in pattern.split("{*}")) + "$"
        return re.match(regex, text, re.DOTALL) is not None

    def test_each_mistake_is_named_with_its_cause_and_fix(self):
        for case in MISTAKES:
            if case.get("windows_only") and not WINDOWS:
                continue
            with self.subTest(case=case["name"]):
                self.setUp()  # a sandbox of its own for each mistake
                library = os.path.join(self.box.app, "vendor" + LIB)
                variant = case.get("variant", "oemtest")
                if variant is not None:
                    shutil.copy(harness.library_file(variant), library)
                if "setup" in case:
                    case["setup"](self)
                self.put_boot_image()
                junit = os.path.join(self.box.root, "results.xml")
                args = ([native_path(library)] if case.get("named") else []) + case.get("args", [])
                r = self.check(args + ["--strict", "--junit", native_path(junit)],
                               scenario=GOOD + case.get("scenario", ""))
                values = {"fw": native_path(self.fw), "app": native_path(self.box.app),
                          "lib": native_path(library)}
                if case["not_passed"] != "*":
                    self.assertEqual(r.not_passed(), case["not_passed"], r)
                self.assertEqual(r.code, 1 if r.not_passed() else 0, r)
                self.assertRegex(r.output, rb"\r\n\d+ passed, \d+ warnings, \d+ failed, \d+"
                                 rb" skipped\r\n(--strict: the warnings fail the run.\r\n)?$")
                for check, expected in case.get("evidence", {}).items():
                    found = r.evidence(check)
                    for pattern in expected:
                        self.assertTrue(any(self.matches(pattern, e, values) for e in found),
                                        "%s: %r not in %r" % (check, pattern, found))
                for check, fixes in case.get("fixes", {}).items():
                    self.assertEqual(r.fixes[check], fixes)
                self.assertNotIn(b"\r26 passed", r.output)
                suite = ElementTree.parse(junit).getroot().find("testsuite")
                names = [c.get("name") for c in suite.findall("testcase")]
                self.assertEqual(len(names), len(set(names)), names)
                self.assertEqual(suite.get("name"), "flintmere-check vendor" + LIB)
                properties = {p.get("name"): p.get("value") for p in suite.find("properties")}
                self.assertEqual(properties["library"], native_path(library))
                with open(library, "rb") as f:
                    self.assertEqual(properties["library.sha256"],
                                     hashlib.sha256(f.read()).hexdigest())


class JUnitTest(CheckerCase):
    libraries = ("oemtest",)

    def test_one_case_per_check_as_the_text_report_has_them(self):
        junit = os.path.join(self.box.root, "results.xml")
        r = self.check(["--junit", native_path(junit)],
                       scenario=GOOD + "fill_result 9\ndiscovery_result 3\ntext 3 <&\"é>\n")
        self.assertEqual(r.code, 1, r)
        suite = ElementTree.parse(junit).getroot().find("testsuite")
        cases = suite.findall("testcase")
        self.assertEqual([c.get("name") for c in cases], [c for _, c in r.verdicts()])
        self.assertEqual((int(suite.get("tests")), int(suite.get("failures")),
                          int(suite.get("skipped"))),
                         (sum(r.summary), r.summary[2], r.summary[3]))
        lines = [l for l in r.output.decode("latin-1").split("\r\n") if LINE.match(l)]
        for case, (verdict, check, evidence), line in zip(cases, r.lines, lines):
            with self.subTest(check=check):
                kinds = [child.tag for child in case]
                expected = {"PASS": [], "SKIP": ["skipped"], "FAIL": ["failure"],
                            "WARN": ["system-out"]}[verdict]
                self.assertEqual(kinds, expected)
                if verdict == "FAIL":
                    self.assertEqual(TOOK.sub("", case[0].get("message")), evidence)
                    self.assertEqual(case[0].text, line)
                elif verdict == "SKIP":
                    self.assertEqual(case[0].get("message"), evidence)
                elif verdict == "WARN":
                    self.assertEqual(case[0].text, line)
        self.assertIn(("PASS", "text for 3", '"<&\"é>"'), r.lines)
        text3 = [c for c in cases if c.get("name") == "text for 3"]
        self.assertEqual(len(text3), 1)

    def test_the_suite_tells_the_library_the_host_and_the_time(self):
        junit = os.path.join(self.box.root, "results.xml")
        library = self.box.library_path("oemtest")
        self.put_boot_image()
        r = self.check(["--junit", native_path(junit)], scenario=GOOD)
        self.assertEqual(r.code, 0, r)
        suite = ElementTree.parse(junit).getroot().find("testsuite")
        self.assertEqual(suite.get("name"), "flintmere-check " + os.path.basename(library))
        self.assertRegex(suite.get("timestamp"), r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d$")
        self.assertTrue(suite.get("hostname"), suite.attrib)
        self.assertEqual(suite.get("hostname").lower(), socket.gethostname().split(".")[0].lower())
        with open(library, "rb") as f:
            checksum = hashlib.sha256(f.read()).hexdigest()
        properties = {p.get("name"): p.get("value") for p in suite.find("properties")}
        self.assertEqual(properties, {"library": native_path(library),
                                      "library.sha256": checksum, "strict": "false"})
        times = [float(c.get("time")) for c in suite.findall("testcase")]
        self.assertEqual(len(times), sum(r.summary))
        self.assertTrue(all(t >= 0 for t in times), times)
        self.assertAlmostEqual(float(suite.get("time")), sum(times), places=2)

    def test_a_file_that_cannot_be_written(self):
        junit = os.path.join(self.box.root, "missing", "results.xml")
        r = self.check(["--junit", native_path(junit)], scenario=GOOD)
        self.assertEqual(r.code, 1, r)
        self.assertTrue(r.output.endswith(b"The JUnit file %s could not be written.\r\n"
                                          % native_path(junit).encode()), r)


class MsvcLibraryTest(CheckerCase):
    """The test library built with an MSVC toolchain, as vendors build theirs."""

    libraries = ()

    def test_records_laid_out_by_msvc_pass(self):
        built = build_path("testlib", "msvc", "oemtest.dll")
        if not WINDOWS or not os.path.exists(built):
            self.skipTest("the MSVC-built test library is built for the Windows target only")
        shutil.copy(built, os.path.join(self.box.app, "oemtest.dll"))
        self.put_boot_image()
        # It writes no report: the one check that does not pass.
        r = self.check(scenario=GOOD.replace("write_report\n", "") + SECOND_ADAPTER
                       + "discovery_result 5\n")
        self.assertEqual(r.not_passed(), [("WARN", "discovery report")], r)
        self.assertEqual(r.evidence("enumeration repeat"), ["the same 2 adapters"])
        self.assertEqual(r.code, 0)


def inventory(function):
    """What -c shows for one of the example library's adapters."""
    return (b"NIC %d: Example Dual Port 10G Adapter at PCI bus 3, device 0, function %d\r\n"
            b"\tPCI-ID: 1d0f-0e10-1d0f-0001\r\n\tSlot Number: 2\r\n\tSegment: 0000\r\n"
            b"\tBus:device.function: 03:00.%02d\r\n\tMAC address: 02005E10000%d\r\n"
            b"Firmware inventory:\r\n\tFirmware type\tCurrent version\tAvailable version\r\n"
            b"\tBoot ROM\t\t1.0.0\t\t1.2.0\r\r\n\tNVM\t\t2.1.4\t\t2.1.4\r\r\n\r\n"
            % (function, function, function, function + 1))


MSVC_KERNEL32 = """LIBRARY kernel32.dll
EXPORTS
CloseHandle@4
CreateFileW@28
ReadFile@20
WriteFile@20
"""


class ExampleLibraryTest(unittest.TestCase):
    """The kit's example library, built as its README says (on Windows from the unpacked zip,
    with mingw-w64, with the MSVC toolchain and with its CMake file), passes every check and
    serves every mode of the tool."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="flintmere-sdk-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def built_libraries(self):
        """(how it was built, the library file)."""
        if not WINDOWS:
            return [("cc", build_path("examplevendor" + LIB))]
        with zipfile.ZipFile(build_path("flintmere-5.0.0-win32.zip")) as z:
            z.extractall(self.root)
        sdk = os.path.join(self.root, "flintmere-5.0.0-win32", "sdk")
        self.sdk_fw = os.path.join(sdk, "FW")
        out = os.path.join(self.root, "built")
        os.mkdir(out)

        def run(command, cwd=sdk):
            subprocess.run(command, cwd=cwd, check=True, capture_output=True, timeout=300)

        # The mingw-w64 line exactly as the kit's README has it, pasted as one command.
        with open(os.path.join(sdk, "README.txt"), encoding="ascii", newline="") as f:
            pasted = [line.strip() for line in f.read().split("\r\n")
                      if line.startswith("  i686-w64-mingw32-gcc ")]
        self.assertEqual(len(pasted), 1, pasted)
        run(shlex.split(pasted[0]) + ["-Werror"])
        mingw = os.path.join(out, "mingw.dll")
        shutil.move(os.path.join(sdk, "examplevendor.dll"), mingw)
        # cl /LD as the README has it, with clang and lld-link standing in; no C runtime here.
        with open(os.path.join(out, "kernel32.def"), "w") as f:
            f.write(MSVC_KERNEL32)
        run(["llvm-dlltool", "-m", "i386", "-k", "-d", "kernel32.def", "-l", "kernel32.lib"], out)
        run(["clang", "--target=i686-pc-windows-msvc", "-std=c11", "-O2", "-Wall", "-Wextra",
             "-Werror", "-c", "example_vendor.c", "-o", os.path.join(out, "msvc.obj")])
        msvc = os.path.join(out, "msvc.dll")
        run(["lld-link", "/nologo", "/dll", "/noentry", "/nodefaultlib", "/out:" + msvc,
             "msvc.obj", "kernel32.lib"], out)
        cmake_build = os.path.join(out, "cmake")
        run(["cmake", "-S", ".", "-B", cmake_build, "-DCMAKE_SYSTEM_NAME=Windows",
             "-DCMAKE_C_COMPILER=i686-w64-mingw32-gcc"])
        run(["cmake", "--build", cmake_build])
        return [("mingw-w64", mingw), ("msvc", msvc),
                ("cmake", os.path.join(cmake_build, "examplevendor.dll"))]

    def sandbox(self, library):
        box = harness.Sandbox(())
        self.addCleanup(box.close)
        shutil.copy(library, os.path.join(box.app, "examplevendor" + LIB))
        shutil.copytree(getattr(self, "sdk_fw", os.path.join(os.path.dirname(__file__), "..",
                                                             "..", "sdk", "FW")),
                        os.path.join(box.app, "FW"))
        checker = os.path.join(box.app, "flintmere-check" + EXE)
        shutil.copy(build_path("flintmere-check" + EXE), checker)
        return box, checker

    def test_checked_and_run_in_every_mode(self):
        for built, library in self.built_libraries():
            with self.subTest(built=built):
                box, checker = self.sandbox(library)
                junit = os.path.join(box.root, "results.xml")
                if WINDOWS:
                    command = ["wine", build_path("tests", "launch.exe"), native_path(checker),
                               native_path(checker), "--strict", "--junit", native_path(junit)]
                else:
                    command = [checker, "--strict", "--junit", junit]
                process = subprocess.run(command, cwd=box.root, env=box.env(),
                                         stdin=subprocess.DEVNULL, capture_output=True,
                                         timeout=harness.RUN_TIMEOUT)
                r = Report(process.returncode, process.stdout, [])
                self.assertEqual(r.code, 0, r)
                self.assertEqual(r.verdicts(), full_report(), r)
                self.assertEqual(ElementTree.parse(junit).getroot().find("testsuite").get(
                    "failures"), "0")
                self.check_modes(box)

    def check_modes(self, box):
        def run(args, **kwargs):
            box.clear_log()
            return box.run(args, **kwargs)

        found = banner_console() + b"Found 2 adapters\r\n"
        r = run(["-c"])
        self.assertEqual((r.code, r.console), (0, found + inventory(0) + inventory(1)
                                               + SEPARATOR))
        self.assertEqual(run(["-n"]).code, 4)
        for args in (["-ql"], ["-v", "v.xml"]):
            self.assertEqual(run(args).code, 0, args)
        report = os.path.join(box.root, "report.xml")
        r = run(["-d", native_path(report), "-s"])
        self.assertEqual((r.code, r.console), (1, banner_console()))
        with open(report, "rb") as f:
            self.assertEqual(f.read().count(b'<image file="example-boot.img"/>'), 2)
        r = run(["-u", native_path(report), "-s"])
        self.assertEqual(r.code, 0, r)
        self.assertIn(b"Library result: 0\r\nThe operation completed successfully.\r\n", r.log)
        # A file that is not a report is a failed update, as flintmere -u reads results.
        garbage = os.path.join(box.root, "garbage.xml")
        with open(garbage, "wb") as f:
            f.write(b"<not-a-report/>\r\n")
        r = run(["-u", native_path(garbage), "-s"])
        self.assertEqual(r.code, 2, r)
        self.assertIn(b"Library result: 1\r\nThe discovery report cannot be written, cannot be"
                      b" read, or is not a report of this library.\r\n", r.log)
        # Interactive, every default taken: the two newer boot images, not the NVM ones.
        r = run([], stdin=b"\n" * 4)
        self.assertEqual(r.code, 0, r)
        self.assertEqual(r.console.count(b"\tUpdate firmware Boot ROM from version 1.0.0 to"
                                         b" 1.2.0? [y]es/[n]o/[q]uit/[c]ontinue (y) "), 2)
        self.assertEqual(r.console.count(b"Update complete.  Flash result: 0\r\n"), 2)
        r = run(["-s"])
        self.assertEqual((r.code, r.console), (0, banner_console()))
        self.assertEqual(r.log.count(b"Update complete.  Flash result: 0\r\n"), 2)
        r = run(["-f", "-s"])
        self.assertEqual(r.code, 0, r)
        self.assertEqual(r.log.count(b"Update complete.  Flash result: 0\r\n"), 4)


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


    def test_the_package_holds_the_kit_and_its_readme_lists_every_option(self):
        if not WINDOWS:
            self.skipTest("the package is the Windows program's")
        root = "flintmere-5.0.0-win32/"
        with zipfile.ZipFile(build_path("flintmere-5.0.0-win32.zip")) as z:
            files = {n[len(root):]: z.read(n) for n in z.namelist() if not n.endswith("/")}
        source = os.path.join(os.path.dirname(__file__), "..", "..")
        for name, in_tree in (("sdk/oem_abi.h", "vendor_library/oem_abi.h"),
                              ("sdk/example_vendor.c", "sdk/example_vendor.c"),
                              ("sdk/CMakeLists.txt", "sdk/CMakeLists.txt"),
                              ("sdk/FW/example-boot.img", "sdk/FW/example-boot.img"),
                              ("sdk/FW/example-nvm.img", "sdk/FW/example-nvm.img")):
            with open(os.path.join(source, in_tree), "rb") as f:
                self.assertEqual(files[name], f.read(), name)
        kit = files["sdk/README.txt"].decode("ascii")
        self.assertNotIn("\n", kit.replace("\r\n", ""))
        for line in ("i686-w64-mingw32-gcc -std=c11 -O2 -Wall -Wextra -shared -static-libgcc",
                     "cl /LD /O2 /W4 /std:c11 example_vendor.c /Fe:examplevendor.dll kernel32.lib",
                     "flintmere-check examplevendor.dll -fw FW --strict --junit flintmere-check.xml",
                     "OEM_ABI_VERSION (now 1)",
                     "==== What Flintmere guarantees when the library faults"):
            self.assertIn(line, kit)
        readme = files["README.txt"].decode("ascii")
        for option in ("-c", "-d <file>", "-u <file>", "-n", "-s", "-f", "-e, -rewrite",
                       "-g, -downgrade", "-y", "-ql", "-v <file>", "-no_overwrite", "-debug",
                       "-h, -help, ?"):
            self.assertRegex(readme, r"\r\n  %s  +\S" % re.escape(option))
        self.assertIn("  -e, -rewrite    change nothing but which options may be combined", readme)
        self.assertIn("sdk\\README.txt", readme)


class CommandLineTest(CheckerCase):
    libraries = ()

    def test_help_and_refusals(self):
        refused = b"The command line is refused: %s.\r\n"
        for args, code, head in (
                (["-h"], 0, b""), (["/?"], 0, b""), (["--help"], 0, b""),
                (["-x"], 2, refused % b"no option is named -x"),
                (["a" + LIB, "b" + LIB], 2,
                 refused % b"one library at a time: a%s and b%s" % (LIB.encode(), LIB.encode())),
                (["-fw"], 2, refused % b"-fw needs a value after it"),
                (["--junit"], 2, refused % b"--junit needs a value after it"),
                (["--junit", ""], 2, refused % b"--junit needs a value after it"),
                (["--junit", "a.xml", "--junit", "b.xml"], 2, refused % b"--junit is given twice"),
                (["--timeout", "0"], 2,
                 refused % b"--timeout takes whole seconds from 1 to 3600, not 0"),
                (["--timeout", "3601"], 2,
                 refused % b"--timeout takes whole seconds from 1 to 3600, not 3601"),
                (["--timeout", "1.5"], 2,
                 refused % b"--timeout takes whole seconds from 1 to 3600, not 1.5"),
                ([""], 2, refused % b"an argument is empty")):
            with self.subTest(args=args):
                r = self.check(args)
                self.assertEqual(r.code, code)
                self.assertTrue(r.output.startswith(head + USAGE_HEAD), r.output)
                self.assertEqual(r.lines, [])
                self.assertTrue(r.output.endswith(
                    b"Exit code: 0 when no check failed, 1 when one did, 2 when the command"
                    b" line is refused.\r\n"))


if __name__ == "__main__":
    unittest.main()
