"""The modes over the adapters: enumeration, inventory, version check, update loop and the
discovery-report modes, through the scriptable test vendor library."""

import signal
import sys
import time
import unittest

from tests.blackbox import harness
from tests.blackbox.harness import (SEPARATOR, SEP, WINDOWS, Case, banner_console, log_head,
                                    log_tail, mask_times, native_path)
from tests.blackbox.harness import setUpModule, tearDownModule  # noqa: F401

TWO_ADAPTERS = """
adapter Dual Port 10GbE Adapter
location PCI Slot 2
pci_id 8086 1572 8086 0001
address 0 3 0 1
slot 2
mac 00112233445
fw 1.2.3 1.3.0 boot.bin Boot ROM
fw 4294967295.0.1 2.0.0 nvm.bin NVM
adapter Unsupported 1GbE
location Onboard
pci_id 14e4 165f 1028 0639
address 1 0x1a 0x1f 7
slot Embedded
mac 0011223344556677
flags 1
"""

FAILED_ENUMERATION = b"Failed to get NIC information! Aborting installation.\r\n"


class ModeCase(Case):
    def fw(self):
        return native_path(self.box.app) + SEP + "FW"

    def image(self, name):
        return self.fw() + SEP + name

    def flashes(self, result):
        return [c for c in self.calls(result) if c.startswith("oem_do_full_flash_PCI ")]

    def flash(self, name, force, address):
        return ("oem_do_full_flash_PCI image=%s force=%d segment=%d bus=%d device=%d "
                "function=%d" % ((self.image(name), force) + tuple(address)))

    def body(self, result, args=()):
        """The log between the head (banner, echo, first stamp) and the trailer."""
        log = mask_times(result.log)
        head = log_head(native_path(self.box.program), list(args), self.box.library_path())
        self.assertTrue(log.startswith(head), log)
        tail = log_tail(result.code)
        self.assertTrue(log.endswith(tail), log)
        return log[len(head):len(log) - len(tail)]


class EnumerationTest(ModeCase):
    def test_first_call_fails(self):
        self.box.write_scenario("count_result 7\ntext 7 no bus access\n")
        r = self.run_tool(["-c"])
        self.assertEqual(r.console, banner_console() + b"No supported adapters found!\r\n" +
                         FAILED_ENUMERATION + SEPARATOR)
        self.assertEqual(self.body(r, ["-c"]),
                         b"Looking for FW in " + self.fw().encode() + b"\r\n"
                         b"No supported adapters found!\r\n"
                         b"Attempt to get NIC information failed with code 7\r\n"
                         b"Vendor code 7: no bus access\r\n")
        self.assertEqual(r.code, 7)
        self.assertEqual(len([c for c in self.calls(r) if "get_adapter_info" in c]), 1)

    def test_second_call_fails(self):
        self.box.write_scenario(TWO_ADAPTERS + "fill_result 9\n")
        r = self.run_tool(["-d", "r.xml"])
        self.assertEqual(r.console, banner_console() + b"Found 2 adapters\r\n" +
                         FAILED_ENUMERATION + SEPARATOR)
        self.assertIn(b"Found 2 adapters\r\nAttempt to get NIC information failed with code 9"
                      b"\r\nVendor code 9: text for 9\r\n", r.log)
        self.assertEqual(r.code, 9)
        self.assertFalse(any("discovery" in c for c in self.calls(r)))  # no mode ran

    def test_records_that_cannot_be_allocated(self):
        for count in ("2147483647", "-1"):
            with self.subTest(count=count):
                self.box.write_scenario("count " + count + "\n")
                r = self.run_tool(["-n"])
                self.assertEqual(r.console, banner_console() +
                                 b"Found " + count.encode() + b" adapters\r\n" +
                                 FAILED_ENUMERATION + SEPARATOR)
                self.assertIn(b"Unable to allocate memory for adapter information.\r\n"
                              b"Attempt to get NIC information failed with code 14\r\n"
                              b"Vendor code 14: text for 14\r\n", r.log)
                self.assertEqual(r.code, 14)
                self.assertEqual(len([c for c in self.calls(r) if "get_adapter_info" in c]), 1)

    def test_count_left_by_the_library_is_kept_within_the_records(self):
        for fill_count, shown in (("5", 1), ("-3", 0)):
            with self.subTest(fill_count=fill_count):
                self.box.write_scenario(TWO_ADAPTERS.split("adapter Unsupported")[0] +
                                        "fill_count " + fill_count + "\n")
                r = self.run_tool(["-c"])
                self.assertEqual(r.code, 0)
                self.assertEqual(r.console.count(b"NIC "), shown)

    def test_empty_adapter_list_still_runs_the_mode(self):
        r = self.run_tool(["-c"])
        self.assertEqual(r.console, banner_console() + b"Found 0 adapters\r\n" + SEPARATOR)
        self.assertIn("oem_get_adapter_info records=array count=0 fwdir=" + self.fw(),
                      self.calls(r))
        self.assertEqual(r.code, 0)


