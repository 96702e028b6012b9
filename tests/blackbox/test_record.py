"""The run record beside the log: what it says about each kind of run, checked against the run
itself (console, log, journal), and that it is never written through a link. The harness checks
every run's record against the schema."""

import os
import signal
import time
import unittest

from tests.blackbox import harness
from tests.blackbox.harness import SEP, WINDOWS, Case, native_path, record_name
from tests.blackbox.harness import setUpModule, tearDownModule  # noqa: F401
from tests.blackbox.test_files import block_record

ADAPTERS = """
adapter Quad Port 10G
location PCI bus 3
pci_id 8086 1572 8086 0001
address 0 3 0 1
slot 2
mac 001122334455
fw 1.0.0 2.0.0 boot.bin Boot ROM
fw 3.1.0 3.1.0 nvm.bin NVM
fw 5.0.0 4.9.9 uefi.bin UEFI
fw 0.9.0 1.0.0 phy.bin PHY
adapter Single Port 1G
location Onboard
pci_id 14e4 165f 1028 0639
address 1 0x1a 0x1f 7
slot Embedded
mac 00AABBCCDDEE
flags 1
fw 1.0.0 1.1.0 one.bin Boot ROM
"""


class RecordCase(Case):
    def run_recorded(self, args, **kwargs):
        r = self.run_tool(args, **kwargs)
        self.assertIsNotNone(r.record, "no run record")
        self.assertEqual(r.record["exit_code"], r.code)
        self.assertIn(("Exiting with code %d\r\n" % r.record["exit_code"]).encode(), r.log)
        return r

    def entries(self, record):
        return [(a["index"], e["type"], e["action"], e["result"], e["text"])
                for a in record["adapters"] for e in a["firmware"]]

    def flashed(self, record):
        return [(a["index"], e["type"]) for a in record["adapters"] for e in a["firmware"]
                if e["action"] == "flashed"]

    def journal_flashes(self, result):
        """(segment, bus, device, function, image name) of each flash the library received."""
        out = []
        for call in self.calls(result):
            if call.startswith("oem_do_full_flash_PCI "):
                fields = dict(f.split("=", 1) for f in call.split(" ")[1:] if "=" in f)
                out.append((int(fields["segment"]), int(fields["bus"]), int(fields["device"]),
                            int(fields["function"]), fields["image"].rsplit(SEP, 1)[1]))
        return out


