"""A vendor library that lies: counts that change between the two enumeration calls, firmware
counts beyond the record, text fields without a terminator, texts without an end, and result
codes that collide with the tool's own. The tool must read nothing past a record or a text (the
Linux build runs under AddressSanitizer; the unterminated text ends at a no-access page on both
targets), print every field cut at its capacity, exit with the right code, and flash nothing
that was not asked for."""

import unittest

from tests.blackbox.harness import (SEPARATOR, WINDOWS, banner_console, log_head, log_tail,
                                    mask_times, native_path)
from tests.blackbox.harness import setUpModule, tearDownModule  # noqa: F401
from tests.blackbox.test_modes import FAILED_ENUMERATION, ModeCase, flashed, prompt

ADAPTER_A = """
adapter NIC A
location Slot 1
address 0 5 0 0
slot 1
mac AA
fw 1.0.0 2.0.0 a.bin Boot
"""
ADAPTER_B = """
adapter NIC B
location Slot 2
address 0 6 0 0
slot 2
mac BB
fw 1.0.0 2.0.0 b.bin Boot
"""
TWO = ADAPTER_A + ADAPTER_B

# The letters the test library fills each field with, and the field's capacity in units.
NAME, LOCATION, SLOT, MAC = b"N" * 1024, b"L" * 256, b"S" * 16, b"M" * 20
TYPE, FILE = b"T" * 256, b"F" * 1024

# The text the test library ends at a no-access page: 4,096 units and no terminator.
UNTERMINATED = b"u" * 4095 + b"z"

TOOL_CODES = range(13, 19)


def expected_exit(code):
    """The exit status a test can rely on for the run's code, or None.

    Codes 0..255 reach the caller unchanged on both targets. Outside that range the host build
    exits 255; under Wine the launcher maps the Windows code to a Unix status of its own, so
    there such runs are checked by the log's "Exiting with code" line alone."""
    if 0 <= code <= 255:
        return code
    return None if WINDOWS else 255


class HostileCase(ModeCase):
    def body(self, result, args=(), code=None):
        """The log between head and trailer; `code` is the run's code when its exit status
        cannot show it."""
        if code is None:
            return super().body(result, args)
        log = mask_times(result.log)
        head = log_head(native_path(self.box.program), list(args))
        self.assertTrue(log.startswith(head), log)
        self.assertTrue(log.endswith(log_tail(code)), log)
        return log[len(head):len(log) - len(log_tail(code))]

    def assert_exit(self, result, code):
        self.assertTrue(mask_times(result.log).endswith(log_tail(code)), result.log)
        if expected_exit(code) is not None:
            self.assertEqual(result.code, expected_exit(code))

    def enumeration_calls(self, result):
        return [c for c in self.calls(result) if c.startswith("oem_get_adapter_info ")]


class CountBetweenTheCallsTest(HostileCase):
    """The second call leaves a count other than the first: only the records allocated are read."""

    CASES = (
        # what, scenario, adapters the first call announces, adapters the tool may read
        ("grows", TWO + "count 1\nfill_count 2\n", 1, ADAPTER_A),
        ("grows to the largest count", TWO + "count 1\nfill_count 2147483647\n", 1, ADAPTER_A),
        ("grows from none", TWO + "count 0\nfill_count 2\n", 0, ""),
        ("shrinks", TWO + "fill_count 1\n", 2, ADAPTER_A),
        ("shrinks to none", TWO + "fill_count 0\n", 2, ""),
        ("turns negative", TWO + "fill_count -1\n", 2, ""),
        ("turns most negative", TWO + "fill_count -2147483648\n", 2, ""),
    )

    def test_the_modes_read_only_the_records_allocated(self):
        for what, scenario, announced, honest in self.CASES:
            for args, stdin in ((["-c"], b""), (["-n"], b""), (["-s"], b""), ([], b"y\ny\n")):
                with self.subTest(what, args=args):
                    # The same adapters from a library that tells the truth.
                    self.box.write_scenario(honest)
                    truth = self.run_tool(args, stdin=stdin)
                    truly = b"Found %d adapters\r\n" % honest.count("adapter ")
                    said = b"Found %d adapters\r\n" % announced

                    self.box.write_scenario(scenario)
                    r = self.run_tool(args, stdin=stdin)
                    self.assertEqual(r.console, truth.console.replace(truly, said))
                    self.assertEqual(self.body(r, args),
                                     self.body(truth, args).replace(truly, said))
                    self.assertEqual(r.code, truth.code)
                    self.assertEqual(self.flashes(r), self.flashes(truth))
                    self.assertEqual(self.enumeration_calls(r)[1].split()[2],
                                     "count=%d" % announced)


