"""Where the vendor library may come from: only regular files of the program's own folder whose
name ends in the library suffix, and nothing at all when that folder is not known; and the log
lines that say which library was bound or why each candidate was passed over."""

import os
import shutil
import unittest

from tests.blackbox.harness import (LIB, SEPARATOR, WINDOWS, Case, Sandbox, Wine, banner_console,
                                    bound_line, library_file, log_head, log_tail, mask_times,
                                    native_path)
from tests.blackbox.harness import setUpModule, tearDownModule  # noqa: F401

NO_LIBRARY = b"Error: No vendor library found.  Installation aborting.\r\n"
NO_FOLDER = (b"Vendor library: the program's own folder is not known; no library was looked"
             b" for\r\n")


def no_candidate(folder):
    return (b"Vendor library: no file ending in " + LIB.encode() + b" in "
            + native_path(folder).encode() + b"\r\n")


class DirectSandbox(Sandbox):
    """A sandbox whose program Wine starts itself: CreateProcessW, and so the test launcher,
    refuses a program path of MAX_PATH characters or more. Wine passes the program's full path
    as its invocation name."""

    def command(self, args, argv0=None):
        if WINDOWS:
            return ["wine", self.program] + list(args), None
        return super().command(args, argv0)


class SearchCase(Case):
    libraries = ()

    def log_after_head(self, r, args):
        log = mask_times(r.log)
        head = log_head(native_path(self.box.program), args)
        self.assertTrue(log.startswith(head), log)
        return log[len(head):]

    def assert_no_library(self, r, args, search_lines):
        """A run that found no library: the search's log lines, the console and log error, 13."""
        self.assertEqual(r.console, banner_console() + NO_LIBRARY + SEPARATOR)
        self.assertEqual(r.code, 13)
        self.assertEqual(self.log_after_head(r, args),
                         search_lines + NO_LIBRARY + log_tail(13))

    def move_program(self, length):
        """Moves the program into folders deep enough that its full path, as the program sees
        it, is `length` characters long, whatever the length of the temporary folder's path."""
        name = os.path.basename(self.box.program)
        folder = self.box.root
        # What is still to add: folders of 1 to 100 characters, each with its separator.
        remaining = length - len(native_path(os.path.join(folder, name)))
        if remaining < 2:
            self.skipTest("the temporary folder's path is too long for a program path of %d"
                          " characters" % length)
        while remaining:
            step = min(remaining, 101)
            if remaining - step == 1:
                step -= 1
            folder = os.path.join(folder, "d" * (step - 1))
            remaining -= step
        os.makedirs(folder)
        program = os.path.join(folder, name)
        shutil.move(self.box.program, program)
        self.assertEqual(len(native_path(program)), length)
        self.box.program = program
        self.box.app = folder


class ProgramFolderTest(SearchCase):
    def test_without_the_programs_folder_nothing_is_searched(self):
        # The current folder at the drive root (under Wine, C:\ is the prefix's drive_c), with a
        # library planted there: neither it nor the library beside the program, whose folder
        # cannot be had, is loaded.
        for length in (260, 270):
            with self.subTest(length=length):
                self.box = DirectSandbox(())
                self.addCleanup(self.box.close)
                if WINDOWS:
                    root = Wine.system_drive()
                else:
                    root = os.path.join(self.box.root, "cwd")
                    os.mkdir(root)
                planted = self.box.add_library("oemtest", as_name="planted", folder=root)
                try:
                    self.check_no_search(length, root)
                finally:
                    os.remove(planted)

    def check_no_search(self, length, root):
        self.move_program(length)
        self.box.add_library("oemtest")
        r = self.run_tool(["-c"], cwd=root)
        self.assert_no_library(r, ["-c"], NO_FOLDER)
        self.assertEqual(r.journal, [])

    def test_a_path_of_259_characters_still_has_its_folder(self):
        self.move_program(259)
        library = self.box.add_library("oemtest")
        r = self.run_tool(["-ql"])
        self.assertEqual(r.code, 0)
        self.assertTrue(mask_times(r.log).startswith(
            log_head(native_path(self.box.program), ["-ql"], library)), r.log)
        self.assertEqual(r.journal[0], "oemtest load")


