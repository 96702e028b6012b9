"""The whole-run campaign: draws examples, runs each on the target the environment names (as for
the black-box tests: FLINTMERE_TARGET, FLINTMERE_BUILD_DIR), and checks the invariants.

    python3 -m tests.property.campaign --examples N --seconds S --out FOLDER [--seed N]
    python3 -m tests.property.campaign --replay FILE...

The long form runs until either budget is spent and keeps each distinct fault it finds, shrunk,
as a reproducer in FOLDER; a fault once kept is passed over from then on, so that the campaign
goes on to find others. Known open faults (known_faults.py) are passed over unless --strict."""

import argparse
import os
import sys
import time

from hypothesis import HealthCheck, Phase, given, seed, settings

from tests.blackbox.harness import SEP
from tests.property import invariants, known_faults, model, strategies
from tests.property.example import read_reproducer, reproducer
from tests.property.invariants import Case


class TimeUp(BaseException):
    """The campaign's time is spent; not an Exception, so that Hypothesis stops at once rather
    than take it for a failure of the example."""


class InvariantBroken(AssertionError):
    """A run broke an invariant; one subclass per fault, so that Hypothesis shrinks each fault
    on its own."""


_BROKEN = {}


def broken(signature):
    if signature not in _BROKEN:
        _BROKEN[signature] = type("Broken", (InvariantBroken,), {"signature": signature})
    return _BROKEN[signature]


def signature(target, violation):
    return "%s %s: %s" % (target.name, violation.invariant, violation.cause)


def run_example(target, example):
    expectation = model.expect(example, target.windows, target.firmware_directory(), SEP)
    case = Case(example, expectation, target.run(example), target)
    return case, invariants.check(case)


class Campaign:
    """The examples of one target, with what they found."""

    def __init__(self, target, passed_over=(), strict=False, keep=None):
        self.target = target
        self.passed_over = set(passed_over)  # signatures already found and kept
        self.strict = strict
        self.keep = keep  # folder for reproducers, or None
        self.runs = 0
        self.known_seen = {}  # known fault id -> runs that showed it
        self.found = {}  # signature -> (example, violations), the last (smallest) one

    def check(self, example):
        """Runs one example; raises for a fault that is neither known nor already kept."""
        self.runs += 1
        case, violations = run_example(self.target, example)
        open_ = []
        for v in violations:
            known = None if self.strict else known_faults.excusing(case, v)
            if known is not None:
                self.known_seen[known.id] = self.known_seen.get(known.id, 0) + 1
            elif signature(self.target, v) not in self.passed_over:
                open_.append(v)
        if not open_:
            return
        sig = signature(self.target, open_[0])
        self.found[sig] = (example, open_)
        text = reproducer(example, self.target.name, open_, sig,
                          os.path.basename(self.target.box.root))
        if self.keep:
            with open(os.path.join(self.keep, file_name(sig)), "w", encoding="ascii") as f:
                f.write(text)
        raise broken(sig)("\n" + text)

    def test(self, examples, derandomize, seed_value=None, deadline_at=None):
        """A Hypothesis test over `examples` examples."""
        def run(example):
            if deadline_at is not None and time.monotonic() > deadline_at:
                raise TimeUp()  # a fault being shrunk keeps its smallest example so far
            self.check(example)

        test = given(strategies.examples())(run)
        if seed_value is not None:
            test = seed(seed_value)(test)
        return settings(max_examples=examples, derandomize=derandomize, database=None,
                        deadline=None, print_blob=False, report_multiple_bugs=True,
                        phases=(Phase.explicit, Phase.reuse, Phase.generate, Phase.shrink),
                        suppress_health_check=list(HealthCheck))(test)


def file_name(sig):
    return "".join(c if c.isalnum() else "-" for c in sig).strip("-")[:120] + ".txt"


def long_campaign(target, examples, seconds, out, seed_value, strict=False):
    """Rounds of examples until either budget is spent; each round ends at its first fault (or
    faults), which are kept and passed over from then on."""
    os.makedirs(out, exist_ok=True)
    kept = {read_signature(os.path.join(out, n)) for n in os.listdir(out) if n.endswith(".txt")}
    campaign = Campaign(target, passed_over=kept - {None}, strict=strict, keep=out)
    started = time.monotonic()
    deadline_at = started + seconds
    round_ = 0
    while campaign.runs < examples and time.monotonic() < deadline_at:
        round_ += 1
        test = campaign.test(min(500, examples - campaign.runs), derandomize=False,
                             seed_value=seed_value + round_, deadline_at=deadline_at)
        try:
            test()
        except TimeUp:
            break
        except InvariantBroken:
            pass
        except Exception as error:  # several faults at once, or the harness's own failure
            inner = getattr(error, "exceptions", None)
            if not inner or not all(isinstance(e, InvariantBroken) for e in inner):
                raise
        campaign.passed_over |= set(campaign.found)
    elapsed = time.monotonic() - started
    print("%s: %d runs in %.0f s, %.1f runs/s" % (target.name, campaign.runs, elapsed,
                                                 campaign.runs / max(elapsed, 1e-9)))
    for known, count in sorted(campaign.known_seen.items()):
        print("  known open fault %s: %d runs" % (known, count))
    for sig in sorted(campaign.found):
        print("  FOUND %s -> %s" % (sig, os.path.join(out, file_name(sig))))
    return campaign


def read_signature(path):
    with open(path, encoding="ascii") as f:
        for line in f:
            if line.startswith("# signature: "):
                return line[len("# signature: "):].strip()
    return None


def replay(target, paths, strict):
    status = 0
    for path in paths:
        example = read_reproducer(path)
        case, violations = run_example(target, example)
        for v in violations:
            known = None if strict else known_faults.excusing(case, v)
            print("%s: %s%s" % (path, v, " [known: %s]" % known.id if known else ""))
            status = status or (known is None)
        if not violations:
            print("%s: every invariant holds" % path)
    return status


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--examples", type=int, default=1000000)
    parser.add_argument("--seconds", type=float, default=3600)
    parser.add_argument("--out", default=None)
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("--strict", action="store_true",
                        help="report the known open faults too")
    parser.add_argument("--replay", nargs="+", metavar="FILE")
    args = parser.parse_args(argv)
    from tests.property.runner import Target
    target = Target()
    try:
        if args.replay:
            return replay(target, args.replay, args.strict)
        campaign = long_campaign(target, args.examples, args.seconds,
                                 args.out or os.path.join("build", "property", target.name),
                                 args.seed, args.strict)
        return 1 if campaign.found else 0
    finally:
        target.close()


if __name__ == "__main__":
    sys.exit(main())