class FailedEnumerationWithACountTest(HostileCase):
    """A failed call that still stores a count: no mode runs, whatever the count says."""

    def test_no_mode_runs(self):
        cases = (
            # scenario, console after the banner, code, calls of oem_get_adapter_info
            (TWO + "count_result 7\ncount 2\n", b"No supported adapters found!\r\n", 7, 1),
            (TWO + "count_result 7\ncount -1\n", b"No supported adapters found!\r\n", 7, 1),
            (TWO + "fill_result 9\nfill_count 2\n", b"Found 2 adapters\r\n", 9, 2),
            (TWO + "fill_result 9\nfill_count 5\n", b"Found 2 adapters\r\n", 9, 2),
            (TWO + "fill_result -1\nfill_count 2\n", b"Found 2 adapters\r\n", -1, 2),
        )
        for scenario, shown, code, calls in cases:
            for args in (["-c"], ["-s"], ["-d", "r.xml"], ["-u", "r.xml"]):
                with self.subTest(scenario=scenario, args=args):
                    self.box.write_scenario(scenario)
                    r = self.run_tool(args)
                    if "-s" in args:
                        self.assertEqual(r.console, banner_console())
                    else:
                        self.assertEqual(r.console, banner_console() + shown +
                                         FAILED_ENUMERATION + SEPARATOR)
                    self.assertTrue(self.body(r, args, code).endswith(
                        b"Attempt to get NIC information failed with code %d\r\n"
                        b"Vendor code %d: text for %d\r\n" % (code, code, code)))
                    self.assert_exit(r, code)
                    self.assertEqual(len(self.enumeration_calls(r)), calls)
                    self.assertEqual([c for c in self.calls(r) if "get_adapter_info" not in c],
                                     ["load", "oem_initialize", "oem_uninitialize"])


def entry_lines(entries):
    """Inventory lines of the entries (type, installed, available, file): console, log."""
    console = log = b""
    for kind, installed, available, name in entries:
        line = b"\t%s\t\t%s\t\t%s\r\r\n" % (kind, installed, available)
        console += line
        log += line + b"\tFile name: " + name + b"\r\n"
    return console, log


class FirmwareCountTest(HostileCase):
    """A firmware_count beyond the 20 entries of the record: the readers stop at 20."""

    COUNTS = ((21, b"21"), (0x80000000, b"-2147483648"), (0xFFFFFFFF, b"-1"))

    def scenario(self, count):
        return ("adapter A\nlocation here\nfw 1.0.0 2.0.0 a.bin Boot\nfw 3.0.0 1.0.0 b.bin NVM\n"
                "firmware_count %d\n" % count)

    def test_inventory_shows_twenty_entries(self):
        entries = ([(b"Boot", b"1.0.0", b"2.0.0", b"a.bin"), (b"NVM", b"3.0.0", b"1.0.0", b"b.bin")]
                   + [(b"", b"0.0.0", b"0.0.0", b"")] * 18)
        table, logged = entry_lines(entries)
        head = (b"NIC 0: A at here\r\n", b"\tPCI-ID: 0000-0000-0000-0000\r\n\tSlot Number: \r\n"
                b"\tSegment: 0000\r\n\tBus:device.function: 00:00.00\r\n"
                b"\tMAC address:             \r\n",
                b"Firmware inventory:\r\n\tFirmware type\tCurrent version\tAvailable version\r\n")
        for count, logged_count in self.COUNTS:
            with self.subTest(count=count):
                self.box.write_scenario(self.scenario(count))
                r = self.run_tool(["-c"])
                self.assertEqual(r.console, banner_console() + b"Found 1 adapters\r\n" +
                                 b"".join(head) + table + b"\r\n" + SEPARATOR)
                self.assertEqual(self.body(r, ["-c"]),
                                 b"Looking for FW in " + self.fw().encode() + b"\r\n"
                                 b"Found 1 adapters\r\n" + head[0] +
                                 b"Nic is flagged as supported.\r\n" + head[1] +
                                 b"\tFirmware types: " + logged_count + b"\r\n" + head[2] +
                                 logged + b"\r\n")
                self.assertEqual(r.code, 0)

    def test_check_and_update_loop_examine_twenty_entries(self):
        for count, _ in self.COUNTS:
            with self.subTest(count=count):
                self.box.write_scenario(self.scenario(count))
                self.assertEqual(self.run_tool(["-n"]).code, 4)

                r = self.run_tool(["-s"])
                self.assertEqual(self.flashes(r), [self.flash("a.bin", 0, (0, 0, 0, 0))])
                self.assertEqual(r.code, 0)

                # Every prompt meets the end of input and answers no. The 18 entries past the
                # scenario's have no file name: they are not offered, and the log says why.
                r = self.run_tool([])
                prompts = (prompt(b"Boot", b"1.0.0", b"2.0.0", b"y") +
                           prompt(b"NVM", b"3.0.0", b"1.0.0", b"n"))
                self.assertEqual(r.console, banner_console() + b"Found 1 adapters\r\n"
                                 b"\r\nExamining NIC A at here (MAC address )\r\n" + prompts +
                                 b"\r\nAdapters updated: 0\r\n" + SEPARATOR)
                self.assertEqual(r.log.count(b"\tNot offering firmware  of A: the library names"
                                             b" no image file for it.\r\n"), 18)
                self.assertEqual(self.flashes(r), [])
                self.assertEqual(r.code, 3)


