"""One example of the whole-run campaign: the test vendor library's scenario, the command line,
the answers on standard input and what lies in the log folder before the run.

An example is plain data. It renders as the scenario file that FLINTMERE_TEST_SCENARIO names
and reads back from the reproducer file that the campaign keeps of a failing example, so that a
shrunk example can become a black-box test of its own."""

import dataclasses
import json
from typing import Dict, List, Optional, Tuple

# Where a scenario line needs the log's path (a thread fault waits for the fault's report there);
# the runner puts the path of the run's own log in its place.
LOG_PLACEHOLDER = "{log}"

ENTRY_POINTS = ("oem_initialize", "oem_get_adapter_info", "oem_do_full_flash_PCI",
                "oem_text_for_error_code", "oem_do_discovery_with_files",
                "oem_do_flash_with_file", "oem_uninitialize")

# The test library's variants (testlib/CMakeLists.txt) an example may bind; None: no library.
LIBRARIES = ("oemtest", "oemtest_notext", "oemtest_noflash", "oemtest_noreports",
             "oemtest_noinit", "oemtest_noinfo", None)


@dataclasses.dataclass
class Firmware:
    installed: Tuple[int, int, int]
    available: Tuple[int, int, int]
    file: str  # "" is written as "-", the empty name
    type: str
    file_fill: Optional[int] = None  # fill_file N: N 'f' and no terminator


@dataclasses.dataclass
class Adapter:
    name: str
    location: str = ""
    slot: str = ""
    mac: str = ""
    pci_id: Tuple[int, int, int, int] = (0, 0, 0, 0)
    address: Tuple[int, int, int, int] = (0, 0, 0, 0)
    flags: int = 0
    firmware: List[Firmware] = dataclasses.field(default_factory=list)
    firmware_count: Optional[int] = None  # as the library reports it; None: the fw lines
    name_fill: Optional[int] = None  # fill_name N: N 'x' and no terminator


@dataclasses.dataclass
class Fault:
    """At most one fault per example, at the `call`th call of `entry` (counted from 1)."""
    kind: str  # a scenario key: null, abort, throw, exit, thread_fault, hang_interrupted, ...
    entry: str
    call: int = 1
    code: int = 0  # for exit


@dataclasses.dataclass
class Setting:
    """What lies in the log folder before the run, and what another process holds."""
    previous_record: bool = True  # the last run's record, which a run that writes none keeps
    stale_temporary: bool = False  # a temporary record of a run that has ended
    temporary_link: bool = False  # a link among the temporary names, to a file elsewhere
    lock_held: bool = False  # another run holds the machine-wide lock
    record_blocked: bool = False  # the record cannot be put in place


