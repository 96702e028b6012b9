"""A run that is cut short: a fault or an uncaught exception in the vendor library, an interrupt
during a flash or at a prompt, a console reader that went away, and exit codes the system cannot
hold."""

import os
import re
import signal
import subprocess
import time
import unittest

from tests.blackbox import harness
from tests.blackbox.harness import (SEPARATOR, WINDOWS, Case, banner_console, log_head, log_tail,
                                    mask_times, native_path)
from tests.blackbox.harness import setUpModule, tearDownModule  # noqa: F401
from tests.blackbox.test_files import block_record
from tests.blackbox.test_record import record_not_written

MESSAGE = b"An unexpected error has occurred.  Firmware update will not be completed.\r\n"
INTERRUPTED = b"The run was interrupted.  No further firmware will be written.\r\n"

ADAPTER = """
adapter Quad Port 10G
location PCI bus 3
mac 001122334455
fw 1.0.0 2.0.0 boot.bin Boot ROM
fw 3.0.0 3.1.0 nvm.bin NVM
adapter Single Port 1G
location PCI bus 4
mac 00AABBCCDDEE
fw 1.0.0 1.1.0 one.bin Boot ROM
"""

EXAMINING = b"\r\nExamining NIC Quad Port 10G at PCI bus 3 (MAC address 001122334455)\r\n"
PROMPT_BOOT = (b"\tUpdate firmware Boot ROM from version 1.0.0 to 2.0.0? "
               b"[y]es/[n]o/[q]uit/[c]ontinue (y) ")
PROMPT_NVM = (b"\tUpdate firmware NVM from version 3.0.0 to 3.1.0? "
              b"[y]es/[n]o/[q]uit/[c]ontinue (y) ")
UPDATING = b"Updating Quad Port 10G...please wait.\r\n"
FOUND = b"Found 2 adapters\r\n"

# Each entry point, how a run reaches it, and what console and log show before it is called
# (the log after its head; <fw> stands for the firmware folder).
FLASHING = FOUND + EXAMINING + PROMPT_BOOT + UPDATING
FLASHING_LOG = (b"Looking for FW in <fw>\r\n" + FOUND + EXAMINING + PROMPT_BOOT +
                b"\tFlash file name: <fw>" + harness.SEP.encode() + b"boot.bin\r\n" + UPDATING)
ENTRY_POINTS = (
    ("oem_initialize", ["-c"], b"", b"", b""),
    ("oem_get_adapter_info", ["-c"], b"", b"", b"Looking for FW in <fw>\r\n"),
    ("oem_do_full_flash_PCI", [], b"y\n", FLASHING, FLASHING_LOG),
    ("oem_text_for_error_code", [], b"y\n", FLASHING, FLASHING_LOG),
    ("oem_do_discovery_with_files", ["-d", "r.xml"], b"", FOUND,
     b"Looking for FW in <fw>\r\n" + FOUND),
    ("oem_do_flash_with_file", ["-u", "r.xml"], b"", FOUND, b"Looking for FW in <fw>\r\n" + FOUND),
    ("oem_uninitialize", ["-n"], b"", FOUND,
     b"Looking for FW in <fw>\r\n" + FOUND + b"Component version check returning 4\r\n"),
)
# Called inside the mode guard, which catches an exception that reaches the program.
GUARDED = {"oem_do_full_flash_PCI", "oem_text_for_error_code", "oem_do_discovery_with_files",
           "oem_do_flash_with_file"}


# A library built against its own runtime, installing its own handlers, and so on: each scenario
# ({entry} is where the fault comes) and the entry point that faults.
VENDOR_BUILD_FAULTS = (
    ("abort_runtime ucrtbase.dll {entry}", "oem_do_full_flash_PCI"),
    ("abort_runtime ucrtbase.dll {entry}", "oem_initialize"),
    ("abort_runtime msvcr120.dll {entry}", "oem_get_adapter_info"),
    ("own_handler oem_initialize\nnull {entry}", "oem_do_full_flash_PCI"),
    ("own_handler oem_initialize\nabort {entry}", "oem_get_adapter_info"),
    ("own_handler oem_get_adapter_info\ntrap {entry}", "oem_text_for_error_code"),
    ("recurse {entry}", "oem_do_full_flash_PCI"),
    ("recurse {entry}", "oem_initialize"),
    ("recurse_thread {entry}", "oem_get_adapter_info"),
    ("recurse_thread {entry}", "oem_do_flash_with_file"),
    ("damage_stdout {entry}", "oem_do_full_flash_PCI"),
    ("damage_stdout {entry}", "oem_do_discovery_with_files"),
    ("trap {entry}", "oem_get_adapter_info"),
    ("divide {entry}", "oem_do_full_flash_PCI"),
    ("exit 0 {entry}", "oem_do_full_flash_PCI"),
    ("exit 0 {entry}", "oem_initialize"),
    ("exit 4 {entry}", "oem_uninitialize"),
    ("exit 15 {entry}", "oem_do_flash_with_file"),
)