class InventoryTest(ModeCase):
    def test_inventory_lines(self):
        self.box.write_scenario(TWO_ADAPTERS)
        r = self.run_tool(["-c"])
        nic0 = (b"NIC 0: Dual Port 10GbE Adapter at PCI Slot 2\r\n",
                b"\tPCI-ID: 8086-1572-8086-0001\r\n\tSlot Number: 2\r\n\tSegment: 0000\r\n"
                b"\tBus:device.function: 03:00.01\r\n\tMAC address: 00112233445 \r\n",
                b"Firmware inventory:\r\n\tFirmware type\tCurrent version\tAvailable version\r\n",
                b"\tBoot ROM\t\t1.2.3\t\t1.3.0\r\r\n", b"\tNVM\t\t4294967295.0.1\t\t2.0.0\r\r\n")
        nic1 = (b"NIC 1: Unsupported 1GbE at Onboard\r\n"
                b"\tPCI-ID: 14e4-165f-1028-0639\r\n\tSlot Number: Embedded\r\n"
                b"\tSegment: 0001\r\n\tBus:device.function: 1a:1f.07\r\n"
                b"\tMAC address: 0011223344556677\r\n",
                b"Firmware inventory:\r\n\tFirmware type\tCurrent version\tAvailable version\r\n")
        self.assertEqual(r.console, banner_console() + b"Found 2 adapters\r\n" +
                         b"".join(nic0) + b"\r\n" + b"".join(nic1) + b"\r\n" + SEPARATOR)
        self.assertEqual(self.body(r, ["-c"]),
                         b"Looking for FW in " + self.fw().encode() + b"\r\n"
                         b"Found 2 adapters\r\n" + nic0[0] + b"Nic is flagged as supported.\r\n" +
                         nic0[1] + b"\tFirmware types: 2\r\n" + nic0[2] + nic0[3] +
                         b"\tFile name: boot.bin\r\n" + nic0[4] + b"\tFile name: nvm.bin\r\n" +
                         b"\r\n" + nic1[0] + b"\tFirmware types: 0\r\n" + nic1[1] + b"\r\n")
        self.assertEqual(r.code, 0)

    def test_more_than_twenty_firmware_types(self):
        lines = "".join("fw 1.0.%d 1.0.%d f%d.bin Type %d\n" % (k, k, k, k) for k in range(21))
        self.box.write_scenario("adapter Many\n" + lines + "firmware_count 25\n")
        r = self.run_tool(["-c"])
        self.assertIn(b"\tFirmware types: 25\r\n", r.log)
        self.assertEqual(r.console.count(b"\t\t1.0."), 2 * 20)
        self.assertIn(b"\tType 19\t\t", r.console)
        self.assertNotIn(b"\tType 20\t\t", r.console)

    def test_text_fields_without_terminator_are_read_to_their_end(self):
        self.box.write_scenario("adapter ignored\nfill_name 1024\nfw 1.0.0 1.0.0 a.bin A\n"
                                "fill_file 1024\n")
        r = self.run_tool(["-c"])
        self.assertIn(b"NIC 0: " + b"x" * 1024 + b" at \r\n", r.console)
        self.assertIn(b"\tFile name: " + b"f" * 1024 + b"\r\n", r.log)

    def test_characters_beyond_latin1_show_as_question_marks(self):
        self.box.write_scenario("adapter Caf\u00e9 \u20ac\u4e2d\n")
        r = self.run_tool(["-c"])
        self.assertIn(b"NIC 0: Caf\xe9 ?? at \r\n", r.console)
        self.assertIn(b"NIC 0: Caf\xe9 ?? at \r\n", r.log)


