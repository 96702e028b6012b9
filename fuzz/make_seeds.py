#!/usr/bin/env python3
"""Writes the chosen seed inputs of the fuzz corpora, in the byte layouts the targets read.

Run from anywhere; it rewrites only the files it names, so that reproducers kept beside them stay.
The text corpora (the simulated library's files) are plain files and are edited by hand.
"""

import hashlib
import hmac
import os
import struct
import subprocess
import tempfile

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def write(target, name, data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    os.makedirs(os.path.join(CORPUS, target), exist_ok=True)
    with open(os.path.join(CORPUS, target, name), "wb") as f:
        f.write(data)


def utf16(text):
    return text.encode("utf-16-le")


# --- command_line: UTF-16LE units, a NUL unit between arguments -------------------------------

def command_line():
    cases = {
        "update-silent": ["flintmere.exe", "-s", "-f"],
        "report-d": ["C:\\tools\\flintmere.exe", "/d", "report.xml", "-s"],
        "report-u-missing-name": ["flintmere", "-u"],
        "longest-report-name": ["flintmere", "-d", "x" * 259],
        "too-long-report-name": ["flintmere", "-u", "x" * 260],
        "help-variants": ["flintmere", "-HELP", "?", "/h"],
        "no-overwrite": ["flintmere", "--no_overwrite=1", "-e", "-g", "-y"],
        "every-option": ["f", "-c", "-d", "a", "-debug", "-e", "-rewrite", "-f", "-g",
                         "-downgrade", "-n", "-ql", "-s", "-u", "b", "-v", "c", "-y"],
        "incompatible": ["f", "-c", "-n"],
        "empty-arguments": ["", "", "-s", ""],
    }
    for name, arguments in cases.items():
        write("command_line", name, utf16("\0".join(arguments)))
    write("command_line", "surrogates", utf16("f\0-d\0") + b"\x00\xd8\x41\x00\x00\xdc")


# --- format: see format_fuzzer.cc --------------------------------------------------------------

def tool_format(index, args, line_capacity=1024):
    data = bytes([index << 1, len(args)]) + b"".join(args)
    return data + struct.pack("<H", line_capacity - 1)


def field(capacity, units, fill=None):
    if isinstance(units, str):
        units = [ord(c) for c in units]
    data = bytes([2]) + struct.pack("<HH", capacity - 1, len(units))
    data += b"".join(struct.pack("<H", u) for u in units)
    return data + (bytes([0]) if fill is None else bytes([1]) + struct.pack("<H", fill))


def number(value):
    return bytes([5]) + struct.pack("<i", value)


NULL_TEXT = bytes([1])


def format_():
    write("format", "inventory-line",
          tool_format(0, [number(0), field(1024, "Adapter"), field(256, "PCI bus 3")]))
    write("format", "name-full-no-nul",
          tool_format(0, [number(1), field(1024, "N" * 1024), field(256, "L" * 256)]))
    write("format", "mac-padded-to-capacity",
          tool_format(5, [field(20, "02:5A:00:03:00:00:11", ord("Z"))]))
    write("format", "surrogates-wide-cr-lf",
          tool_format(2, [field(16, [0xD800, 0x41, 0xDC00, 0x100, 0xFFFF, 0xFF, 0x0D, 0x0A,
                                     0x0A, 0x0D])]))
    write("format", "null-text", tool_format(14, [number(-1), NULL_TEXT]))
    write("format", "most-negative", tool_format(14, [number(-2147483648), NULL_TEXT]))
    write("format", "hex-widths",
          tool_format(1, [number(0x10000), number(-1), number(0), number(0xABCD)]))
    write("format", "path-longer-than-line",
          tool_format(19, [field(1024, "d" * 600), field(1024, "f" * 500)]))
    own = utf16("x%-5s|%05d|%lu|%%|%q|%")
    write("format", "own-format",
          bytes([1, len(own) // 2]) + own + bytes([3, 4]) + struct.pack("<H", 2) +
          utf16("ab") + number(-42) + bytes([6]) + struct.pack("<II", 7, 8) +
          struct.pack("<H", 20))


# --- answer: standard input as it is ---------------------------------------------------------

def answer():
    cases = {
        "answers": b"y\nn\r\nq\n",
        "defaults": b"\n\r\n\n\n\n\n",
        "continue-then-upper-case": b"c\nY\nN\nQ\n",
        "longer-than-79": b"y" * 200 + b"\n" + b"n\n",
        "exactly-79": b"n" * 79 + b"\n",
        "cr-without-lf": b"y\rn\rq\r",
        "nul-bytes": b"\0y\n\0\0\nq",
        "no-final-line-feed": b"n\nn\nn",
        "cr-at-end": b"y\r",
        "cr-cr-lf": b"\r\r\n\r\n",
        # One line is one answer: what a long line holds past the buffer answers nothing.
        "long-line-then-answers": b"n" + b"y" * 4094 + b"\r\n" + b"y\nq\n",
        "long-line-at-end-of-input": b"y" * 4096,
    }
    for name, data in cases.items():
        write("answer", name, data)


# --- records: see records_fuzzer.cc ----------------------------------------------------------

MODES = {"interactive": 0, "silent": 1, "silent-force": 2, "force": 3, "inventory": 4,
         "check": 5, "discovery": 6, "from-report": 7, "ql": 8, "v": 9}
# Count selectors 0xC0 and up pick from the hostile table by selector % 7.
HOSTILE = {-1: 0xC4, -2: 0xC5, -2**31: 0xC6, 2**31 - 1: 0xC0, 0x10000000: 0xC1,
           0x40000000: 0xC2, 21: 0xC3}
# Result selectors: index into the code table (0 1 2 3 13 14 15 16 36 -1 INT32_MIN at 3..12).
CODE = {0: 0, 1: 3, 2: 4, 3: 5, 13: 6, 14: 7, 15: 8, 16: 9, 36: 10, -1: 11, -2**31: 12}
# The records call leaves *count: 0 as told, 1 one more, 2 one less, 3 a count of its own.
FILLED = {"as-told": 0, "one-more": 1, "one-less": 2, "own": 3}


# A text of 4,096 units with no NUL, ending where its allocation ends.
UNTERMINATED = "unterminated"


def records_input(mode, count=2, count_result=0, filled="as-told", own_count=None,
                  records_result=0, report_result=0, flashes=(), text="done", writes=(),
                  stdin=b""):
    count_selector = count if 0 <= count < 8 else HOSTILE[count]
    data = bytes([MODES[mode], count_selector, CODE[count_result], FILLED[filled],
                  CODE[records_result], CODE[report_result], len(flashes)])
    data += bytes(CODE[f] for f in flashes)
    if text is None:
        data += b"\xff"
    elif text is UNTERMINATED:
        data += b"\xfe"
    else:
        data += bytes([len(text)]) + utf16(text)
    if filled == "own":
        data += bytes([own_count if 0 <= own_count < 8 else HOSTILE[own_count]])
    script = b"".join(writes)
    return data + bytes([len(writes)]) + struct.pack("<H", len(script)) + script + stdin


# Adapter fields (selector < 0x80): 0 name 1 location 2 slot 3 mac 4 pci_id[0] 5 pci_id[3]
# 6 segment 7 bus 8 device 9 function 10 firmware_count 11 flags.
# Entry fields (selector 0x80 + i): 0 type_name 1 file_name 2-4 installed 5-7 available.
def text_write(record, selector, text=None, entry=None):
    data = bytes([record, selector]) + (bytes([entry]) if entry is not None else b"")
    if text is None:
        return data + b"\x80"  # the whole field, no terminator
    return data + bytes([len(text)]) + utf16(text)


def word_write(record, selector, value, entry=None):
    data = bytes([record, selector]) + (bytes([entry]) if entry is not None else b"")
    return data + struct.pack("<I", value)


def adapter(record, entries=2):
    writes = [text_write(record, 0, "Adapter %d" % record),
              text_write(record, 1, "PCI bus %d" % record),
              text_write(record, 2, "1"),
              text_write(record, 3, "02:5A:00:03:00:0%d" % record),
              word_write(record, 7, 3 + record),
              word_write(record, 10, entries)]
    for k in range(entries):
        writes += [text_write(record, 0x80, "NVM%d" % k, k),
                   text_write(record, 0x81, "nvm%d.img" % k, k),
                   word_write(record, 0x82, 1, k),
                   word_write(record, 0x85, 1 + k, k)]
    return writes


def records():
    two = adapter(0) + adapter(1)
    for mode in MODES:
        write("records", "two-adapters-" + mode,
              records_input(mode, writes=two, flashes=(0, 36), stdin=b"y\nn\ny\nq\n"))
    full = [text_write(0, f) for f in range(4)] + [word_write(0, 10, 2)]
    for k in range(2):
        full += [text_write(0, 0x80, None, k), text_write(0, 0x81, None, k),
                 word_write(0, 0x85, 9, k)]
    for mode in ("interactive", "inventory", "silent"):
        write("records", "fields-full-no-nul-" + mode,
              records_input(mode, count=1, writes=full, stdin=b"y\ny\n"))
    for value in (21, 0x80000000, 0xFFFFFFFF):
        writes = adapter(0) + [word_write(0, 10, value)]
        for mode in ("inventory", "check", "silent", "interactive"):
            write("records", "firmware-count-0x%x-%s" % (value, mode),
                  records_input(mode, count=1, writes=writes, stdin=b"\n" * 25))
    moves = (("grows", "one-more", None), ("shrinks", "one-less", None),
             ("to-zero", "own", 0), ("negative", "own", -1), ("most-negative", "own", -2**31),
             ("largest", "own", 2**31 - 1))
    for label, filled, own in moves:
        for mode in ("inventory", "silent", "check"):
            write("records", "count-%s-%s" % (label, mode),
                  records_input(mode, filled=filled, own_count=own, writes=two))
    for value in (-1, -2**31, 2**31 - 1, 0x40000000, 21):
        write("records", "first-count-%d" % value, records_input("inventory", count=value))
    write("records", "count-call-fails-but-counts",
          records_input("inventory", count=3, count_result=3))
    write("records", "records-call-fails",
          records_input("silent", records_result=-1, writes=two))
    write("records", "flash-codes",
          records_input("silent-force", writes=two, flashes=(13, 14, 15, 16, -2**31, -1, 36, 1)))
    write("records", "null-text", records_input("silent", writes=two, flashes=(-1,), text=None))
    write("records", "unterminated-text-flash",
          records_input("silent", writes=two, flashes=(-1,), text=UNTERMINATED))
    write("records", "unterminated-text-enumeration",
          records_input("check", count_result=36, text=UNTERMINATED))
    for code in (1, 2, 13, 14, -1):
        write("records", "report-result-%d" % code,
              records_input("from-report", report_result=code))


# --- record_text: a mode byte, then UTF-16LE texts, each ended by a zero unit ---------------------
# The texts go in this order to the record's places (see record_text_fuzzer.cc).

RECORD_TEXTS = ("argv0", "argv1", "argv2", "report", "folder", "path", "passed-over",
                "enumeration", "library-result", "name", "location", "slot", "mac", "type",
                "file", "flash-text")
RECORD_MODES = {"update": 0, "check": 1, "discovery-report": 2, "from-report": 3, "v": 4}


def record_text_input(mode, texts):
    data = bytes([RECORD_MODES[mode]])
    for units in texts:
        if isinstance(units, str):
            units = [ord(c) for c in units]
        data += b"".join(struct.pack("<H", u) for u in units) + b"\0\0"
    return data


def record_text():
    plain = ["flintmere", "-d", "report.xml", "report.xml", "/opt/fm", "/opt/fm/vendor.so",
             "/opt/fm/other.so", "Enumeration failed", "Report written", "Adapter 1",
             "PCI bus 3", "3", "02:5A:00:03:00:00", "Boot code", "boot.bin", "Flashed"]
    for mode in RECORD_MODES:
        write("record_text", "plain-" + mode, record_text_input(mode, plain))
    # What JSON escapes: quote, backslash, every control character, DEL; and the log's own
    # line ends.
    controls = [0x22, 0x5C, 0x2F] + list(range(1, 0x20)) + [0x7F]
    write("record_text", "escapes", record_text_input("check", [controls] * 16))
    write("record_text", "line-ends",
          record_text_input("update", [[0x0A], [0x0D], [0x0D, 0x0A], [0x0A, 0x0D], [0x0A] * 9] * 4))
    # Units that are one byte of the log above ASCII, and units that the log shows as "?".
    latin1 = list(range(0x80, 0x100))
    wide = [0x100, 0x3F, 0x7FF, 0x800, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xD800, 0xDC00, 0xDBFF,
            0xDFFF, 0xFEFF, 0xFFFD, 0xFFFE, 0xFFFF]
    write("record_text", "latin1", record_text_input("check", [latin1] * 16))
    write("record_text", "wide-and-surrogates", record_text_input("discovery-report", [wide] * 16))
    write("record_text", "mixed",
          record_text_input("v", [[0x41, 0xE9, 0x0A, 0x263A, 0x22, 0xFF, 0x5C, 0xD83D, 0xDE00]] * 16))
    # Fields at their capacity and past it: no terminator is left in the record then.
    capacities = {"name": 1024, "location": 256, "slot": 16, "mac": 20, "type": 256, "file": 1024}
    for cut, label in ((0, "at"), (1, "past")):
        texts = []
        for place in RECORD_TEXTS:
            size = capacities.get(place, 8) + cut
            texts.append([0xE9 if i % 7 == 3 else 0x41 + i % 26 for i in range(size)])
        write("record_text", "fields-%s-capacity" % label, record_text_input("check", texts))
    write("record_text", "empty-texts", record_text_input("update", [""] * 16))

# --- exports: files as they lie beside the library -------------------------------------------

def exports(builds):
    """Real program and library files of both targets, stripped so that the seeds stay small (the
    sanitized host build's tool and simulated library are left out: megabytes each), and a few
    hostile tables made here."""
    tools = {"linux": "strip", "windows": "i686-w64-mingw32-strip"}
    files = {"linux": ("examplevendor.so", "testlib/oemtest.so"),
             "windows": ("release/flintmere.exe", "release/simvendor.dll", "testlib/oemtest.dll")}
    for target, build in builds.items():
        for name in files[target]:
            path = os.path.join(build, name)
            if not os.path.exists(path):
                continue
            with tempfile.TemporaryDirectory() as scratch:
                stripped = os.path.join(scratch, "file")
                subprocess.run([tools[target], "-o", stripped, path], check=True)
                with open(stripped, "rb") as f:
                    data = f.read()
            write("exports", "%s-%s" % (target, os.path.basename(name)), data)
    write("exports", "elf-names-share-one-long-string", hostile_elf(names=64, string=8192))
    write("exports", "pe-many-sections", hostile_pe(sections=300, names=4))
    write("exports", "pe-few-sections", hostile_pe(sections=2, names=4))


def hostile_elf(names, string):
    """A 64-bit ELF file whose dynamic symbols all name one string without its end in reach."""
    symbols = b"\0" * 24 + b"".join(struct.pack("<IBBHQQ", 1, 0x12, 0, 1, 0, 0)
                                    for _ in range(names))
    strings = b"\0" + b"x" * string + b"\0"
    header_size, section_size = 64, 64
    symbols_at = header_size
    strings_at = symbols_at + len(symbols)
    sections_at = strings_at + len(strings)
    sections = b"\0" * section_size
    sections += struct.pack("<IIQQQQIIQQ", 0, 11, 2, 0, symbols_at, len(symbols), 2, 1, 8, 24)
    sections += struct.pack("<IIQQQQIIQQ", 0, 3, 2, 0, strings_at, len(strings), 0, 0, 1, 0)
    header = (b"\x7fELF\x02\x01\x01" + b"\0" * 9
              + struct.pack("<HHIQQQIHHHHHH", 3, 62, 1, 0, 0, sections_at, 0, header_size, 0, 0,
                            section_size, 3, 0))
    return header + symbols + strings + sections


def hostile_pe(sections, names):
    """A PE image with more sections than the reader looks through, and an export table."""
    pe_at = 0x40
    optional_size = 224
    table_at = pe_at + 24 + optional_size
    data_at = table_at + 40 * sections
    directory = struct.pack("<IIHHIIIIIII", 0, 0, 0, 0, 0, 1, names, names, 0, 0x1000 + 40, 0)
    name_rvas = b"".join(struct.pack("<I", 0x1000 + 40 + 4 * names) for _ in range(names))
    data = directory + name_rvas + b"oem_get_adapter_info\0"
    header = b"MZ" + b"\0" * 58 + struct.pack("<I", pe_at)
    header += b"PE\0\0" + struct.pack("<HHIIIHH", 0x14c, sections, 0, 0, 0, optional_size, 0x2102)
    optional = struct.pack("<H", 0x10b) + b"\0" * 90 + struct.pack("<I", 16)
    optional += struct.pack("<II", 0x1000, len(data)) + b"\0" * (8 * 15)
    table = b"".join(struct.pack("<8sIIIIIIHHI", b".s", 0x1000, 0x1000 + 0x100 * i, 0x100,
                                 data_at, 0, 0, 0, 0, 0) for i in range(sections))
    # The first section holds the data.
    table = struct.pack("<8sIIIIIIHHI", b".edata", len(data), 0x1000, len(data), data_at, 0, 0,
                        0, 0, 0) + table[40:]
    return header + optional + table + data


# --- channel: see channel_fuzzer.cc -------------------------------------------------------------

CHANNEL_SECRET = bytes(range(1, 33))


def channel_record(number, kind, texts, secret=CHANNEL_SECRET):
    marker = hmac.new(secret, b"flintmere-check record marker", hashlib.sha256).digest()[:16]
    body = struct.pack("<I", number) + kind.encode() + bytes([len(texts)])
    for text in texts:
        body += struct.pack("<I", len(text)) + utf16(text)
    return marker + body + hmac.new(secret, body, hashlib.sha256).digest()


def channel():
    cuts = struct.pack("<I", 0x2545F491)
    records = [("N", ["Library: C:\\x\\v.dll"]), ("O", ["C:\\x\\v.dll"]), ("R", []),
               ("C", ["oem_initialize"]), ("R", []), ("L", ["0", "load", "loaded", ""]),
               ("B", ["C:\\x\\v.dll"]), ("F", [])]
    run = b"".join(channel_record(n, kind, texts) for n, (kind, texts) in enumerate(records))
    write("channel", "a-whole-run", cuts + run)
    write("channel", "forged-finish-between", cuts + channel_record(0, "C", ["oem_initialize"])
          + channel_record(1, "F", [], secret=b"\x00" * 32) + channel_record(1, "R", []))
    write("channel", "bytes-inside-a-record", cuts + run[:30] + b"hello" + run[30:])
    write("channel", "cut-short", cuts + run[:-3])
    write("channel", "claims-too-many-texts", cuts + run[:16] + b"\0\0\0\0N\x11" + run)
    write("channel", "complete-but-its-code-is-another-record",
          cuts + channel_record(0, "N", ["cut"])[:-32] + run)
    write("channel", "long-text", cuts + channel_record(0, "N", ["\u00e9" * 3000]))
    passed = bytearray(channel_record(1, "L", ["2", "text fields", "no NUL", "fix"]))
    passed[passed.index(b"2\0")] = ord("0")
    write("channel", "a-verdict-changed", cuts + channel_record(0, "C", ["oem_initialize"])
          + bytes(passed) + channel_record(2, "R", []))
    write("channel", "sent-again-and-left-out", cuts + channel_record(0, "N", ["a"])
          + channel_record(0, "N", ["a"]) + channel_record(3, "N", ["b"]))


if __name__ == "__main__":
    command_line()
    format_()
    answer()
    records()
    record_text()
    channel()
    build = os.path.join(os.path.dirname(CORPUS), "..", "build")
    exports({"linux": os.path.join(build, "linux"), "windows": os.path.join(build, "windows")})
