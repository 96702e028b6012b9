"""Fails when a table of the tool's exit codes disagrees with base/result_codes.h.

The header is the one source: every code the tool gives of its own, with its name, and the range
reserved for the tool. The Ansible filter, both READMEs and the vendor ABI header repeat them for
their readers; this keeps each of them in step with the header.

    check-result-codes.py [ROOT]
"""

import importlib.util
import os
import re
import sys
import unittest

ROOT = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 and not sys.argv[1].startswith("-") \
    else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FILTER = ("deploy/ansible/collections/ansible_collections/flintmere/fleet/plugins/filter/"
          "exit_status.py")

CONSTANT = re.compile(r"^constexpr int32_t ([A-Z_]+) = (\d+);$", re.M)
RESERVED = re.compile(r"(\d+) to (\d+) are the tool's")
NAMED = re.compile(r"FLINTMERE_NAMED_CODE\(([A-Z_]+)\)")


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def header_codes(text):
    """{code: name} and the reserved (first, last) of base/result_codes.h."""
    codes = {}
    for name, value in CONSTANT.findall(text):
        if int(value) in codes:
            raise AssertionError("result_codes.h gives %s to both %s and %s"
                                 % (value, codes[int(value)], name))
        codes[int(value)] = name
    reserved = RESERVED.search(text)
    if not codes or reserved is None:
        raise AssertionError("result_codes.h: no constants, or no reserved range, found")
    return codes, (int(reserved.group(1)), int(reserved.group(2)))


def markdown_table(text):
    """{code: name} of the README's exit-code table; the name "" where the table gives none."""
    section = text.split("\n## Exit codes\n", 1)[1].split("\n## ", 1)[0]
    rows = {}
    for line in section.splitlines():
        m = re.match(r"^\| (\d+) \| (?:`([A-Z_]+)`)? *\|", line)
        if m:
            rows[int(m.group(1))] = m.group(2) or ""
    return rows


def text_table(text):
    """The codes of the exit-code table of README-windows.txt, which gives no names."""
    section = text.split("\nExit codes\n", 1)[1]
    section = re.split(r"\n\S", section, maxsplit=1)[0]
    return [int(code) for code in re.findall(r"^  (\d+)  ", section, re.M)]


def abi_list(text):
    """{code: name} of the reserved codes that the vendor ABI header lists for vendors."""
    return {int(code): name for code, name in re.findall(r"^ \*   (\d+) ([A-Z_]+) ", text, re.M)}


def load_filter():
    spec = importlib.util.spec_from_file_location("exit_status", os.path.join(ROOT, FILTER))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class ResultCodesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.codes, (first, last) = header_codes(read("base/result_codes.h"))
        cls.reserved = {c: n for c, n in cls.codes.items() if first <= c <= last}
        cls.range = (first, last)
        cls.mode = {c: n for c, n in cls.codes.items() if c not in cls.reserved}

    def test_the_name_table_has_every_constant_once(self):
        named = NAMED.findall(read("base/result_codes.h"))
        self.assertEqual(sorted(named), sorted(self.codes.values()),
                         "kResultCodeNames of result_codes.h: each constant exactly once")

    def test_the_reserved_range_is_full(self):
        first, last = self.range
        self.assertEqual(sorted(self.reserved), list(range(first, last + 1)),
                         "result_codes.h: the reserved range %d to %d has gaps" % self.range)

    def test_the_filter_names_every_code_as_the_header(self):
        module = load_filter()
        self.assertEqual({c: v[0] for c, v in module.TOOL_CODES.items()}, self.reserved,
                         "TOOL_CODES of %s" % FILTER)
        named = {}
        for code, by_action in module.MODE_CODES.items():
            for action, (name, _) in by_action.items():
                if name:
                    self.assertEqual(named.setdefault(code, name), name,
                                     "MODE_CODES of %s: two names for %d" % (FILTER, code))
        self.assertEqual(named, self.mode, "the named MODE_CODES of %s" % FILTER)
        for action, successes in module.SUCCESS.items():
            for code in successes:
                self.assertTrue(code == 0 or code in self.mode,
                                "SUCCESS[%r] of %s: %d is not one of the tool's codes"
                                % (action, FILTER, code))

    def test_readme_table_has_every_code_and_name(self):
        rows = markdown_table(read("README.md"))
        self.assertEqual(rows, {0: "", **self.codes}, "the exit-code table of README.md")

    def test_windows_readme_table_has_every_code(self):
        codes = text_table(read("packaging/README-windows.txt"))
        self.assertEqual(codes, sorted(list(self.codes) + [0]),
                         "the exit-code table of packaging/README-windows.txt")

    def test_every_statement_of_the_reserved_range(self):
        stated = "%d to %d" % self.range
        for path in ["README.md", "packaging/README-windows.txt", "vendor_library/oem_abi.h",
                     "checker/checks.cc", "deploy/ansible/README.md"]:
            found = re.findall(r"codes (\d+ to \d+)", read(path), re.I)
            self.assertTrue(found, "%s: no reserved range found" % path)
            self.assertEqual(set(found), {stated}, "%s: the reserved range" % path)
        self.assertEqual(abi_list(read("vendor_library/oem_abi.h")), self.reserved,
                         "the reserved codes listed in vendor_library/oem_abi.h")


if __name__ == "__main__":
    unittest.main()