class FaultTest(Case):
    def expected_report(self, kind, entry):
        """What follows the guard's message, and whether the library is still uninitialized."""
        if kind in ("abort", "null") or WINDOWS:
            # On Windows an exception cannot leave the library, whose runtime aborts the run.
            return b"", False
        what = b" (test library failure in " + entry.encode() + b")" if kind == "throw" else b""
        return what, entry in GUARDED

    def test_every_fault_in_every_entry_point_ends_the_run_with_15(self):
        fw = (native_path(self.box.app) + harness.SEP + "FW").encode()
        for entry, args, answers, shown, logged in ENTRY_POINTS:
            for kind in ("abort", "null", "throw", "throw_other"):
                if kind.startswith("throw") and entry == "oem_initialize" and not WINDOWS:
                    continue  # caught by the start-up; test_frame checks that outcome
                with self.subTest(entry=entry, kind=kind):
                    self.box.write_scenario(ADAPTER + kind + " " + entry + "\n")
                    r = self.run_tool(args, stdin=answers)
                    what, uninitialized = self.expected_report(kind, entry)
                    self.assertEqual(r.console, banner_console() + shown + MESSAGE + what +
                                     SEPARATOR)
                    head = log_head(native_path(self.box.program), args, self.box.library_path())
                    self.assertEqual(mask_times(r.log), head + logged.replace(b"<fw>", fw) +
                                     MESSAGE + what + log_tail(15))
                    self.assertEqual(r.code, 15)
                    calls = [line.split()[1] for line in r.journal]
                    if uninitialized:
                        self.assertEqual(calls[-2:], [entry, "oem_uninitialize"])
                    else:
                        self.assertEqual(calls[-1], entry)
                        self.assertEqual(calls.count("oem_uninitialize"),
                                         1 if entry == "oem_uninitialize" else 0)

    def assert_ends_with_the_guard(self, r, entry, args, shown, logged, uninitialized=False):
        fw = (native_path(self.box.app) + harness.SEP + "FW").encode()
        self.assertEqual(r.console, banner_console() + shown + MESSAGE + SEPARATOR)
        head = log_head(native_path(self.box.program), args, self.box.library_path())
        self.assertEqual(mask_times(r.log), head + logged.replace(b"<fw>", fw) + MESSAGE +
                         log_tail(15))
        self.assertEqual(r.code, 15)
        calls = [line.split()[1] for line in r.journal]
        self.assertEqual(calls[-1], entry)  # and nothing after it
        self.assertEqual(calls.count("oem_uninitialize"), 1 if entry == "oem_uninitialize" else 0)

    def test_faults_of_a_library_built_the_way_vendors_build_theirs(self):
        entry_points = {entry: (args, answers, shown, logged)
                        for entry, args, answers, shown, logged in ENTRY_POINTS}
        for scenario, entry in VENDOR_BUILD_FAULTS:
            args, answers, shown, logged = entry_points[entry]
            with self.subTest(scenario=scenario, entry=entry):
                self.box.write_scenario(ADAPTER + scenario.format(entry=entry) + "\n")
                r = self.run_tool(args, stdin=answers)
                self.assert_ends_with_the_guard(r, entry, args, shown, logged)

    @unittest.skipIf(WINDOWS, "the sanitizer runtime is the host build's")
    def test_a_vendor_thread_overflows_its_stack_without_the_sanitizers_help(self):
        # The sanitizer runtime gives every thread an alternate signal stack of its own; a
        # program built without it must give the library's threads one itself.
        entry_points = {entry: (args, answers, shown, logged)
                        for entry, args, answers, shown, logged in ENTRY_POINTS}
        self.box.asan_extra = ":use_sigaltstack=0"
        for entry in ("oem_get_adapter_info", "oem_do_full_flash_PCI"):
            args, answers, shown, logged = entry_points[entry]
            with self.subTest(entry=entry):
                self.box.write_scenario(ADAPTER + "recurse_thread " + entry + "\n")
                r = self.run_tool(args, stdin=answers)
                self.assert_ends_with_the_guard(r, entry, args, shown, logged)

    def test_one_record_more_than_given_faults_inside_the_library(self):
        self.box.write_scenario(ADAPTER + "overfill 1\n")
        r = self.run_tool(["-c"])
        self.assert_ends_with_the_guard(r, "oem_get_adapter_info", ["-c"], FOUND,
                                        b"Looking for FW in <fw>\r\n" + FOUND)
        self.assertEqual(len(r.journal), 4)  # load, oem_initialize, both enumeration calls

    def test_silent_mode_holds_for_a_report_prepared_before_the_call(self):
        for scenario in ("recurse oem_do_full_flash_PCI", "exit 0 oem_do_full_flash_PCI"):
            with self.subTest(scenario=scenario):
                self.box.write_scenario(ADAPTER + scenario + "\n")
                r = self.run_tool(["-s"])
                self.assertEqual(r.console, banner_console())
                self.assertTrue(mask_times(r.log).endswith(UPDATING + MESSAGE + log_tail(15)))
                self.assertEqual(r.code, 15)

    def test_a_crash_at_unload_keeps_the_code_of_the_trailer(self):
        for args, answers in ((["-c"], b""), (["-n"], b""), ([], b"y\nn\nn\n")):
            with self.subTest(args=args):
                self.box.write_scenario(ADAPTER)
                clean = self.run_tool(args, stdin=answers)
                self.box.write_scenario(ADAPTER + "crash_at_unload\n")
                r = self.run_tool(args, stdin=answers)
                self.assertEqual(r.console, clean.console)
                self.assertEqual(mask_times(r.log), mask_times(clean.log))
                self.assertEqual(r.code, clean.code)
                self.assertEqual(r.journal, clean.journal)

    def test_a_fault_while_the_library_loads_is_reported_like_any_other(self):
        # The search loads each candidate, which runs the library's own code before any entry
        # point is called (and before -s is read, so the console has the message too). On
        # Windows the loader itself catches a fault in the library's DllMain, and the candidate
        # is one that could not be loaded.
        self.box.write_scenario(ADAPTER + "crash_at_load\n")
        for args in (["-c"], ["-s"]):
            with self.subTest(args=args):
                r = self.run_tool(args)
                head = log_head(native_path(self.box.program), args)
                # No entry point is called (Windows: the search tries once more, as for any
                # library that could not be loaded).
                self.assertEqual(set(r.journal), {"oemtest load"})
                if WINDOWS:
                    self.assertEqual(r.code, 13)
                    self.assertRegex(r.log, rb"Vendor library candidate .*oemtest\.dll could not "
                                     rb"be loaded \(error \d+\)\r\n")
                    self.assertEqual(r.record["library"]["outcome"], "none qualifies")
                    continue
                self.assertEqual(r.console, banner_console() + MESSAGE + SEPARATOR)
                self.assertEqual(mask_times(r.log), head + MESSAGE + log_tail(15))
                self.assertEqual(r.code, 15)
                self.assertEqual(r.record["fault_text"],
                                 "SIGSEGV in the load of a candidate library")

    def test_a_fault_in_silent_mode_reaches_the_log_only(self):
        self.box.write_scenario(ADAPTER + "null oem_do_full_flash_PCI\n")
        r = self.run_tool(["-s"])
        self.assertEqual(r.console, banner_console())
        self.assertTrue(mask_times(r.log).endswith(UPDATING + MESSAGE + log_tail(15)))
        self.assertEqual(r.code, 15)