class FieldsWithoutTerminatorTest(HostileCase):
    """Every text field of every record filled to its capacity, with no NUL."""

    def nic_lines(self, index, entries):
        """The inventory of one filled adapter: console, log."""
        head = b"NIC %d: " % index + NAME + b" at " + LOCATION + b"\r\n"
        middle = (b"\tPCI-ID: 0000-0000-0000-0000\r\n\tSlot Number: " + SLOT + b"\r\n"
                  b"\tSegment: 0000\r\n\tBus:device.function: 00:00.00\r\n"
                  b"\tMAC address: " + MAC + b"\r\n")
        titles = b"Firmware inventory:\r\n\tFirmware type\tCurrent version\tAvailable version\r\n"
        table, logged = entry_lines(entries)
        console = head + middle + titles + table + b"\r\n"
        log = (head + b"Nic is flagged as supported.\r\n" + middle +
               b"\tFirmware types: %d\r\n" % len(entries) + titles + logged + b"\r\n")
        return console, log

    def test_inventory(self):
        cases = (
            ("adapter A\nfw 1.0.0 2.0.0 a.bin Boot\nadapter B\nfw 1.2.3 1.2.3 b.bin NVM\n",
             [[(TYPE, b"1.0.0", b"2.0.0", FILE)], [(TYPE, b"1.2.3", b"1.2.3", FILE)]]),
            ("adapter A\n" + "fw 1.0.0 1.0.0 a.bin A\n" * 20,
             [[(TYPE, b"1.0.0", b"1.0.0", FILE)] * 20]),
        )
        for scenario, adapters in cases:
            with self.subTest(scenario=scenario):
                self.box.write_scenario(scenario + "fill_all\n")
                r = self.run_tool(["-c"])
                nics = [self.nic_lines(i, entries) for i, entries in enumerate(adapters)]
                found = b"Found %d adapters\r\n" % len(adapters)
                self.assertEqual(r.console, banner_console() + found +
                                 b"".join(c for c, _ in nics) + SEPARATOR)
                self.assertEqual(self.body(r, ["-c"]),
                                 b"Looking for FW in " + self.fw().encode() + b"\r\n" + found +
                                 b"".join(log for _, log in nics))
                self.assertEqual(r.code, 0)

    def test_update_loop_flashes_nothing_with_a_file_name_that_does_not_fit(self):
        self.box.write_scenario("adapter A\nfw 1.0.0 2.0.0 a.bin Boot\nfw 1.0.0 1.0.0 b.bin NVM\n"
                                "fill_all\n")
        refused = (b"Not updating " + NAME + b": the path of image file " + FILE +
                   b" is longer than 1023 characters.\r\n")
        heading = (b"\r\nExamining NIC " + NAME + b" at " + LOCATION + b" (MAC address " + MAC +
                   b")\r\n")
        looked = b"Looking for FW in " + self.fw().encode() + b"\r\nFound 1 adapters\r\n"
        dialogue = (heading + prompt(TYPE, b"1.0.0", b"2.0.0", b"y") + refused +
                    prompt(TYPE, b"1.0.0", b"1.0.0", b"n") + refused +
                    b"\r\nAdapters updated: 0\r\n")

        r = self.run_tool([], stdin=b"\ny\n")
        self.assertEqual(r.console, banner_console() + b"Found 1 adapters\r\n" + dialogue +
                         SEPARATOR)
        self.assertEqual(self.body(r), looked + dialogue)
        self.assertEqual(self.flashes(r), [])
        self.assertEqual(r.code, 16)

        r = self.run_tool(["-s", "-f"])
        self.assertEqual(r.console, banner_console())
        self.assertEqual(self.body(r, ["-s", "-f"]),
                         looked + refused + refused + b"\r\nAdapters updated: 0\r\n")
        self.assertEqual(self.flashes(r), [])
        self.assertEqual(r.code, 16)

    def test_version_check(self):
        for versions, code in (("1.0.0 2.0.0", 4), ("2.0.0 1.0.0", 6), ("1.0.0 1.0.0", 5)):
            with self.subTest(versions=versions):
                self.box.write_scenario("adapter A\nfw %s a.bin Boot\nfill_all\n" % versions)
                r = self.run_tool(["-n"])
                self.assertEqual(r.console, banner_console() + b"Found 1 adapters\r\n" + SEPARATOR)
                self.assertEqual(self.body(r, ["-n"]),
                                 b"Looking for FW in " + self.fw().encode() + b"\r\n"
                                 b"Found 1 adapters\r\nComponent version check returning %d\r\n"
                                 % code)
                self.assertEqual(r.code, code)
                self.assertEqual(self.flashes(r), [])

    def test_update_of_an_adapter_whose_name_fills_its_field(self):
        self.box.write_scenario("adapter A\nfill_name 1024\nfw 1.0.0 2.0.0 a.bin Boot\n")
        r = self.run_tool([], stdin=b"y\n")
        self.assertIn(prompt(b"Boot", b"1.0.0", b"2.0.0", b"y") + flashed(b"x" * 1024, 0),
                      r.console)
        self.assertEqual(self.flashes(r), [self.flash("a.bin", 0, (0, 0, 0, 0))])
        self.assertEqual(r.code, 0)


