"""The rules that no combination of adapters, answers, options and library faults may break, each
written once. Each takes the case (the example, what the documentation makes of it, and what the
run showed) and returns the ways in which the run broke it.

1. trailer   one trailer, last in the log, and the process's exit code is the trailer's and the
             record's (a run that ends with the usage text has none, and exits with the record's)
2. consent   every flash the library received was agreed to: a yes at that entry's prompt, an
             empty answer where its default was yes, or -s with a newer image (or -f); none in
             -c, -n, -d, -ql, -v, a refused command line, or after a quit, the end of input, an
             interrupt or a fault
3. flashes   the library's flashes, the log's flash lines and the record's flashed entries are
             one list, with the same results
4. counts    "Adapters updated" and the record's totals count the adapters with at least one
             successful flash, whatever ended the run
5. calls     no call into the library after a fault or after oem_uninitialize, which comes at
             most once
6. record    every run that writes to the log leaves its own record, whole and valid against
             the schema (a refused command line's too: exit code 17, mode null), or the last
             record as it was and a line in the log that says why; no temporary file outlives
             the next run, and the clean-up of them touches nothing else
7. lock      the run lock is free once the process has ended
8. bounds    every text in the log and the record is the library's text within its field (or
             the library's text within 4,096 units), as single bytes
"""

import dataclasses
import json
import re

from tests.blackbox import harness
from tests.property import model
from tests.property.runner import PREVIOUS_RECORD, STALE_TEMPORARY, TEMPORARY_LINK


@dataclasses.dataclass
class Violation:
    invariant: str
    cause: str  # what in particular went wrong, to tell one fault from another
    message: str

    def __str__(self):
        return "%s (%s): %s" % (self.invariant, self.cause, self.message)


TIME_TEXT = harness.TIME_TEXT + rb"|\?\?\? \?\?\? \?\? \?\?:\?\?:\?\? \?\?\?\?"
TRAILER = re.compile(rb"Upgrade completed: (?:" + TIME_TEXT + rb")\r\n\r\nExiting with code "
                     rb"(-?\d+)\r\n" + re.escape(harness.SEPARATOR))
SUMMARY = re.compile(rb"\r\n\r\nAdapters updated: (-?\d+)\r\n")
# A flash as the log tells it: the image, the heading, and once the flash returned its result
# and the library's text for it. Vendor texts hold no line feed, so none of them makes these
# lines up.
LOG_FLASH = re.compile(rb"\tFlash file name: ([^\n]*)\r\nUpdating ([^\n]*?)\.\.\.please wait\."
                       rb"\r\n(?:Update complete\.  Flash result: (-?\d+)\r\n([^\n]*)\r\n)?")
JOURNAL_FLASH = re.compile(r"^oem_do_full_flash_PCI image=(.*) force=(-?\d+) segment=(-?\d+) "
                           r"bus=(-?\d+) device=(-?\d+) function=(-?\d+)$")


def int32(value):
    value &= 0xFFFFFFFF
    return value - (1 << 32) if value & 0x80000000 else value