# What the record says of a library thread's null write during an entry point.
THREAD_FAULT = ("EXCEPTION_ACCESS_VIOLATION (0xc0000005)" if WINDOWS else "SIGSEGV") + \
    " on another thread during "


class ThreadFaultTest(Case):
    """A fault in a thread of the library's own, while the run goes on elsewhere: the first
    fault ends the run, and nothing is said or flashed after its report."""

    def thread_fault(self, entry, delay_ms=0, wait_for_report=True):
        text = "thread_fault " + entry + "\nthread_fault_ms %d\n" % delay_ms
        if wait_for_report:
            text += "thread_fault_wait " + native_path(self.box.log_path()) + "\n"
        return text

    def assert_one_account(self, r):
        """One trailer, the last thing logged, with the code the process exits with; and a
        whole record (read_record checks the schema and that no temporary file is left) that
        says the same, or none."""
        log = mask_times(r.log)
        self.assertEqual(log.count(b"Exiting with code "), 1, log[-400:])
        self.assertTrue(log.endswith(log_tail(r.code)), log[-400:])
        if r.record is not None:
            self.assertEqual(r.record["exit_code"], r.code)
            self.assertEqual(r.record["end"], "fault" if r.code == 15 else "trailer")

    def test_the_entry_point_returns_after_its_thread_faulted(self):
        # The library's call returns once the fault's report is in the log; the run must not go
        # on to the next prompt, flash, or trailer.
        for args, answers in (([], b"y\ny\ny\n"), (["-s"], b"")):
            with self.subTest(args=args):
                # What a run without the fault shows up to the first flash.
                self.box.write_scenario(ADAPTER)
                clean = self.run_tool(args, stdin=answers)
                upto = lambda text: text[:text.index(UPDATING) + len(UPDATING)]  # noqa: E731
                self.box.write_scenario(ADAPTER + self.thread_fault("oem_do_full_flash_PCI"))
                r = self.run_tool(args, stdin=answers)
                if args:
                    self.assertEqual(r.console, banner_console())
                else:
                    self.assertEqual(r.console, upto(clean.console) + MESSAGE + SEPARATOR)
                self.assertEqual(mask_times(r.log), upto(mask_times(clean.log)) + MESSAGE +
                                 log_tail(15))
                self.assertEqual(r.code, 15)
                flashes = [line for line in r.journal if " oem_do_full_flash_PCI " in line]
                self.assertEqual(len(flashes), 1)
                self.assertEqual(r.journal[-1], flashes[0])
                self.assertEqual((r.record["end"], r.record["exit_name"]),
                                 ("fault", "UNEXPECTED_ERROR"))
                self.assertEqual(r.record["fault_text"], THREAD_FAULT + "oem_do_full_flash_PCI")

    def test_a_thread_that_faults_while_the_inventory_and_record_are_written(self):
        # The fault comes at some moment of a long -c run: whenever it comes, the log, the exit
        # code and the record tell one story.
        adapters = "".join("adapter Port %d\nfw 1.0.0 2.0.0 boot.bin Boot ROM\n" % i
                           for i in range(2000))
        for delay_ms in (0, 5, 20, 60, 150):
            with self.subTest(delay_ms=delay_ms):
                self.box.write_scenario(adapters + self.thread_fault(
                    "oem_get_adapter_info", delay_ms, wait_for_report=False))
                r = self.run_tool(["-c"], allow_temporary=True)
                self.assertIn(r.code, (0, 15))
                self.assert_one_account(r)
                if self.box.temporary_records():
                    # The record's writer after a fault is bounded in time (on the host build a
                    # child that a heap lock held elsewhere at the fault can stop): the last
                    # record then stays, here none, and the next run takes the file away.
                    self.assertEqual((r.code, r.record), (15, None))
                    self.box.write_scenario(adapters)
                    self.assertEqual(self.box.run(["-c"]).code, 0)
                if r.code == 15:
                    self.assertTrue(r.console.endswith(MESSAGE + SEPARATOR))
                    if r.record is not None:
                        # In the enumeration call, in the library's unload at the end of
                        # the run, or between calls.
                        kind = re.escape(THREAD_FAULT.split(" on ")[0])
                        self.assertRegex(r.record["fault_text"],
                                         "^" + kind + " (on another thread during "
                                         "(oem_get_adapter_info|oem_uninitialize)|outside a call "
                                         "into the vendor library)$")


