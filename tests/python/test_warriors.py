# zelkor.assemble, zelkor.load and zelkor.Warrior against zelkor-server's own
# listings and diagnostics.
import copy
import pickle

import pytest

import zelkor
from conftest import BENCH_WARRIORS, EXAMPLES, text_bytes

BROKEN = ";name Broken\n mov 0, \n bogus 1\n"
WARNED = ";name Warned\nstart mov 0, 1\n"  # no ;assert: a warning only
LATIN1 = b";name Caf\xe9\n;author Jos\xe9\n;assert 1\n mov 0, 1\n"


@pytest.mark.parametrize("path", EXAMPLES, ids=lambda p: p.name)
def test_examples_list_as_the_program_lists_them(server, hill, path):
    w = zelkor.load(path, hill)
    assert text_bytes(w.listing()) == server("-r", "0", path).out
    assert w.file_name == str(path)
    assert w.source == path.read_text()
    assert zelkor.assemble(w.source, hill, name=str(path)) == w
    assert 0 < w.length <= hill.max_length and 0 <= w.start < w.length
    assert w.settings == hill.checked(2) and w.warriors == 2


def test_corpus_warriors_list_as_the_program_lists_them(server, hill, bench_paths):
    expected = server("-r", "0", *bench_paths).out
    listings = b"".join(text_bytes(zelkor.load(p, hill).listing()) for p in bench_paths)
    assert listings == expected


def test_name_author_and_bytes_that_are_not_utf8(server, hill, tmp_path):
    path = tmp_path / "latin1.red"
    path.write_bytes(LATIN1)
    w = zelkor.assemble(LATIN1, hill, name="latin1.red")
    assert text_bytes(w.name) == b"Caf\xe9" and text_bytes(w.author) == b"Jos\xe9"
    assert text_bytes(w.listing()) == server("-r", "0", "latin1.red", cwd=tmp_path).out
    assert text_bytes(w.source) == LATIN1
    assert zelkor.load(path, hill).listing() == w.listing()
    assert pickle.loads(pickle.dumps(w)) == w
    unnamed = zelkor.assemble("mov 0, 1\n", hill)
    assert (unnamed.name, unnamed.author, unnamed.file_name) == ("Unknown", "Anonymous", "")


def test_a_broken_source_raises_the_programs_diagnostics(server, hill, tmp_path, monkeypatch):
    (tmp_path / "broken.red").write_text(BROKEN)
    expected = server("-b", "-r", "0", "broken.red", cwd=tmp_path)
    assert expected.status == 3
    monkeypatch.chdir(tmp_path)
    for make in (lambda: zelkor.assemble(BROKEN, hill, name="broken.red"),
                 lambda: zelkor.load("broken.red", hill)):
        with pytest.raises(zelkor.AssemblyError) as caught:
            make()
        assert text_bytes(caught.value.diagnostics) == expected.err
        assert isinstance(caught.value, ValueError) and str(caught.value)


def test_warnings_are_kept_with_the_warrior(server, hill, tmp_path):
    (tmp_path / "warned.red").write_text(WARNED)
    w = zelkor.assemble(WARNED, hill, name="warned.red")
    assert w.diagnostics and text_bytes(w.diagnostics) == server(
        "-b", "-r", "0", "warned.red", cwd=tmp_path).err
    assert zelkor.load(EXAMPLES[0], hill).diagnostics == ""


def test_a_missing_file_raises_an_os_error(server, hill, tmp_path):
    missing = tmp_path / "nofile.red"
    with pytest.raises(zelkor.WarriorFileError) as caught:
        zelkor.load(missing, hill)
    assert isinstance(caught.value, OSError)
    assert text_bytes(caught.value.diagnostics) == server("-b", missing).err
    with pytest.raises(zelkor.WarriorFileError):
        zelkor.load(tmp_path, hill)  # a folder


def test_predefined_constants_tie_a_warrior_to_its_battle(hill):
    source = ";assert WARRIORS == 2\n mov 0, 1\n"
    two = zelkor.assemble(source, hill)
    assert two.fits(hill, 2) and not two.fits(hill, 3)
    assert two.unfit_reason(hill, 2) is None and two.unfit_reason(hill, 3)
    assert not two.fits(hill.replace(core_size=8192))
    with pytest.raises(zelkor.AssemblyError):
        zelkor.assemble(source, hill, warriors=3)  # the assertion fails
    with pytest.raises(ValueError):
        zelkor.battle([two, two, two], hill)
    with pytest.raises(ValueError):
        zelkor.assemble(source, hill, warriors=0)


def test_warriors_are_values(hill, bench_paths):
    for path in [EXAMPLES[0], bench_paths[0]]:
        w = zelkor.load(path, hill.replace(rounds=10))
        back = pickle.loads(pickle.dumps(w))
        assert back == w and back.listing() == w.listing()
        assert (back.source_hash, back.file_name, back.settings) == (
            w.source_hash, w.file_name, w.settings)
        assert copy.copy(w) == w and hash(back) == hash(w)
    w = zelkor.load(EXAMPLES[0], hill)
    assert repr(w).startswith(f"<zelkor.Warrior {w.name!r} by {w.author!r}: {w.length} instr")
    assert w != zelkor.assemble(w.source, hill, name="other.red") and w != "warrior"
    with pytest.raises(TypeError):
        zelkor.Warrior()


