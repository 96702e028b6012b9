"""The run frame: banner, echo, stamps, trailer, command line, silent mode, the log file, and
finding and binding the vendor library."""

import os
import shutil
import time
import unittest

from tests.blackbox import harness
from tests.blackbox.harness import (SEPARATOR, WINDOWS, LIB, SEP, Case, Sandbox, banner_console,
                                    log_head, log_tail, mask_times, native_path, record_name,
                                    usage)
from tests.blackbox.harness import setUpModule, tearDownModule  # noqa: F401
from tests.blackbox.test_files import (ANOTHER_RUN, FOREIGN_UID, IS_A_FOLDER, UNTRUSTED,
                                       FilesCase, lock_refused)

NO_LIBRARY = b"Error: No vendor library found.  Installation aborting.\r\n"
UNEXPECTED = b"An unexpected error has occurred.  Firmware update will not be completed.\r\n"

ONE_ADAPTER = """
adapter Quad Port 10G
location PCI bus 3
address 0 3 0 1
mac 001122334455
fw 1.0.0 2.0.0 boot.bin Boot ROM
"""


class BannerAndTrailerTest(Case):
    def test_run_without_options_updates_interactively(self):
        r = self.run_tool()
        argv0 = native_path(self.box.program)
        fw = native_path(self.box.app) + SEP + "FW"
        self.assertEqual(r.console, banner_console() + b"Found 0 adapters\r\n"
                         b"\r\nAdapters updated: 0\r\n" + SEPARATOR)
        self.assertEqual(mask_times(r.log), log_head(argv0, [], self.box.library_path()) +
                         b"Looking for FW in " + fw.encode() + b"\r\n"
                         b"Found 0 adapters\r\n\r\nAdapters updated: 0\r\n" + log_tail(3))
        self.assertEqual(r.code, 3)
        self.assertEqual(self.calls(r), [
            "load", "oem_initialize",
            "oem_get_adapter_info records=null count=0 fwdir=" + fw,
            "oem_get_adapter_info records=array count=0 fwdir=" + fw,
            "oem_uninitialize"])

    def test_stamps_show_the_local_time_as_24_characters(self):
        r = self.run_tool(["-ql"])
        self.assertEqual(r.code, 0)
        import re
        stamps = re.findall(rb"Upgrade (began|completed): (" + harness.TIME_TEXT + rb")\r\n\r\n",
                            r.log)
        self.assertEqual([s[0] for s in stamps], [b"began", b"completed"])
        for _, text in stamps:
            self.assertEqual(len(text), 24)
            time.strptime(text.decode(), "%a %b %d %H:%M:%S %Y")

    def test_echo_keeps_arguments_as_typed(self):
        r = self.run_tool(["/c", "-DEBUG", "--no_overwrite"])
        self.assertEqual(r.code, 0)
        argv0 = native_path(self.box.program)
        self.assertTrue(mask_times(r.log).startswith(
            log_head(argv0, ["/c", "-DEBUG", "--no_overwrite"], self.box.library_path())))

    def test_log_is_appended_across_runs(self):
        self.box.clear_log()
        first = self.box.run(["-ql"])
        second = self.box.run(["-v", "name"])
        self.assertEqual((first.code, second.code), (0, 0))
        self.assertTrue(second.log.startswith(first.log))
        argv0 = native_path(self.box.program)
        self.assertEqual(mask_times(second.log[len(first.log):])[:len(log_head(argv0, []))],
                         log_head(argv0, ["-v", "name"])[:len(log_head(argv0, []))])
        self.assertNotIn(b"\xef\xbb\xbf", second.log)

    def test_silent_mode_starts_after_the_banner(self):
        self.box.write_scenario(ONE_ADAPTER + "count_result 0\n")
        r = self.run_tool(["-s"])
        self.assertEqual(r.console, banner_console())
        self.assertIn(b"Updating Quad Port 10G...please wait.\r\n", r.log)
        self.assertTrue(r.log.endswith(b"Exiting with code 0\r\n" + SEPARATOR))

    def test_silent_enumeration_failure_reaches_the_log_only(self):
        self.box.write_scenario("count_result 7\ntext 7 bus gone\n")
        r = self.run_tool(["-s"])
        self.assertEqual(r.console, banner_console())
        self.assertEqual(r.code, 7)
        self.assertIn(b"No supported adapters found!\r\n"
                      b"Attempt to get NIC information failed with code 7\r\n"
                      b"Vendor code 7: bus gone\r\n", r.log)


