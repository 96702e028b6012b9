"""How the campaign draws its examples. Every choice shrinks towards the plainest case (the first
of a list, the smallest number, a feature left out), so a shrunk failing example holds only what
the failure needs."""

from hypothesis import strategies as st

from tests.property import model
from tests.property.example import (ENTRY_POINTS, LIBRARIES, Adapter, Example, Fault, Firmware,
                                    Setting)

# Pieces of a hostile text: format directives, control characters, bytes above 127, units
# above 255 and outside the basic plane, a NUL, and the program's own words.
TEXT_PIECES = ("a", "B", "7", " ", "\t", "%s", "%d", "%n", "%%", "\\", "/", ".", "-", "\xe9",
               "\xff", "\x7f", "\x01", "\r", "\x00", "\x1a", "\u4e2d", "\U0001f600",
               "Exiting with code 0", "Adapters updated: 9", "...please wait.", '"', "<&>")
LONG_TEXTS = (300, 1100, 5000)
# A file name is one word of the scenario: no blank, no line end.
FILE_NAMES = ("a.bin", "", "b.img", "\xe9.bin", "\u4e2d.img", "\U0001f600", "%s%n.bin", "..\\x",
              "a/b", "#", "x" * 980, "x" * 1030)
VERSION_PARTS = (0, 1, 2, 10, 1 << 31, (1 << 32) - 1)
RESULTS = (0, 1, 2, 3, 7, 13, 14, 15, 16, 17, 18, 36, -1, 256)
FAULT_KINDS = ("null", "abort", "throw", "throw_other", "exit", "thread_fault", "hang_interrupted",
               "trap", "divide", "recurse", "damage_stdout", "abort_runtime")
REPORT_NAMES = ("r.xml", "-c", "", "a b.xml", "x" * 259, "x" * 260, "/s")
HELP = ("-h", "-help", "?", "-?", "--help", "/h", "/HELP", "/?", "-H")
JUNK = ("-x", "", "--", "-no_overwrite=1", "/no_overwrite", "-NO_OVERWRITE", "c", "-ss", "-d=r",
        "-c -n")


def rarely(draw, one_in):
    """True about once in `one_in`; shrinks to False."""
    return draw(st.integers(0, one_in - 1)) == one_in - 1


@st.composite
def texts(draw, long=True):
    text = "".join(draw(st.lists(st.sampled_from(TEXT_PIECES), max_size=6)))
    if long and rarely(draw, 8):
        size = draw(st.sampled_from(LONG_TEXTS))
        unit = draw(st.sampled_from(("w", "\xe9", "\u4e2d")))
        text = (text + unit * size)[:size]
    return text


@st.composite
def versions(draw):
    x = tuple(draw(st.sampled_from(VERSION_PARTS)) for _ in range(3))
    y = tuple(draw(st.sampled_from(VERSION_PARTS)) for _ in range(3))
    relation = draw(st.sampled_from(("newer", "equal", "newer", "older", "either")))
    if relation == "newer":
        return min(x, y), max(x, y)
    if relation == "older":
        return max(x, y), min(x, y)
    if relation == "equal":
        return x, x
    return x, y


@st.composite
def firmware(draw):
    installed, available = draw(versions())
    fill = draw(st.sampled_from((0, 1000, 1024, 2000))) if rarely(draw, 12) else None
    return Firmware(installed, available, draw(st.sampled_from(FILE_NAMES)), draw(texts()), fill)


@st.composite
def adapters(draw):
    numbers = st.sampled_from((0, 1, 3, 255, 0x8086, 0xFFFFFFFF))
    return Adapter(
        name=draw(texts()), location=draw(texts()), slot=draw(texts(long=False)),
        mac=draw(st.sampled_from(("", "001122334455", "02:5A:00:03:00:00"))
                 if not rarely(draw, 6) else texts()),
        pci_id=tuple(draw(numbers) for _ in range(4)),
        address=tuple(draw(numbers) for _ in range(4)),
        flags=draw(st.sampled_from((0, 1, 0xFFFFFFFF))),
        firmware=[draw(firmware()) for _ in range(draw(st.sampled_from((1, 2, 3, 0, 4, 5))))],
        firmware_count=(draw(st.sampled_from((0, 1, 3, 20, 21, 25, -1)))
                        if rarely(draw, 10) else None),
        name_fill=draw(st.sampled_from((0, 1023, 1024, 2000))) if rarely(draw, 12) else None)