class VersionCheckTest(ModeCase):
    def test_result_codes(self):
        cases = (
            ("", 5),
            ("adapter A\nfw 1.0.0 1.0.0 a.bin A\n", 5),
            # A newer image after an installed-newer entry of the same adapter still counts.
            ("adapter A\nfw 2.0.0 1.0.0 a.bin A\nfw 1.0.0 2.0.0 b.bin B\n", 4),
            ("adapter A\nfw 1.0.0 1.0.0 a.bin A\nfw 2.0.0 1.0.0 b.bin B\n", 6),
            ("adapter A\nfw 2.0.0 1.0.0 a.bin A\nadapter B\nfw 1.9.5 1.10.0 b.bin B\n", 4),
            ("adapter A\nfw 2147483648.0.0 2147483647.9.9 a.bin A\n", 6),
        )
        for scenario, code in cases:
            with self.subTest(scenario=scenario):
                self.box.write_scenario(scenario)
                r = self.run_tool(["-n", "-debug"])
                count = scenario.count("adapter ")
                self.assertEqual(r.console, banner_console() +
                                 b"Found %d adapters\r\n" % count + SEPARATOR)
                self.assertEqual(self.body(r, ["-n", "-debug"]),
                                 b"Looking for FW in " + self.fw().encode() + b"\r\n" +
                                 b"Found %d adapters\r\n" % count +
                                 b"Component version check returning %d\r\n" % code)
                self.assertEqual(r.code, code)
                self.assertEqual(self.flashes(r), [])

    def test_check_and_silent_update_agree(self):
        self.box.write_scenario("adapter A\nfw 2.0.0 1.0.0 a.bin A\nfw 1.0.0 2.0.0 b.bin B\n")
        self.assertEqual(self.run_tool(["-n"]).code, 4)
        r = self.run_tool(["-s"])
        self.assertEqual(r.code, 0)
        self.assertEqual(self.flashes(r), [self.flash("b.bin", 0, (0, 0, 0, 0))])


UPDATE = """
adapter NIC A
location Slot 1
address 0 5 0 0
mac AA
fw 1.0.0 2.0.0 a-boot.bin Boot
fw 3.0.0 3.0.0 a-nvm.bin NVM
adapter NIC B
location Slot 2
address 2 6 1 3
mac BB
fw 4.0.0 1.0.0 b-old.bin UEFI
fw 1.1.1 1.1.2 b-new.bin PXE
"""
A, B = (0, 5, 0, 0), (2, 6, 1, 3)

# NIC A alone, its defaults yes, no, yes, no: a stray line end answers yes at the first and third.
ANSWERED = UPDATE[:UPDATE.index("fw ")] + """fw 1.0.0 2.0.0 a-nvm.bin NVM
fw 1.5.0 1.5.0 a-boot.bin Boot ROM
fw 2.1.7 2.3.0 a-uefi.bin UEFI driver
fw 3.0.0 2.0.0 a-phy.bin PHY
"""


def prompt(kind, installed, available, default):
    return (b"\tUpdate firmware %s from version %s to %s? [y]es/[n]o/[q]uit/[c]ontinue (%s) "
            % (kind, installed, available, default))


def flashed(name, code, text=None):
    text = text if text is not None else b"text for %d" % code
    return (b"Updating " + name + b"...please wait.\r\n"
            b"Update complete.  Flash result: %d\r\n" % code + text + b"\r\n")