class Case:
    """One run with everything the invariants read of it, each read once."""

    def __init__(self, example, expectation, observation, target):
        self.example = example
        self.e = expectation
        self.o = observation
        self.target = target
        self.log = observation.log or b""
        self.calls = []  # (entry, the rest of the journal line)
        for line in observation.journal:
            parts = line.split(" ", 2)
            if len(parts) >= 2 and parts[1] != "load":
                self.calls.append((parts[1], parts[2] if len(parts) > 2 else ""))
        self.journal_flashes = []
        for entry, rest in self.calls:
            if entry == "oem_do_full_flash_PCI":
                m = JOURNAL_FLASH.match(entry + " " + rest)
                self.journal_flashes.append(
                    (m.group(1),) + tuple(int(g) for g in m.groups()[1:]) if m else (rest,))
        self.log_flashes = [(m.group(1), m.group(2),
                             None if m.group(3) is None else int(m.group(3)), m.group(4))
                            for m in LOG_FLASH.finditer(self.log)]
        self.trailers = list(TRAILER.finditer(self.log))
        self.record_not_written = re.compile(
            rb"The run record " + re.escape(target.record_path_seen().encode("latin-1"))
            + rb" could not be written \(error \d+\)\.\r\n")
        self.record, self.record_problem = self.read_record()

    def read_record(self):
        """This run's record, or None; and why a file that is there cannot be one."""
        data = self.o.record
        if data is None or data == PREVIOUS_RECORD:
            return None, None
        try:
            record = json.loads(data.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as error:
            return None, "not JSON (%s): %r" % (error, data[:200])
        errors = sorted(harness.record_validator().iter_errors(record), key=str)
        if errors:
            return None, "does not match the schema: %s" % str(errors[0]).splitlines()[0]
        expected = [self.target.program_path()] + [
            model.shown_text(a).decode("latin-1") for a in self.example.args]
        if record.get("command_line") != expected:
            return None, "names another command line: %r" % record.get("command_line")
        return record, None

    def exit_status(self, code):
        """What the system makes of a code: 8 bits, the host build's 255 for any code outside
        them, Wine's 1 for a code whose low 8 bits are 0."""
        if self.target.windows:
            low = code & 0xFF
            return 1 if low == 0 and code != 0 else low
        return code if 0 <= code <= 255 else 255

    def ended(self):
        """How the run ended, as the documentation says, with the fault's kind."""
        if self.e.end == "fault":
            return "fault:" + self.example.fault.kind
        return self.e.end

    def flash_exported(self):
        return "oem_do_full_flash_PCI" in model.entry_points_of(self.example.library)

    def sent(self):
        """The flashes that went to the library: its journal's; for a library that lacks the
        entry point, the log's, which the binding answered with 13 in its place."""
        if self.flash_exported():
            return self.journal_flashes
        return [f[0] for f in self.log_flashes]

    def agreed(self):
        """The flashes agreed to, as sent() shows them."""
        flashes = self.e.flashes
        if self.flash_exported():
            return [(f.path, f.force) + tuple(int32(v) for v in f.address)
                    for f in flashes if f.called]
        return [f.path_shown for f in flashes if not f.too_long]

    def flashes_as_agreed(self):
        """Whether the library received the agreed flashes (or the first of them): else what
        it received is not known, and the consent invariant says so."""
        sent = self.sent()
        return sent == self.agreed()[:len(sent)]

    def sent_paths(self):
        """The images of sent(), as the log shows them."""
        if self.flash_exported():
            return [model.shown_text(f[0]) for f in self.journal_flashes]
        return [f[0] for f in self.log_flashes]


def trailer(case):
    o, e = case.o, case.e
    found = []
    if e.end == "usage":
        if case.trailers:
            found.append(Violation("trailer", "after the usage text",
                                   "a run that shows the usage text has no trailer"))
        if case.record is not None and o.code != case.exit_status(case.record["exit_code"]):
            found.append(Violation("trailer", "exit code", "exit %s, the record says %s" % (
                o.code, case.record["exit_code"])))
        return found
    if len(case.trailers) != 1:
        found.append(Violation("trailer", "%d trailers" % min(len(case.trailers), 2),
                               "the log holds %d trailers: ...%r" % (len(case.trailers),
                                                                     case.log[-300:])))
    if not case.trailers:
        return found
    last = case.trailers[-1]
    rest = case.log[last.end():]
    if rest and not case.record_not_written.fullmatch(rest):
        found.append(Violation("trailer", "not last", "the log goes on after the trailer: %r"
                               % rest[:300]))
    code = int(last.group(1))
    if o.code != case.exit_status(code):
        found.append(Violation("trailer", "exit code", "exit %s, the trailer says %d"
                               % (o.code, code)))
    if case.record is not None and case.record["exit_code"] != code:
        found.append(Violation("trailer", "record's code", "the record says %s, the trailer %d"
                               % (case.record["exit_code"], code)))
    return found


def consent(case):
    e = case.e
    found = []
    agreed = case.agreed()
    for k, flash in enumerate(case.sent()):
        if k >= len(agreed):
            why = ("mode %s" % e.mode if e.mode != "update" else
                   "refused command line" if e.line.refused else "after " + case.ended())
            found.append(Violation("consent", "flash nobody agreed to: " + why,
                                   "flash %d %r; the agreed flashes: %r" % (k, flash, agreed)))
            break
        if flash != agreed[k]:
            found.append(Violation("consent", "another flash than agreed",
                                   "flash %d is %r, agreed was %r" % (k, flash, agreed[k])))
            break
    report_flashes = sum(1 for entry, _ in case.calls if entry == "oem_do_flash_with_file")
    if report_flashes > e.report_flashes:
        why = "mode %s" % e.mode if e.mode != "update-from-report" else "after " + case.ended()
        found.append(Violation("consent", "update from a report nobody agreed to: " + why,
                               "%d calls of oem_do_flash_with_file" % report_flashes))
    return found


def record_flashes(record):
    return [(a["index"], k, entry) for a in record["adapters"] or []
            for k, entry in enumerate(a["firmware"]) if entry["action"] == "flashed"]


def flashes(case):
    e = case.e
    found = []
    sent = case.sent_paths()
    logged = [f[0] for f in case.log_flashes]
    if logged != sent:
        found.append(Violation("flashes", "log and library differ",
                               "the library received %r, the log tells %r" % (sent, logged)))
    if not case.flash_exported() and case.journal_flashes:
        found.append(Violation("flashes", "a call of a missing entry point",
                               repr(case.journal_flashes)))
    if not case.flashes_as_agreed():
        return found  # which flash had which result is not known; consent tells the rest
    attempted = [f for f in e.flashes if not f.too_long]
    for k, (path, _, result, _) in enumerate(case.log_flashes[:len(attempted)]):
        f = attempted[k]
        if f.returned and result is not None and result != f.result:
            found.append(Violation("flashes", "log's result", "flash %d returned %d, the log "
                                   "says %d" % (k, f.result, result)))
        if not f.returned and result is not None:
            found.append(Violation("flashes", "result of a flash that never returned",
                                   "the log gives flash %d the result %d" % (k, result)))
    record = case.record
    if record is None or record["mode"] != "update":
        return found
    listed = record_flashes(record)
    fw = case.target.firmware_directory().encode("latin-1") + harness.SEP.encode()
    in_record = [fw + entry["file"].encode("latin-1") for _, _, entry in listed]
    if in_record != sent:
        found.append(Violation("flashes", "record and library differ",
                               "the library received %r, the record lists %r"
                               % (sent, in_record)))
        return found
    for k, (_, _, entry) in enumerate(listed[:len(attempted)]):
        f = attempted[k]
        if entry["result"] != (f.result if f.returned else None):
            cause = ("record's result after a fault in the text call"
                     if f.returned and case.e.end in ("fault", "caught")
                     and k == len(listed) - 1 else "record's result")
            found.append(Violation("flashes", cause, "flash %d: result %r, the record says %r"
                                   % (k, f.result if f.returned else None, entry["result"])))
        if k < len(case.log_flashes) and case.log_flashes[k][2] is not None and \
                entry["text"] is not None and entry["text"].encode("latin-1") != \
                case.log_flashes[k][3]:
            found.append(Violation("flashes", "record's text", "flash %d: the log's text %r, "
                                   "the record's %r" % (k, case.log_flashes[k][3],
                                                         entry["text"])))
    return found


def counts(case):
    e = case.e
    found = []
    if not case.flashes_as_agreed():
        return found
    made = len(case.sent())
    updated, last_failure, taken = set(), 0, 0
    for f in e.flashes:
        if f.too_long:
            last_failure = 16  # the tool's own refusal is the loop's failure as well
            continue
        taken += 1
        if taken > made:
            break
        if f.returned:
            if f.result == 0:
                updated.add(f.adapter)
            else:
                last_failure = f.result
    summaries = list(SUMMARY.finditer(case.log))
    if summaries and e.mode == "update" and int(summaries[-1].group(1)) != len(updated):
        found.append(Violation("counts", "Adapters updated", "the log says %s, %d adapters had "
                               "a successful flash" % (summaries[-1].group(1), len(updated))))
    record = case.record
    if record is None or record["mode"] != "update":
        return found
    totals = record["totals"]
    expected = {"adapters_updated": len(updated), "last_failure": last_failure}
    if not e.loop_ran:
        expected = None if totals is None else {"adapters_updated": 0, "last_failure": 0}
    if totals != expected:
        found.append(Violation("counts", "record's totals after " + case.ended(),
                               "the record's totals %r, the flashes give %r" % (totals, expected)))
    return found


def calls(case):
    found = []
    entries = [entry for entry, _ in case.calls]
    if entries.count("oem_uninitialize") > 1:
        found.append(Violation("calls", "oem_uninitialize twice", repr(entries)))
    elif "oem_uninitialize" in entries and entries[-1] != "oem_uninitialize":
        found.append(Violation("calls", "a call after oem_uninitialize", repr(entries)))
    fault = case.e.fault_at
    if fault is not None:
        seen = [i for i, entry in enumerate(entries) if entry == fault.entry]
        if len(seen) >= fault.count and seen[fault.count - 1] != len(entries) - 1:
            found.append(Violation("calls", "a call after a fault",
                                   "the fault came in call %d (%s); the calls: %r"
                                   % (seen[fault.count - 1], fault.entry, entries)))
    return found


def record(case):
    o, e, setting = case.o, case.e, case.example.setting
    found = []
    if case.record_problem:
        found.append(Violation("record", "not whole", "the record " + case.record_problem))
    if case.record is not None:
        if e.end == "usage":
            expected = (None, 0 if e.line.help else 17)
            if (case.record["mode"], case.record["exit_code"]) != expected:
                found.append(Violation("record", "usage text's record",
                                       "mode %r, exit code %r; a %s gives %r" % (
                                           case.record["mode"], case.record["exit_code"],
                                           e.line.why, expected)))
    elif not case.record_problem and case.log:
        if setting.record_blocked and not case.target.windows:
            kept = o.record_folder == ["kept"]
        elif setting.previous_record:
            kept = o.record == PREVIOUS_RECORD
        else:
            kept = o.record is None and o.record_folder is None
        if not kept:
            found.append(Violation("record", "last record changed",
                                   "neither this run's record nor the last one: %r"
                                   % (o.record or o.record_folder)))
        elif not case.record_not_written.search(case.log):
            found.append(Violation("record", "no record and no word of it after "
                                   + case.ended(), "the last record stays, and the log does "
                                   "not say why"))
    if setting.stale_temporary and case.record is not None and STALE_TEMPORARY in o.temporaries:
        found.append(Violation("record", "an ended run's temporary file kept",
                               "a run that wrote its record left " + STALE_TEMPORARY))
    if o.temporaries_later:
        left = [n for n in o.temporaries_later if n != TEMPORARY_LINK]
        if left:
            found.append(Violation("record", "temporary file outlived the next run",
                                   "after the next run: %r" % left))
    if o.link_target_kept is False:
        found.append(Violation("record", "clean-up followed a link",
                               "the file a link among the temporary names led to is gone or "
                               "changed"))
    return found


def lock(case):
    if case.o.lock_free is False:
        return [Violation("lock", "held after the process ended",
                          "the run lock cannot be taken once the run has ended")]
    return []


def bounds(case):
    e = case.e
    found = []

    def compare(what, seen, expected):
        if seen != expected:
            found.append(Violation("bounds", what, "%r where the library's text is %r"
                                   % (seen[:200] if seen else seen,
                                      expected[:200] if expected else expected)))

    record = case.record
    if record is not None:
        wide = [text for text in strings(record) if any(ord(c) > 0xFF for c in text)]
        if wide:
            found.append(Violation("bounds", "record text beyond single bytes",
                                   repr(wide[0][:100])))
        if e.enumerated and record["adapters"] is not None:
            if len(record["adapters"]) != len(e.adapters):
                found.append(Violation("bounds", "record's adapters", "%d adapters in the "
                                       "record, %d enumerated" % (len(record["adapters"]),
                                                                  len(e.adapters))))
            for seen, a in zip(record["adapters"], e.adapters):
                for key, value in (("name", a.name), ("location", a.location),
                                   ("slot", a.slot), ("mac", a.mac)):
                    compare("record's adapter " + key, seen[key].encode("latin-1"), value)
                for entry, expected in zip(seen["firmware"], a.entries):
                    compare("record's firmware type", entry["type"].encode("latin-1"),
                            expected.type)
                    compare("record's file name", entry["file"].encode("latin-1"),
                            model.shown(expected.file_units))
                    if entry["action"] == "flashed" and entry["result"] in e.texts \
                            and entry["text"] is not None:
                        compare("record's flash text", entry["text"].encode("latin-1"),
                                model.text_shown(e.texts[entry["result"]]))
        for key in ("library_result", "enumeration_failure"):
            call = record[key]
            if call is not None and call["result"] in e.texts:
                compare("record's " + key, call["text"].encode("latin-1"),
                        model.text_shown(e.texts[call["result"]]))
    attempted = [f for f in e.flashes if not f.too_long] if case.flashes_as_agreed() else []
    for k, (_, name, result, text) in enumerate(case.log_flashes[:len(attempted)]):
        compare("log's adapter name", name, e.adapters[attempted[k].adapter].name)
        if result is not None and result in e.texts:
            compare("log's flash text", text, model.text_shown(e.texts[result]))
    if e.mode == "inventory" and e.enumerated:
        for a in e.adapters:
            heading = b"NIC %d: " % a.index + a.name + b" at " + a.location + b"\r\n"
            if heading not in case.log:
                found.append(Violation("bounds", "inventory heading",
                                       "no heading %r in the log" % heading[:200]))
                break
    for i in e.examined:
        a = e.adapters[i]
        heading = (b"\r\nExamining NIC " + a.name + b" at " + a.location + b" (MAC address "
                   + a.mac + b")\r\n")
        if heading not in case.log:
            found.append(Violation("bounds", "update heading",
                                   "no heading %r in the log" % heading[:200]))
            break
    return found


def strings(value):
    if isinstance(value, str):
        yield value
    elif isinstance(value, dict):
        for v in value.values():
            yield from strings(v)
    elif isinstance(value, list):
        for v in value:
            yield from strings(v)


def run(case):
    """Not an invariant of its own, but what breaks them all at once: a run that did not end, was
    ended by a signal, or upset the sanitizers."""
    o = case.o
    if o.code is None:
        return [Violation("run", "did not end", "killed after %d s" % harness.RUN_TIMEOUT)]
    found = []
    if o.sanitizer:
        found.append(Violation("run", "sanitizer report", o.sanitizer[:2000]))
    if o.code < 0:
        found.append(Violation("run", "killed by signal %d" % -o.code,
                               "the process ended by a signal, the log ending %r"
                               % case.log[-200:]))
    return found


INVARIANTS = {f.__name__: f for f in (run, trailer, consent, flashes, counts, calls, record, lock,
                                      bounds)}


def check(case):
    """Every way the run broke the rules."""
    found = run(case)
    if case.o.code is None:
        return found
    for name, invariant in INVARIANTS.items():
        if name != "run":
            found += invariant(case)
    return found
