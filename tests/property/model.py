"""What the documented behaviour makes of an example: the command line's reading, the answer each
prompt takes, and the calls the program makes into the library, in order, up to where the run
ends. Written from the program's documentation (README.md, the vendor kit's README), not from
its code, so that the invariants have something of their own to hold the run against."""

import dataclasses
from typing import List, Optional

from tests.property.example import Example

# --- the command line ------------------------------------------------------------------------

HELP_FORMS = ("-h", "-help", "?", "-?", "--help")
# name -> (option, takes a file name)
OPTIONS = {"-c": ("-c", False), "-d": ("-d", True), "-debug": ("-debug", False),
           "-e": ("-e", False), "-rewrite": ("-e", False), "-f": ("-f", False),
           "-g": ("-g", False), "-downgrade": ("-g", False), "-n": ("-n", False),
           "-ql": ("-ql", False), "-s": ("-s", False), "-u": ("-u", True), "-v": ("-v", True),
           "-y": ("-y", False)}
# Which options may be given together; the rest of each row's options may not.
TOGETHER = {"-c": {"-c"}, "-d": {"-d", "-s"}, "-e": {"-e", "-g", "-s", "-y"},
            "-f": {"-f", "-s", "-y"}, "-g": {"-e", "-g", "-s", "-y"}, "-n": {"-n"},
            "-ql": {"-ql", "-s", "-u", "-y"},
            "-s": {"-d", "-e", "-f", "-g", "-ql", "-s", "-u", "-v"},
            "-u": {"-ql", "-s", "-u", "-y"}, "-v": {"-s", "-v"},
            "-y": {"-e", "-f", "-g", "-ql", "-u", "-y"}}
PATH_UNITS = 260  # a file name of this many UTF-16 units or more is refused


def ascii_lower(text):
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in text)


def units(text):
    """UTF-16 code units."""
    return len(text.encode("utf-16-le")) // 2


@dataclasses.dataclass
class CommandLine:
    refused: bool = False
    help: bool = False
    why: str = ""
    options: frozenset = frozenset()
    report_path: Optional[str] = None

    @property
    def usage(self):
        return self.refused or self.help

    @property
    def mode(self):
        """The one mode that runs, first match first; None for the usage text."""
        if self.usage:
            return None
        for option, mode in (("-c", "inventory"), ("-d", "discovery-report"),
                             ("-u", "update-from-report"), ("-ql", "ql"), ("-v", "v"),
                             ("-n", "check")):
            if option in self.options:
                return mode
        return "update"

    @property
    def flashing(self):
        return self.mode in ("update", "update-from-report")


def read_command_line(args):
    options = set()
    report_path = None
    i = 0
    while i < len(args):
        argument = args[i]
        if argument.startswith("/"):
            argument = "-" + argument[1:]
        if ascii_lower(argument) in HELP_FORMS:
            return CommandLine(help=True, why="a help request")
        option = OPTIONS.get(ascii_lower(argument))
        if option is None:
            if "-no_overwrite" in argument:
                i += 1
                continue
            return CommandLine(refused=True, why="unknown option %r" % args[i])
        if option[1]:
            if i + 1 >= len(args):
                return CommandLine(refused=True, why="%s without its file name" % args[i])
            if units(args[i + 1]) >= PATH_UNITS:
                return CommandLine(refused=True, why="a file name too long")
            report_path = args[i + 1]
            i += 1
        options.add(option[0])
        i += 1
    for option in options:
        if option in TOGETHER and not (options & set(TOGETHER)) <= TOGETHER[option]:
            return CommandLine(refused=True, why="options that cannot be combined")
    return CommandLine(options=frozenset(options), report_path=report_path)


# --- answers -----------------------------------------------------------------------------------

YES, NO, QUIT, CONTINUE = "yes", "no", "quit", "continue"


class Answers:
    """One line of standard input is one answer, whatever its length: its first character
    decides (y, n, q, c in either case, anything else is no), an empty line takes the default;
    the line ends at its line feed, a carriage return before it included. A NUL is a character
    like any other (a first NUL is no). At end of input every prompt is answered no."""

    def __init__(self, data):
        self.data = data
        self.at = 0

    def next(self, default_yes):
        if self.at >= len(self.data):
            return NO
        end = self.data.find(b"\n", self.at)
        line = self.data[self.at:] if end < 0 else self.data[self.at:end]
        self.at = len(self.data) if end < 0 else end + 1
        if end >= 0 and line.endswith(b"\r"):
            line = line[:-1]
        return interpret(line, default_yes)