class RecordContentTest(RecordCase):
    def test_the_frame_of_the_run(self):
        self.box.write_scenario(ADAPTERS)
        r = self.run_recorded(["/c"])
        rec = r.record
        self.assertEqual(rec["product"], "Flintmere for Windows")
        self.assertEqual(rec["version"], "5.0.0")
        # As given: the slash is still there, as in the log's echo.
        self.assertEqual(rec["command_line"], [native_path(self.box.program), "/c"])
        self.assertEqual(rec["mode"], "inventory")
        self.assertTrue(rec["options"]["-c"])
        self.assertEqual([k for k, v in rec["options"].items() if v], ["-c"])
        self.assertEqual((rec["exit_code"], rec["exit_name"], rec["end"], rec["interrupted"]),
                         (0, None, "trailer", False))
        self.assertEqual(rec["library"]["outcome"], "bound")
        self.assertEqual(rec["library"]["path"], native_path(self.box.library_path()))
        self.assertLessEqual(rec["started"], rec["ended"])
        self.assertIsNone(rec["totals"])
        self.assertIsNone(rec["plan"])

    def test_adapters_as_enumerated(self):
        self.box.write_scenario(ADAPTERS)
        r = self.run_recorded(["-c"])
        first, second = r.record["adapters"]
        self.assertEqual(
            {k: v for k, v in first.items() if k != "firmware"},
            {"index": 0, "name": "Quad Port 10G", "location": "PCI bus 3",
             "pci_ids": ["8086", "1572", "8086", "0001"], "segment": 0, "bus": 3, "device": 0,
             "function": 1, "slot": "2", "mac": "001122334455", "supported": True,
             "firmware_count": 4})
        self.assertEqual((second["supported"], second["bus"], second["device"], second["function"]),
                         (False, 0x1a, 0x1f, 7))
        self.assertEqual([(e["type"], e["installed"], e["available"], e["file"], e["image"])
                          for e in first["firmware"]],
                         [("Boot ROM", "1.0.0", "2.0.0", "boot.bin", "newer"),
                          ("NVM", "3.1.0", "3.1.0", "nvm.bin", "equal"),
                          ("UEFI", "5.0.0", "4.9.9", "uefi.bin", "older"),
                          ("PHY", "0.9.0", "1.0.0", "phy.bin", "newer")])
        # Each adapter's console line names what the record names.
        for a in r.record["adapters"]:
            self.assertIn(("NIC %d: %s at %s\r\n" % (a["index"], a["name"], a["location"]))
                          .encode("latin-1"), r.console)

    def test_silent_update_records_each_flash_with_its_result_and_text(self):
        self.box.write_scenario(ADAPTERS + "flash 0 7 0\ntext 7 image rejected by adapter\n")
        r = self.run_recorded(["-s"])
        self.assertEqual(r.code, 7)
        self.assertEqual(self.entries(r.record), [
            (0, "Boot ROM", "flashed", 0, "text for 0"),
            (0, "NVM", "declined", None, None),
            (0, "UEFI", "declined", None, None),
            (0, "PHY", "flashed", 7, "image rejected by adapter"),
            (1, "Boot ROM", "flashed", 0, "text for 0")])
        self.assertEqual(r.record["totals"], {"adapters_updated": 2, "last_failure": 7})
        self.assertEqual(r.record["exit_name"], None)
        # The texts are the log's bytes.
        self.assertIn(b"Flash result: 7\r\nimage rejected by adapter\r\n", r.log)
        # What the record says was flashed is what the library was asked to flash.
        by_index = {a["index"]: a for a in r.record["adapters"]}
        self.assertEqual(
            self.journal_flashes(r),
            [(by_index[i]["segment"], by_index[i]["bus"], by_index[i]["device"],
              by_index[i]["function"],
              next(e["file"] for e in by_index[i]["firmware"] if e["type"] == t))
             for i, t in self.flashed(r.record)])

    def test_texts_that_must_be_escaped_read_back_as_the_logs_bytes(self):
        # Quotes, backslashes and control units in the record; Latin-1 as the log's bytes and a
        # unit above Latin-1 as the log's '?'.
        self.box.write_scenario(
            'adapter Say "hi" \\ tab\there caf\u00e9 \u20ac\nlocation PCI bus 3\n'
            'address 0 3 0 1\nmac 00AA"BB\\CC\n'
            'fw 1.0.0 2.0.0 boot.bin Boot "ROM" \\x\n'
            'flash 7\ntext 7 rejected: "bad" \\ image \u00ff\n')
        r = self.run_recorded(["-s"])
        self.assertEqual(r.code, 7)
        (adapter,) = r.record["adapters"]
        self.assertEqual((adapter["name"], adapter["mac"]),
                         ('Say "hi" \\ tab\there caf\u00e9 ?', '00AA"BB\\CC'))
        self.assertEqual(self.entries(r.record),
                         [(0, 'Boot "ROM" \\x', "flashed", 7, 'rejected: "bad" \\ image \u00ff')])
        self.assertIn('Updating Say "hi" \\ tab\there caf\u00e9 ?...please wait.\r\n'
                      .encode("latin-1"), r.log)
        self.assertIn('rejected: "bad" \\ image \u00ff\r\n'.encode("latin-1"), r.log)

    def test_interactive_answers(self):
        self.box.write_scenario(ADAPTERS)
        cases = (
            # answers, the actions of adapter 0's four entries and adapter 1's one, code
            (b"y\nn\nc\ny\n", ["flashed", "declined", "skipped", "skipped", "flashed"], 0, 2),
            (b"n\nq\n", ["declined", "offered", "not reached", "not reached", "not reached"],
             3, 0),
            (b"", ["declined"] * 5, 3, 0),
        )
        for answers, actions, code, updated in cases:
            with self.subTest(answers=answers):
                r = self.run_recorded([], stdin=answers)
                self.assertEqual(r.code, code)
                self.assertEqual([e[2] for e in self.entries(r.record)], actions)
                self.assertEqual(r.record["totals"]["adapters_updated"], updated)
                self.assertEqual(r.record["exit_name"], "NOTHING_UPDATED" if code == 3 else None)

    def test_a_vendor_code_that_equals_one_of_the_tools_is_named_as_the_vendors(self):
        # A flash or an enumeration that fails with 3, 4, 1: the code is the library's, not
        # NOTHING_UPDATED, CHECK_UPDATE_AVAILABLE or DISCOVERY_REPORT_WRITTEN.
        cases = ((["-s"], "flash 0 3\n", 3), (["-s"], "flash 0 5 4\n", 4),
                 (["-n"], "count_result 4\n", 4), (["-d", "r.xml"], "count_result 1\n", 1),
                 (["-s"], "count_result 3\n", 3))
        for args, scenario, code in cases:
            with self.subTest(args=args, scenario=scenario):
                self.box.write_scenario(ADAPTERS + scenario)
                r = self.run_recorded(args)
                self.assertEqual(r.code, code)
                self.assertIsNone(r.record["exit_name"])
        # The tool's own 3 keeps its name.
        self.box.write_scenario(ADAPTERS + "flash 0\n")
        r = self.run_recorded([], stdin=b"n\nn\nn\nn\nn\n")
        self.assertEqual((r.code, r.record["exit_name"]), (3, "NOTHING_UPDATED"))

    def test_an_image_path_too_long_is_skipped_with_the_tools_code(self):
        self.box.write_scenario("adapter A\nfw 1.0.0 2.0.0 x.bin Boot ROM\nfill_file 1030\n")
        r = self.run_recorded(["-s"])
        self.assertEqual(r.code, 16)
        self.assertEqual(self.entries(r.record)[0][2:4], ("skipped", 16))
        self.assertEqual(r.record["exit_name"], "IMAGE_PATH_TOO_LONG")

    def test_the_plan_of_a_check_is_what_a_silent_update_then_flashes(self):
        current = "adapter A\nfw 1.0.0 1.0.0 a.bin Boot ROM\nfw 2.0.0 1.0.0 b.bin NVM\n"
        for name, scenario in (("mixed", ADAPTERS), ("current", current),
                               ("none", ""), ("many", ADAPTERS * 3)):
            with self.subTest(scenario=name):
                self.box.write_scenario(scenario)
                check = self.run_recorded(["-n"])
                update = self.run_recorded(["-s"])
                plan = [(p["adapter"], p["type"]) for p in check.record["plan"]]
                self.assertEqual(plan, self.flashed(update.record))
                self.assertEqual(len(plan), len(self.journal_flashes(update)))
                self.assertEqual(check.code, 4 if plan else 5 if name == "none" else 6)
        self.box.write_scenario(ADAPTERS)
        check = self.run_recorded(["-n"])
        self.assertEqual(check.record["plan"], [
            {"adapter": 0, "name": "Quad Port 10G", "type": "Boot ROM", "from": "1.0.0",
             "to": "2.0.0", "file": "boot.bin"},
            {"adapter": 0, "name": "Quad Port 10G", "type": "PHY", "from": "0.9.0",
             "to": "1.0.0", "file": "phy.bin"},
            {"adapter": 1, "name": "Single Port 1G", "type": "Boot ROM", "from": "1.0.0",
             "to": "1.1.0", "file": "one.bin"}])
        self.assertEqual(check.record["exit_name"], "CHECK_UPDATE_AVAILABLE")
        update = self.run_recorded(["-s"])
        self.assertEqual([(p["adapter"], p["type"]) for p in check.record["plan"]],
                         self.flashed(update.record))

    def test_report_modes_keep_the_librarys_result(self):
        self.box.write_scenario(ADAPTERS + "discovery_result 0\nflash_with_file_result 2\n"
                                "text 2 report names no adapter\n")
        d = self.run_recorded(["-d", "r.xml"])
        self.assertEqual((d.code, d.record["exit_name"]), (1, "DISCOVERY_REPORT_WRITTEN"))
        self.assertEqual(d.record["library_result"], {"result": 0, "text": "text for 0"})
        self.assertEqual(d.record["options"]["report_path"], "r.xml")
        u = self.run_recorded(["-u", "r.xml"])
        self.assertEqual((u.code, u.record["exit_name"]), (2, "REPORT_UPDATE_FAILED"))
        self.assertEqual(u.record["library_result"],
                         {"result": 2, "text": "report names no adapter"})

    def test_runs_that_end_before_a_mode(self):
        self.box.write_scenario("count_result 21\ntext 21 FW\\adapters.txt is missing\n")
        r = self.run_recorded(["-s"])
        self.assertEqual(r.record["enumeration_failure"],
                         {"result": 21, "text": "FW\\adapters.txt is missing"})
        self.assertIsNone(r.record["adapters"])
        self.assertIsNone(r.record["totals"])

    def test_no_library(self):
        box = harness.Sandbox(libraries=())
        self.addCleanup(box.close)
        r = box.run(["-n"])
        self.assertEqual(r.code, 13)
        self.assertEqual(r.record["library"]["outcome"], "no candidate")
        self.assertIsNone(r.record["library"]["path"])
        self.assertEqual(r.record["exit_name"], "VENDOR_NOT_AVAILABLE")
        self.assertIsNone(r.record["adapters"])

    def test_a_usage_run_writes_its_own_record(self):
        # Named as given, with why: a script never reads the run before as this one.
        self.box.write_scenario(ADAPTERS)
        long_name = "r" * 260
        cases = (
            (["-s", "-x"], 17, "unknown option", 2, "-x", None),
            ([""], 17, "unknown option", 1, "", None),
            (["-s", "/d"], 17, "option without its value", 2, "/d", None),
            (["-c", "-S"], 17, "options that cannot be combined", 2, "-S", "-c"),
            (["-d", "a.xml", "-s", "/u", "b.xml"], 17, "options that cannot be combined", 4,
             "/u", "-d"),
            (["-v", long_name], 17, "file name too long", 2, long_name, None),
            (["-s", "/?"], 0, "help requested", 2, "/?", None),
            (["-HELP", "-x"], 0, "help requested", 1, "-HELP", None),
        )
        argv0 = native_path(self.box.program)
        for args, code, reason, position, argument, combined_with in cases:
            with self.subTest(args=args[:3]):
                self.box.clear_log()
                before = self.box.run(["-c"])
                r = self.box.run(args)
                rec = r.record
                self.assertEqual(r.code, code)
                self.assertEqual(rec["usage"], {"reason": reason, "argument": argument,
                                                "position": position,
                                                "combined_with": combined_with})
                self.assertEqual(rec["command_line"], [argv0] + args)
                self.assertEqual(rec["command_line"][position], argument)
                self.assertNotEqual(rec["process_id"], before.record["process_id"])
                self.assertEqual((rec["mode"], rec["exit_code"], rec["end"], rec["fault_text"]),
                                 (None, code, "usage", None))
                self.assertEqual(rec["exit_name"], "INVALID_COMMAND_LINE" if code else None)
                # The options accepted before the refusal; all of them for a combination.
                accepted = args if combined_with else args[:position - 1]
                self.assertEqual(rec["options"]["-s"], any(a in ("-s", "-S") for a in accepted))
                self.assertEqual(rec["library"]["outcome"], "bound")
                for member in ("adapters", "plan", "run_lock", "totals", "library_result",
                               "enumeration_failure"):
                    self.assertIsNone(rec[member], member)
                # The log is as it always was: the usage text is its last line.
                self.assertEqual(harness.mask_times(r.log[len(before.log):]),
                                 harness.log_head(argv0, args, self.box.library_path()) +
                                 harness.usage())
        # Without a record of its own, the run before's stays.
        self.box.clear_log()
        before = self.box.run(["-c"])
        r = self.box.run(["-x"])
        self.assertNotEqual(r.record["process_id"], before.record["process_id"])

    def test_totals_count_a_flash_that_returned_before_a_fault(self):
        # The library faults when asked for the text of a flash that returned 0.
        self.box.write_scenario(ADAPTERS + "flash 0\nnull oem_text_for_error_code\n")
        r = self.run_recorded(["-s"])
        self.assertEqual(r.code, 15)
        self.assertEqual(r.record["end"], "fault")
        self.assertTrue(r.record["fault_text"].endswith(" in oem_text_for_error_code"),
                        r.record["fault_text"])
        self.assertEqual(r.record["totals"], {"adapters_updated": 1, "last_failure": 0})
        self.assertEqual([e[2:] for e in self.entries(r.record)],
                         [("flashed", 0, None)] + [("not reached", None, None)] * 4)
        self.assertEqual(len(self.journal_flashes(r)), 1)

    def test_a_fault_ends_the_record_too(self):
        self.box.write_scenario(ADAPTERS + "flash 0\nnull oem_do_full_flash_PCI\n")
        r = self.run_recorded(["-s"])
        self.assertEqual(r.code, 15)
        self.assertEqual((r.record["end"], r.record["exit_name"]), ("fault", "UNEXPECTED_ERROR"))
        self.assertEqual(r.record["fault_text"],
                         ("EXCEPTION_ACCESS_VIOLATION (0xc0000005)" if harness.WINDOWS
                          else "SIGSEGV") + " in oem_do_full_flash_PCI")
        # The flash that faulted was begun and never returned; nothing after it was reached.
        self.assertEqual([e[2:4] for e in self.entries(r.record)],
                         [("flashed", None)] + [("not reached", None)] * 4)

    def test_the_record_is_replaced_whole_by_the_next_run(self):
        self.box.write_scenario(ADAPTERS)
        first = self.box.run(["-c"]).record
        second = self.box.run(["-n"]).record
        self.assertEqual((first["mode"], second["mode"]), ("inventory", "check"))
        names = os.listdir(self.box.log_folder())
        self.assertEqual(sorted(n for n in names if "run" in n), ["flintmere-run.json"])


