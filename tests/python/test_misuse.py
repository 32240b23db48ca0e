# Misuse that must never crash the interpreter: objects made by __new__
# without __init__, crafted pickle states, seeds and paths out of range, and
# Ctrl-C at awkward moments (a long battle, numpy's first import).
import copy
import pickle
import signal
import subprocess
import sys
import time

import pytest

import zelkor
from conftest import EXAMPLES

CLASSES = [zelkor.Settings, zelkor.Warrior, zelkor.BattleResult, zelkor.Standing, zelkor.Table,
           zelkor.Tournament]

# Arguments a method needs beyond self (the others take none).
METHOD_ARGUMENTS = {
    "__getitem__": (0,),
    "__deepcopy__": ({},),
    "__eq__": (None,),
    "fits": (zelkor.Settings(),),
    "unfit_reason": (zelkor.Settings(),),
}
# Methods that do not read the value: construction and unpickling into it.
NOT_READING = {"__init__", "__setstate__", "__new__"}


def members(cls):
    for name, member in vars(cls).items():
        if name in NOT_READING or name in ("__doc__", "__module__", "__hash__") or (
                isinstance(member, (staticmethod, classmethod))):
            continue
        yield name, member


@pytest.fixture(scope="module")
def played():
    s = zelkor.Settings(rounds=3, fixed_series=True)
    w = [zelkor.load(p, s) for p in EXAMPLES[:3]]
    return s, w, zelkor.battle(w[:2], s), zelkor.tournament(w, s)


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_every_member_of_an_object_never_initialised_raises_type_error(cls):
    empty = cls.__new__(cls)
    for name, member in members(cls):
        with pytest.raises(TypeError):
            if isinstance(member, property):
                getattr(empty, name)
            else:
                getattr(empty, name)(*METHOD_ARGUMENTS.get(name, ()))
    for use in (repr, pickle.dumps, copy.copy, copy.deepcopy):
        with pytest.raises(TypeError):
            use(empty)
    # The 30-byte stream of the report: unpickled without a state, then used.
    stream = f"\x80\x02czelkor._zelkor\n{cls.__name__}\nq\x00)\x81q\x01.".encode("latin-1")
    with pytest.raises(TypeError):
        repr(pickle.loads(stream))


def test_objects_that_hold_nothing_are_refused_as_arguments(played):
    s, w, _, _ = played
    nothing = {cls: cls.__new__(cls) for cls in CLASSES}
    for call in [
        lambda: zelkor.battle([w[0], nothing[zelkor.Warrior]], s),
        lambda: zelkor.battle(w[:2], nothing[zelkor.Settings]),
        lambda: zelkor.play_pair(nothing[zelkor.Warrior], w[0], s),
        lambda: zelkor.tournament(w + [nothing[zelkor.Warrior]], s),
        lambda: zelkor.assemble("mov 0, 1", nothing[zelkor.Settings]),
        lambda: zelkor.Settings.from_options([], nothing[zelkor.Settings]),
        lambda: zelkor.rank(nothing[zelkor.Table], 3, 3),
        lambda: zelkor.play_pairs(w, nothing[zelkor.Table], s),
        lambda: memoryview(nothing[zelkor.Table]),
        lambda: zelkor.Settings.__new__(zelkor.Settings).__setstate__(nothing[zelkor.Settings]),
    ]:
        with pytest.raises(TypeError):
            call()


def test_a_second_init_or_setstate_changes_nothing(played):
    s = zelkor.Settings(rounds=7)
    s.__init__(rounds=9)
    s.__setstate__(zelkor.Settings(rounds=11).__getstate__())
    assert s.rounds == 7


def _state_cases(played):
    s, w, r, t = played
    settings_state = s.__getstate__()
    warrior_state = w[0].__getstate__()
    result_state = r.__getstate__()
    table_state = zelkor.tournament_pairs(3).__getstate__() if isinstance(
        zelkor.tournament_pairs(3), zelkor.Table) else (("i", "j"), bytes(8))
    tournament_state = t.__getstate__()
    standing_state = t.standings[0].__getstate__()

    def changed(state, index, value):
        state = list(state)
        state[index] = value
        return tuple(state)

    return [
        (zelkor.Settings, {**settings_state, "rounds": "3"}, TypeError),
        (zelkor.Settings, {**settings_state, "rounds": 2**40}, ValueError),
        (zelkor.Settings, {**settings_state, "fixed_series": 1}, TypeError),
        (zelkor.Settings, {k: v for k, v in settings_state.items() if k != "cycles"}, ValueError),
        (zelkor.Settings, {**settings_state, "bogus": 1}, ValueError),
        (zelkor.Settings, [1, 2], TypeError),
        (zelkor.Warrior, changed(warrior_state, 1, "94nop"), TypeError),
        (zelkor.Warrior, changed(warrior_state, 1, zelkor.Settings.__new__(zelkor.Settings)),
         TypeError),
        (zelkor.Warrior, changed(warrior_state, 3, 0), ValueError),
        (zelkor.Warrior, changed(warrior_state, 0, b"bogus 1\n"), zelkor.AssemblyError),
        (zelkor.Warrior, changed(warrior_state, 4, (("MOV", 1),)), ValueError),
        (zelkor.Warrior, changed(warrior_state, 4, (("X", "1"),)), TypeError),
        (zelkor.Warrior, warrior_state[:3], ValueError),
        (zelkor.BattleResult, changed(result_state, 0, None), TypeError),
        (zelkor.BattleResult, changed(result_state, 1, 2**40), ValueError),
        (zelkor.BattleResult, changed(result_state, 3, [(1, 2)]), ValueError),
        (zelkor.BattleResult, changed(result_state, 3, "abc"), TypeError),
        (zelkor.BattleResult, changed(result_state, 4, [b"x"]), ValueError),
        (zelkor.Table, (("i", "j"), bytes(7)), ValueError),
        (zelkor.Table, ((), b""), ValueError),
        (zelkor.Table, ([1, 2], bytes(8)), TypeError),
        (zelkor.Table, ("ij", bytes(8)), TypeError),
        (zelkor.Table, (("i", "j"), "abcdefgh"), TypeError),
        (zelkor.Table, table_state[:1], ValueError),
        (zelkor.Standing, changed(standing_state, 1, "high"), TypeError),
        (zelkor.Standing, changed(standing_state, 0, 2**40), ValueError),
        (zelkor.Tournament, changed(tournament_state, 5, bytes(7)), ValueError),
        (zelkor.Tournament, changed(tournament_state, 6, b""), ValueError),
        (zelkor.Tournament, changed(tournament_state, 1, -1), ValueError),
        (zelkor.Tournament, changed(tournament_state, 2, -3), ValueError),
        (zelkor.Tournament, changed(tournament_state, 7, [1]), TypeError),
        (zelkor.Tournament, changed(tournament_state, 4, "names"), TypeError),
    ]


