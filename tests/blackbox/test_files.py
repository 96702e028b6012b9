"""The tool's own files: the log never written through a link, a log viewer that does not stop
logging, and the machine-wide lock that lets one flashing run at a time go on.

Under Wine a link made on the Unix side is no reparse point: Windows would refuse it for its
attributes, Wine shows it by the final path of the open file, which the program checks too.
What Wine cannot show at all (a junction's attributes, a DACL) is covered by unit tests."""

import errno
import itertools
import os
import re
import shutil
import stat
import subprocess
import sys
import threading
import time
import unittest

from tests.blackbox import harness
from tests.blackbox.harness import (SEPARATOR, WINDOWS, Case, Wine, banner_console, build_path,
                                    log_head, log_tail, mask_times, native_path)
from tests.blackbox.harness import setUpModule, tearDownModule  # noqa: F401

# The error numbers of a refused log, as the console shows them (see README).
LINK_REFUSED = 114 if WINDOWS else errno.ELOOP
MORE_THAN_ONE_LINK = 31
FIFO_NOBODY_READS = 22 if WINDOWS else errno.ENXIO
NOT_A_REGULAR_FILE = 22
HELD = 13
# A folder of the log that someone other than the administrators owns or may change.
UNTRUSTED = 1
NOT_A_FOLDER = 2 if WINDOWS else errno.ENOTDIR
IS_A_FOLDER = 13 if WINDOWS else errno.EISDIR
FOREIGN_UID = 1234

ONE_UPDATE = """
adapter Quad Port 10G
location PCI bus 3
address 0 3 0 1
mac 001122334455
fw 1.0.0 2.0.0 boot.bin Boot ROM
"""

ANOTHER_RUN = b"Another firmware update is running on this machine.  Nothing was flashed.\r\n"


def lock_refused(path, error):
    return (b"The run lock " + path + b" could not be taken (error %d).  Nothing was flashed.\r\n"
            % error)


def put_right(folder):
    return (b"The access list of " + folder + b" let other accounts change it; it was reset to"
            b" administrators only\r\n")

FOUND_ONE = b"Found 1 adapters\r\n"
HANG_TIMEOUT = 30


def unlogged_console(path, error, args_count, body, silent=False):
    """The console of a run whose log cannot be opened: every log write reports the failure.

    `body` is a list of (console text, number of log writes) in the order printed after the
    head; the head is the banner, the echo (heading, argv0, each argument, end), the stamp and
    the line naming the bound library.
    Silent mode starts after the head and keeps the rest off the console."""
    fail = b"UserInterface::Write(): fopen() " + path + b" failed %d\r\n" % error
    console = b"".join(line + fail for line in banner_console().splitlines(keepends=True))
    console += fail * (1 + 1 + args_count + 1 + 1 + 1)
    if silent:
        return console
    for text, writes in body:
        console += text + fail * writes
    console += fail * 2 + SEPARATOR + fail  # the trailer: stamp, code, separator
    return console


class FilesCase(Case):
    def setUp(self):
        super().setUp()
        self.addCleanup(self.remove_velsystem_link)

    def remove_velsystem_link(self):
        # Which clearing the log would not remove; under Wine later cases share the drive.
        if os.path.islink(self.velsystem()) or os.path.isfile(self.velsystem()):
            os.remove(self.velsystem())

    def velsystem(self):
        return os.path.join(self.box.system_drive, "velsystem")

    def elsewhere(self):
        folder = os.path.join(self.box.root, "elsewhere")
        os.makedirs(folder, exist_ok=True)
        return folder

    def hold_lock(self):
        return hold_lock(self.box)

    def assert_unlogged_ql(self, r, error):
        self.assertEqual(r.console, unlogged_console(
            self.box.log_path_seen().encode(), error, 1,
            [(b"", 1), (FOUND_ONE, 1)]))
        self.assertEqual(r.code, 0)

    def run_with_timeout(self, args):
        process = self.box.start(args)
        try:
            console, _ = process.communicate(b"", timeout=HANG_TIMEOUT)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            self.fail("the run hung on its log")
        return harness.Result(console, process.returncode, None, self.box.read_journal())