@unittest.skipIf(WINDOWS, "Wine delivers no console control event to a program whose console "
                 "is a pipe")
class InterruptedRecordTest(RecordCase):
    def test_an_interrupted_run_says_so_and_what_it_reached(self):
        # The first flash returns only once the signal has been sent.
        release = os.path.join(self.box.root, "release-flash")
        self.box.write_scenario(ADAPTERS + "flash_hold " + native_path(release) + "\n")
        process = self.box.start(["-s"])
        self.addCleanup(process.kill)
        deadline = time.monotonic() + harness.RUN_TIMEOUT
        while not any(" oem_do_full_flash_PCI " in line for line in self.box.read_journal()):
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.01)
        process.send_signal(signal.SIGINT)
        open(release, "w").close()
        process.communicate(timeout=harness.RUN_TIMEOUT)
        record = self.box.read_record()
        self.assertEqual((record["interrupted"], record["end"], record["exit_code"]),
                         (True, "trailer", 0))
        self.assertEqual([e[2] for e in self.entries(record)],
                         ["flashed", "not reached", "not reached", "not reached",
                          "not reached"])
        self.assertEqual(record["totals"], {"adapters_updated": 1, "last_failure": 0})


@unittest.skipIf(WINDOWS, "the host build's links; the Windows checks are those of the log")
class RecordLinkTest(RecordCase):
    def test_a_link_at_the_record_is_replaced_never_written_through(self):
        self.box.write_scenario(ADAPTERS)
        self.box.run(["-c"])  # makes the folders
        target = os.path.join(self.box.root, "elsewhere.json")
        with open(target, "w") as f:
            f.write("untouched")
        record = os.path.join(self.box.log_folder(), record_name("flintmere.log"))
        for kind in ("symlink", "hardlink"):
            with self.subTest(kind=kind):
                os.remove(record)
                (os.symlink if kind == "symlink" else os.link)(target, record)
                r = self.box.run(["-c"])
                self.assertEqual(r.record["mode"], "inventory")
                self.assertFalse(os.path.islink(record))
                with open(target) as f:
                    self.assertEqual(f.read(), "untouched")

    def test_no_record_in_a_folder_reached_through_a_link_or_open_to_others(self):
        self.box.write_scenario(ADAPTERS)
        elsewhere = os.path.join(self.box.root, "elsewhere")
        os.mkdir(elsewhere)
        velsystem = os.path.join(self.box.system_drive, "velsystem")
        for form in ("linked log folder", "group-writable", "world-writable"):
            with self.subTest(form=form):
                self.box.clear_log()
                os.makedirs(self.box.log_folder())
                if form == "linked log folder":
                    os.rmdir(self.box.log_folder())
                    os.symlink(elsewhere, self.box.log_folder())
                else:
                    os.chmod(velsystem, 0o775 if form == "group-writable" else 0o757)
                r = self.box.run(["-c"])
                self.assertEqual(r.code, 0)
                self.assertEqual(os.listdir(elsewhere), [])
                self.assertFalse(os.path.exists(os.path.join(
                    self.box.log_folder(), record_name("flintmere.log"))))