def wait_for(predicate, what):
    deadline = time.monotonic() + harness.RUN_TIMEOUT
    while not predicate():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.02)


def release_file(box, name):
    """A file that the test library waits for, not there yet; its host path."""
    path = os.path.join(box.root, name)
    if os.path.exists(path):
        os.remove(path)
    return path


def let_go(path):
    open(path, "w").close()


class ExitDuringACallTest(Case):
    """exit() while a call is in progress, in the call or in a thread of the library's, is a
    fault: the run's record says so, whatever the run had made before it, and no code of the
    library's runs after it (neither its unload nor its destructors)."""

    def never(self):
        return native_path(os.path.join(self.box.root, "never"))

    def test_the_record_tells_the_exit(self):
        hold = "call_hold oem_do_full_flash_PCI " + self.never() + "\n"
        cases = (
            # scenario, arguments, the mode recorded, the fault's text
            ("exit 7 oem_do_full_flash_PCI\n", ["-s"], "update",
             "exit() in oem_do_full_flash_PCI"),
            ("thread_exit 7 oem_do_full_flash_PCI\n" + hold, ["-s"], "update",
             "exit() on another thread during oem_do_full_flash_PCI"),
            ("exit 4 oem_uninitialize\n", ["-n"], "check", "exit() in oem_uninitialize"),
            # Before the command line is read no mode has been chosen.
            ("exit 4 oem_initialize\n", ["-c"], None, "exit() in oem_initialize"),
            # The library's own destructors would run inside exit() and fault there.
            ("exit 7 oem_do_full_flash_PCI\ncrash_at_unload\n", ["-s"], "update",
             "exit() in oem_do_full_flash_PCI"),
        )
        for scenario, args, mode, fault_text in cases:
            with self.subTest(scenario=scenario):
                self.box.write_scenario(ADAPTER)
                self.assertEqual(self.run_tool(["-ql"]).record["mode"], "ql")
                self.box.write_scenario(ADAPTER + scenario)
                os.remove(self.box.journal_file)
                r = self.box.run(args)
                self.assertEqual(r.code, 15)
                self.assertTrue(mask_times(r.log).endswith(MESSAGE + log_tail(15)), r.log[-300:])
                self.assertEqual(r.log.count(b"Exiting with code"), 2)
                self.assertIsNotNone(r.record, "the last run's record was left in place")
                self.assertEqual((r.record["mode"], r.record["end"], r.record["exit_code"],
                                  r.record["exit_name"], r.record["fault_text"]),
                                 (mode, "fault", 15, "UNEXPECTED_ERROR", fault_text))
                self.assertNotIn("oem_uninitialize", " ".join(r.journal[:-1]))