class LogLinkTest(FilesCase):
    """Each link form of the log path is refused like a log that cannot be opened; nothing is
    written or created where the link leads, and the run goes on."""

    def setUp(self):
        super().setUp()
        self.box.write_scenario(ONE_UPDATE)

    def test_each_link_form_is_refused(self):
        def file_link(target_exists):
            def plant():
                target = os.path.join(self.elsewhere(), "target.log")
                if target_exists:
                    with open(target, "wb") as f:
                        f.write(b"precious\n")
                os.makedirs(self.box.log_folder())
                os.symlink(target, self.box.log_path())
            return plant

        def log_folder_link():
            os.makedirs(self.velsystem())
            os.symlink(self.elsewhere(), self.box.log_folder())

        def velsystem_link():
            os.makedirs(os.path.join(self.elsewhere(), "log"))
            os.symlink(self.elsewhere(), self.velsystem())

        def bare_velsystem_link():
            # The tool would create its log folder inside the link's target.
            os.symlink(self.elsewhere(), self.velsystem())

        for name, plant in (("symbolic link to a file", file_link(True)),
                            ("symbolic link to nothing", file_link(False)),
                            ("log folder a symbolic link", log_folder_link),
                            ("velsystem a symbolic link", velsystem_link),
                            ("velsystem a link to an empty folder", bare_velsystem_link)):
            with self.subTest(name):
                self.remove_velsystem_link()
                self.box.clear_log()
                shutil.rmtree(self.elsewhere())
                plant()
                before = snapshot(self.elsewhere())
                r = self.box.run(["-ql"])
                self.assert_unlogged_ql(r, LINK_REFUSED)
                self.assertEqual(snapshot(self.elsewhere()), before)
                self.assertEqual(self.calls(r)[0:2], ["load", "oem_initialize"])

    def test_hard_linked_log_is_refused(self):
        self.box.clear_log()
        os.makedirs(self.box.log_folder())
        other = os.path.join(self.box.system_drive, "other.txt")
        with open(other, "wb") as f:
            f.write(b"precious\n")
        os.link(other, self.box.log_path())
        r = self.box.run(["-ql"])
        self.assert_unlogged_ql(r, MORE_THAN_ONE_LINK)
        with open(other, "rb") as f:
            self.assertEqual(f.read(), b"precious\n")

    def test_fifo_as_the_log_does_not_hang_the_run(self):
        self.box.clear_log()
        os.makedirs(self.box.log_folder())
        os.mkfifo(self.box.log_path())
        r = self.run_with_timeout(["-ql"])
        self.assert_unlogged_ql(r, FIFO_NOBODY_READS)

    def test_fifo_with_a_reader_is_refused_too(self):
        if WINDOWS:
            self.skipTest("under Wine a FIFO is a pipe whether or not anyone reads it")
        self.box.clear_log()
        os.makedirs(self.box.log_folder())
        os.mkfifo(self.box.log_path())
        reader = os.open(self.box.log_path(), os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        r = self.run_with_timeout(["-ql"])
        self.assert_unlogged_ql(r, NOT_A_REGULAR_FILE)

    def test_a_real_log_folder_still_logs(self):
        # The folders and file that the tool made itself pass every check, run after run.
        self.box.clear_log()
        first = self.box.run(["-ql"])
        second = self.box.run(["-ql"])
        self.assertEqual(first.console, banner_console() + FOUND_ONE + SEPARATOR)
        self.assertEqual(second.console, first.console)
        self.assertTrue(second.log.startswith(first.log))
        self.assertEqual(second.log.count(b"Exiting with code 0\r\n"), 2)


class LogReaderTest(FilesCase):
    """A viewer holding the log open for reading does not keep a run from logging."""

    def hold_for_reading(self, path):
        if not WINDOWS:
            f = open(path, "rb")
            self.addCleanup(f.close)
            return
        self.addCleanup(stop_holder, start_holder(["read", native_path(path)]))

    def test_run_logs_while_a_viewer_reads(self):
        self.box.write_scenario(ONE_UPDATE)
        self.box.clear_log()
        first = self.box.run(["-ql"])
        self.hold_for_reading(self.box.log_path())
        r = self.box.run(["-s"])
        self.assertEqual(r.console, banner_console())
        self.assertEqual(r.code, 0)
        self.assertTrue(r.log.startswith(first.log))
        self.assertTrue(r.log.endswith(b"Exiting with code 0\r\n" + SEPARATOR))
        self.assertIn(b"Updating Quad Port 10G...please wait.\r\n", r.log[len(first.log):])


class RunLockTest(FilesCase):
    """One flashing run at a time per machine: the update loop (interactive or silent) and -u
    take the lock; the modes that only look do not."""

    def other_run(self, args, journal):
        """A run beside the one under way, with its own journal."""
        command, executable = self.box.command(args)
        env = self.box.env()
        env["FLINTMERE_TEST_JOURNAL"] = native_path(journal)
        if os.path.exists(journal):
            os.remove(journal)
        process = subprocess.Popen(command, executable=executable, cwd=self.box.root, env=env,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        console, _ = process.communicate(b"", timeout=harness.RUN_TIMEOUT)
        with open(journal, encoding="utf-8") as f:
            calls = [line[len("oemtest "):] for line in f.read().splitlines()
                     if " oem_text_for_error_code " not in line]
        return harness.Result(console, process.returncode, None, calls)

    def wait_for_call(self, process, entry):
        """Until the run under way has called `entry`, where the scenario holds it."""
        deadline = time.monotonic() + harness.RUN_TIMEOUT
        while not any(entry in line for line in self.box.read_journal()):
            self.assertIsNone(process.poll(), "the run ended before it called " + entry)
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.02)

    def test_two_runs_at_once_flash_once(self):
        # The first run stays in its flash until the release file exists.
        release = os.path.join(self.box.root, "release-flash")
        self.box.write_scenario(ONE_UPDATE + "flash_hold " + native_path(release) + "\n")
        self.box.clear_log()
        first = self.box.start(["-s"])
        self.addCleanup(first.kill)
        self.addCleanup(lambda: open(release, "w").close())
        self.wait_for_call(first, "oem_do_full_flash_PCI")

        # The first run holds the log as well, so the others report every log write.
        path = self.box.log_path_seen().encode()
        journal = os.path.join(self.box.root, "other-journal.txt")
        for args, shown in (([], [(ANOTHER_RUN, 1)]), (["-s"], []),
                            (["-u", "r.xml"], [(ANOTHER_RUN, 1)]),
                            (["-y", "-f"], [(ANOTHER_RUN, 1)])):
            with self.subTest(args=args):
                r = self.other_run(args, journal)
                self.assertEqual(r.console, unlogged_console(path, HELD, len(args), shown,
                                                             silent="-s" in args))
                self.assertEqual(r.code, 18)
                self.assertEqual(r.journal, ["load", "oem_initialize", "oem_uninitialize"])

        # The modes that only look run as usual meanwhile.
        for args, code in ((["-n"], 4), (["-c"], 0), (["-ql"], 0), (["-d", "r.xml"], 1)):
            with self.subTest(args=args):
                r = self.other_run(args, journal)
                self.assertEqual(r.code, code)
                self.assertNotIn(ANOTHER_RUN, r.console)
                self.assertIn("oem_get_adapter_info records=array count=1 fwdir=" +
                              native_path(self.box.app) + harness.SEP + "FW", r.journal)

        self.assertIsNone(first.poll(), "the first run's flash ended before the others ran")
        open(release, "w").close()
        console, _ = first.communicate(timeout=harness.RUN_TIMEOUT)
        self.assertEqual(first.returncode, 0)
        self.assertEqual(console, banner_console())
        flashes = [line for line in self.box.read_journal() if "oem_do_full_flash_PCI" in line]
        self.assertEqual(len(flashes), 1)
        log = self.box.read_log()
        self.assertEqual(log.count(b"Command line supplied"), 1)
        self.assertTrue(log.endswith(b"Exiting with code 0\r\n" + SEPARATOR))

    @unittest.skipIf(WINDOWS, "on Windows a run that only looks still holds the log to its end")
    def test_a_run_that_only_looks_does_not_silence_a_flashing_run_beside_it(self):
        release = os.path.join(self.box.root, "release-report")
        self.box.write_scenario(ONE_UPDATE + "report_hold " + native_path(release) + "\n")
        self.box.clear_log()
        looker = self.box.start(["-d", "r.xml"])
        self.addCleanup(looker.kill)
        self.addCleanup(lambda: open(release, "w").close())
        self.wait_for_call(looker, "oem_do_discovery_with_files")

        r = self.other_run(["-s"], os.path.join(self.box.root, "other-journal.txt"))
        self.assertEqual(r.code, 0)
        self.assertEqual(r.console, banner_console())  # no log write failed
        self.assertIn("oem_do_full_flash_PCI", " ".join(r.journal))
        open(release, "w").close()
        console, _ = looker.communicate(timeout=harness.RUN_TIMEOUT)
        self.assertNotIn(b"fopen()", console)

        # Both accounts are whole: the flashing run's between the looker's head and its end.
        log = mask_times(self.box.read_log())
        runs = log.split(SEPARATOR + b"Flintmere for Windows")
        self.assertEqual(len(runs), 3, log)
        flashing = runs[2]
        self.assertIn(b"Update complete.  Flash result: 0", flashing)
        self.assertIn(log_tail(0), flashing)
        self.assertTrue(log.endswith(log_tail(looker.returncode)))
        self.assertEqual(log.count(b"Exiting with code"), 2)

    def test_held_lock_stops_every_flashing_mode(self):
        self.box.write_scenario(ONE_UPDATE)
        for args, console in (([], ANOTHER_RUN + SEPARATOR), (["-s"], b""),
                              (["-u", "r.xml"], ANOTHER_RUN + SEPARATOR),
                              (["-ql", "-u", "r.xml"], ANOTHER_RUN + SEPARATOR),
                              (["-y", "-e", "-g"], ANOTHER_RUN + SEPARATOR)):
            with self.subTest(args=args):
                self.box.clear_log()
                release = self.hold_lock()
                try:
                    r = self.box.run(args)
                finally:
                    release()
                self.assertEqual(r.console, banner_console() + console)
                head = log_head(native_path(self.box.program), args, self.box.library_path())
                self.assertEqual(mask_times(r.log), head + ANOTHER_RUN + log_tail(18))
                self.assertEqual(r.code, 18)
                self.assertEqual(self.calls(r), ["load", "oem_initialize", "oem_uninitialize"])

    def test_held_lock_leaves_the_modes_that_only_look(self):
        self.box.write_scenario(ONE_UPDATE)
        for args, code in ((["-n"], 4), (["-c"], 0), (["-ql"], 0), (["-v", "name"], 0),
                           (["-d", "r.xml"], 1), (["-h"], 0)):
            with self.subTest(args=args):
                self.box.clear_log()
                release = self.hold_lock()
                try:
                    r = self.box.run(args)
                finally:
                    release()
                self.assertEqual(r.code, code)
                self.assertNotIn(ANOTHER_RUN, r.console)
                self.assertNotIn(ANOTHER_RUN, r.log)

    def test_lock_of_a_run_that_died_is_taken(self):
        self.box.write_scenario(ONE_UPDATE)
        self.box.clear_log()
        os.makedirs(self.box.log_folder())
        if WINDOWS:
            holder = start_holder(["lock", native_path(self.box.log_path("flintmere.lock"))])
            holder.kill()
            holder.wait()
        else:
            script = ("import fcntl, os, sys\n"
                      "fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o644)\n"
                      "fcntl.flock(fd, fcntl.LOCK_EX)\n"
                      "os.kill(os.getpid(), 9)\n")
            subprocess.run([sys.executable, "-c", script,
                            os.path.join(self.box.log_folder(), "flintmere.lock")])
        r = self.box.run(["-s"])
        self.assertEqual(r.code, 0)
        self.assertEqual(len([c for c in self.calls(r) if "oem_do_full_flash_PCI" in c]), 1)

    def test_a_squatted_lock_name_blocks_no_run(self):
        if not WINDOWS:
            self.skipTest("the host build never locked a name")
        # Any account may create and hold a name in Global\; the lock no longer lives there.
        self.box.write_scenario(ONE_UPDATE)
        self.box.clear_log()
        holder = start_holder(["mutex", "Global\\Flintmere-Flash"])
        self.addCleanup(stop_holder, holder)
        r = self.box.run(["-s"])
        self.assertEqual(r.code, 0)
        self.assertEqual(len([c for c in self.calls(r) if "oem_do_full_flash_PCI" in c]), 1)


class LockFormTest(FilesCase):
    """A lock file that cannot be taken for any reason but another run stops every flashing
    run: two runs started together both flash nothing, and nothing is made where a link leads."""

    def test_each_odd_lock_file_stops_both_runs(self):
        lock = lambda: self.box.log_path("flintmere.lock")  # noqa: E731
        planted = lambda: os.path.join(self.elsewhere(), "planted")  # noqa: E731
        other = lambda: os.path.join(self.elsewhere(), "other.lock")  # noqa: E731

        def hard_link():
            with open(other(), "wb") as f:
                f.write(b"precious\n")
            os.link(other(), lock())

        def velsystem_a_file():
            shutil.rmtree(self.velsystem())
            with open(self.velsystem(), "wb") as f:
                f.write(b"precious\n")

        forms = (("symbolic link", lambda: os.symlink(planted(), lock()), LINK_REFUSED),
                 ("FIFO", lambda: os.mkfifo(lock()), NOT_A_REGULAR_FILE),
                 ("folder", lambda: os.mkdir(lock()), IS_A_FOLDER),
                 ("hard link", hard_link, MORE_THAN_ONE_LINK),
                 ("velsystem a plain file", velsystem_a_file, NOT_A_FOLDER))
        self.box.write_scenario(ONE_UPDATE)
        path = self.box.log_path_seen("flintmere.lock").encode()
        for name, plant, error in forms:
            with self.subTest(name):
                self.box.clear_log()
                self.remove_velsystem_link()
                shutil.rmtree(self.elsewhere())
                os.makedirs(self.box.log_folder())
                plant()
                before = snapshot(self.elsewhere())
                runs = [self.box.start([]) for _ in range(2)]
                for process in runs:
                    console, _ = process.communicate(b"", timeout=harness.RUN_TIMEOUT)
                    self.assertEqual(process.returncode, 18)
                    # Each run names the lock on the console; the two may contend for the log.
                    self.assertIn(lock_refused(path, error), console)
                    self.assertTrue(console.startswith(banner_console()[:len(SEPARATOR)]))
                self.assertEqual([c for c in self.box.read_journal() if "flash" in c], [])
                self.assertEqual(snapshot(self.elsewhere()), before)
                log = self.box.read_log()
                if name == "velsystem a plain file":
                    with open(self.velsystem(), "rb") as f:
                        self.assertEqual(f.read(), b"precious\n")
                else:
                    self.assertIn(lock_refused(path, error), log)

    def test_lock_refused_in_each_flashing_mode(self):
        self.box.write_scenario(ONE_UPDATE)
        path = self.box.log_path_seen("flintmere.lock").encode()
        refused = lock_refused(path, MORE_THAN_ONE_LINK)
        # Held: of two runs that meet at an odd lock file, the one that opened it holds it for
        # as long as it takes to refuse it, and the other must still name what is wrong with it.
        for args, console, held in (([], refused + SEPARATOR, False), (["-s"], b"", False),
                                    (["-u", "r.xml"], refused + SEPARATOR, False),
                                    (["-y", "-f"], refused + SEPARATOR, False),
                                    ([], refused + SEPARATOR, True)):
            with self.subTest(args=args, held=held):
                self.box.clear_log()
                os.makedirs(self.box.log_folder())
                other = os.path.join(self.elsewhere(), "other.lock")
                with open(other, "wb"):
                    pass
                os.link(other, self.box.log_path("flintmere.lock"))
                release = self.hold_lock() if held else lambda: None
                try:
                    r = self.box.run(args)
                finally:
                    release()
                os.remove(other)
                self.assertEqual(r.console, banner_console() + console)
                head = log_head(native_path(self.box.program), args, self.box.library_path())
                self.assertEqual(mask_times(r.log), head + refused + log_tail(18))
                self.assertEqual(r.code, 18)
                self.assertEqual(self.calls(r), ["load", "oem_initialize", "oem_uninitialize"])


class FolderTrustTest(FilesCase):
    """The log's folders are used only when no one but the administrators can change them."""

    def setUp(self):
        super().setUp()
        self.box.write_scenario(ONE_UPDATE)
        self.addCleanup(self.box.clear_log)

    def folders(self):
        return (("velsystem", self.velsystem()), ("log folder", self.box.log_folder()))

    def test_a_folder_owned_by_another_account_is_refused(self):
        # Wine shows a Unix owner other than its user as an account of no standing.
        for name, folder in self.folders():
            with self.subTest(name):
                self.box.clear_log()
                os.makedirs(self.box.log_folder())
                os.chown(folder, FOREIGN_UID, FOREIGN_UID)
                r = self.box.run(["-ql"])
                self.assert_unlogged_ql(r, UNTRUSTED)
                self.assertEqual(os.listdir(self.box.log_folder()), [])
                # No lock either: the flashing modes flash nothing.
                os.remove(self.box.journal_file)
                r = self.box.run([])
                path = self.box.log_path_seen().encode()
                lock = self.box.log_path_seen("flintmere.lock").encode()
                self.assertEqual(r.console, unlogged_console(
                    path, UNTRUSTED, 0, [(lock_refused(lock, UNTRUSTED), 1)]))
                self.assertEqual(r.code, 18)
                self.assertEqual(self.calls(r), ["load", "oem_initialize", "oem_uninitialize"])
                self.assertEqual(os.listdir(self.box.log_folder()), [])

    def test_a_folder_others_may_change_is_refused_as_it_is(self):
        if WINDOWS:
            self.skipTest("Windows puts such a folder right; see the next test")
        for name, folder in self.folders():
            for mode in (0o775, 0o757, 0o777, 0o1777):
                with self.subTest(name, mode=oct(mode)):
                    self.box.clear_log()
                    os.makedirs(self.box.log_folder())
                    os.chmod(folder, mode)
                    r = self.box.run(["-ql"])
                    self.assert_unlogged_ql(r, UNTRUSTED)
                    self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), mode)
                    self.assertEqual(os.listdir(self.box.log_folder()), [])

    def test_a_folder_others_may_change_is_put_right(self):
        if not WINDOWS:
            self.skipTest("the host build refuses such a folder")
        # Wine keeps no access lists: it shows the Unix mode as one and sets the mode from the
        # list it is given, so a folder any account may write becomes one only its owner may.
        for name, folder, seen in (("velsystem", self.velsystem(), b"C:\\velsystem"),
                                   ("log folder", self.box.log_folder(),
                                    b"C:\\velsystem\\log")):
            with self.subTest(name):
                self.box.clear_log()
                os.makedirs(self.box.log_folder())
                os.chmod(folder, 0o777)
                first = self.box.run(["-ql"])
                self.assertEqual(first.console, banner_console() + FOUND_ONE + SEPARATOR)
                self.assertTrue(first.log.startswith(put_right(seen) + SEPARATOR), first.log)
                self.assertEqual(os.stat(folder).st_mode & stat.S_IWOTH, 0)
                second = self.box.run(["-ql"])
                self.assertEqual(second.log.count(put_right(seen)), 1)

    def test_a_trusted_folder_made_beforehand_is_used(self):
        for mode in (0o755, 0o700):
            with self.subTest(mode=oct(mode)):
                self.box.clear_log()
                os.makedirs(self.box.log_folder())
                os.chmod(self.velsystem(), mode)
                os.chmod(self.box.log_folder(), mode)
                r = self.box.run(["-ql"])
                self.assertEqual(r.console, banner_console() + FOUND_ONE + SEPARATOR)
                self.assertTrue(r.log.endswith(b"Exiting with code 0\r\n" + SEPARATOR))


