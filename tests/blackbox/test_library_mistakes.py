"""What the tool does with a vendor library built wrong: entry points built __stdcall end every
mode as a fault that names the call in the log and the record, and an image file name that is no
file of the firmware folder is never flashed, offered or counted, in any mode."""

import os
import unittest

from tests.blackbox import harness
from tests.blackbox.harness import (SEPARATOR, WINDOWS, Case, banner_console, log_head, log_tail,
                                    mask_times, native_path)
from tests.blackbox.harness import setUpModule, tearDownModule  # noqa: F401

MESSAGE = b"An unexpected error has occurred.  Firmware update will not be completed.\r\n"

ADAPTER = """
adapter Quad Port 10G
location PCI bus 3
mac 001122334455
fw 1.0.0 2.0.0 boot.bin Boot ROM
"""

# Every mode, and what it answers.
MODES = (([], b"y\ny\n"), (["-c"], b""), (["-n"], b""), (["-s"], b""), (["-s", "-f"], b""),
         (["-d", "r.xml"], b""), (["-u", "r.xml"], b""), (["-ql"], b""), (["-v", "v.xml"], b""))


@unittest.skipUnless(WINDOWS, "only the 32-bit Windows target has __stdcall")
class StdcallLibraryTest(Case):
    libraries = ("oemtest_stdcall",)

    def test_every_mode_ends_as_a_fault_that_names_the_call(self):
        self.box.write_scenario(ADAPTER)
        library = self.box.library_path("oemtest_stdcall")
        fw = (native_path(self.box.app) + harness.SEP + "FW").encode()
        moved = b" (stack pointer moved by 12 bytes in oem_get_adapter_info)"
        for args, answers in MODES:
            with self.subTest(args=args):
                r = self.run_tool(args, stdin=answers)
                self.assertEqual(r.code, 15, r)
                shown = b"" if "-s" in args else MESSAGE + moved + SEPARATOR
                self.assertEqual(r.console, banner_console() + shown)
                self.assertEqual(mask_times(r.log),
                                 log_head(native_path(self.box.program), args, library)
                                 + b"Looking for FW in " + fw + b"\r\n" + MESSAGE + moved
                                 + log_tail(15))
                self.assertEqual((r.record["end"], r.record["exit_code"], r.record["fault_text"]),
                                 ("fault", 15,
                                  "stack pointer moved by 12 bytes in oem_get_adapter_info"))
                # The first call with arguments is the last: no oem_uninitialize after it.
                self.assertEqual([line.split()[1] for line in r.journal],
                                 ["load", "oem_initialize", "oem_get_adapter_info"])


# Names that are no file of the firmware folder: up and out of it, the folder itself or the one
# above it, a root, a drive.
REFUSED = ("..\\vendor.dll", "../FW", ".", "..", "/", "\\", "sub/", "C:boot.bin",
           "C:\\Windows\\win.ini" if WINDOWS else "/etc/hostname")


class ImageNameTest(Case):
    def refused_line(self, name):
        return (b'\tNot offering firmware NVM of Quad Port 10G: its image file name "%s" is not the'
                b' name of a file in the firmware folder.\r\n' % name.encode())

    def test_a_name_that_is_no_file_of_the_folder_is_never_flashed(self):
        os.mkdir(os.path.join(self.box.app, "FW"))
        os.mkdir(os.path.join(self.box.app, "FW", "sub"))
        for name in REFUSED:
            self.box.write_scenario(ADAPTER + "fw 1.0.0 2.0.0 %s NVM\n" % name)
            for args, answers in (([], b"y\ny\n"), (["-s"], b""), (["-s", "-f"], b"")):
                with self.subTest(name=name, args=args):
                    r = self.run_tool(args, stdin=answers)
                    self.assertEqual(r.code, 0, r)
                    flashes = [line for line in r.journal if " oem_do_full_flash_PCI " in line]
                    self.assertEqual(len(flashes), 1, r.journal)
                    self.assertIn("boot.bin", flashes[0])
                    self.assertIn(self.refused_line(name), r.log)
                    self.assertNotIn(b"Update firmware NVM", r.log)
                    self.assertNotIn(b"Not offering", r.console)
                    entries = [(e["type"], e["action"], e["result"])
                               for e in r.record["adapters"][0]["firmware"]]
                    self.assertEqual(entries, [("Boot ROM", "flashed", 0), ("NVM", "skipped", None)])

    def test_the_check_and_its_plan_leave_such_an_entry_out(self):
        for name in REFUSED:
            with self.subTest(name=name):
                self.box.write_scenario(ADAPTER.replace("1.0.0 2.0.0", "2.0.0 2.0.0")
                                        + "fw 1.0.0 2.0.0 %s NVM\n" % name)
                r = self.run_tool(["-n"])
                self.assertEqual(r.code, 5, r)
                self.assertEqual(r.record["plan"], [])
                self.assertIn(b"Component version check returning 5\r\n", r.log)


if __name__ == "__main__":
    unittest.main()
