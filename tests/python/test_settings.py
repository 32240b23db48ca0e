# zelkor.Settings: the command line's vocabulary and checks, as values.
import copy
import pickle
import sys

import pytest

import zelkor
from conftest import EXAMPLES, SOURCE_DIR, complaint_of


def test_defaults_are_the_programs():
    s = zelkor.Settings()
    assert s == zelkor.Settings.from_options([])
    assert (s.core_size, s.cycles, s.processes, s.max_length, s.min_distance, s.pspace_size,
            s.rounds, s.fixed_series, s.fixed_position, s.permutate, s.icws88, s.formula) == (
        8000, 80000, 8000, 100, 0, 0, 1, False, 0, False, False, "(W*W-1)/S")


@pytest.mark.parametrize("fields, words", [
    (dict(rounds=100, fixed_series=True), ["-r", "100", "-f"]),
    (dict(core_size=800, cycles=8000, processes=80, max_length=20, min_distance=40),
     ["-s", "800", "-c", "8000", "-p", "80", "-l", "20", "-d", "40"]),
    (dict(pspace_size=100, fixed_position=300, icws88=True), ["-S", "100", "-F", "300", "-8"]),
    (dict(formula="W-S+1", rounds=0), ["-=", "W-S+1", "-r", "0"]),
    (dict(permutate=True), ["-P"]),
])
def test_fields_mean_their_option_words(fields, words):
    s = zelkor.Settings(**fields)
    assert s == zelkor.Settings.from_options(words)
    for name, value in fields.items():
        assert getattr(s, name) == value
    assert zelkor.Settings.from_options(s.options()) == s
    numpy = pytest.importorskip("numpy")
    assert zelkor.Settings(**{k: numpy.int64(v) if type(v) is int else v
                              for k, v in fields.items()}) == s


def test_preset_and_replace():
    preset = SOURCE_DIR / "presets" / "94nop.opt"
    s = zelkor.Settings.preset("94nop", rounds=100)
    assert s == zelkor.Settings.from_options(["-@", str(preset), "-r", "100"])
    assert set(zelkor.presets()) >= {"94nop", "88", "lp", "94x"}
    assert zelkor.Settings.preset("lp").processes == 8
    assert zelkor.Settings.preset("88").icws88 is True

    fixed = zelkor.Settings(fixed_series=True)
    # Toggles are set, not flipped as the command line's words are.
    assert fixed.replace(fixed_series=True).fixed_series is True
    assert fixed.replace(fixed_series=False).fixed_series is False
    assert fixed.replace(rounds=7) == zelkor.Settings(fixed_series=True, rounds=7)
    assert fixed.fixed_series is True and fixed.rounds == 1  # unchanged
    assert zelkor.Settings(min_distance=300).replace(min_distance=0).min_distance == 0
    base = zelkor.Settings(rounds=100)
    assert zelkor.Settings.from_options(["-f"], base) == zelkor.Settings(rounds=100, fixed_series=True)

    with pytest.raises(zelkor.SettingsError, match="no preset 'nosuch'") as caught:
        zelkor.Settings.preset("nosuch")
    assert caught.value.keyword is None and "nosuch" in caught.value.complaint
    with pytest.raises(ValueError):
        zelkor.Settings.preset("../presets/94nop")


def test_permutation_derives_its_rounds_as_the_program_does():
    s = zelkor.Settings(core_size=800, max_length=20, permutate=True)
    assert s.checked(2).rounds == 2 * (800 - 2 * 20) + 2
    assert zelkor.Settings(permutate=True, rounds=10).checked(2).rounds == 10


@pytest.mark.parametrize("fields, words", [
    (dict(rounds=-5), ["-r", "-5"]),
    (dict(core_size=0), ["-s", "0"]),
    (dict(max_length=5000), ["-l", "5000"]),
    (dict(cycles=2**70), ["-c", str(2**70)]),
    (dict(min_distance=40000000), ["-d", "40000000"]),
])
def test_refused_values_raise_the_programs_complaint(server, fields, words):
    with pytest.raises(zelkor.SettingsError) as caught:
        zelkor.Settings(**fields)
    expected = complaint_of(server(*words, EXAMPLES[0]).err)
    assert caught.value.complaint.encode() == expected
    assert str(caught.value) == expected.decode().strip()
    assert isinstance(caught.value, ValueError)
    with pytest.raises(zelkor.SettingsError):
        zelkor.Settings().replace(**fields)