class VendorTextTest(HostileCase):
    """The text of oem_text_for_error_code is read up to its NUL or 4,096 units and cut there."""

    TEXTS = (
        # what, scenario lines for code 7, the text printed
        ("null", "text_null 7\n", b"(null)"),
        ("no terminator before a no-access page", "text_unterminated 7\n", UNTERMINATED),
        ("longer than 4,096 units", "text 7 " + "w" * 5000 + "\n", b"w" * 4096),
        ("4,096 units", "text 7 " + "w" * 4096 + "\n", b"w" * 4096),
        ("4,095 units", "text 7 " + "w" * 4095 + "\n", b"w" * 4095),
        ("conversions in the text", "text 7 %s%d%n%% 100%\n", b"%s%d%n%% 100%"),
    )

    def run_with_text(self, what, lines):
        """Runs the mode of `what` with code 7 given the text; the log body it should write."""
        looked = b"Looking for FW in " + self.fw().encode() + b"\r\n"
        if what == "flash":
            self.box.write_scenario(ADAPTER_A + "flash 7\n" + lines)
            r = self.run_tool([], stdin=b"y\n")
            return r, [], None
        if what == "enumeration":
            self.box.write_scenario("count_result 7\n" + lines)
            return self.run_tool(["-c"]), ["-c"], looked + (
                b"No supported adapters found!\r\n"
                b"Attempt to get NIC information failed with code 7\r\nVendor code 7: ")
        key, args, said = {
            "discovery report": ("discovery_result", ["-d", "r.xml"],
                                 b"Discovery report written to r.xml.\r\n"),
            "update from a report": ("flash_with_file_result", ["-u", "r.xml"],
                                     b"Flashing from discovery report at r.xml.\r\n"),
        }[what]
        self.box.write_scenario("%s 7\n" % key + lines)
        return self.run_tool(args), args, (looked + b"Found 0 adapters\r\n" + said +
                                           b"Library result: 7\r\n")

    def test_texts_in_every_mode_that_prints_one(self):
        codes = {"flash": 7, "enumeration": 7, "discovery report": 0, "update from a report": 0}
        for what, code in codes.items():
            for kind, lines, text in self.TEXTS:
                with self.subTest(what, text=kind):
                    r, args, before = self.run_with_text(what, lines)
                    if what == "flash":
                        asked = (b"Found 1 adapters\r\n"
                                 b"\r\nExamining NIC NIC A at Slot 1 (MAC address AA)\r\n" +
                                 prompt(b"Boot", b"1.0.0", b"2.0.0", b"y"))
                        told = flashed(b"NIC A", 7, text) + b"\r\nAdapters updated: 0\r\n"
                        self.assertEqual(r.console, banner_console() + asked + told + SEPARATOR)
                        self.assertEqual(self.body(r),
                                         b"Looking for FW in " + self.fw().encode() + b"\r\n" +
                                         asked + b"\tFlash file name: " +
                                         self.image("a.bin").encode() + b"\r\n" + told)
                        self.assertEqual(self.flashes(r), [self.flash("a.bin", 0, (0, 5, 0, 0))])
                    else:
                        self.assertEqual(self.body(r, args), before + text + b"\r\n")
                        self.assertEqual(self.flashes(r), [])
                    self.assert_exit(r, code)


