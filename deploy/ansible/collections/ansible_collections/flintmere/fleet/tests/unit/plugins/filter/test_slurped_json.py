"""slurped_json: a slurp result's JSON, null, or the text of what is not JSON."""

import base64
import unittest

import records  # noqa: F401  (the path set-up)
from ansible_collections.flintmere.fleet.plugins.filter.run_record import slurped_json


def slurp(data):
    return {"content": base64.b64encode(data).decode("ascii"), "encoding": "base64"}


class SlurpedJsonTest(unittest.TestCase):
    def test_values(self):
        cases = [(slurp(b'{"mode": "check"}'), {"mode": "check"}), (slurp(b"[1]"), [1]),
                 (slurp(b"{truncated"), "{truncated"), ({"failed": True, "msg": "missing"}, None),
                 (None, None)]
        for result, value in cases:
            with self.subTest(value=value):
                self.assertEqual(slurped_json(result), value)


if __name__ == "__main__":
    unittest.main()
