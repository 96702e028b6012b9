#!/usr/bin/env python3
"""Turns the write calls of a traced run into the recording that write_replay replays.

Usage: record_writes.py TRACE CONSOLE_FILE LOG_FILE > recording
TRACE is the output of `strace -f -y -xx -s 1048576 -e trace=write,writev`: every call names
its descriptor's file, so the console (standard output sent to CONSOLE_FILE) and the log are
told apart however the process numbered them, natively or under Wine."""

import ast
import os
import re
import struct
import sys

CALL = re.compile(r'^(?:\d+ +)?(write|writev)\(\d+<([^>]*)>, (.*)\) += (-?\d+)')
STRING = re.compile(r'"((?:[^"\\]|\\.)*)"')


def main():
    trace, console, log = sys.argv[1:4]
    streams = {os.path.realpath(console): b"C", os.path.realpath(log): b"L"}
    out = sys.stdout.buffer
    counts = {b"C": 0, b"L": 0}
    with open(trace, encoding="latin-1") as f:
        for line in f:
            m = CALL.match(line)
            if m is None or int(m.group(4)) <= 0:
                continue
            path = ast.literal_eval('b"' + m.group(2) + '"').decode("utf-8", "replace")
            stream = streams.get(os.path.realpath(path))
            if stream is None:
                continue
            # writev: its buffers in order, as one message.
            data = b"".join(ast.literal_eval('b"' + s + '"') for s in STRING.findall(m.group(3)))
            data = data[:int(m.group(4))]
            out.write(stream + struct.pack("<I", len(data)) + data)
            counts[stream] += 1
    sys.stderr.write("recorded %d console and %d log writes\n" % (counts[b"C"], counts[b"L"]))


if __name__ == "__main__":
    main()