class UpdateLoopTest(ModeCase):
    def setUp(self):
        super().setUp()
        self.box.write_scenario(UPDATE)

    def test_interactive_defaults(self):
        r = self.run_tool([], stdin=b"\n\n\r\n\n")
        heading_a = b"\r\nExamining NIC NIC A at Slot 1 (MAC address AA)\r\n"
        heading_b = b"\r\nExamining NIC NIC B at Slot 2 (MAC address BB)\r\n"
        self.assertEqual(
            r.console,
            banner_console() + b"Found 2 adapters\r\n" + heading_a +
            prompt(b"Boot", b"1.0.0", b"2.0.0", b"y") + flashed(b"NIC A", 0) +
            prompt(b"NVM", b"3.0.0", b"3.0.0", b"n") + heading_b +
            prompt(b"UEFI", b"4.0.0", b"1.0.0", b"n") + prompt(b"PXE", b"1.1.1", b"1.1.2", b"y") +
            flashed(b"NIC B", 0) + b"\r\nAdapters updated: 2\r\n" + SEPARATOR)
        self.assertEqual(
            self.body(r),
            b"Looking for FW in " + self.fw().encode() + b"\r\nFound 2 adapters\r\n" + heading_a +
            prompt(b"Boot", b"1.0.0", b"2.0.0", b"y") +
            b"\tFlash file name: " + self.image("a-boot.bin").encode() + b"\r\n" +
            flashed(b"NIC A", 0) + prompt(b"NVM", b"3.0.0", b"3.0.0", b"n") + heading_b +
            prompt(b"UEFI", b"4.0.0", b"1.0.0", b"n") + prompt(b"PXE", b"1.1.1", b"1.1.2", b"y") +
            b"\tFlash file name: " + self.image("b-new.bin").encode() + b"\r\n" +
            flashed(b"NIC B", 0) + b"\r\nAdapters updated: 2\r\n")
        self.assertEqual(r.code, 0)
        self.assertEqual(self.flashes(r), [self.flash("a-boot.bin", 0, A),
                                           self.flash("b-new.bin", 0, B)])

    def test_answers(self):
        cases = (
            ("yes to everything", b"y\nY\nyes\nyup\n", ["a-boot.bin", "a-nvm.bin", "b-old.bin",
                                                         "b-new.bin"], 0),
            ("no to everything", b"n\nn\nN\nno\n", [], 3),
            ("continue skips an adapter", b"c\n\n\n", ["b-new.bin"], 0),
            ("end of input answers no", b"\n", ["a-boot.bin"], 0),
            ("anything else is no", b" y\nx\n?\n\xfd\n", [], 3),
            ("quit ends at once", b"n\nq\n", [], 3),
            ("quit after a flash on the adapter in progress", b"y\nq\n", ["a-boot.bin"], 0),
        )
        for what, stdin, images, code in cases:
            with self.subTest(what):
                r = self.run_tool([], stdin=stdin)
                self.assertEqual([f.split()[1] for f in self.flashes(r)],
                                 ["image=" + self.image(i) for i in images])
                self.assertEqual(r.code, code)
                self.assertEqual(b"Adapters updated" in r.console, b"q" not in stdin)

    def test_one_line_is_one_answer(self):
        # Its first character answers; the rest of a line longer than the answer buffer (79
        # bytes) is dropped with its line feed and never answers the next prompt.
        self.box.write_scenario(ANSWERED)
        prompts = [prompt(b"NVM", b"1.0.0", b"2.0.0", b"y"),
                   prompt(b"Boot ROM", b"1.5.0", b"1.5.0", b"n"),
                   prompt(b"UEFI driver", b"2.1.7", b"2.3.0", b"y"),
                   prompt(b"PHY", b"3.0.0", b"2.0.0", b"n")]
        heading = b"\r\nExamining NIC NIC A at Slot 1 (MAC address AA)\r\n"
        nvm, boot = self.image("a-nvm.bin"), self.image("a-boot.bin")
        cases = []
        for length in (78, 79, 80, 4096):
            # Answered no by its first character, whatever follows: then yes, then quit.
            cases.append(("a line of %d" % length, b"n" + b"y" * (length - 1) + b"\ny\nq\n",
                          ["declined", "flashed", "offered", "not reached"], [boot], 0,
                          prompts[:2] + [flashed(b"NIC A", 0), prompts[2]]))
        cases += [
            # At a prompt whose default is yes, the line end of a long line was a yes.
            ("n, 79 n, q", b"n\n" + b"n" * 79 + b"\nq\n",
             ["declined", "declined", "offered", "not reached"], [], 3, prompts[:3]),
            # A yes past the buffer of a no at a prompt whose default is no.
            ("79 n and a y, then n", b"n" * 79 + b"y\nn\nn\nn\n",
             ["declined"] * 4, [], 3, prompts + [b"\r\nAdapters updated: 0\r\n"]),
            # A NUL first is an answer that is no yes, at a prompt whose default is yes.
            ("a NUL, then n", b"\0\nn\nn\nn\n",
             ["declined"] * 4, [], 3, prompts + [b"\r\nAdapters updated: 0\r\n"]),
            # The end of input inside a long line ends the input there.
            ("no line feed", b"y" * 4096,
             ["flashed", "declined", "declined", "declined"], [nvm], 0,
             prompts[:1] + [flashed(b"NIC A", 0)] + prompts[1:] +
             [b"\r\nAdapters updated: 1\r\n"]),
        ]
        for what, stdin, actions, images, code, shown in cases:
            with self.subTest(what):
                r = self.run_tool([], stdin=stdin)
                self.assertEqual(r.console, banner_console() + b"Found 1 adapters\r\n" +
                                 heading + b"".join(shown) + SEPARATOR)
                self.assertEqual([f.split()[1] for f in self.flashes(r)],
                                 ["image=" + i for i in images])
                self.assertEqual([e["action"] for e in r.record["adapters"][0]["firmware"]],
                                 actions)
                self.assertEqual(r.code, code)
                self.assertEqual(r.record["totals"]["adapters_updated"], len(images))

    def test_silent_flashes_newer_images_only(self):
        r = self.run_tool(["-s"])
        self.assertEqual(r.console, banner_console())
        self.assertEqual(self.flashes(r), [self.flash("a-boot.bin", 0, A),
                                           self.flash("b-new.bin", 0, B)])
        body = self.body(r, ["-s"])
        self.assertNotIn(b"Examining", body)
        self.assertNotIn(b"Update firmware", body)
        self.assertTrue(body.endswith(flashed(b"NIC B", 0) + b"\r\nAdapters updated: 2\r\n"))
        self.assertEqual(r.code, 0)

    def test_silent_forced_flashes_everything(self):
        r = self.run_tool(["-s", "-f"])
        self.assertEqual(self.flashes(r), [
            self.flash("a-boot.bin", 1, A), self.flash("a-nvm.bin", 1, A),
            self.flash("b-old.bin", 1, B), self.flash("b-new.bin", 1, B)])
        self.assertEqual(r.code, 0)

    def test_forced_interactive_defaults_to_yes(self):
        r = self.run_tool(["-f"], stdin=b"\nn\n\n\n")
        self.assertIn(prompt(b"NVM", b"3.0.0", b"3.0.0", b"y"), r.console)
        self.assertEqual([f.split()[2] for f in self.flashes(r)], ["force=1"] * 3)

    def test_accepted_but_inert_options_change_nothing(self):
        plain = self.run_tool([], stdin=b"\n\n\n\n")
        for args in (["-y"], ["-e"], ["-g", "-e", "-y"], ["-downgrade"]):
            with self.subTest(args=args):
                r = self.run_tool(args, stdin=b"\n\n\n\n")
                self.assertEqual(r.console, plain.console)
                self.assertEqual(self.flashes(r), self.flashes(plain))
        silent = self.run_tool(["-s"])
        r = self.run_tool(["-s", "-e", "-g"])
        self.assertEqual(self.body(r, ["-s", "-e", "-g"]), self.body(silent, ["-s"]))

    def test_failures(self):
        cases = (("flash 7 0", 7, 1), ("flash 0 9", 9, 1), ("flash 7 9", 9, 0),
                 ("flash 0 0\ntext 0 Flashed", 0, 2))
        for results, code, updated in cases:
            with self.subTest(results=results):
                self.box.write_scenario(UPDATE + results + "\n")
                r = self.run_tool(["-s"])
                self.assertEqual(r.code, code)
                self.assertIn(b"\r\nAdapters updated: %d\r\n" % updated, r.log)
        self.assertIn(flashed(b"NIC A", 0, b"Flashed"), r.log)

    def test_one_failure_and_one_success_on_an_adapter(self):
        self.box.write_scenario(UPDATE + "flash 7 0\n")
        r = self.run_tool(["-f"], stdin=b"\n\nc\n")
        self.assertIn(flashed(b"NIC A", 7) + prompt(b"NVM", b"3.0.0", b"3.0.0", b"y") +
                      flashed(b"NIC A", 0), r.console)
        self.assertIn(b"\r\nAdapters updated: 1\r\n", r.console)
        self.assertEqual(r.code, 7)

    def test_quit_after_a_failure_returns_the_failure(self):
        self.box.write_scenario(UPDATE + "flash 0 5\n")
        r = self.run_tool([], stdin=b"\ny\nq\n")
        self.assertEqual(r.code, 5)
        self.assertNotIn(b"Adapters updated", r.log)
        self.assertTrue(r.console.endswith(prompt(b"UEFI", b"4.0.0", b"1.0.0", b"n") + SEPARATOR))

    def test_library_without_the_flash_entry_point(self):
        self.box.close()
        self.box.__init__(("oemtest_noflash",))
        self.box.write_scenario(UPDATE)
        r = self.run_tool(["-s"])
        self.assertEqual(r.log.count(flashed(b"NIC A", 13, b"text for 13")), 1)
        self.assertEqual(r.log.count(flashed(b"NIC B", 13, b"text for 13")), 1)
        self.assertIn(b"\r\nAdapters updated: 0\r\n", r.log)
        self.assertEqual(r.code, 13)

    def test_image_path_that_does_not_fit_is_never_flashed(self):
        self.box.write_scenario(UPDATE.replace("fw 1.0.0 2.0.0 a-boot.bin Boot",
                                               "fw 1.0.0 2.0.0 x Boot\nfill_file 1020"))
        r = self.run_tool(["-s"])
        self.assertIn(b"Not updating NIC A: the path of image file " + b"f" * 1020 +
                      b" is longer than 1023 characters.\r\n", r.log)
        self.assertEqual(self.flashes(r), [self.flash("b-new.bin", 0, B)])
        self.assertIn(b"\r\nAdapters updated: 1\r\n", r.log)
        self.assertEqual(r.code, 16)