class FaultRecordNotWrittenTest(Case):
    """A fault's record that cannot be put in place leaves the last one, and the log says so
    after the trailer, as at the end of any other run."""

    def test_the_log_tells_it(self):
        self.box.write_scenario(ADAPTER)
        self.run_tool(["-c"])
        record = self.box.log_path(harness.record_name("flintmere.log"))
        seen = self.box.log_path_seen(harness.record_name("flintmere.log")).encode()
        release, error = block_record(self.box)
        self.box.write_scenario(ADAPTER + "null oem_do_full_flash_PCI\n")
        try:
            r = self.box.run(["-s"])
        finally:
            release()
        self.assertEqual(r.code, 15)
        self.assertEqual(r.console, banner_console())
        self.assertTrue(mask_times(r.log).endswith(
            UPDATING + MESSAGE + log_tail(15) + record_not_written(seen, error)), r.log[-400:])
        self.assertEqual(r.log.count(b"could not be written"), 1)
        if WINDOWS:
            self.assertEqual(r.record["mode"], "inventory")  # the last one, as it was
        else:
            self.assertEqual(os.listdir(record), ["kept"])


class UnreadConsoleTest(Case):
    """A console that nobody reads does not keep the fault's report from the log."""

    def test_the_log_gets_the_report_while_the_console_is_full(self):
        release = release_file(self.box, "release-fault")
        never = native_path(os.path.join(self.box.root, "never"))
        self.box.write_scenario(ADAPTER + "thread_fault oem_get_adapter_info\n"
                                "thread_fault_after " + native_path(release) + "\n"
                                "call_hold oem_get_adapter_info " + never + "\n")
        read_end, write_end = os.pipe()
        errors = open(os.path.join(self.box.root, "stderr.txt"), "wb")
        self.addCleanup(errors.close)
        command, executable = self.box.command(["-c"])
        process = subprocess.Popen(command, executable=executable, cwd=self.box.root,
                                   env=self.box.env(), stdin=subprocess.DEVNULL,
                                   stdout=write_end, stderr=errors)
        os.close(write_end)
        self.addCleanup(process.kill)
        with open(read_end, "rb", buffering=0) as console:
            wait_for(lambda: any(" oem_get_adapter_info " in line
                                 for line in self.box.read_journal()), "the enumeration")
            # The run is held in its call: what is left of the pipe is filled through a
            # description of its own, so that the run's next console write would wait.
            filler = os.open("/proc/self/fd/%d" % console.fileno(), os.O_WRONLY | os.O_NONBLOCK)
            filled = 0
            try:
                while True:
                    filled += os.write(filler, b"\0" * 4096)
            except BlockingIOError:
                pass
            finally:
                os.close(filler)
            let_go(release)
            wait_for(lambda: b"Exiting with code 15" in (self.box.read_log() or b""),
                     "the report in the log")
            shown = b""
            while True:
                chunk = console.read(65536)
                if not chunk:
                    break
                shown += chunk
        process.wait(timeout=harness.RUN_TIMEOUT)
        self.assertEqual(process.returncode, 15)
        banner = banner_console()
        self.assertEqual(shown[:len(banner)] + shown[len(banner) + filled:],
                         banner + MESSAGE + SEPARATOR)
        self.assertTrue(mask_times(self.box.read_log()).endswith(MESSAGE + log_tail(15)))
        record = self.box.read_record()
        self.assertEqual((record["end"], record["fault_text"]),
                         ("fault", THREAD_FAULT + "oem_get_adapter_info"))