def test_crafted_states_are_refused(played):
    for cls, state, error in _state_cases(played):
        empty = cls.__new__(cls)
        with pytest.raises(error):
            empty.__setstate__(state)
        with pytest.raises(TypeError):
            repr(empty)  # still holds nothing


def test_states_of_no_pairs_unpickle(played):
    s, w, _, _ = played
    alone = zelkor.tournament(w[:1], s)
    back = pickle.loads(pickle.dumps(alone))
    assert back == alone and len(back.pairs) == 0 and len(back.seeds) == 0
    empty_table = pickle.loads(pickle.dumps(zelkor.tournament_pairs(1)))
    assert len(empty_table) == 0


@pytest.mark.parametrize("seed", [-1, 2**32, 2**63, -2**70])
def test_seeds_beyond_32_bits_are_refused(played, seed):
    s, w, _, _ = played
    free = s.replace(fixed_series=False)
    for call in [lambda: zelkor.battle(w[:2], free, seed=seed),
                 lambda: zelkor.play_pair(w[0], w[1], free, seed=seed),
                 lambda: zelkor.tournament(w, free, seed=seed),
                 lambda: zelkor.play_pairs(w, [(0, 1)], free, seed=seed),
                 lambda: zelkor.pair_seed(seed, 1, 2)]:
        with pytest.raises(ValueError, match="seed must be 0 to 4294967295"):
            call()


def test_the_whole_seed_range_plays(played):
    s, w, _, _ = played
    free = s.replace(fixed_series=False)
    for seed in (0, 2**31 - 1, 2**31, 2**32 - 1):
        assert zelkor.battle(w[:2], free, seed=seed).rounds == 3
        assert zelkor.tournament(w, free, seed=seed).seed == seed


def test_a_nul_in_a_path_is_refused(hill):
    path = str(EXAMPLES[1]) + "\x00x"
    for given in (path, path.encode()):
        with pytest.raises(ValueError, match="NUL"):
            zelkor.load(given, hill)


def test_ctrl_c_stops_a_long_battle_between_rounds():
    # Two imps tie every round after all its cycles: the whole battle would
    # take minutes.
    script = f"""
import zelkor
s = zelkor.Settings.preset("94nop", rounds=200000)
imp = zelkor.load({str(EXAMPLES[1])!r}, s)
print("playing", flush=True)
try:
    zelkor.battle([imp, imp], s, seed=1)
except KeyboardInterrupt:
    print("interrupted", flush=True)
try:
    zelkor.play_pair(imp, imp, s, seed=1)
except KeyboardInterrupt:
    print("interrupted again", flush=True)
print(zelkor.battle([imp, imp], s.replace(rounds=2), seed=1).rounds)
"""
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "playing\n"
        time.sleep(0.5)
        child.send_signal(signal.SIGINT)
        assert child.stdout.readline() == "interrupted\n"
        time.sleep(0.5)
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=60)
    finally:
        child.kill()
    assert out == "interrupted again\n2\n"


def test_ctrl_c_during_numpys_first_import_is_let_through():
    pytest.importorskip("numpy")
    script = """
import sys
class InterruptOnce:
    armed = True
    def find_spec(self, name, path=None, target=None):
        if name == "numpy" and self.armed:
            self.armed = False
            raise KeyboardInterrupt
        return None
sys.meta_path.insert(0, InterruptOnce())
import zelkor
try:
    zelkor.tournament_pairs(3)
except KeyboardInterrupt:
    print("interrupted")
print(type(zelkor.tournament_pairs(3)).__module__)
"""
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert done.stdout == "interrupted\nnumpy\n", done.stderr


def test_a_numpy_that_fails_to_import_means_no_numpy(tmp_path):
    (tmp_path / "numpy").mkdir()
    (tmp_path / "numpy" / "__init__.py").write_text("raise RuntimeError('broken numpy')\n")
    script = f"""
import sys
sys.path.insert(0, {str(tmp_path)!r})
import zelkor
print(type(zelkor.tournament_pairs(3)).__name__, type(zelkor.tournament_pairs(2)).__name__)
"""
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert done.stdout == "Table Table\n", done.stderr