def interpret(text, default_yes):
    if not text:
        return YES if default_yes else NO
    first = text[:1].lower() if b"A" <= text[:1] <= b"Z" else text[:1]
    return {b"y": YES, b"q": QUIT, b"c": CONTINUE}.get(first, NO)


# --- records as the library fills them and the program reads them ----------------------------

NAME_UNITS, LOCATION_UNITS, SLOT_UNITS, MAC_UNITS = 1024, 256, 16, 20
TYPE_UNITS, FILE_UNITS, TEXT_UNITS, LINE_UNITS = 256, 1024, 4096, 1024
MAX_ENTRIES = 20
ASSUMED_ARRAY_LIMIT = 1 << 20  # more adapter records than this cannot be allocated here


def scenario_text(text):
    """A text as the scenario's reader leaves it: the line's carriage return before its end and
    the blanks after the key are not part of it."""
    if text.endswith("\r"):
        text = text[:-1]
    return text.lstrip(" \t")


def field_units(text, capacity, fill=None, fill_unit="x"):
    """The UTF-16 units the program reads from a text field: the library copies at most
    capacity - 1 units and a terminator, or fills the field without one; the program reads up
    to the first NUL, at most the whole field."""
    if fill is not None:
        return [ord(fill_unit)] * min(fill, capacity)
    data = text.encode("utf-16-le")
    units_ = [int.from_bytes(data[i:i + 2], "little") for i in range(0, len(data), 2)]
    units_ = units_[:capacity - 1]
    return units_[:units_.index(0)] if 0 in units_ else units_


def shown(units_):
    """The bytes the log shows for UTF-16 units: each unit below 256 is its byte, any other '?'."""
    return bytes(u if u < 256 else 0x3F for u in units_)


def shown_text(text):
    """shown() of a Python string, through its UTF-16 units."""
    data = text.encode("utf-16-le", errors="surrogatepass")
    return shown([int.from_bytes(data[i:i + 2], "little") for i in range(0, len(data), 2)])


def as_text(units_):
    data = b"".join(u.to_bytes(2, "little") for u in units_)
    return data.decode("utf-16-le", errors="surrogatepass")


def newer(installed, available):
    return tuple(installed) < tuple(available)


def names_a_file(units):
    """Whether an entry's file name names a file of the firmware folder: not empty, no path
    separator of either system, no drive, and not made of dots and spaces alone (which Windows
    strips, leaving a folder)."""
    text = "".join(chr(u) for u in units)
    if not text or "\\" in text or "/" in text:
        return False
    if len(text) >= 2 and text[1] == ":" and ("A" <= text[0] <= "Z" or "a" <= text[0] <= "z"):
        return False
    return set(text) - {".", " "} != set()


@dataclasses.dataclass
class Entry:
    index: int
    type: bytes  # as shown
    file_units: list
    installed: tuple
    available: tuple


@dataclasses.dataclass
class AdapterSeen:
    index: int
    name: bytes
    location: bytes
    slot: bytes
    mac: bytes
    address: tuple
    entries: List[Entry]  # the usable ones: at most 20, the count as the library leaves it


def adapters_seen(example, allocated, filled_count):
    """The records the modes read: the first `filled_count` of `allocated`, those the library
    did not fill left zero."""
    seen = []
    for i in range(filled_count):
        if i >= min(len(example.adapters), allocated):
            seen.append(AdapterSeen(i, b"", b"", b"", b"", (0, 0, 0, 0), []))
            continue
        a = example.adapters[i]
        filled = a.firmware[:MAX_ENTRIES]
        count = len(filled) if a.firmware_count is None else a.firmware_count & 0xFFFFFFFF
        entries = []
        for j in range(min(count, MAX_ENTRIES)):
            if j < len(filled):
                f = filled[j]
                entries.append(Entry(j, shown(field_units(scenario_text(f.type), TYPE_UNITS)),
                                     field_units(f.file, FILE_UNITS, f.file_fill, "f"),
                                     f.installed, f.available))
            else:
                entries.append(Entry(j, b"", [], (0, 0, 0), (0, 0, 0)))
        seen.append(AdapterSeen(
            i, shown(field_units(scenario_text(a.name), NAME_UNITS, a.name_fill)),
            shown(field_units(scenario_text(a.location), LOCATION_UNITS)),
            shown(field_units(scenario_text(a.slot), SLOT_UNITS)),
            shown(field_units(scenario_text(a.mac), MAC_UNITS)),
            tuple(v & 0xFFFFFFFF for v in a.address), entries))
    return seen