class RefusedLogTest(FilesCase):
    def test_a_refused_log_is_not_opened_again(self):
        # One refusal stands for the whole run: a racer gets one chance, not one per line.
        release = os.path.join(self.box.root, "release-flash")
        self.box.write_scenario(ONE_UPDATE + "flash_hold " + native_path(release) + "\n")
        self.box.clear_log()
        os.makedirs(self.box.log_folder())
        other = os.path.join(self.elsewhere(), "other.txt")
        with open(other, "wb") as f:
            f.write(b"precious\n")
        os.link(other, self.box.log_path())
        process = self.box.start(["-s"])
        self.addCleanup(process.kill)
        deadline = time.monotonic() + harness.RUN_TIMEOUT
        while not any("oem_do_full_flash_PCI" in line for line in self.box.read_journal()):
            self.assertIsNone(process.poll(), "the run ended before its flash")
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.02)
        os.remove(other)  # the log now has one link: a new open would take it
        open(release, "w").close()  # the flash ends, and the run logs on, only after that
        console, _ = process.communicate(b"", timeout=harness.RUN_TIMEOUT)
        self.assertEqual(process.returncode, 0)
        self.assertEqual(console, unlogged_console(self.box.log_path_seen().encode(),
                                                   MORE_THAN_ONE_LINK, 1, [], silent=True))
        self.assertEqual(self.box.read_log(), b"precious\n")