@unittest.skipIf(WINDOWS, "on Windows a run that only looks holds the log to its end, and the "
                 "flashing run beside it logs nothing")
class BesideAFlashingRunTest(Case):
    """A run that writes no firmware and faults while a flashing run holds the log leaves the
    flashing run's account whole: its report goes into the log only under the log's lock."""

    def start(self, args, scenario, name):
        scenario_file = os.path.join(self.box.root, name + "-scenario.txt")
        with open(scenario_file, "w", encoding="utf-8") as f:
            f.write(scenario)
        journal = os.path.join(self.box.root, name + "-journal.txt")
        env = self.box.env()
        env["FLINTMERE_TEST_SCENARIO"] = native_path(scenario_file)
        env["FLINTMERE_TEST_JOURNAL"] = native_path(journal)
        command, executable = self.box.command(args)
        process = subprocess.Popen(command, executable=executable, cwd=self.box.root, env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        self.addCleanup(process.kill)

        def called(entry):
            try:
                with open(journal, encoding="utf-8") as f:
                    return (" " + entry + " ") in f.read()
            except FileNotFoundError:
                return False
        return process, called

    def test_the_flashing_runs_log_stays_whole(self):
        flash_release = release_file(self.box, "release-flash")
        fault_release = release_file(self.box, "release-fault")
        flashing = ADAPTER + "flash_hold " + native_path(flash_release) + "\n"
        # What the flashing run logs when it runs alone.
        let_go(flash_release)
        self.box.clear_log()
        alone, _ = self.start(["-s"], flashing, "alone")
        alone.communicate(timeout=harness.RUN_TIMEOUT)
        self.assertEqual(alone.returncode, 0)
        expected = mask_times(self.box.read_log())
        os.remove(flash_release)

        self.box.clear_log()
        never = native_path(os.path.join(self.box.root, "never"))
        looker, looker_called = self.start(
            ["-c"], ADAPTER + "thread_fault oem_get_adapter_info\n"
            "thread_fault_after " + native_path(fault_release) + "\n"
            "call_hold oem_get_adapter_info " + never + "\n", "looker")
        wait_for(lambda: looker_called("oem_get_adapter_info"), "the looker's enumeration")
        flasher, flasher_called = self.start(["-s"], flashing, "flasher")
        wait_for(lambda: flasher_called("oem_do_full_flash_PCI"), "the flash")
        let_go(fault_release)
        console, _ = looker.communicate(timeout=harness.RUN_TIMEOUT)
        self.assertEqual(looker.returncode, 15)
        self.assertEqual(console, banner_console() + MESSAGE + SEPARATOR)
        let_go(flash_release)
        flasher.communicate(timeout=harness.RUN_TIMEOUT)
        self.assertEqual(flasher.returncode, 0)

        fw = (native_path(self.box.app) + harness.SEP + "FW").encode()
        looked = (log_head(native_path(self.box.program), ["-c"], self.box.library_path()) +
                  b"Looking for FW in " + fw + b"\r\n")
        self.assertEqual(mask_times(self.box.read_log()), looked + expected)


@unittest.skipIf(WINDOWS, "Wine delivers no console control event to a program whose console "
                 "is a pipe; the Windows handler's decisions are unit-tested")
class InterruptTest(Case):
    def flash_calls(self):
        return [line for line in self.box.read_journal() if " oem_do_full_flash_PCI " in line]

    def interrupt_during_first_flash(self, args, signal_number, answers=b"", scenario=""):
        # The flash returns only once the signal has been sent: the kernel has it pending on the
        # process by then, and its one thread takes it before it can see the release file.
        self.box.clear_log()
        release = release_file(self.box, "release-flash")
        self.box.write_scenario(ADAPTER + "flash_hold " + native_path(release) + "\n" + scenario)
        process = self.box.start(args)
        self.addCleanup(process.kill)
        if answers:
            process.stdin.write(answers)
            process.stdin.flush()
        wait_for(lambda: self.flash_calls(), "the first flash")
        process.send_signal(signal_number)
        let_go(release)
        console, _ = process.communicate(timeout=harness.RUN_TIMEOUT)
        return console, process.returncode

    def test_flash_in_progress_runs_to_its_end_then_the_run_quits(self):
        held = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1,
                signal.SIGUSR2, signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF, signal.SIGXCPU,
                signal.SIGXFSZ]
        if hasattr(signal, "SIGPWR"):
            held.append(signal.SIGPWR)
        for signal_number in held:
            with self.subTest(signal=signal_number):
                console, code = self.interrupt_during_first_flash(["-s"], signal_number)
                self.assertEqual(console, banner_console())
                self.assertEqual(code, 0)  # as a quit answer after one adapter was updated
                self.assertEqual(len(self.flash_calls()), 1)
                log = mask_times(self.box.read_log())
                self.assertTrue(log.endswith(
                    UPDATING + b"Update complete.  Flash result: 0\r\ntext for 0\r\n" +
                    INTERRUPTED + log_tail(0)), log)

    def test_a_library_that_sets_the_signals_back_cannot_cut_a_flash_short(self):
        for signal_number in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=signal_number):
                console, code = self.interrupt_during_first_flash(
                    ["-s"], signal_number, scenario="reset_interrupts oem_get_adapter_info\n")
                self.assertEqual(code, 0)
                self.assertEqual(len(self.flash_calls()), 1)
                log = mask_times(self.box.read_log())
                self.assertTrue(log.endswith(
                    UPDATING + b"Update complete.  Flash result: 0\r\ntext for 0\r\n" +
                    INTERRUPTED + log_tail(0)), log)

    def test_interrupted_interactive_run_shows_the_line(self):
        console, code = self.interrupt_during_first_flash([], signal.SIGINT, b"y\ny\n")
        self.assertEqual(console, banner_console() + FOUND + EXAMINING + PROMPT_BOOT + UPDATING +
                         b"Update complete.  Flash result: 0\r\ntext for 0\r\n" + INTERRUPTED +
                         SEPARATOR)
        self.assertEqual(code, 0)
        self.assertEqual(len(self.flash_calls()), 1)

    def test_a_failed_flash_then_an_interrupt_gives_the_failure(self):
        console, code = self.interrupt_during_first_flash(["-s"], signal.SIGTERM,
                                                          scenario="flash 36\n")
        self.assertEqual(code, 36)

    def test_interrupt_at_a_prompt_quits_at_once(self):
        self.box.write_scenario(ADAPTER)
        process = self.box.start([])
        seen = b""
        while not seen.endswith(PROMPT_BOOT):
            chunk = process.stdout.read1(4096)
            self.assertTrue(chunk, seen)
            seen += chunk
        process.send_signal(signal.SIGINT)
        console, _ = process.communicate(timeout=harness.RUN_TIMEOUT)
        self.assertEqual(seen + console, banner_console() + FOUND + EXAMINING + PROMPT_BOOT +
                         INTERRUPTED + SEPARATOR)
        self.assertEqual(process.returncode, 3)
        self.assertEqual(self.flash_calls(), [])
        self.assertTrue(mask_times(self.box.read_log()).endswith(PROMPT_BOOT + INTERRUPTED +
                                                                 log_tail(3)))

    def test_update_from_a_report_runs_to_its_end(self):
        release = release_file(self.box, "release-update")
        self.box.write_scenario(ADAPTER + "flash_hold " + native_path(release) + "\n")
        process = self.box.start(["-u", "r.xml", "-s"])
        self.addCleanup(process.kill)
        wait_for(lambda: any(" oem_do_flash_with_file " in line
                             for line in self.box.read_journal()), "the update")
        process.send_signal(signal.SIGTERM)
        let_go(release)
        console, _ = process.communicate(timeout=harness.RUN_TIMEOUT)
        self.assertEqual(process.returncode, 0)
        log = mask_times(self.box.read_log())
        self.assertTrue(log.endswith(b"Library result: 0\r\ntext for 0\r\n" + INTERRUPTED +
                                     log_tail(0)), log)


