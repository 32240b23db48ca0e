# The binding's argument conversion and unpickling fuzzed with Hypothesis:
# random values of random types for every argument, random pickle states
# (real ones with a part replaced, and made-up ones), random sources and
# constants. Nothing may crash the interpreter, and every failure must be one
# of the exception types the module documents.
import copy
import os
import pickle

import pytest

hypothesis = pytest.importorskip(
    "hypothesis", reason="Hypothesis is not installed (Debian: python3-hypothesis)")
from hypothesis import HealthCheck, given, settings as fuzz_settings, strategies as st  # noqa: E402

import zelkor  # noqa: E402
from conftest import EXAMPLES  # noqa: E402

# SettingsError and AssemblyError are ValueErrors, WarriorFileError an OSError;
# IndexError for a row beyond a table's.
DOCUMENTED = (TypeError, ValueError, OSError, MemoryError, IndexError)

# ZELKOR_FUZZ_EXAMPLES raises the examples per test for a longer campaign.
fuzz = fuzz_settings(max_examples=int(os.environ.get("ZELKOR_FUZZ_EXAMPLES", "150")),
                     deadline=None, database=None,
                     suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large])

SMALL = zelkor.Settings(core_size=800, cycles=800, processes=80, max_length=20, rounds=2)
SETTINGS = [SMALL, SMALL.replace(fixed_series=True), zelkor.Settings(rounds=1, cycles=200)]
WARRIORS = [zelkor.load(p, s) for s in SETTINGS for p in EXAMPLES[:2]]
FIELDS = ["core_size", "cycles", "processes", "max_length", "min_distance", "pspace_size",
          "rounds", "fixed_series", "fixed_position", "permutate", "icws88", "formula"]


CLASSES = [zelkor.Settings, zelkor.Warrior, zelkor.BattleResult, zelkor.Standing, zelkor.Table,
           zelkor.Tournament]


def whole_objects():
    t = zelkor.tournament(WARRIORS[:2], SMALL, seed=1)
    table = zelkor.Table.__new__(zelkor.Table)
    table.__setstate__((["i", "j"], bytes(16)))
    return [SMALL, WARRIORS[0], zelkor.battle(WARRIORS[:2], SMALL, seed=1), t, t.standings[0],
            table]


# Objects of the module, whole and made by __new__ alone (made as drawn: an
# object that holds nothing has no repr for Hypothesis to show).
objects = st.sampled_from(whole_objects()) | st.sampled_from(CLASSES).map(
    lambda cls: cls.__new__(cls))

# Integers around the edges the conversions care about: 32 and 64 bits,
# seeds, counts.
edges = st.sampled_from([0, 1, -1, 2, 36, 37, 2**31 - 1, 2**31, -2**31, -2**31 - 1, 2**32 - 1,
                         2**32, 2**63 - 1, 2**63, -2**63, 2**64, 10**30])
numbers = st.integers(-50, 50) | edges
scalars = (st.none() | st.booleans() | numbers | st.floats(allow_nan=True) |
           st.text(max_size=12) | st.binary(max_size=12) | objects)
values = st.recursive(
    scalars,
    lambda inner: (st.lists(inner, max_size=4) | st.tuples(inner, inner) |
                   st.dictionaries(st.text(max_size=6), inner, max_size=3)),
    max_leaves=8)


def outcome(call):
    """What a call gives, or None for a documented exception; any other
    exception fails the test."""
    try:
        return call()
    except DOCUMENTED:
        return None


def use(thing):
    """Every way of reading a module object that takes no argument (and the
    generic ones for what else the module hands out: numpy arrays)."""
    for name in dir(type(thing)) if type(thing).__module__.startswith("zelkor") else ():
        if name.startswith("_"):
            continue
        member = outcome(lambda: getattr(thing, name))
        if callable(member) and name not in ("preset", "from_options"):
            outcome(member)
    for reader in (repr, hash, len, pickle.dumps, copy.deepcopy, lambda x: x == x, lambda x: x[0]):
        outcome(lambda: reader(thing))


@fuzz
@given(st.dictionaries(st.sampled_from(FIELDS) | st.text(max_size=8), values, max_size=4))
def test_settings_from_any_keywords(fields):
    for make in (lambda: zelkor.Settings(**fields), lambda: SMALL.replace(**fields)):
        s = outcome(make)
        if s is not None:
            assert pickle.loads(pickle.dumps(s)) == s
            use(s)


@fuzz
@given(st.lists(values, max_size=6), values)
def test_settings_from_any_words(words, base):
    outcome(lambda: zelkor.Settings.from_options(words))
    outcome(lambda: zelkor.Settings.from_options([str(w) for w in words], base))