class TemporaryNameLinkTest(FilesCase):
    """The clean-up of the temporary records that ended runs left never follows a link of that
    name: what it points to stays, and so does the link."""

    def test_a_link_among_the_temporary_names_is_left_alone(self):
        self.box.write_scenario(ONE_UPDATE)
        ended = self.box.run(["-c"]).record["process_id"]  # its process is gone now
        target = os.path.join(self.elsewhere(), "precious.json")
        with open(target, "wb") as f:
            f.write(b"precious\n")
        link = self.box.log_path(".flintmere-run.json.%d.0.tmp" % ended)
        os.symlink(target, link)
        self.addCleanup(lambda: os.path.lexists(link) and os.remove(link))
        r = self.box.run(["-c"], allow_temporary=True)
        self.assertEqual(r.code, 0)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"precious\n")
        self.assertTrue(os.path.islink(link))
        os.remove(link)
        self.assertEqual(self.box.read_record()["mode"], "inventory")


class RaceTest(FilesCase):
    """Runs while a racer swaps what lies at the log's path: nothing outside the log folder is
    ever created or written."""

    RUNS = 100 if WINDOWS else 200

    def race(self, racer):
        stop = threading.Event()
        thread = threading.Thread(target=racer, args=(stop,))
        thread.start()
        codes = []
        try:
            for _ in range(self.RUNS):
                # Under Wine a run's record may find its folder moved and fail to take away its
                # temporary file in time (see below); the host build always takes it away.
                codes.append(self.box.run(["-ql"], allow_temporary=WINDOWS).code)
        finally:
            stop.set()
            thread.join()
        self.assertEqual(set(codes), {0})

    def test_log_folder_swapped_for_a_link(self):
        self.box.write_scenario(ONE_UPDATE)
        self.box.clear_log()
        os.makedirs(self.box.log_folder())
        log = self.box.log_folder()
        aside = os.path.join(self.velsystem(), "log.aside")
        other = self.elsewhere()

        # Moments back in place of differing length let some runs make their record's temporary
        # file and then find the folder gone: it must be taken away again all the same.
        pauses = itertools.cycle([0, 0.0005, 0.002])

        def swap(stop):
            while not stop.is_set():
                try:
                    os.rename(log, aside)
                except OSError:
                    continue
                try:
                    os.symlink(other, log)
                    time.sleep(0.0005)
                    os.remove(log)
                except OSError:
                    pass
                if os.path.isdir(log) and not os.path.islink(log):
                    shutil.rmtree(log)  # made anew by a run meanwhile
                os.rename(aside, log)
                time.sleep(next(pauses))

        self.race(swap)
        made = snapshot(other)
        if not WINDOWS:
            # Every part is opened relative to the descriptor of the folder above it, checked
            # once: a folder swapped for a link afterwards is never walked through.
            self.assertEqual(made, {})
            return
        # On Windows the log folder's handle, held without delete sharing, keeps the folder
        # from being moved, and nothing is ever made where the link leads. Wine lets this Unix
        # racer move it all the same, and walks the link when it opens a name relative to that
        # handle: what the program makes there it refuses before writing a byte, by the final
        # path of what it opened, and then removes, trying for a bounded time only; a racer
        # that puts the folder back for moments may outlast that. So here the claim is that
        # nothing is written where the link leads, and only the tool's own names are made there.
        self.assertEqual({name: data for name, data in made.items() if data != b""}, {})
        self.assertEqual([name for name in made if name != "flintmere.log" and
                          not re.fullmatch(r"\.flintmere-run\.json\.\d+\.\d+\.tmp", name)], [])

    def test_hard_link_made_and_removed_at_the_log_path(self):
        if WINDOWS:
            self.skipTest("Windows keeps the name of an open file from being removed; a Unix "
                          "racer under Wine is not held back by that")
        self.box.write_scenario(ONE_UPDATE)
        self.box.clear_log()
        os.makedirs(self.box.log_folder())
        other = os.path.join(self.elsewhere(), "other.txt")
        with open(other, "wb") as f:
            f.write(b"precious\n")
        log = self.box.log_path()

        def flip(stop):
            while not stop.is_set():
                try:
                    os.link(other, log)
                except OSError:
                    pass
                time.sleep(0.0002)
                try:
                    os.remove(log)
                except OSError:
                    pass

        self.race(flip)
        with open(other, "rb") as f:
            self.assertEqual(f.read(), b"precious\n")
        self.assertEqual(os.stat(other).st_nlink, 1)


