"""Faults that the campaign finds in the program as it stands and that are open, each with what
tells it apart from any other fault. A run that shows one of them breaks no invariant on its
account, and nothing else of that run is passed over.

Each entry says whether it is being mended. Once the mend is merged, remove the entry: the short
campaign and the kept examples (tests/property/examples/) must then pass without it."""

import copy
import dataclasses
import signal
from typing import Callable, Tuple

from tests.blackbox.harness import SEP
from tests.property import model


@dataclasses.dataclass
class Known:
    id: str
    where: str  # where it is being mended
    what: str
    targets: Tuple[str, ...]
    invariants: Tuple[str, ...]
    excuses_case: Callable  # (case, violation) -> bool

    def excuses(self, case, violation):
        return (case.target.name in self.targets and violation.invariant in self.invariants
                and self.excuses_case(case, violation))


def old_answer_reading(case, violation):
    """The run is what each prompt reading at most 79 bytes of a line, and leaving the rest of
    it for the next prompt, makes of the answers: held against that reading, the invariant the
    run broke holds."""
    old = model.expect(case.example, case.target.windows, case.target.firmware_directory(), SEP,
                       answers_class=model.BufferedAnswers)
    if (old.flashes, old.examined, old.end) == (case.e.flashes, case.e.examined, case.e.end):
        return False
    from tests.property import invariants
    read_so = copy.copy(case)
    read_so.e = old
    # What the invariant still finds against that reading must be another known fault's.
    return all(excusing(read_so, v) is not None
               for v in invariants.INVARIANTS[violation.invariant](read_so))


def usage_without_record(case, violation):
    return case.e.end == "usage" and violation.cause.startswith("no record and no word of it")


def totals_after_a_fault(case, violation):
    return case.e.end in ("fault", "caught") and violation.cause.startswith("record's totals")


def result_after_a_text_fault(case, violation):
    return violation.cause == "record's result after a fault in the text call"


def exit_leaves_no_record(case, violation):
    return (case.e.end == "fault" and case.example.fault.kind == "exit"
            and violation.cause == "no record and no word of it after fault:exit")


def interrupt_ends_the_run(case, same_call):
    """The library set the interrupt signals back to their defaults, and an interrupt ended the
    process: every account of the run is then cut short."""
    fault = case.example.fault
    return (case.example.default_interrupts is not None and fault is not None
            and fault.kind == "hang_interrupted" and case.o.code == -signal.SIGINT
            and (case.example.default_interrupts == fault.entry) == same_call)


def interrupt_defaults_reset(case, violation):
    return interrupt_ends_the_run(case, same_call=False)


def interrupt_defaults_reset_in_the_call(case, violation):
    return interrupt_ends_the_run(case, same_call=True)


def link_target_deleted(case, violation):
    return violation.cause == "clean-up followed a link"


def stale_record_after_a_fault(case, violation):
    return (case.example.setting.record_blocked and case.e.end in ("fault", "caught")
            and violation.cause.startswith("no record and no word of it"))


def report_update_after_an_interrupt(case, violation):
    return violation.cause == "update from a report nobody agreed to: after interrupt"


ALL = ("run", "trailer", "consent", "flashes", "counts", "calls", "record", "lock", "bounds")

KNOWN = (
    Known("interrupt-defaults-in-the-call", "open: handlers put back after each call come too "
          "late for it",
          "a library that resets SIGINT during a call and is interrupted in that same call ends "
          "the process", ("linux",), ALL, interrupt_defaults_reset_in_the_call),
    Known("report-update-after-interrupt", "open: not being mended yet",
          "-u calls oem_do_flash_with_file after an interrupt that came during the enumeration",
          ("linux", "windows"), ("consent",), report_update_after_an_interrupt),
)


def excusing(case, violation):
    for known in KNOWN:
        if known.excuses(case, violation):
            return known
    return None