@unittest.skipIf(WINDOWS, "Wine delivers no console control event to a program whose console "
                 "is a pipe")
class InterruptedAnswerTest(ModeCase):
    def test_an_interrupt_inside_a_long_line_quits_at_once(self):
        # The line never ends, and the run has read all of it: it is dropping the rest of the
        # line when the interrupt comes, and quits at once, with its input still open.
        import fcntl
        import termios
        self.box.write_scenario(ANSWERED)
        process = self.box.start([])
        self.addCleanup(process.kill)
        seen = b""
        while not seen.endswith(b"(y) "):
            chunk = process.stdout.read1(4096)
            self.assertTrue(chunk, seen)
            seen += chunk
        process.stdin.write(b"y" * 200)
        process.stdin.flush()
        unread = bytearray(4)
        deadline = time.monotonic() + harness.RUN_TIMEOUT
        while True:  # until the pipe is empty: the run has taken every byte
            fcntl.ioctl(process.stdin.fileno(), termios.FIONREAD, unread)
            if int.from_bytes(unread, sys.byteorder) == 0:
                break
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.01)
        process.send_signal(signal.SIGINT)
        self.assertEqual(process.wait(timeout=harness.RUN_TIMEOUT), 3)
        console = seen + process.stdout.read()
        self.assertTrue(console.endswith(
            prompt(b"NVM", b"1.0.0", b"2.0.0", b"y") +
            b"The run was interrupted.  No further firmware will be written.\r\n" + SEPARATOR))
        self.assertEqual(self.flashes(harness.Result(console, 3, None, self.box.read_journal())),
                         [])