@fuzz
@given(st.text(max_size=200) | st.binary(max_size=200),
       st.none() | st.dictionaries(st.text(max_size=8) | numbers | st.binary(max_size=4), values,
                                   max_size=3) | values,
       st.sampled_from(SETTINGS), values)
def test_assembling_any_source(source, constants, settings, name):
    for make in (lambda: zelkor.assemble(source, settings, constants=constants),
                 lambda: zelkor.assemble(source, settings, name, constants=constants),
                 lambda: zelkor.assemble(source, settings, warriors=name)):
        w = outcome(make)
        if w is not None:
            assert pickle.loads(pickle.dumps(w)) == w
            use(w)
            outcome(lambda: zelkor.battle([w, WARRIORS[0]], settings, seed=3))


@fuzz
@given(values, values, values)
def test_loading_any_path(path, settings, warriors):
    outcome(lambda: zelkor.load(path, SMALL))
    outcome(lambda: zelkor.load(EXAMPLES[0], settings))
    outcome(lambda: zelkor.load(EXAMPLES[0], SMALL, warriors))
    outcome(lambda: zelkor.load(EXAMPLES[0], SMALL, constants=path))


# Warriors and settings as the playing functions meet them: mostly real ones,
# sometimes anything.
warrior_lists = st.lists(st.sampled_from(WARRIORS) | values, max_size=4) | values
settings_values = st.sampled_from(SETTINGS) | values
small_counts = st.integers(-3, 12) | st.sampled_from([2**31, -2**31 - 1, 2**64]) | values


@fuzz
@given(warrior_lists, settings_values, values, values)
def test_playing_with_any_arguments(warriors, settings, seed, other):
    outcome(lambda: zelkor.battle(warriors, settings, seed))
    outcome(lambda: zelkor.play_pair(WARRIORS[0], other, settings, seed))
    outcome(lambda: zelkor.tournament(warriors, settings, against=other, seed=seed))
    outcome(lambda: zelkor.tournament(warriors, settings, jobs=other, progress=seed))
    outcome(lambda: zelkor.play_pairs(warriors, other, settings, seed=seed))
    outcome(lambda: zelkor.pair_seed(seed, other, 1))


@fuzz
@given(values, small_counts, small_counts)
def test_ranking_and_pairs_of_any_arguments(outcomes, count, rounds):
    outcome(lambda: zelkor.rank(outcomes, count, rounds))
    pairs = outcome(lambda: zelkor.tournament_pairs(count, rounds))
    if pairs is not None:
        use(pairs)
    outcome(lambda: zelkor._zelkor._join_tournament(outcomes, WARRIORS[:2], count, rounds, SMALL,
                                                    rounds))


def real_states():
    t = zelkor.tournament(WARRIORS[:2], SMALL, seed=1)
    table = zelkor.Table.__new__(zelkor.Table)
    table.__setstate__((["i", "j"], bytes(16)))
    return {
        zelkor.Settings: SMALL.__getstate__(),
        zelkor.Warrior: WARRIORS[0].__getstate__(),
        zelkor.BattleResult: zelkor.battle(WARRIORS[:2], SMALL, seed=1).__getstate__(),
        zelkor.Standing: t.standings[0].__getstate__(),
        zelkor.Table: table.__getstate__(),
        zelkor.Tournament: t.__getstate__(),
    }


REAL_STATES = real_states()


@st.composite
def states(draw):
    cls = draw(st.sampled_from(sorted(REAL_STATES, key=lambda c: c.__name__)))
    state = REAL_STATES[cls]
    how = draw(st.sampled_from(["replace", "drop", "made up"]))
    if how == "made up":
        return cls, draw(values)
    if isinstance(state, dict):
        state = dict(state)
        key = draw(st.sampled_from(sorted(state)))
        if how == "drop":
            del state[key]
        else:
            state[key] = draw(values)
        return cls, state
    state = list(state)
    index = draw(st.integers(0, len(state) - 1))
    if how == "drop":
        del state[index]
    else:
        state[index] = draw(values | st.binary(max_size=40))
    return cls, tuple(state)


@fuzz
@given(states())
def test_unpickling_any_state(case):
    cls, state = case
    thing = cls.__new__(cls)
    try:
        thing.__setstate__(state)
    except DOCUMENTED:
        with pytest.raises(TypeError):
            repr(thing)  # refused: it still holds nothing, and says so
        return
    use(thing)
    back = outcome(lambda: pickle.loads(pickle.dumps(thing)))
    if back is not None:
        use(back)