class RunLockRecordTest(FilesCase):
    """The record tells whether a run took the lock, and when not, why: under -s both causes
    of exit 18 leave the same console."""

    def test_the_record_tells_the_lock(self):
        self.box.write_scenario(ONE_UPDATE)
        taken = {"taken": True, "held_by_another_run": False, "error": None}
        held = {"taken": False, "held_by_another_run": True, "error": None}
        refused = {"taken": False, "held_by_another_run": False, "error": IS_A_FOLDER}
        for name, args, prepare, code, run_lock in (
                ("taken", ["-s"], None, 0, taken),
                ("taken, interactive", [], None, 0, taken),
                ("held by another run", ["-s"], "hold", 18, held),
                ("a folder in the lock's place", ["-s"], "folder", 18, refused),
                ("a mode that writes nothing", ["-c"], "hold", 0, None),
                ("a check", ["-n"], None, 4, None)):
            with self.subTest(name):
                self.box.clear_log()
                os.makedirs(self.box.log_folder())
                release = lambda: None  # noqa: E731
                if prepare == "hold":
                    release = self.hold_lock()
                elif prepare == "folder":
                    os.mkdir(self.box.log_path("flintmere.lock"))
                try:
                    r = self.box.run(args, stdin=b"y\n")
                finally:
                    release()
                self.assertEqual(r.code, code)
                self.assertEqual(r.record["run_lock"], run_lock)
                if "-s" in args:
                    self.assertEqual(r.console, banner_console())

    def test_no_lock_in_a_run_that_does_not_dispatch(self):
        self.box.write_scenario(ONE_UPDATE)
        box = harness.Sandbox(libraries=())
        self.addCleanup(box.close)
        r = box.run(["-s"])
        self.assertEqual(r.code, 13)
        self.assertIsNone(r.record["run_lock"])


