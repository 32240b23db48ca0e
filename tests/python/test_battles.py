# zelkor.battle and zelkor.play_pair against zelkor-server's results.
import pickle
import threading

import pytest

import zelkor
from conftest import EXAMPLES, text_bytes

DIES = "dat 0, 0\n"  # dies on its first instruction


@pytest.fixture(scope="module")
def fixed():
    return zelkor.Settings.preset("94nop", rounds=40, fixed_series=True)


@pytest.mark.parametrize("count", [1, 2, 3, 4])
def test_battles_report_as_the_program_does(server, fixed, count):
    paths = EXAMPLES[:count]
    warriors = [zelkor.load(p, fixed) for p in paths]
    r = zelkor.battle(warriors, fixed)
    words = fixed.options()
    assert text_bytes(r.koth()) == server("-b", "-k", *words, *paths).out
    assert text_bytes(r.results()) == server("-b", *words, *paths).out
    assert text_bytes(r.results(sorted=True)) == server("-b", "-o", *words, *paths).out
    assert len(r) == count and r.rounds == 40 and r.cycles > 0
    assert r.names == [w.name for w in warriors] and r.authors == [w.author for w in warriors]
    for wins, ties, losses in zip(r.wins, r.ties, r.losses):
        assert wins + ties + losses == r.rounds
    assert len(r.survived[0]) == count and len(r.died[0]) == max(count - 1, 0)


def test_corpus_pair_and_permutation(server, hill, bench_paths):
    a, b = bench_paths[0], bench_paths[17]
    s = hill.replace(rounds=30, fixed_series=True)
    r = zelkor.battle([zelkor.load(a, s), zelkor.load(b, s)], s)
    assert text_bytes(r.koth()) == server("-b", "-k", *s.options(), a, b).out
    small = zelkor.Settings.preset("tiny", permutate=True)
    w = [zelkor.load(p, small) for p in EXAMPLES[:2]]
    r = zelkor.battle(w, small)
    assert r.rounds == small.checked(2).rounds
    assert text_bytes(r.koth()) == server("-b", "-k", *small.options(), *EXAMPLES[:2]).out


@pytest.mark.parametrize("seed", [0, 1, 1234567, 2**31 + 5])
def test_a_seed_is_the_programs_clock_second(server_at, hill, bench_paths, seed):
    s = hill.replace(rounds=12)
    paths = [bench_paths[3], bench_paths[9], bench_paths[15]]
    warriors = [zelkor.load(p, s, warriors=3) for p in paths]
    assert text_bytes(zelkor.battle(warriors, s, seed=seed).koth()) == server_at(
        seed, "-b", "-k", *s.options(), *paths).out
    two = [zelkor.load(p, s) for p in paths[:2]]
    assert text_bytes(zelkor.battle(two, s, seed=seed).koth()) == server_at(
        seed, "-b", "-k", *s.options(), *paths[:2]).out


def test_seeds_and_play_pair(hill):
    s = hill.replace(rounds=20)
    a, b = (zelkor.load(p, s) for p in EXAMPLES[:2])
    assert zelkor.battle([a, b], s, seed=1234) == zelkor.battle([a, b], s, seed=1234)
    r = zelkor.battle([a, b], s, seed=99)
    assert zelkor.play_pair(a, b, s, seed=99) == (r.wins[0], r.wins[1], r.ties[0])
    fixed = s.replace(fixed_series=True)
    assert zelkor.battle([a, b], fixed, seed=1) == zelkor.battle([a, b], fixed, seed=2)
    assert zelkor.battle([a, b], s).rounds == 20  # the clock's seed


def test_a_warrior_that_dies_at_once(hill):
    s = hill.replace(fixed_series=True)
    w, dies = zelkor.load(EXAMPLES[0], s), zelkor.assemble(DIES, s)
    r = zelkor.battle([w, dies], s)
    assert (r.wins, r.losses) == ([1, 0], [0, 1])


def test_threads_play_at_once_with_the_same_results(fixed):
    warriors = [zelkor.load(p, fixed) for p in EXAMPLES]
    pairs = [(a, b) for a in warriors for b in warriors if a is not b]
    expected = [zelkor.battle(pair, fixed) for pair in pairs]
    results = {}

    def play(thread):
        results[thread] = [zelkor.battle(pair, fixed) for pair in pairs]

    threads = [threading.Thread(target=play, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(results[k] == expected for k in range(4))


def test_results_are_values(fixed):
    w = [zelkor.load(p, fixed) for p in EXAMPLES[:3]]
    r = zelkor.battle(w, fixed)
    back = pickle.loads(pickle.dumps(r))
    assert back == r and back.koth() == r.koth() and back.results(True) == r.results(True)
    assert back.settings == r.settings and back.survived == r.survived
    assert repr(r).startswith(f"<zelkor.BattleResult 40 rounds: {w[0].name!r} ")
    assert r != zelkor.battle(w[:2], fixed) and r != 3


def test_bad_battles_raise(hill, fixed):
    w = zelkor.load(EXAMPLES[0], fixed)
    with pytest.raises(ValueError, match="1 to 36"):
        zelkor.battle([], fixed)
    with pytest.raises(ValueError, match="1 to 36"):
        zelkor.battle([w] * 37, fixed)
    with pytest.raises(ValueError):  # assembled for another core size
        zelkor.battle([w, w], fixed.replace(core_size=8192))
    with pytest.raises(zelkor.SettingsError, match="Bad score formula"):
        zelkor.battle([w, w], fixed.replace(formula="W*"))
    with pytest.raises(zelkor.SettingsError, match="Core size is too small"):
        zelkor.battle([w] * 36, fixed.replace(min_distance=300))
    with pytest.raises(ValueError):
        zelkor.battle([w, w], fixed, seed=2**70)
    for bad in ([w, "dwarf.red"], w, "dwarf.red", [w, None]):
        with pytest.raises(TypeError):
            zelkor.battle(bad, fixed)
    with pytest.raises(TypeError):
        zelkor.battle([w, w], "94nop")
    with pytest.raises(TypeError):
        zelkor.battle([w, w], fixed, seed="7")
    with pytest.raises(TypeError):
        zelkor.play_pair(w, [w], fixed)


def test_memory_that_cannot_be_had_raises_memory_error(fixed):
    w = zelkor.load(EXAMPLES[0], fixed)
    big = fixed.replace(core_size=1 << 28, max_length=100)
    big_warrior = zelkor.assemble(w.source, big)
    zelkor._set_allocation_limit(1 << 20)
    try:
        with pytest.raises(MemoryError):
            zelkor.battle([big_warrior, big_warrior], big)
    finally:
        zelkor._set_allocation_limit(0)
    assert zelkor.battle([w, w], fixed).rounds == 40