@pytest.mark.parametrize("call", [
    lambda s: zelkor.assemble(123, s),
    lambda s: zelkor.assemble("mov 0, 1", "94nop"),
    lambda s: zelkor.assemble("mov 0, 1", s, name=5),
    lambda s: zelkor.load(None, s),
    lambda s: zelkor.load(EXAMPLES[0], s, warriors="2"),
])
def test_wrong_argument_types(hill, call):
    with pytest.raises(TypeError):
        call(hill)


def test_bench_list_is_the_benchmarks():
    # The tests and the benches name the same twenty warriors as bench/bench.cpp.
    from conftest import SOURCE_DIR
    bench = (SOURCE_DIR / "bench" / "bench.cpp").read_text()
    assert all(f'"{name}"' in bench for name in BENCH_WARRIORS)


STEPPER = ";name Stepper\n;assert 1\nloop add #STEP, ptr\n mov.i bomb, @ptr\n jmp loop\nptr dat 0, OFFSET\nbomb dat 0, 0\n"


def test_constants_from_outside_are_equs_at_the_top(server, hill, tmp_path):
    constants = {"STEP": 3023, "OFFSET": -17}
    given = zelkor.assemble(STEPPER, hill, constants=constants)
    written = zelkor.assemble("STEP EQU 3023\nOFFSET EQU -17\n" + STEPPER, hill)
    assert given.listing() == written.listing() and given.diagnostics == written.diagnostics
    # Everything before a ;redcode line is dropped; the constants are not.
    framed = zelkor.assemble("junk\n;redcode-94\n" + STEPPER, hill, constants=constants)
    assert framed.listing() == given.listing()
    # The source's line numbers stay its own in the diagnostics.
    broken = STEPPER + " bogus 1\n"
    (tmp_path / "broken.red").write_text(broken.replace("STEP", "5").replace("OFFSET", "6"))
    with pytest.raises(zelkor.AssemblyError) as caught:
        zelkor.assemble(broken, hill, name="broken.red", constants={"STEP": 5, "OFFSET": 6})
    assert text_bytes(caught.value.diagnostics) == server(
        "-b", "-r", "0", "broken.red", cwd=tmp_path).err
    with pytest.raises(zelkor.AssemblyError, match="Undefined"):
        zelkor.assemble(STEPPER, hill)  # the constants are what defines them
    assert given.constants == constants and list(given.constants) == ["STEP", "OFFSET"]
    assert zelkor.assemble(";assert 1\n dat 0, 0\n", hill, constants={}).constants == {}


def test_warriors_with_constants_are_values(hill, tmp_path):
    path = tmp_path / "stepper.red"
    path.write_text(STEPPER)
    a = zelkor.load(path, hill, constants={"STEP": 3023, "OFFSET": 1})
    b = zelkor.load(path, hill, constants={"STEP": 3044, "OFFSET": 1})
    assert a.listing() != b.listing() and a != b and a.source == b.source
    assert a.source_hash != b.source_hash != zelkor.load(EXAMPLES[0], hill).source_hash
    back = pickle.loads(pickle.dumps(a))
    assert back == a and back.constants == a.constants and back.listing() == a.listing()
    assert "with STEP=3023 OFFSET=1" in repr(a)
    # A pickle of a warrior without constants, from before they existed.
    plain = zelkor.load(EXAMPLES[0], hill)
    old = zelkor.Warrior.__new__(zelkor.Warrior)
    old.__setstate__(plain.__getstate__()[:4])
    assert old == plain
    t = zelkor.tournament([a, b, plain], hill.replace(rounds=4), seed=5)
    assert len(t.pairs) == 3


@pytest.mark.parametrize("constants, error", [
    ({"MOV": 1}, ValueError), ({"spl": 1}, ValueError), ({"ab": 1}, ValueError),
    ({"EQU": 1}, ValueError), ({"Rof": 1}, ValueError), ({"org": 1}, ValueError),
    ({"CORESIZE": 1}, ValueError), ({"CURLINE": 1}, ValueError), ({"1X": 1}, ValueError),
    ({"A-B": 1}, ValueError), ({"": 1}, ValueError), ({"caf\u00e9": 1}, ValueError),
    ({"X" * 201: 1}, ValueError), ({"X": 2**31}, ValueError), ({"X": -2**31 - 1}, ValueError),
    ({"X": "1"}, TypeError), ({"X": 1.0}, TypeError), ({"X": True}, TypeError),
    ({1: 1}, TypeError), ({b"X": 1}, TypeError), ([("X", 1)], TypeError), ("X=1", TypeError),
])
def test_constants_that_cannot_be_equs_are_refused(hill, constants, error):
    with pytest.raises(error):
        zelkor.assemble(STEPPER, hill, constants=constants)
    with pytest.raises(error):
        zelkor.load(EXAMPLES[0], hill, constants=constants)


def test_the_whole_range_of_constants_assembles(hill):
    for name, value in [("coresize", 5), ("_x", 2**31 - 1), ("y_9", -2**31), ("X" * 200, 0)]:
        w = zelkor.assemble(f";assert 1\n dat 0, {name}\n", hill, constants={name: value})
        assert w.constants == {name: value}