@unittest.skipIf(WINDOWS, "strace follows the host build's system calls")
class LockReleaseOrderTest(FilesCase):
    def test_lock_is_released_only_after_the_trailer_and_the_record(self):
        self.box.write_scenario(ONE_UPDATE)
        trace = os.path.join(self.box.root, "trace.txt")
        command, executable = self.box.command(["-s"])
        env = self.box.env()
        env["ASAN_OPTIONS"] += ":detect_leaks=0"  # LeakSanitizer does not run under ptrace
        process = subprocess.run(
            ["strace", "-f", "-qq", "-y", "-s", "256", "-o", trace,
             "-e", "trace=flock,write,rename,renameat,renameat2", executable] + command[1:],
            env=env, cwd=self.box.root, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=harness.RUN_TIMEOUT)
        self.assertEqual(process.returncode, 0, process.stderr)
        with open(trace, encoding="utf-8", errors="replace") as f:
            calls = f.read().splitlines()

        def first(what, after=-1):
            found = [i for i, line in enumerate(calls) if i > after and what(line)]
            self.assertTrue(found, "\n".join(calls))
            return found[0]
        def on_lock(line):  # -y names each descriptor's file
            return "flock(" in line and "flintmere.lock>" in line
        taken = first(lambda line: on_lock(line) and "LOCK_EX|LOCK_NB" in line
                      and line.endswith("= 0"))
        released = first(lambda line: on_lock(line) and "LOCK_UN" in line)
        trailer = first(lambda line: "write(" in line and "Exiting with code 0" in line)
        separator = first(lambda line: "write(" in line and "-----" in line, trailer)
        record = first(lambda line: "rename" in line and '"flintmere-run.json"' in line)
        self.assertLess(taken, trailer)
        self.assertLess(separator, record)
        self.assertLess(record, released)
        # Nothing lets the lock go earlier: it is released once.
        self.assertEqual([c for c in calls if on_lock(c) and "LOCK_UN" in c], [calls[released]])