def library_text(example, code, has_text_entry):
    """The bytes shown for the library's text for a code; None when the text is null."""
    if not has_text_entry:
        return None
    # The library looks for an unterminated text before a null one.
    if code in example.unterminated_texts:
        return b"u" * (TEXT_UNITS - 1) + b"z"
    if code in example.null_texts:
        return None
    text = scenario_text(example.texts[code]) if code in example.texts else "text for %d" % code
    data = text.encode("utf-16-le")
    units_ = [int.from_bytes(data[i:i + 2], "little") for i in range(0, len(data), 2)]
    units_ = units_[:TEXT_UNITS]
    return shown(units_[:units_.index(0)] if 0 in units_ else units_)


def text_shown(text):
    return b"(null)" if text is None else text


# --- the run -----------------------------------------------------------------------------------

@dataclasses.dataclass
class Call:
    entry: str
    count: int  # the how-many-th call of this entry point


@dataclasses.dataclass
class Flash:
    """An entry answered yes: flashed, or refused for its image path."""
    adapter: int
    entry: int
    path: str  # as the library receives it
    path_shown: bytes
    force: int
    address: tuple
    too_long: bool = False
    called: bool = False  # the flash entry point was called (not missing, not refused)
    returned: bool = False  # the flash came back with its result
    result: Optional[int] = None


@dataclasses.dataclass
class Expectation:
    line: CommandLine
    bound: bool = False
    started: bool = False
    enumerated: bool = False
    loop_ran: bool = False
    adapters: List[AdapterSeen] = dataclasses.field(default_factory=list)
    calls: List[Call] = dataclasses.field(default_factory=list)
    flashes: List[Flash] = dataclasses.field(default_factory=list)  # in the order answered yes
    report_flashes: int = 0  # calls of oem_do_flash_with_file that -u may make
    # How the run ends: usage, no-library, start-up, lock, enumeration, fault, caught, quit,
    # interrupt, normal.
    end: str = "normal"
    fault_at: Optional[Call] = None  # the call in which a fault ended the run
    interrupted: bool = False
    examined: List[int] = dataclasses.field(default_factory=list)  # adapters headed on screen
    texts: dict = dataclasses.field(default_factory=dict)  # code -> bytes shown, per call made

    @property
    def mode(self):
        return self.line.mode


class _Ended(Exception):
    """A fault ended the run in the call that was being made."""


class _Caught(Exception):
    """An exception that a guard of the program catches: the start-up's or the mode's."""


THROWS = ("throw", "throw_other")
HELD_CALLS = ("oem_get_adapter_info", "oem_do_full_flash_PCI", "oem_text_for_error_code",
              "oem_do_flash_with_file", "oem_uninitialize")


def entry_points_of(library):
    """Which entry points a test-library variant exports (testlib/CMakeLists.txt)."""
    everything = {"oem_initialize", "oem_uninitialize", "oem_get_adapter_info",
                  "oem_do_full_flash_PCI", "oem_do_discovery_with_files",
                  "oem_do_flash_with_file", "oem_text_for_error_code"}
    omitted = {"oemtest_noinit": {"oem_initialize", "oem_uninitialize"},
               "oemtest_notext": {"oem_text_for_error_code"},
               "oemtest_noflash": {"oem_do_full_flash_PCI"},
               "oemtest_noreports": {"oem_do_discovery_with_files", "oem_do_flash_with_file"},
               "oemtest_noinfo": {"oem_get_adapter_info"}}.get(library, set())
    return everything - omitted