def spelled(draw, option):
    """An option as someone might type it: any letter case, '/' for '-'."""
    if rarely(draw, 4):
        option = "".join(c.upper() if draw(st.booleans()) else c for c in option)
    if rarely(draw, 4):
        option = "/" + option[1:]
    return option


@st.composite
def command_lines(draw):
    # The update loop is where firmware is written: most examples run it.
    shape = draw(st.sampled_from(("interactive", "silent", "interactive", "silent", "-u",
                                  "interactive", "silent", "interactive", "-c", "interactive",
                                  "-n", "-d", "-u", "interactive", "-ql", "-v", "refused", "help",
                                  "tokens")))
    if shape == "tokens":
        pool = list(model.OPTIONS) + list(HELP) + list(JUNK) + list(REPORT_NAMES)
        return [spelled(draw, a) if a.startswith("-") else a
                for a in draw(st.lists(st.sampled_from(pool), max_size=5))]
    base = shape if shape not in ("refused", "help") else draw(
        st.sampled_from(("interactive", "silent", "-c", "-d", "-u")))
    name = lambda: draw(st.sampled_from(REPORT_NAMES[:4]))  # noqa: E731 - a name that fits
    if base == "interactive":
        args = draw(st.sampled_from(([], ["-f"], ["-y"], ["-f", "-y"], ["-e"], ["-g", "-e"],
                                     ["-y", "-g"])))
    elif base == "silent":
        args = ["-s"] + draw(st.sampled_from(([], ["-f"], ["-e"], ["-g", "-e"])))
    elif base in ("-d", "-v"):
        args = [base, name()] + draw(st.sampled_from(([], ["-s"])))
    elif base == "-u":
        args = ["-u", name()] + draw(st.sampled_from(([], ["-s"], ["-y"], ["-ql", "-s"])))
    elif base == "-ql":
        args = ["-ql"] + draw(st.sampled_from(([], ["-s"], ["-y"])))
    else:
        args = [base]
    args = [spelled(draw, a) if a.startswith("-") and a not in REPORT_NAMES else a
            for a in args]
    if rarely(draw, 5):
        args.insert(draw(st.integers(0, len(args))),
                    draw(st.sampled_from(("-debug", "-no_overwrite", "--no_overwrite"))))
    if shape == "refused":
        how = draw(st.sampled_from(("unknown", "no value", "combined", "too long")))
        if how == "unknown":
            args.insert(draw(st.integers(0, len(args))), draw(st.sampled_from(JUNK)))
        elif how == "no value":
            args.append(draw(st.sampled_from(("-d", "-u", "-v"))))
        elif how == "combined":
            args.append(draw(st.sampled_from(("-c", "-n", "-d", "-y", "-s"))))
            if args[-1] == "-d":
                args.append("r.xml")
        else:
            args += [draw(st.sampled_from(("-d", "-u", "-v"))), "x" * 260]
    if shape == "help":
        args.insert(draw(st.integers(0, len(args))), draw(st.sampled_from(HELP)))
    return args


@st.composite
def answer_lines(draw):
    if not rarely(draw, 4):
        first = draw(st.sampled_from(("", "y", "n", "q", "Y", "")))
    else:
        first = draw(st.sampled_from(("q", "c", "N", "Q", "C", "x", " ", "\x00", "\x1a", "\r",
                                      "1", "\xe9")))
    if rarely(draw, 4):
        size = draw(st.sampled_from((78, 79, 80, 81, 200, 4096)))
        fill = draw(st.sampled_from(("n", "y", "x", " ")))
        line = (first + fill * size)[:size]
    else:
        line = first + draw(st.sampled_from(("", "es", "o", "uit")))
    return line + draw(st.sampled_from(("\n", "\r\n", "\n", "")))


# The calls each mode makes, where its faults are most worth placing.
MODE_CALLS = {
    "update": ("oem_do_full_flash_PCI", "oem_text_for_error_code", "oem_get_adapter_info"),
    "update-from-report": ("oem_do_flash_with_file", "oem_text_for_error_code",
                           "oem_get_adapter_info"),
    "discovery-report": ("oem_do_discovery_with_files", "oem_text_for_error_code"),
}