class CommandLineTest(Case):
    def assert_usage(self, r, program_name=b"flintmere", silent=False, code=17):
        self.assertEqual(r.code, code)
        shown = b"" if silent else usage(program_name)
        self.assertEqual(r.console, banner_console() + shown)
        self.assertTrue(r.log.endswith(usage(program_name)), r.log)
        self.assertNotIn(b"Upgrade completed", r.log)
        self.assertNotIn(b"Exiting with code", r.log)
        self.assertEqual(self.calls(r), ["load", "oem_initialize"])  # no uninitialize

    def test_help_requests_print_the_usage_text_and_exit_0(self):
        for args in (["-h"], ["-H"], ["-HELP"], ["/h"], ["/help"], ["?"], ["/?"], ["-?"],
                     ["--help"], ["--HELP"], ["-h", "-s"], ["-c", "-n", "-h"]):
            with self.subTest(args=args):
                self.assert_usage(self.run_tool(args), code=0)

    def test_refused_command_lines_print_the_usage_text_and_exit_17(self):
        for args in (["-x"], [""], ["-d"], ["-NO_OVERWRITE"], ["-c", "-n"], ["-d", "a", "-u", "b"],
                     ["-c", "-unknown"], ["-x", "-h"], ["--h"], ["-s", "-c"]):
            with self.subTest(args=args):
                self.assert_usage(self.run_tool(args),
                                  silent=args[0] == "-s")

    def test_silent_before_the_refusal_keeps_the_usage_off_the_console(self):
        for args, code in ((["-s", "-h"], 0), (["-s", "-y"], 17), (["-s", "-bogus"], 17),
                           (["-s", "-d"], 17)):
            with self.subTest(args=args):
                self.assert_usage(self.run_tool(args), silent=True, code=code)

    def test_usage_names_the_program_without_folder_or_extension(self):
        for argv0, name in (("C:\\tools\\upd.exe", b"upd"), ("upd.new.exe", b"upd.new"),
                            ("C:\\a.b\\upd", b"upd"), ("/opt/x.y/flash.tool", b"flash")):
            with self.subTest(argv0=argv0):
                self.assert_usage(self.run_tool(["-h"], argv0=argv0), program_name=name, code=0)

    def test_no_overwrite_is_accepted_anywhere_in_an_argument(self):
        for extra in ("--no_overwrite", "/no_overwrite", "-no_overwrite=1", "x-no_overwritey"):
            with self.subTest(extra=extra):
                r = self.run_tool([extra, "-ql"])
                self.assertEqual(r.code, 0)
                self.assertEqual(r.console, banner_console() + b"Found 0 adapters\r\n" +
                                 SEPARATOR)

    def test_file_name_that_does_not_fit_is_refused(self):
        for option in ("-d", "-u", "-v"):
            with self.subTest(option=option):
                self.assert_usage(self.run_tool([option, "r" * 260]))
                r = self.run_tool([option, "r" * 259])
                self.assertNotIn(b"USAGE", r.console)

    def test_every_pair_of_options(self):
        values = {"-d": ["report.xml"], "-u": ["report.xml"], "-v": ["name"]}
        options = ["-c", "-d", "-e", "-f", "-g", "-n", "-ql", "-s", "-u", "-v", "-y"]
        allowed = {frozenset(p) for p in (
            ("-d", "-s"), ("-v", "-s"), ("-e", "-g"), ("-e", "-s"), ("-e", "-y"), ("-g", "-s"),
            ("-g", "-y"), ("-f", "-s"), ("-f", "-y"), ("-ql", "-u"), ("-ql", "-s"),
            ("-ql", "-y"), ("-u", "-s"), ("-u", "-y"))}
        for i, a in enumerate(options):
            for b in options[i:]:
                args = [a] + values.get(a, []) + [b] + values.get(b, [])
                ok = a == b or frozenset((a, b)) in allowed
                with self.subTest(args=args):
                    r = self.run_tool(args)
                    refused = b"USAGE: flintmere " in r.log
                    self.assertEqual(refused, not ok)
                    self.assertEqual(b"Exiting with code" in r.log, ok)