@unittest.skipIf(WINDOWS, "the host build's accounts; Windows gives the log folder an access "
                 "list of SYSTEM and Administrators alone, checked by the unit tests")
class UnprivilegedAccountTest(FilesCase):
    """No standard account can open the lock or the log, so none can hold either and keep a
    flashing run from flashing or from logging."""

    HOLD = """
import fcntl, os, sys
try:
    fd = os.open(sys.argv[1], os.O_RDONLY)
    fcntl.flock(fd, fcntl.LOCK_SH | fcntl.LOCK_NB)
except OSError as e:
    print("denied", e.errno, flush=True)
    sys.exit(0)
print("held", flush=True)
sys.stdin.read()
"""

    def setUp(self):
        super().setUp()
        # The sandbox is the test's own; nobody must be able to reach what lies in it.
        os.chmod(self.box.root, 0o755)

    def hold_as_nobody(self, path):
        """Tries, as nobody, to open the file and hold a shared lock on it; the holder, and
        whether it holds."""
        process = subprocess.Popen(
            ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
             sys.executable, "-c", self.HOLD, path],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: process.communicate(timeout=harness.RUN_TIMEOUT))
        line = process.stdout.readline()
        if not line.startswith((b"held", b"denied")):
            self.fail("the holder failed: %r" % process.communicate()[1])
        return line.startswith(b"held")

    def test_the_reader_can_reach_the_log_folder(self):
        # Without this the other tests would pass for the wrong reason.
        os.makedirs(self.box.log_folder())
        control = self.box.log_path("control.txt")
        with open(control, "w"):
            pass
        os.chmod(control, 0o644)
        self.assertTrue(self.hold_as_nobody(control))

    def test_lock_and_log_are_created_for_their_owner_alone(self):
        self.box.write_scenario(ONE_UPDATE)
        r = self.box.run(["-s"])
        self.assertEqual(r.code, 0)
        for name in ("flintmere.lock", "flintmere.log"):
            with self.subTest(name):
                info = os.stat(self.box.log_path(name))
                self.assertEqual(stat.S_IMODE(info.st_mode), 0o600)
                self.assertFalse(self.hold_as_nobody(self.box.log_path(name)))

    def test_lock_and_log_left_open_to_others_are_closed_to_them(self):
        self.box.write_scenario(ONE_UPDATE)
        for name, mode in (("flintmere.lock", 0o644), ("flintmere.log", 0o644),
                           ("flintmere.lock", 0o666), ("flintmere.log", 0o640)):
            with self.subTest(name=name, mode=oct(mode)):
                self.box.clear_log()
                os.makedirs(self.box.log_folder())
                path = self.box.log_path(name)
                with open(path, "wb") as f:
                    f.write(b"older\r\n" if name.endswith(".log") else b"")
                os.chmod(path, mode)
                r = self.box.run(["-s"])
                self.assertEqual(r.code, 0)
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
                self.assertFalse(self.hold_as_nobody(path))
                self.assertTrue(r.log.endswith(log_tail(0).replace(b"<TIME>", b"")[-20:]))
                if name.endswith(".log"):
                    self.assertTrue(r.log.startswith(b"older\r\n" + SEPARATOR))

    def test_a_flashing_run_is_neither_blocked_nor_silenced_by_another_account(self):
        self.box.write_scenario(ONE_UPDATE)
        self.assertEqual(self.box.run(["-s"]).code, 0)  # makes the lock and the log
        for name in ("flintmere.lock", "flintmere.log"):
            self.assertFalse(self.hold_as_nobody(self.box.log_path(name)), name)
        os.remove(self.box.journal_file)
        r = self.box.run(["-s"])
        self.assertEqual(r.code, 0)
        self.assertEqual(r.console, banner_console())
        self.assertEqual(r.record["run_lock"]["taken"], True)
        self.assertEqual(r.log.count(b"Command line supplied"), 2)
        self.assertTrue(mask_times(r.log).endswith(b"Adapters updated: 1\r\n" + log_tail(0)))
        self.assertEqual(len([c for c in self.calls(r) if "oem_do_full_flash_PCI" in c]), 1)

    def test_lock_or_log_of_another_account_is_refused(self):
        self.box.write_scenario(ONE_UPDATE)
        for name in ("flintmere.lock", "flintmere.log"):
            with self.subTest(name):
                self.box.clear_log()
                os.makedirs(self.box.log_folder())
                path = self.box.log_path(name)
                with open(path, "wb"):
                    pass
                os.chown(path, FOREIGN_UID, FOREIGN_UID)
                os.chmod(path, 0o600)
                if name.endswith(".lock"):
                    r = self.box.run(["-s"])
                    self.assertEqual(r.code, 18)
                    self.assertEqual(r.record["run_lock"],
                                     {"taken": False, "held_by_another_run": False,
                                      "error": UNTRUSTED})
                    self.assertIn(lock_refused(self.box.log_path_seen(name).encode(),
                                               UNTRUSTED), r.log)
                    self.assertEqual(self.box.read_journal()[-1:], ["oemtest oem_uninitialize"])
                else:
                    r = self.box.run(["-ql"])
                    self.assert_unlogged_ql(r, UNTRUSTED)
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), b"")
                self.assertEqual(os.stat(path).st_uid, FOREIGN_UID)