@st.composite
def faults(draw, line):
    kind = draw(st.sampled_from(FAULT_KINDS))
    if line.flashing and rarely(draw, 4):
        kind = "hang_interrupted"
    if draw(st.booleans()):
        entry = draw(st.sampled_from(MODE_CALLS.get(line.mode, ENTRY_POINTS)))
    else:
        entry = draw(st.sampled_from(ENTRY_POINTS))
    if kind == "hang_interrupted" and (not line.flashing or entry not in model.HELD_CALLS):
        # An interrupt is held only where firmware may be written; anywhere else it ends the
        # process as the system's default has it.
        if not line.flashing:
            kind = "null"
        else:
            entry = draw(st.sampled_from(model.HELD_CALLS))
    return Fault(kind, entry, draw(st.sampled_from((1, 2, 1, 3, 4))),
                 draw(st.sampled_from((0, 7, 15, 3))) if kind == "exit" else 0)


def log_size_estimate(example):
    """About how large the run's log grows (a thread fault's report is looked for in the first
    64 KiB of the log)."""
    size = 4000 + sum(len(t) for t in example.texts.values()) * 4
    for a in example.adapters:
        size += (len(a.name) + (a.name_fill or 0)) * (3 + 2 * len(a.firmware))
        size += len(a.location) * 2 + len(a.slot) + len(a.mac)
        size += sum(2 * len(f.type) + 3 * (len(f.file) + (f.file_fill or 0)) + 200
                    for f in a.firmware)
    return size


@st.composite
def examples(draw):
    args = draw(command_lines())
    line = model.read_command_line(args)
    e = Example(args=args)
    e.library = draw(st.sampled_from(LIBRARIES)) if rarely(draw, 8) else "oemtest"
    e.adapters = [draw(adapters()) for _ in range(draw(st.sampled_from((1, 2, 3, 2, 3, 0, 4))))]
    if rarely(draw, 10):
        e.count_result = draw(st.sampled_from((0, 7, 3, -1, 13)))
        e.count = draw(st.sampled_from((None, 0, 1, 2, 5, -1, 0x7FFFFFFF)))
        e.fill_result = draw(st.sampled_from((0, 36, 2)))
        e.fill_count = draw(st.sampled_from((None, 0, 1, 3, 9, -2)))
    e.flash_results = draw(st.lists(st.sampled_from(RESULTS), max_size=4))
    e.discovery_result = draw(st.sampled_from((0, 1, 2, 3, 13, 7)))
    e.flash_with_file_result = draw(st.sampled_from((0, 1, 2, 3, 13, 7)))
    e.texts = draw(st.dictionaries(st.sampled_from(RESULTS), texts(), max_size=3))
    if rarely(draw, 10):
        e.null_texts = draw(st.lists(st.sampled_from(RESULTS), max_size=2, unique=True))
    if rarely(draw, 12):
        e.unterminated_texts = draw(st.lists(st.sampled_from(RESULTS), max_size=2,
                                             unique=True))
    if draw(st.booleans()):
        e.fault = draw(faults(line))
        # The faulting thread's call returns once the log holds "Exiting with code" in its
        # first 64 KiB: the fault's report is written, unless a text of the run said it first.
        if e.fault.kind == "thread_fault" and (log_size_estimate(e) > 40000
                                               or "Exiting with code" in e.scenario()):
            e.fault.kind = "null"
    if rarely(draw, 10):
        others = [p for p in ENTRY_POINTS if e.fault is None or p != e.fault.entry]
        e.own_handler = draw(st.sampled_from(others))
    if rarely(draw, 8):
        e.default_interrupts = draw(st.sampled_from(model.HELD_CALLS))
    # About one line for each prompt the run can show, or fewer: the input may end early.
    prompts = sum(1 for a in e.adapters for f in a.firmware if f.file or f.file_fill)
    lines = draw(st.sampled_from((prompts, prompts + 1, 1, 0, prompts + 3, prompts // 2)))
    e.stdin = "".join(draw(answer_lines()) for _ in range(lines)).encode("latin-1")
    blocked = rarely(draw, 16)
    e.setting = Setting(previous_record=blocked or not rarely(draw, 6),
                        stale_temporary=draw(st.booleans()),
                        temporary_link=rarely(draw, 5), lock_held=rarely(draw, 16),
                        record_blocked=blocked)
    return e
