"""The whole program under random runs, on the target the environment names: a short campaign
with a fixed seed (the same examples on every run), and the examples kept from earlier
campaigns. Every invariant of invariants.py must hold, but for the open faults of
known_faults.py."""

import glob
import os
import tempfile
import unittest

import hypothesis.configuration

from tests.blackbox import harness
from tests.property import campaign, known_faults
from tests.property.example import read_reproducer

# Enough to meet each fault that a change is likely to bring within a few hundred runs; Wine
# starts each program far more slowly than the host does.
EXAMPLES = {"linux": 300, "windows": 150}
KEPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "examples")


class WholeRunTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.environ.get("HYPOTHESIS_STORAGE_DIRECTORY"):
            # The campaign keeps no database, but nothing of Hypothesis's goes into the tree.
            cls.storage = tempfile.TemporaryDirectory(prefix="flintmere-hypothesis-")
            hypothesis.configuration.set_hypothesis_home_dir(cls.storage.name)
        from tests.property.runner import Target
        cls.target = Target()

    @classmethod
    def tearDownClass(cls):
        cls.target.close()

    def test_kept_examples(self):
        # Each one broke an invariant once; now it breaks none but an open fault's.
        for path in sorted(glob.glob(os.path.join(KEPT, "*.txt"))):
            with self.subTest(example=os.path.basename(path)):
                case, violations = campaign.run_example(self.target, read_reproducer(path))
                open_ = [v for v in violations if known_faults.excusing(case, v) is None]
                self.assertEqual(open_, [], "\n".join(map(str, open_)))

    def test_random_runs_break_no_invariant(self):
        count = int(os.environ.get("FLINTMERE_PROPERTY_EXAMPLES", EXAMPLES[harness.TARGET]))
        failures = os.path.join(harness.BUILD_DIR, "property-failures")
        os.makedirs(failures, exist_ok=True)
        runs = campaign.Campaign(self.target, keep=failures)
        runs.test(count, derandomize=True)()


if __name__ == "__main__":
    unittest.main()