class InterruptBeforeTheUpdateFromAReportTest(Case):
    """An interrupt during the enumeration of -u stops the run before its one flash: the library
    interrupts its own process in the call, as Ctrl+C would (a console event on Windows)."""

    def test_the_update_never_begins(self):
        self.box.write_scenario(ADAPTER + "hang_interrupted oem_get_adapter_info\n")
        r = self.box.run(["-u", "r.xml", "-s"])
        self.assertEqual(r.code, 3)
        self.assertEqual(r.console, banner_console())
        self.assertNotIn("oem_do_flash_with_file", " ".join(r.journal))
        self.assertTrue(mask_times(r.log).endswith(FOUND + INTERRUPTED + log_tail(3)), r.log)
        self.assertEqual((r.record["mode"], r.record["exit_name"], r.record["library_result"],
                          r.record["interrupted"]),
                         ("update-from-report", "NOTHING_UPDATED", None, True))


class StandardStreamTest(Case):
    def test_closed_standard_output_does_not_end_the_run(self):
        release = release_file(self.box, "release-flash")
        self.box.write_scenario(ADAPTER + "flash_hold " + native_path(release) + "\n")
        process = self.box.start([])
        self.addCleanup(process.kill)
        process.stdin.write(b"y\nn\nn\n")
        process.stdin.close()
        seen = b""
        while not seen.endswith(UPDATING):
            chunk = process.stdout.read1(4096)
            self.assertTrue(chunk, seen)
            seen += chunk
        process.stdout.close()  # the reader goes away while the flash runs
        let_go(release)
        process.wait(timeout=harness.RUN_TIMEOUT)
        self.assertEqual(process.returncode, 0)
        log = mask_times(self.box.read_log())
        self.assertTrue(log.endswith(b"\r\nAdapters updated: 1\r\n" + log_tail(0)), log)

    def run_without(self, fd, args, stdin=subprocess.DEVNULL):
        """A run started with one of its standard streams closed; its console and exit code."""
        command, executable = self.box.command(args)
        process = subprocess.Popen(command, executable=executable, cwd=self.box.root,
                                   env=self.box.env(), stdin=stdin, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, preexec_fn=lambda: os.close(fd))
        try:
            console, _ = process.communicate(timeout=harness.RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            self.fail("the run waited with standard stream %d closed" % fd)
        return console, process.returncode

    def test_a_closed_standard_stream_is_the_null_device(self):
        # The run goes as with that stream on the null device: no file the run opens later takes
        # its number, and closed input is at its end at every prompt.
        self.box.write_scenario(ADAPTER)
        for fd, args in ((0, []), (0, ["-s"]), (1, []), (1, ["-s"]), (2, []), (2, ["-s"])):
            with self.subTest(fd=fd, args=args):
                reference = self.run_tool(args)
                self.box.clear_log()
                console, code = self.run_without(fd, args)
                self.assertEqual(code, reference.code)
                self.assertEqual(console, b"" if fd == 1 else reference.console)
                self.assertEqual(mask_times(self.box.read_log()), mask_times(reference.log))
                self.assertEqual(self.box.read_journal(), reference.journal)

    def test_ctrl_z_through_a_pipe_is_an_answer_byte(self):
        # A pipe carries what a script wrote: 0x1A answers one prompt (no), as any other byte.
        self.box.write_scenario(ADAPTER)
        r = self.run_tool([], stdin=b"\x1a\ny\nq\n")
        self.assertIn(PROMPT_BOOT + PROMPT_NVM + UPDATING, r.console)
        self.assertEqual(r.code, 0)


class ExitCodeTest(Case):
    def test_codes_beyond_eight_bits(self):
        # POSIX keeps 8 bits: anything outside 0..255 exits as 255. Windows passes the 32-bit
        # code unchanged; Wine hands its low 8 bits to the Unix side, and 1 when those are 0.
        for vendor_code, posix, wine in ((256, 255, 1), (-2147483648, 255, 1), (259, 255, 3),
                                         (255, 255, 255), (-1, 255, 255)):
            with self.subTest(code=vendor_code):
                self.box.write_scenario("count_result %d\n" % vendor_code)
                r = self.run_tool(["-c"])
                self.assertEqual(r.code, wine if WINDOWS else posix)
                self.assertTrue(mask_times(r.log).endswith(log_tail(vendor_code)))


if __name__ == "__main__":
    unittest.main()