@dataclasses.dataclass
class Example:
    library: Optional[str] = "oemtest"
    adapters: List[Adapter] = dataclasses.field(default_factory=list)
    count_result: int = 0
    count: Optional[int] = None
    fill_result: int = 0
    fill_count: Optional[int] = None
    flash_results: List[int] = dataclasses.field(default_factory=list)
    discovery_result: int = 0
    flash_with_file_result: int = 0
    texts: Dict[int, str] = dataclasses.field(default_factory=dict)
    null_texts: List[int] = dataclasses.field(default_factory=list)
    unterminated_texts: List[int] = dataclasses.field(default_factory=list)
    fault: Optional[Fault] = None
    own_handler: Optional[str] = None  # the library installs its own fault handlers there
    default_interrupts: Optional[str] = None  # the library resets the interrupt signals there
    args: List[str] = dataclasses.field(default_factory=list)
    stdin: bytes = b""
    setting: Setting = dataclasses.field(default_factory=Setting)

    # -- the scenario file --------------------------------------------------------------------

    def scenario(self):
        """The scenario file's text, with LOG_PLACEHOLDER where the log's path belongs."""
        lines = []
        for a in self.adapters:
            lines.append("adapter " + a.name)
            # What the library leaves zero, as the program's allocation has it, goes unsaid.
            lines += [key + " " + text for key, text in (
                ("location", a.location), ("slot", a.slot), ("mac", a.mac)) if text]
            if any(a.pci_id):
                lines.append("pci_id %x %x %x %x" % a.pci_id)
            if any(a.address):
                lines.append("address %d %d %d %d" % a.address)
            if a.flags:
                lines.append("flags %d" % a.flags)
            if a.firmware_count is not None:
                lines.append("firmware_count %d" % a.firmware_count)
            if a.name_fill is not None:
                lines.append("fill_name %d" % a.name_fill)
            for f in a.firmware:
                lines.append("fw %d.%d.%d %d.%d.%d %s %s" % (
                    f.installed + f.available + (f.file or "-", f.type)))
                if f.file_fill is not None:
                    lines.append("fill_file %d" % f.file_fill)
        # The lines below describe no adapter; they may come after one all the same.
        if self.count_result:
            lines.append("count_result %d" % self.count_result)
        if self.count is not None:
            lines.append("count %d" % self.count)
        if self.fill_result:
            lines.append("fill_result %d" % self.fill_result)
        if self.fill_count is not None:
            lines.append("fill_count %d" % self.fill_count)
        if self.flash_results:
            lines.append("flash " + " ".join("%d" % r for r in self.flash_results))
        if self.discovery_result:
            lines.append("discovery_result %d" % self.discovery_result)
        if self.flash_with_file_result:
            lines.append("flash_with_file_result %d" % self.flash_with_file_result)
        for code, text in sorted(self.texts.items()):
            lines.append("text %d %s" % (code, text))
        lines += ["text_null %d" % code for code in self.null_texts]
        lines += ["text_unterminated %d" % code for code in self.unterminated_texts]
        if self.own_handler:
            lines.append("own_handler " + self.own_handler)
        if self.default_interrupts:
            lines.append("default_interrupts " + self.default_interrupts)
        f = self.fault
        if f is not None:
            if f.call != 1:
                lines.append("fault_call %d" % f.call)
            if f.kind == "exit":
                lines.append("exit %d %s" % (f.code, f.entry))
            elif f.kind == "abort_runtime":
                lines.append("abort_runtime ucrtbase.dll " + f.entry)
            elif f.kind == "thread_fault":
                # The call returns only once the fault's report is in the log: the run must
                # then go no further.
                lines += ["thread_fault " + f.entry, "thread_fault_ms 0",
                          "thread_fault_wait " + LOG_PLACEHOLDER]
            else:
                lines.append(f.kind + " " + f.entry)
        return "".join(line + "\n" for line in lines)

    # -- as data --------------------------------------------------------------------------------

    def to_json(self):
        data = dataclasses.asdict(self)
        data["stdin"] = self.stdin.decode("latin-1")
        data["texts"] = {str(k): v for k, v in self.texts.items()}
        return json.dumps(data, ensure_ascii=True, sort_keys=True)

    @classmethod
    def from_json(cls, text):
        data = json.loads(text)
        adapters = []
        for a in data.pop("adapters"):
            firmware = [Firmware(installed=tuple(f.pop("installed")),
                                 available=tuple(f.pop("available")), **f)
                        for f in a.pop("firmware")]
            adapters.append(Adapter(pci_id=tuple(a.pop("pci_id")),
                                    address=tuple(a.pop("address")), firmware=firmware, **a))
        fault = data.pop("fault")
        return cls(adapters=adapters, fault=Fault(**fault) if fault else None,
                   setting=Setting(**data.pop("setting")),
                   stdin=data.pop("stdin").encode("latin-1"),
                   texts={int(k): v for k, v in data.pop("texts").items()}, **data)


def command_text(args):
    """The command line as an administrator would type it (POSIX shell quoting)."""
    import shlex
    return " ".join(["flintmere"] + [shlex.quote(a) for a in args])


def setting_text(setting):
    parts = [text for present, text in (
        (setting.previous_record, "the last run's record"),
        (setting.stale_temporary, "a temporary record of a run that has ended"),
        (setting.temporary_link, "a link among the temporary names, to a file elsewhere"),
        (setting.lock_held, "the run lock held by another run"),
        (setting.record_blocked, "a record that cannot be put in place")) if present]
    return ", ".join(parts) or "an empty log folder"


REPRODUCER_HEAD = "# A whole run that breaks an invariant (tests/property)."


def reproducer(example, target, violations, signature=None, sandbox=None):
    """The text of a reproducer file: what a person reads first, then the example as data. The
    sandbox's folder name, which differs on every run, reads <sandbox> in what the run broke."""
    lines = [REPRODUCER_HEAD, "# target: " + target]
    if signature:
        lines.append("# signature: " + signature)
    for v in violations:
        message = v.message if sandbox is None else v.message.replace(sandbox, "<sandbox>")
        lines.append("# broken: %s (%s): %s" % (v.invariant, v.cause, message[:300]))
    lines += ["# library: %s" % (example.library or "none"),
              "# command line: " + command_text(example.args),
              "# standard input: " + (json.dumps(example.stdin.decode("latin-1"))
                                      if example.stdin else "(empty)"),
              "# log folder: " + setting_text(example.setting),
              "# scenario (FLINTMERE_TEST_SCENARIO; %s is the log's path):" % LOG_PLACEHOLDER]
    lines += ["#   " + json.dumps(line)[1:-1] for line in example.scenario().splitlines()]
    lines.append(example.to_json())
    return "".join(line.encode("ascii", "backslashreplace").decode("ascii") + "\n"
                   for line in lines)


def read_reproducer(path):
    with open(path, encoding="ascii") as f:
        data = [line for line in f.read().splitlines() if line and not line.startswith("#")]
    return Example.from_json(data[-1])
