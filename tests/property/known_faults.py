"""What the campaign finds that breaks an invariant and is not a fault to mend, each with what
tells it apart from anything else: a fault still open (none today), or what the README names as
not guaranteed. A run that shows one of them breaks no invariant on its account, and nothing
else of that run is passed over.

An open fault's entry goes once its mend is merged: the short campaign and the kept examples
(tests/property/examples/) must then pass without it."""

import dataclasses
import signal
from typing import Callable, Tuple

from tests.property import invariants


@dataclasses.dataclass
class Known:
    id: str
    where: str  # where it is being mended, or why it is not a fault
    what: str
    targets: Tuple[str, ...]
    invariants: Tuple[str, ...]
    excuses_case: Callable  # (case, violation) -> bool

    def excuses(self, case, violation):
        return (case.target.name in self.targets and violation.invariant in self.invariants
                and self.excuses_case(case, violation))


def interrupt_defaults_reset_in_the_call(case, violation):
    """The library set the interrupt signals back to their defaults in the call that was then
    interrupted, and the interrupt ended the process: every account of the run is cut short."""
    fault = case.example.fault
    return (fault is not None and fault.kind == "hang_interrupted"
            and case.example.default_interrupts == fault.entry and case.o.code == -signal.SIGINT)


ALL = tuple(invariants.INVARIANTS)

KNOWN = (
    # The tool's handlers are put back as each call returns; during the call in which a library
    # took the signals over, an interrupt is the library's to handle ("Interrupting a run").
    Known("interrupt-defaults-in-the-call", "not guaranteed: documented in the README",
          "a library that resets SIGINT during a call and is interrupted in that same call ends "
          "the process", ("linux",), ALL, interrupt_defaults_reset_in_the_call),
)


def excusing(case, violation):
    for known in KNOWN:
        if known.excuses(case, violation):
            return known
    return None