def start_holder(args):
    """The Windows helper that holds a mutex or an open file until its input ends."""
    process = subprocess.Popen(["wine", build_path("tests", "hold.exe")] + args, env=Wine.env(),
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    line = process.stdout.readline()
    if line.strip() != b"held":
        process.kill()
        raise AssertionError("the holder could not hold %r: %r" % (args, line))
    return process


def stop_holder(process):
    if process.poll() is None:
        process.stdin.close()
        process.wait(timeout=harness.RUN_TIMEOUT)


def hold_lock(box):
    """Holds the lock as another run would; returns a function that lets it go."""
    os.makedirs(box.log_folder(), exist_ok=True)
    if WINDOWS:
        holder = start_holder(["lock", native_path(box.log_path("flintmere.lock"))])
        return lambda: stop_holder(holder)
    import fcntl
    fd = os.open(os.path.join(box.log_folder(), "flintmere.lock"), os.O_RDWR | os.O_CREAT, 0o644)
    fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    return lambda: os.close(fd)


def block_record(box):
    """Keeps the run record from being replaced; returns a function that lets it go and the
    error a run then meets. Wine renames a file over a folder, which Windows refuses: there, a
    reader that does not share deletion is what keeps the record in place."""
    record = box.log_path(harness.record_name("flintmere.log"))
    if WINDOWS:
        holder = start_holder(["read", native_path(record)])
        return (lambda: stop_holder(holder)), 13
    if os.path.exists(record):
        os.remove(record)
    os.makedirs(os.path.join(record, "kept"))
    return (lambda: None), 21


def snapshot(folder):
    """Every entry below a folder with its bytes, to show that nothing was written there."""
    entries = {}
    for root, folders, files in os.walk(folder):
        for name in folders:
            entries[os.path.relpath(os.path.join(root, name), folder)] = None
        for name in files:
            with open(os.path.join(root, name), "rb") as f:
                entries[os.path.relpath(os.path.join(root, name), folder)] = f.read()
    return entries


if __name__ == "__main__":
    unittest.main()
