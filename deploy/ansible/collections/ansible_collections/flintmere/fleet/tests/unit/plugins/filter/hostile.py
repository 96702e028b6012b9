"""Hypothesis strategies for what a host may hand the fleet report in place of its record: any
JSON value, and real records with one member replaced by any JSON value."""

import copy
import os
import tempfile

from hypothesis import settings, strategies as st
from hypothesis.configuration import set_hypothesis_home_dir

# Nothing written into the source tree (Hypothesis keeps caches in its home folder), no example
# database, and no deadline: CI machines are slow and shared.
set_hypothesis_home_dir(os.path.join(tempfile.gettempdir(), "flintmere-hypothesis"))
settings.register_profile("flintmere", database=None, deadline=None)
settings.load_profile("flintmere")

from records import check_record, update_record

# Texts with control characters, markup and formula starts, as a crafted record would carry.
TEXT = st.text(alphabet=st.characters(blacklist_categories=("Cs",)), max_size=40) | st.sampled_from(
    ["=HYPERLINK(\"http://x\")", "+1", "-2", "@SUM(A1)", "\tx", "\rx", "<script>alert(1)</script>",
     "</td></tr><tr><td>", "&amp;", "\x00\x1b[31m", "a\u2028b"])
SCALAR = st.none() | st.booleans() | st.integers() | st.floats(allow_nan=False) | TEXT
JSON = st.recursive(SCALAR, lambda inner: st.lists(inner, max_size=4)
                    | st.dictionaries(TEXT, inner, max_size=4), max_leaves=20)


def _paths(value, prefix=()):
    yield prefix
    if isinstance(value, dict):
        for key, item in value.items():
            yield from _paths(item, prefix + (key,))
    elif isinstance(value, list):
        for index, item in enumerate(value):
            yield from _paths(item, prefix + (index,))


def _replace(value, path, new):
    if not path:
        return new
    value = copy.deepcopy(value)
    target = value
    for key in path[:-1]:
        target = target[key]
    target[path[-1]] = new
    return value


@st.composite
def mutated(draw):
    """A real record with one member (at any depth) replaced by any JSON value, or dropped."""
    base = draw(st.sampled_from([check_record(), check_record(6), update_record(),
                                 update_record(36, "Simulated flash failure")]))
    path = draw(st.sampled_from(sorted(_paths(base), key=repr)))
    if path and draw(st.booleans()):
        value = copy.deepcopy(base)
        target = value
        for key in path[:-1]:
            target = target[key]
        del target[path[-1]]
        return value
    return _replace(base, path, draw(JSON))


HOSTILE = JSON | mutated()