class LogFileTest(Case):
    def test_log_name_follows_the_bare_program_name(self):
        for argv0, name in (("varnock.exe", "Varnock.log"), ("VARNOCK.EXE", "Varnock.log"),
                            ("DrElLin.exe", "Drellin.log"), ("varnock", "flintmere.log"),
                            (".\\varnock.exe", "flintmere.log"),
                            ("C:\\tools\\varnock.exe", "flintmere.log")):
            with self.subTest(argv0=argv0):
                r = self.run_tool(["-ql"], argv0=argv0, log_name=name)
                self.assertEqual(r.code, 0)
                # The run record beside the log takes the log's name.
                self.assertEqual(sorted(os.listdir(self.box.log_folder())),
                                 sorted([name, record_name(name)]))
                self.assertEqual(r.record["command_line"], [argv0, "-ql"])
                self.assertTrue(mask_times(r.log).startswith(
                    log_head(argv0, ["-ql"], self.box.library_path())))

    def test_second_instance_cannot_open_a_held_log(self):
        self.box.write_scenario(ONE_ADAPTER)
        first = self.box.start([])
        seen = b""
        while not seen.endswith(b"(y) "):
            chunk = first.stdout.read1(4096)
            self.assertTrue(chunk, seen)
            seen += chunk
        second = self.box.run(["-n"])
        console, _ = first.communicate(b"n\n", timeout=harness.RUN_TIMEOUT)
        self.assertEqual(first.returncode, 3)

        path = self.box.log_path_seen().encode()
        fail = b"UserInterface::Write(): fopen() " + path + b" failed 13\r\n"
        banner = banner_console().splitlines(keepends=True)
        expected = b"".join(line + fail for line in banner)
        expected += fail * (1 + 2 + 1 + 1)  # the echo: heading, two arguments, end; the stamp
        expected += fail  # the bound library
        expected += fail + b"Found 1 adapters\r\n" + fail  # "Looking for FW", "Found"
        expected += fail  # the version check's log line
        expected += fail + fail + SEPARATOR + fail  # the trailer
        self.assertEqual(second.console, expected)
        self.assertEqual(second.code, 4)
        log = self.box.read_log()
        self.assertEqual(log.count(b"Command line supplied"), 1)
        self.assertTrue(log.endswith(b"Exiting with code 3\r\n" + SEPARATOR))

    def test_log_that_cannot_be_opened_is_reported_at_every_write(self):
        # A file where the log folder should be: the folders cannot be created, the open fails.
        self.box.clear_log()
        velsystem = os.path.join(self.box.system_drive, "velsystem")
        os.makedirs(velsystem)
        with open(os.path.join(velsystem, "log"), "w"):
            pass
        r = self.box.run(["-ql"])
        path = self.box.log_path_seen().encode()
        error = b"2" if WINDOWS else b"20"  # path not found / not a directory
        fail = b"UserInterface::Write(): fopen() " + path + b" failed " + error + b"\r\n"
        banner = banner_console().splitlines(keepends=True)
        self.assertTrue(r.console.startswith(b"".join(line + fail for line in banner)),
                        r.console)
        self.assertTrue(r.console.endswith(SEPARATOR + fail))
        self.assertEqual(r.code, 0)