def record_not_written(path, error):
    return b"The run record " + path + b" could not be written (error %d).\r\n" % error


class RecordNotWrittenTest(RecordCase):
    """A record that cannot be put in place leaves the last one as it was, and the log says so in
    a line after the trailer; console and exit code stay as they are."""

    def record_path(self):
        return os.path.join(self.box.log_folder(), record_name("flintmere.log"))

    def test_the_log_tells_a_record_that_could_not_be_replaced(self):
        self.box.write_scenario(ADAPTERS)
        seen = self.box.log_path_seen(record_name("flintmere.log")).encode()
        self.box.clear_log()
        # The same check before, with a record that can be written, shows the console.
        check_console = self.box.run(["-n"]).console
        release, error = block_record(self.box)
        before = self.snapshot()
        try:
            r = self.box.run(["-n"])
        finally:
            release()
        self.assertEqual(r.code, 4)
        self.assertEqual(r.console, check_console)
        tail = harness.log_tail(4) + record_not_written(seen, error)
        self.assertTrue(harness.mask_times(r.log).endswith(tail), r.log[-300:])
        self.assertEqual(r.log.count(b"could not be written"), 1)
        self.assertEqual(self.snapshot(), before)

    def snapshot(self):
        path = self.record_path()
        if os.path.isdir(path):
            return sorted(os.listdir(path))
        with open(path, "rb") as f:
            return f.read()

    def test_temporary_records_of_ended_runs_are_removed(self):
        self.box.write_scenario(ADAPTERS)
        ended = self.run_recorded(["-c"]).record["process_id"]  # its process is gone now
        folder = self.box.log_folder()
        removed = [".flintmere-run.json.%d.0.tmp" % ended, ".flintmere-run.json.%d.17.tmp" % ended]
        kept = [".flintmere-run.json.%d.0.tmp.old" % ended, ".flintmere-run.json.%d.x.tmp" % ended,
                ".flintmere-run.json.%d.100.tmp" % ended, ".Varnock-run.json.%d.0.tmp" % ended,
                "flintmere-run.json.%d.0.tmp" % ended]
        if not WINDOWS:
            kept.append(".flintmere-run.json.%d.0.tmp" % os.getpid())  # a run still going
            target = os.path.join(self.box.root, "elsewhere.json")
            with open(target, "w") as f:
                f.write("untouched")
            link = ".flintmere-run.json.%d.1.tmp" % ended
            os.symlink(target, os.path.join(folder, link))
            kept.append(link)
        for name in removed + [n for n in kept if not os.path.islink(os.path.join(folder, n))]:
            with open(os.path.join(folder, name), "w") as f:
                f.write("left by a run")
        process = self.box.start(["-c"])
        process.communicate(b"", timeout=harness.RUN_TIMEOUT)
        self.assertEqual(process.returncode, 0)
        names = set(os.listdir(folder))
        self.assertEqual(names & set(removed), set())
        self.assertEqual(names & set(kept), set(kept))
        if not WINDOWS:
            with open(target) as f:
                self.assertEqual(f.read(), "untouched")
        for name in kept:
            os.remove(os.path.join(folder, name))
        self.assertEqual(self.box.read_record()["mode"], "inventory")


if __name__ == "__main__":
    unittest.main()