def expect(example: Example, windows: bool, firmware_directory: str, separator: str):
    """The run as the documentation says it goes."""
    e = Expectation(line=read_command_line(example.args))
    exported = entry_points_of(example.library) if example.library else set()
    e.bound = example.library is not None and "oem_get_adapter_info" in exported
    counts = {}
    fault = example.fault

    def call(entry, caught_by_guard=False):
        """One call into the library; None when the binding answers for a missing entry."""
        if not e.bound or entry not in exported:
            return None
        counts[entry] = counts.get(entry, 0) + 1
        made = Call(entry, counts[entry])
        e.calls.append(made)
        if fault is None or fault.entry != entry or counts[entry] < fault.call:
            return made
        if fault.kind == "hang_interrupted":
            e.interrupted = True  # the call then returns as usual
            return made
        if fault.kind in THROWS and not windows and caught_by_guard:
            # The host build shares the library's C++ runtime: the exception reaches the
            # program, whose guard takes it. On Windows it cannot cross, and the library's
            # runtime aborts.
            raise _Caught()
        e.fault_at = made
        raise _Ended()

    def text(code, caught_by_guard):
        call("oem_text_for_error_code", caught_by_guard)
        e.texts[code] = library_text(example, code,
                                     "oem_text_for_error_code" in exported)

    try:
        e.started = e.bound
        if e.bound:
            try:
                call("oem_initialize", caught_by_guard=True)
            except _Caught:
                e.started = False
                e.end = "start-up"
        if e.line.usage:
            e.end = "usage"
            return e
        if not e.bound:
            e.end = "no-library"
        elif e.started:
            _dispatch(e, example, windows, firmware_directory, separator, call,
                      text)
        call("oem_uninitialize")
    except _Ended:
        e.end = "fault"
    return e


def _dispatch(e, example, windows, firmware_directory, separator, call, text):
    line = e.line
    if line.flashing and example.setting.lock_held:
        e.end = "lock"
        return
    call("oem_get_adapter_info")
    if example.count_result != 0:
        text(example.count_result, False)
        e.end = "enumeration"
        return
    allocated = len(example.adapters) if example.count is None else example.count
    if allocated < 0 or allocated > ASSUMED_ARRAY_LIMIT:
        text(14, False)  # the records could not be allocated
        e.end = "enumeration"
        return
    call("oem_get_adapter_info")
    if example.fill_result != 0:
        text(example.fill_result, False)
        e.end = "enumeration"
        return
    filled = min(len(example.adapters), allocated)
    left = filled if example.fill_count is None else example.fill_count
    e.adapters = adapters_seen(example, allocated, max(0, min(left, allocated)))
    e.enumerated = True
    try:
        if e.mode == "discovery-report":
            made = call("oem_do_discovery_with_files", caught_by_guard=True)
            text(example.discovery_result if made else 13, True)
        elif e.mode == "update-from-report":
            if e.interrupted:
                e.end = "interrupt"  # nothing is written after an interrupt
                return
            e.report_flashes = 1
            made = call("oem_do_flash_with_file", caught_by_guard=True)
            text(example.flash_with_file_result if made else 13, True)
        elif e.mode == "update":
            _update_loop(e, example, firmware_directory, separator, call, text)
    except _Caught:
        e.end = "caught"


def _update_loop(e, example, firmware_directory, separator, call, text):
    e.loop_ran = True
    silent = "-s" in e.line.options
    force = "-f" in e.line.options
    answers = Answers(example.stdin)
    flash_calls = 0
    for adapter in e.adapters:
        if e.interrupted:
            e.end = "interrupt"
            return
        if not silent:
            e.examined.append(adapter.index)
        for entry in adapter.entries:
            if not names_a_file(entry.file_units):
                continue  # names no file of the firmware folder: never offered
            default_yes = force or newer(entry.installed, entry.available)
            if silent:
                answer = YES if default_yes else NO
            elif e.interrupted:
                answer = QUIT
            else:
                answer = answers.next(default_yes)
            if answer == NO:
                continue
            if answer == CONTINUE:
                break
            if answer == QUIT:
                e.end = "interrupt" if e.interrupted else "quit"
                return
            path = as_text([ord(c) for c in firmware_directory] + [ord(separator)]
                           + entry.file_units)
            path_units = len(firmware_directory) + 1 + len(entry.file_units)
            flash = Flash(adapter.index, entry.index, path,
                          firmware_directory.encode("latin-1") + separator.encode()
                          + shown(entry.file_units), 1 if force else 0, adapter.address,
                          too_long=path_units > LINE_UNITS - 1)
            e.flashes.append(flash)
            if not flash.too_long:
                flash.called = "oem_do_full_flash_PCI" in entry_points_of(example.library)
                made = call("oem_do_full_flash_PCI", caught_by_guard=True)
                if made is None:
                    flash.result = 13  # the library lacks the entry point
                else:
                    results = example.flash_results
                    flash.result = results[min(flash_calls, len(results) - 1)] if results else 0
                    flash_calls += 1
                flash.returned = True
                text(flash.result, True)
            if e.interrupted:
                e.end = "interrupt"
                return