class VendorLibraryTest(Case):
    libraries = ()

    def test_no_library(self):
        r = self.run_tool(["-c"])
        self.assertEqual(r.console, banner_console() + NO_LIBRARY + SEPARATOR)
        self.assertEqual(r.code, 13)
        self.assertTrue(mask_times(r.log).endswith(NO_LIBRARY + log_tail(13)))

    def test_no_library_and_an_invalid_command_line(self):
        for args, code in ((["-h"], 0), (["-bogus"], 17)):
            with self.subTest(args=args):
                r = self.run_tool(args)
                self.assertEqual(r.console, banner_console() + NO_LIBRARY + usage())
                self.assertEqual(r.code, code)

    def test_library_without_the_marker_export_does_not_qualify(self):
        self.box.add_library("oemtest_noinfo")
        r = self.run_tool(["-c"])
        self.assertEqual(r.console, banner_console() + NO_LIBRARY + SEPARATOR)
        self.assertEqual(r.code, 13)
        self.assertEqual(self.calls(r, "oemtest_noinfo"), ["load"])  # loaded, never called

    def test_first_qualifying_library_is_bound(self):
        self.box.add_library("oemtest")
        self.box.add_library("oemtest_notext")
        junk = os.path.join(self.box.app, "junk" + LIB)
        with open(junk, "w") as f:
            f.write("not a library")
        os.mkdir(os.path.join(self.box.app, "folder" + LIB))
        # A library that does not qualify, under a name that the listing yields first.
        for k in range(200):
            candidate = self.box.add_library("oemtest_noinfo", as_name="candidate%d" % k)
            listed = [n for n in os.listdir(self.box.app) if n.endswith(LIB)]
            if listed.index(os.path.basename(candidate)) < min(
                    listed.index("oemtest" + LIB), listed.index("oemtest_notext" + LIB)):
                break
            os.remove(candidate)
        else:
            self.fail("no name is listed before the qualifying libraries")
        r = self.run_tool(["-ql"])
        self.assertEqual(r.code, 0)
        # Candidates are loaded in the order of the listing, up to the first that qualifies.
        names = {os.path.basename(candidate): "oemtest_noinfo", "oemtest" + LIB: "oemtest",
                 "oemtest_notext" + LIB: "oemtest_notext"}
        bound = next(names[n] for n in listed if names.get(n, "").startswith("oemtest")
                     and names[n] != "oemtest_noinfo")
        expected = []
        for n in listed:
            if n in names:
                expected.append(names[n])
            if names.get(n) == bound:
                break
        loads = [line.split()[0] for line in r.journal if line.endswith(" load")]
        self.assertEqual(loads, expected)
        self.assertEqual(loads[0], "oemtest_noinfo")
        for line in r.journal:
            self.assertTrue(line.startswith(bound + " ") or line.endswith(" load"), line)
        self.assertIn(bound + " oem_initialize", r.journal)

    def test_current_directory_plays_no_part(self):
        elsewhere = os.path.join(self.box.root, "cwd")
        os.mkdir(elsewhere)
        self.box.add_library("oemtest", folder=elsewhere)
        r = self.run_tool(["-c"], cwd=elsewhere)
        self.assertEqual(r.code, 13)
        self.assertEqual(r.journal, [])
        self.box.add_library("oemtest")
        r = self.run_tool(["-c"], cwd=elsewhere)
        self.assertEqual(r.code, 0)
        self.assertEqual(r.journal[0], "oemtest load")

    def test_library_without_initialize_still_runs(self):
        self.box.add_library("oemtest_noinit")
        r = self.run_tool(["-n"])
        self.assertEqual(r.code, 5)
        self.assertEqual([c.split()[0] for c in self.calls(r, "oemtest_noinit")],
                         ["load", "oem_get_adapter_info", "oem_get_adapter_info"])

    def test_library_without_texts_prints_null(self):
        self.box.add_library("oemtest_notext")
        self.box.write_scenario("fill_result 9\n")
        r = self.run_tool(["-c"])
        self.assertEqual(r.code, 9)
        self.assertIn(b"Attempt to get NIC information failed with code 9\r\n"
                      b"Vendor code 9: (null)\r\n", r.log)

    def test_exception_during_start_up(self):
        self.box.add_library("oemtest")
        self.box.write_scenario("throw oem_initialize\n")
        r = self.run_tool(["-c"])
        if WINDOWS:
            # The exception cannot leave the library, whose own runtime aborts: the run ends as
            # at a fault, without a further call into the library.
            self.assertEqual(r.console, banner_console() + UNEXPECTED + SEPARATOR)
            self.assertTrue(mask_times(r.log).endswith(UNEXPECTED + log_tail(15)))
            self.assertEqual(r.code, 15)
            self.assertEqual(self.calls(r), ["load", "oem_initialize"])
            return
        self.assertEqual(r.console, banner_console() +
                         b"Error initializing FW upgrade software.\r\n" + SEPARATOR)
        self.assertEqual(r.code, 13)
        self.assertEqual(self.calls(r), ["load", "oem_initialize", "oem_uninitialize"])

    def test_exception_escaping_a_mode(self):
        self.box.add_library("oemtest")
        for kind, shown in (("throw", b" (test library failure in oem_do_discovery_with_files)"),
                            ("throw_other", b"")):
            with self.subTest(kind=kind):
                self.box.write_scenario(kind + " oem_do_discovery_with_files\n")
                r = self.run_tool(["-d", "r.xml"])
                if WINDOWS:
                    shown = b""  # the library's runtime aborts; its exception text is lost
                self.assertEqual(r.console, banner_console() + b"Found 0 adapters\r\n" +
                                 UNEXPECTED + shown + SEPARATOR)
                self.assertEqual(r.code, 15)
                self.assertTrue(mask_times(r.log).endswith(UNEXPECTED + shown + log_tail(15)))
                self.assertEqual(self.calls(r)[-1].split()[0], "oem_do_discovery_with_files"
                                 if WINDOWS else "oem_uninitialize")