class CandidateNameTest(SearchCase):
    def test_only_names_ending_in_the_suffix_are_candidates(self):
        stem = os.path.join(self.box.app, "vendor")
        cases = (
            # names given to copies of the test library, and whether one of them is bound
            ([LIB + "_old", LIB + "x", LIB + ".bak", "-" + LIB[1:]], None),
            ([LIB.upper()], LIB.upper()),
            ([LIB[:2] + LIB[2:].upper()], LIB[:2] + LIB[2:].upper()),
        )
        for suffixes, bound in cases:
            with self.subTest(suffixes=suffixes):
                for name in os.listdir(self.box.app):
                    if name.startswith("vendor"):
                        os.remove(os.path.join(self.box.app, name))
                for suffix in suffixes:
                    shutil.copy(library_file("oemtest"), stem + suffix)
                r = self.run_tool(["-c"])
                if bound is None:
                    self.assert_no_library(r, ["-c"], no_candidate(self.box.app))
                    self.assertEqual(r.journal, [])
                else:
                    self.assertEqual(r.code, 0)
                    self.assertTrue(self.log_after_head(r, ["-c"]).startswith(
                        bound_line(stem + bound)))
                    self.assertEqual(r.journal[0], "oemtest load")

    def test_links_and_folders_are_not_candidates(self):
        if WINDOWS:
            self.skipTest("Wine shows a host symbolic link as the file it points to")
        elsewhere = os.path.join(self.box.root, "elsewhere")
        os.mkdir(elsewhere)
        target = self.box.add_library("oemtest", folder=elsewhere)
        os.symlink(target, os.path.join(self.box.app, "linked" + LIB))
        os.mkdir(os.path.join(self.box.app, "folder" + LIB))
        r = self.run_tool(["-c"])
        self.assert_no_library(r, ["-c"], no_candidate(self.box.app))
        self.assertEqual(r.journal, [])


class SearchLogTest(SearchCase):
    def test_bound_library_is_named_right_after_the_first_stamp(self):
        self.box.add_library("oemtest_noinfo")
        library = self.box.add_library("oemtest", as_name="vendor")
        r = self.run_tool(["-c"])
        self.assertEqual(r.code, 0)
        self.assertEqual(r.console, banner_console() + b"Found 0 adapters\r\n" + SEPARATOR)
        after = self.log_after_head(r, ["-c"])
        # A candidate listed after the bound one is named, never loaded; one listed before it
        # is loaded and, since a library was bound, not logged. The system's listing decides.
        not_examined = b""
        if "oemtest_noinfo load" not in r.journal:
            not_examined = (b"Vendor library: other candidates not examined: oemtest_noinfo"
                            + LIB.encode() + b"\r\n")
        self.assertTrue(after.startswith(bound_line(library) + not_examined
                                         + b"Looking for FW in "), after)
        self.assertEqual(after.count(b"Vendor library"), 2 if not_examined else 1)

    def test_each_candidate_passed_over_is_logged(self):
        not_loaded = os.path.join(self.box.app, "junk" + LIB)
        with open(not_loaded, "w") as f:
            f.write("not a library")
        no_marker = self.box.add_library("oemtest_noinfo")
        r = self.run_tool(["-c"])
        self.assertEqual(r.console, banner_console() + NO_LIBRARY + SEPARATOR)
        self.assertEqual(r.code, 13)
        error = b"193" if WINDOWS else b"0"  # ERROR_BAD_EXE_FORMAT; dlopen gives no number
        expected = [
            b"Vendor library candidate " + native_path(not_loaded).encode()
            + b" could not be loaded (error " + error + b")",
            b"Vendor library candidate " + native_path(no_marker).encode()
            + b" does not export oem_get_adapter_info",
        ]
        after = self.log_after_head(r, ["-c"])
        self.assertTrue(after.endswith(NO_LIBRARY + log_tail(13)), after)
        lines = after[:-len(NO_LIBRARY + log_tail(13))].split(b"\r\n")
        self.assertEqual(lines[-1], b"")
        # One line each, in the order of the folder's listing, which the system chooses.
        self.assertEqual(sorted(lines[:-1]), sorted(expected))

    def test_empty_folder(self):
        r = self.run_tool(["-c"])
        self.assert_no_library(r, ["-c"], no_candidate(self.box.app))


if __name__ == "__main__":
    unittest.main()