class ResultCodesTest(HostileCase):
    """Codes that collide with the tool's own, or lie outside 0..255, pass through as the
    vendor's: the run ends with its trailer, and only what was asked for is flashed."""

    CODES = (-2147483648, -1) + tuple(TOOL_CODES)

    def test_flash_results(self):
        for code in self.CODES:
            with self.subTest(code=code):
                self.box.write_scenario(TWO + "flash %d 0\n" % code)
                r = self.run_tool(["-s"])
                self.assertEqual(r.console, banner_console())
                self.assertTrue(self.body(r, ["-s"], code).endswith(
                    flashed(b"NIC A", code) + b"\tFlash file name: " +
                    self.image("b.bin").encode() + b"\r\n" + flashed(b"NIC B", 0) +
                    b"\r\nAdapters updated: 1\r\n"))
                self.assertEqual(self.flashes(r), [self.flash("a.bin", 0, (0, 5, 0, 0)),
                                                   self.flash("b.bin", 0, (0, 6, 0, 0))])
                self.assert_exit(r, code)

    def test_flash_result_then_quit(self):
        for code in self.CODES:
            with self.subTest(code=code):
                self.box.write_scenario(TWO + "flash %d\n" % code)
                r = self.run_tool([], stdin=b"y\nq\n")
                self.assertTrue(r.console.endswith(
                    flashed(b"NIC A", code) + b"\r\nExamining NIC NIC B at Slot 2 (MAC address BB)"
                    b"\r\n" + prompt(b"Boot", b"1.0.0", b"2.0.0", b"y") + SEPARATOR))
                self.assertEqual(self.flashes(r), [self.flash("a.bin", 0, (0, 5, 0, 0))])
                self.assert_exit(r, code)

    def test_enumeration_results(self):
        for code in self.CODES:
            for key in ("count_result", "fill_result"):
                with self.subTest(code=code, call=key):
                    self.box.write_scenario(TWO + "%s %d\n" % (key, code))
                    r = self.run_tool(["-s"])
                    self.assertTrue(self.body(r, ["-s"], code).endswith(
                        b"Attempt to get NIC information failed with code %d\r\n"
                        b"Vendor code %d: text for %d\r\n" % (code, code, code)))
                    self.assertEqual(self.flashes(r), [])
                    self.assert_exit(r, code)

    def test_update_from_a_report(self):
        # Only 1 and 2 say that the update from the report failed; 13 is a missing entry point.
        for code in self.CODES:
            with self.subTest(code=code):
                self.box.write_scenario("flash_with_file_result %d\n" % code)
                r = self.run_tool(["-u", "r.xml", "-s"])
                self.assertTrue(self.body(r, ["-u", "r.xml", "-s"]).endswith(
                    b"Library result: %d\r\ntext for %d\r\n" % (code, code)))
                self.assert_exit(r, 13 if code == 13 else 0)


if __name__ == "__main__":
    unittest.main()