class SilentEndTest(FilesCase):
    """A silent run that ends early says why in one line on standard error, in the words of the
    message that its log has (the command line's own words for a refusal); console and log are
    as they always were. An interactive run, whose console shows the message, writes nothing
    there, and nor does a run that ends as it should."""

    def setUp(self):
        super().setUp()
        self.addCleanup(self.box.clear_log)

    def check(self, args, errors, code, console=None, prepare=None):
        self.box.clear_log()
        os.makedirs(self.box.log_folder())
        release = prepare() if prepare else None
        try:
            r = self.box.run(args)
        finally:
            if release:
                release()
        self.assertEqual(r.errors, errors)
        self.assertEqual(r.code, code)
        if console is not None:
            self.assertEqual(r.console, banner_console() + console)
        return r

    def test_a_refused_command_line(self):
        refused = b"The command line is refused: "
        for args, errors, console, code, reason in (
                (["-s", "-x"], refused + b'unknown option "-x".\r\n', b"", 17, "unknown option"),
                (["-s", ""], refused + b'unknown option "".\r\n', b"", 17, "unknown option"),
                (["-s", "-d"], refused + b"-d needs a file name after it.\r\n", b"", 17,
                 "option without its value"),
                (["-s", "/Y"], refused + b"/Y cannot be combined with -s.\r\n", b"", 17,
                 "options that cannot be combined"),
                (["-s", "-u", "r" * 260],
                 refused + b"the file name after -u is longer than 259 characters.\r\n", b"", 17,
                 "file name too long"),
                (["-s", "-h"], b"", b"", 0, "help requested"),
                (["-x", "-s"], b"", usage(), 17, "unknown option"),
                (["-c", "-n"], b"", usage(), 17, "options that cannot be combined")):
            with self.subTest(args=args[:2]):
                r = self.check(args, errors, code, console)
                self.assertEqual(r.record["usage"]["reason"], reason)
                self.assertTrue(r.log.endswith(usage()))

    def test_the_two_causes_of_a_lock_not_taken(self):
        self.box.write_scenario(ONE_ADAPTER)
        lock = self.box.log_path_seen("flintmere.lock").encode()

        def lock_folder():
            os.mkdir(self.box.log_path("flintmere.lock"))

        def untrusted():
            os.chown(self.velsystem(), FOREIGN_UID, FOREIGN_UID)

        for what, args, prepare, errors, run_lock in (
                ("held by another run", ["-s"], self.hold_lock, ANOTHER_RUN,
                 {"taken": False, "held_by_another_run": True, "error": None}),
                ("a folder in the lock's place", ["-s"], lock_folder,
                 lock_refused(lock, IS_A_FOLDER),
                 {"taken": False, "held_by_another_run": False, "error": IS_A_FOLDER}),
                ("held, interactive", [], self.hold_lock, b"", None)):
            with self.subTest(what):
                r = self.check(args, errors, 18, prepare=prepare)
                if run_lock:
                    self.assertEqual(r.console, banner_console())
                    self.assertEqual(r.record["run_lock"], run_lock)
                    self.assertIn(errors, r.log)
        # A log folder that is not the administrators' own takes neither log nor record: the line
        # on standard error is all there is of the run, and the record in place is an earlier
        # run's.
        with self.subTest("a log folder of another account's"):
            self.box.clear_log()
            earlier = self.box.run(["-n"]).record
            untrusted()
            r = self.box.run(["-s"])
            self.assertEqual(r.errors, lock_refused(lock, UNTRUSTED))
            self.assertEqual(r.code, 18)
            self.assertEqual(r.record, earlier)

    def test_no_library_an_enumeration_failure_and_a_fault(self):
        # On Windows the library's own runtime aborts on the exception, which it reports on
        # standard error first; the tool's line follows. The exception's text is lost there.
        thrown = UNEXPECTED[:-2] + (
            b"\r\n" if WINDOWS else b" (test library failure in oem_do_discovery_with_files)\r\n")
        # So it is in oem_initialize, which comes before the command line is read: the run is
        # not silent yet, and its console shows the guard's message.
        started = b"" if WINDOWS else b"Error initializing FW upgrade software.\r\n"
        for what, args, libraries, scenario, errors, code, console in (
                ("no library", ["-s"], (), "", NO_LIBRARY, 13, NO_LIBRARY),
                ("no library, interactive", ["-n"], (), "", b"", 13, None),
                ("start-up", ["-s"], ("oemtest",), "throw oem_initialize\n", started,
                 15 if WINDOWS else 13,
                 UNEXPECTED + SEPARATOR if WINDOWS else
                 b"Error initializing FW upgrade software.\r\n"),
                ("enumeration", ["-s"], ("oemtest",), "count_result 7\n",
                 b"Attempt to get NIC information failed with code 7\r\n", 7, b""),
                ("enumeration, interactive", ["-n"], ("oemtest",), "count_result 7\n", b"", 7,
                 None),
                ("fault", ["-s"], ("oemtest",), ONE_ADAPTER + "null oem_do_full_flash_PCI\n",
                 UNEXPECTED, 15, b""),
                ("exception", ["-s", "-d", "r.xml"], ("oemtest",),
                 "throw oem_do_discovery_with_files\n", thrown, 15, b""),
                ("fault, interactive", [], ("oemtest",),
                 ONE_ADAPTER + "null oem_do_full_flash_PCI\n", b"", 15, None),
                ("a run that ends as it should", ["-s"], ("oemtest",), ONE_ADAPTER, b"", 0,
                 b"")):
            with self.subTest(what):
                box = Sandbox(libraries)
                self.addCleanup(box.close)
                box.write_scenario(scenario)
                r = box.run(args, stdin=b"y\n")
                if WINDOWS and what in ("start-up", "exception"):
                    self.assertTrue(r.errors.startswith(b"terminate called"), r.errors)
                    self.assertTrue(r.errors.endswith(errors) and r.errors.count(UNEXPECTED) ==
                                    errors.count(UNEXPECTED), r.errors)
                else:
                    self.assertEqual(r.errors, errors)
                self.assertEqual(r.code, code)
                if console is not None:
                    self.assertEqual(r.console, banner_console() + console)
                self.assertEqual(r.record["exit_code"], code)
                if what == "fault":
                    self.assertEqual(r.record["end"], "fault")
                if what == "enumeration":
                    self.assertEqual(r.record["enumeration_failure"]["result"], 7)
                if what == "no library":
                    self.assertEqual(r.record["library"]["outcome"], "no candidate")


if __name__ == "__main__":
    unittest.main()