class ReportModesTest(ModeCase):
    def run_report(self, option, result, library="oemtest"):
        key = "discovery_result" if option == "-d" else "flash_with_file_result"
        self.box.write_scenario(TWO_ADAPTERS + "%s %d\n" % (key, result))
        return self.run_tool([option, "reports\\r.xml", "-s"])

    def test_discovery_report(self):
        for result, code in ((0, 1), (5, 0), (1, 0)):
            with self.subTest(result=result):
                r = self.run_report("-d", result)
                self.assertEqual(r.console, banner_console())
                self.assertTrue(self.body(r, ["-d", "reports\\r.xml", "-s"]).endswith(
                    b"Found 2 adapters\r\nDiscovery report written to reports\\r.xml.\r\n"
                    b"Library result: %d\r\ntext for %d\r\n" % (result, result)))
                self.assertEqual(r.code, code)
                self.assertIn("oem_do_discovery_with_files report=reports\\r.xml fwdir=" +
                              self.fw(), self.calls(r))

    def test_update_from_report(self):
        for result, code in ((0, 0), (1, 2), (2, 2), (3, 0), (13, 13)):
            with self.subTest(result=result):
                r = self.run_report("-u", result)
                self.assertEqual(r.console, banner_console())
                self.assertTrue(self.body(r, ["-u", "reports\\r.xml", "-s"]).endswith(
                    b"Flashing from discovery report at reports\\r.xml.\r\n"
                    b"Library result: %d\r\ntext for %d\r\n" % (result, result)))
                self.assertEqual(r.code, code)

    def test_interactive_report_modes_print_nothing_of_their_own(self):
        r = self.run_tool(["-d", "r.xml"])
        self.assertEqual(r.console, banner_console() + b"Found 0 adapters\r\n" + SEPARATOR)
        self.assertEqual(r.code, 1)

    def test_library_without_report_entry_points(self):
        self.box.close()
        self.box.__init__(("oemtest_noreports",))
        r = self.run_tool(["-d", "r.xml"])
        self.assertIn(b"Library result: 13\r\ntext for 13\r\n", r.log)
        self.assertEqual(r.code, 0)
        r = self.run_tool(["-u", "r.xml"])
        self.assertIn(b"Library result: 13\r\ntext for 13\r\n", r.log)
        self.assertEqual(r.code, 13)

    def test_ql_with_u_runs_the_update_from_the_report(self):
        r = self.run_tool(["-ql", "-u", "r.xml", "-y"])
        self.assertIn("oem_do_flash_with_file report=r.xml fwdir=" + self.fw(), self.calls(r))
        self.assertEqual(r.code, 0)

    def test_ql_and_v_do_nothing_after_the_enumeration(self):
        self.box.write_scenario(UPDATE)
        for args in (["-ql"], ["-v", "ignored.xml"], ["-v", "x", "-s"]):
            with self.subTest(args=args):
                r = self.run_tool(args)
                self.assertEqual(self.body(r, args),
                                 b"Looking for FW in " + self.fw().encode() + b"\r\n"
                                 b"Found 2 adapters\r\n")
                self.assertEqual(r.code, 0)
                self.assertEqual([c.split()[0] for c in self.calls(r)],
                                 ["load", "oem_initialize", "oem_get_adapter_info",
                                  "oem_get_adapter_info", "oem_uninitialize"])
        self.box.write_scenario("count_result 8\n")
        self.assertEqual(self.run_tool(["-ql"]).code, 8)


if __name__ == "__main__":
    unittest.main()