@pytest.mark.parametrize("words, warriors", [
    (["-f", "-F", "200", "-l", "100", "-d", "50"], 2),
    (["-=", "W*"], 2),
    (["-s", "150"], 2),
    (["-P"], 3),
    (["-S", "9000"], 2),
])
def test_failed_checks_raise_every_complaint(server, words, warriors):
    # The checks that do not depend on the number of warriors already fail
    # when the words are read, the others in checked().
    with pytest.raises(zelkor.SettingsError) as caught:
        zelkor.Settings.from_options(words).checked(warriors)
    expected = complaint_of(server(*words, *EXAMPLES[:warriors]).err)
    assert caught.value.complaint.encode() == expected


def test_option_words_the_library_refuses(server):
    for words in (["-z"], ["-r"], ["dwarf.red"], ["-@", "/nonexistent/file.opt"], ["-e"]):
        with pytest.raises(zelkor.SettingsError):
            zelkor.Settings.from_options(words)
    with pytest.raises(zelkor.SettingsError) as caught:
        zelkor.Settings.from_options(["-z"])
    assert caught.value.complaint.encode() == complaint_of(server("-z", EXAMPLES[0]).err)


@pytest.mark.parametrize("call", [
    lambda: zelkor.Settings(rounds="5"),
    lambda: zelkor.Settings(rounds=5.0),
    lambda: zelkor.Settings(rounds=True),
    lambda: zelkor.Settings(fixed_series=1),
    lambda: zelkor.Settings(formula=3),
    lambda: zelkor.Settings(bogus=1),
    lambda: zelkor.Settings(5),
    lambda: zelkor.Settings().replace(nope=2),
    lambda: zelkor.Settings.from_options("-r 5"),
    lambda: zelkor.Settings.from_options([5]),
    lambda: zelkor.Settings.preset(94),
])
def test_wrong_argument_types(call):
    with pytest.raises(TypeError):
        call()


def test_settings_are_values():
    s = zelkor.Settings(rounds=100, fixed_series=True, formula="W*W")
    assert pickle.loads(pickle.dumps(s)) == s
    assert copy.deepcopy(s) == s
    assert eval(repr(s), {"zelkor": zelkor}) == s
    assert repr(zelkor.Settings()) == "zelkor.Settings()"
    assert hash(s) == hash(zelkor.Settings(fixed_series=True, formula="W*W", rounds=100))
    assert s != zelkor.Settings(rounds=100) and s != "settings"
    with pytest.raises(AttributeError):
        s.rounds = 5


@pytest.mark.parametrize("make, keyword, shown", [
    (lambda: zelkor.Settings(rounds=-1), "rounds", "rounds=-1"),
    (lambda: zelkor.Settings(fixed_series=True, core_size=0), "core_size", "core_size=0"),
    (lambda: zelkor.Settings().replace(cycles=2**40), "cycles", f"cycles={2**40}"),
    (lambda: zelkor.Settings.preset("94nop", max_length=9000), "max_length", "max_length=9000"),
    (lambda: zelkor.Settings(fixed_series=True, fixed_position=200), None, None),
    (lambda: zelkor.Settings.from_options(["-r", "-1"]), None, None),
])
def test_a_refused_keyword_is_named(server, make, keyword, shown):
    with pytest.raises(zelkor.SettingsError) as caught:
        make()
    assert caught.value.keyword == keyword
    notes = getattr(caught.value, "__notes__", [])
    if shown is None:
        assert notes == []
    elif sys.version_info >= (3, 11):
        assert notes == [f"(the keyword argument {shown})"]
    if keyword == "rounds":
        # The complaint itself stays the program's.
        assert caught.value.complaint.encode() == complaint_of(server("-r", "-1", EXAMPLES[0]).err)


def test_a_formula_that_cannot_be_read_is_refused_at_once():
    # The library checks the formula when the settings are made.
    for make in (lambda: zelkor.Settings(formula="((("),
                 lambda: zelkor.Settings().replace(formula="W*"),
                 lambda: zelkor.Settings.from_options(["-=", "((("])):
        with pytest.raises(zelkor.SettingsError):
            make()
    with pytest.raises(zelkor.SettingsError) as caught:
        zelkor.Settings(rounds=5, formula="(((")
    assert caught.value.keyword == "formula"
