# zelkor.tournament and its parts: the same results on one thread and on
# every core, in chunks and whole, and as zelkor-tournament reports them.
import pickle
import subprocess
import sys

import pytest

import zelkor
from conftest import EXAMPLES

# The tables are numpy arrays when numpy is present; test_tables_without_numpy
# covers the other case.
numpy = pytest.importorskip("numpy")


@pytest.fixture(scope="module")
def settings():
    return zelkor.Settings.preset("94nop", rounds=20)


@pytest.fixture(scope="module")
def warriors(settings, bench_paths):
    return [zelkor.load(p, settings) for p in bench_paths[:8]]


@pytest.mark.parametrize("placement", ["seed", "fixed_series"])
def test_one_thread_and_every_core_agree(settings, warriors, placement):
    if placement == "seed":
        s, seed = settings, 12345
    else:
        s, seed = settings.replace(fixed_series=True), None
    one = zelkor.tournament(warriors, s, jobs=1, seed=seed)
    every = zelkor.tournament(warriors, s, jobs=0, seed=seed)
    assert one == every
    assert numpy.array_equal(one.pairs, every.pairs) and one.ranking == every.ranking
    assert one.seed == seed


def test_pairs_and_ranking_are_the_battles(settings, warriors):
    s = settings.replace(fixed_series=True)
    t = zelkor.tournament(warriors, s, jobs=2)
    n = len(warriors)
    assert t.pairs.dtype == numpy.int32 and t.pairs.shape == (n * (n - 1) // 2, 5)
    assert not t.pairs.flags.writeable
    assert [tuple(row[:2]) for row in t.pairs] == [(i, j) for i in range(n) for j in range(i + 1, n)]
    for i, j, wins_i, wins_j, ties in t.pairs[:6]:
        r = zelkor.battle([warriors[i], warriors[j]], s)
        assert (wins_i, wins_j, ties) == (r.wins[0], r.wins[1], r.ties[0])
    assert list(t.seeds) == [0] * len(t.pairs) and t.seed is None
    assert sorted(row[0] for row in t.ranking) == list(range(n))
    assert t.ranking == [(x.warrior, x.score, x.wins_percent, x.losses_percent, x.ties_percent)
                         for x in t.standings]
    assert all(x.rounds == 20 * (n - 1) and x.opponents == n - 1 for x in t.standings)
    assert zelkor.rank(t.pairs, n, 20) == t.standings
    assert t.names == [w.name for w in warriors] and (t.count, t.against) == (n, 0)


def test_a_pairs_result_does_not_depend_on_its_company(settings, warriors):
    whole = zelkor.tournament(warriors, settings, seed=77)
    reversed_list = warriors[::-1]
    turned = zelkor.tournament(reversed_list, settings, seed=77)
    n = len(warriors)
    by_pair = {(i, j): (wi, wj, t) for i, j, wi, wj, t in whole.pairs.tolist()}
    for i, j, wi, wj, t in turned.pairs.tolist():
        a, b = n - 1 - i, n - 1 - j  # indices in the first list, b < a
        assert by_pair[(b, a)] == (wj, wi, t)


def test_benchmark_mode(settings, warriors):
    group, benchmark = warriors[:3], warriors[3:7]
    t = zelkor.tournament(group, settings, against=benchmark, seed=5)
    assert (t.count, t.against) == (3, 4) and len(t.pairs) == 12
    assert [tuple(r[:2]) for r in t.pairs.tolist()] == [(i, j) for i in range(3) for j in range(3, 7)]
    assert sorted(row[0] for row in t.ranking) == [0, 1, 2]  # the list's warriors only
    whole = zelkor.tournament(warriors[:7], settings, seed=5)
    rows = {(i, j): r for i, j, *r in whole.pairs.tolist()}
    assert all(rows[(i, j)] == r for i, j, *r in t.pairs.tolist())


def test_chunks_played_apart_join_into_the_whole(settings, warriors):
    whole = zelkor.tournament(warriors, settings, seed=31)
    pairs = zelkor.tournament_pairs(len(warriors))
    assert pairs.dtype == numpy.int32 and pairs.shape == (28, 2)
    parts = [zelkor.play_pairs(warriors, pairs[k:k + 5], settings, jobs=1, seed=31)
             for k in range(0, len(pairs), 5)]
    joined = zelkor._zelkor._join_tournament(parts, warriors, len(warriors), 0, settings, 31)
    assert joined == whole and joined.standings == whole.standings
    outcomes, seeds = zelkor.play_pairs(warriors, [(0, 1), tuple(pairs[15])], settings, seed=31)
    assert tuple(pairs[15]) == (2, 5)  # numpy integers stand for ints
    assert outcomes.tolist() == [whole.pairs[0].tolist(), whole.pairs[list(map(tuple, pairs)).index((2, 5))].tolist()]
    assert seeds[0] == whole.seeds[0] != 0


def test_tournaments_are_values(settings, warriors):
    t = zelkor.tournament(warriors[:4], settings, seed=3)
    back = pickle.loads(pickle.dumps(t))
    assert back == t and back.ranking == t.ranking and back.seed == 3
    assert numpy.array_equal(back.pairs, t.pairs) and list(back.seeds) == list(t.seeds)
    assert repr(t).startswith("<zelkor.Tournament 4 warriors, 6 pairs, 20 rounds, seed 3: best ")
    empty = zelkor.tournament(warriors[:1], settings)
    assert len(empty.pairs) == 0 and len(empty.ranking) == 1


def test_tables_without_numpy():
    # Blocking numpy's import: tables stay compact, as zelkor.Table and array.
    script = """
import sys, pickle, array
sys.modules["numpy"] = None
import zelkor
pairs = zelkor.tournament_pairs(4, 2)
assert isinstance(pairs, zelkor.Table), pairs
assert len(pairs) == 8 and pairs[0] == (0, 4) and pairs[-1] == (3, 5)
assert list(pairs[2:4]) == [(1, 4), (1, 5)] and pairs.columns == ("i", "j")
view = memoryview(pairs)
assert view.shape == (8, 2) and view.format == "i" and view.readonly and view[7, 1] == 5
assert pickle.loads(pickle.dumps(pairs)) == pairs
w = [zelkor.assemble(f"mov {k}, {k + 1}", zelkor.Settings()) for k in range(3)]
t = zelkor.tournament(w, zelkor.Settings(rounds=3), seed=1)
assert isinstance(t.pairs, zelkor.Table) and isinstance(t.seeds, array.array)
assert len(t.pairs) == 3 and len(t.seeds) == 3 and t.pairs.tolist()[0][:2] == [0, 1]
assert zelkor.rank(t.pairs, 3, 3) == t.standings
try:
    pairs[8]
except IndexError:
    pass
else:
    raise AssertionError("no IndexError")
print("ok")
"""
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert done.stdout == "ok\n", done.stderr


def test_bad_tournaments_raise(settings, warriors):
    w = warriors[:3]
    for jobs in (-1, 5000):
        with pytest.raises(ValueError, match="jobs must be"):
            zelkor.tournament(w, settings, jobs=jobs)
    with pytest.raises(ValueError):  # assembled for another core
        zelkor.tournament(w + [zelkor.assemble("mov 0, 1", settings.replace(core_size=800))],
                          settings)
    with pytest.raises(zelkor.SettingsError):
        zelkor.tournament(w, settings.replace(formula="W*"))
    for pairs in ([(0, 3)], [(1, 1)], [(-1, 2)], numpy.array([[0, 1, 2]])):
        with pytest.raises(ValueError):
            zelkor.play_pairs(w, pairs, settings)
    for pairs in (["01"], [(0, "1")], numpy.array([[0.0, 1.0]]), 5):
        with pytest.raises(TypeError):
            zelkor.play_pairs(w, pairs, settings)
    with pytest.raises(TypeError):
        zelkor.tournament(w, settings, against=w[0])
    with pytest.raises(TypeError):
        zelkor.tournament([w[0], EXAMPLES[0]], settings)
    with pytest.raises(ValueError):
        zelkor.rank([(0, 5, 1, 1, 1)], 3, 3)
    with pytest.raises(ValueError):
        zelkor.tournament_pairs(-1)


def test_ctrl_c_stops_a_tournament(bench_paths):
    # A long run in a child; SIGINT must stop it with KeyboardInterrupt.
    script = f"""
import sys, zelkor
s = zelkor.Settings.preset("94nop", rounds=2000)
w = [zelkor.load(p, s) for p in {[str(p) for p in bench_paths]!r}]
print("playing", flush=True)
try:
    zelkor.tournament(w, s, jobs=2, seed=1)
except KeyboardInterrupt:
    print("interrupted", flush=True)
"""
    import signal
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "playing\n"
        import time
        time.sleep(0.5)
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=120)
    finally:
        child.kill()
    assert out == "interrupted\n"


@pytest.mark.parametrize("words, seed, against", [
    ([], 4242, 0),
    (["-f"], None, 0),
    ([], 17, 3),
])
def test_results_are_zelkor_tournaments(tournament_program, bench_paths, tmp_path, words, seed,
                                        against):
    import json

    paths = bench_paths[:7]
    group, benchmark = (paths, []) if against == 0 else (paths[:-against], paths[-against:])
    s = zelkor.Settings.from_options(["-r", "20", *words], zelkor.Settings.preset("94nop"))
    t = zelkor.tournament([zelkor.load(p, s) for p in group], s, seed=seed,
                          against=[zelkor.load(p, s) for p in benchmark] if against else None)
    report = tmp_path / "run.json"
    args = ["--preset", "94nop", "-r", "20", *words, "--quiet", "--json", report, *group]
    args += ["--seed", str(seed)] if seed is not None else []
    for path in benchmark:
        args += ["--against", path]
    done = tournament_program(*args)
    assert done.status == 0, done.err
    expected = json.loads(report.read_text())
    assert expected["seed"] == t.seed
    assert [(p["a"], p["b"], p["a_wins"], p["b_wins"], p["ties"], p["seed"])
            for p in expected["pairs"]] == [
        (*row, seed) for row, seed in zip(t.pairs.tolist(), t.seeds.tolist())]
    ranked = sorted((w for w in expected["warriors"] if "rank" in w), key=lambda w: w["rank"])
    assert [w["index"] for w in ranked] == [row[0] for row in t.ranking]
    for w, x in zip(ranked, t.standings):
        assert (w["wins"], w["losses"], w["ties"], w["rounds"], w["opponents"]) == (
            x.wins, x.losses, x.ties, x.rounds, x.opponents)
        assert w["score"] == pytest.approx(x.score, rel=1e-12)


def test_progress_is_reported_on_the_calling_thread(settings, warriors):
    import threading

    calls = []
    t = zelkor.tournament(warriors, settings, seed=8, progress=lambda done, total: calls.append(
        (done, total, threading.get_ident())))
    total = len(t.pairs)
    assert calls[0][:2] == (0, total) and calls[-1][:2] == (total, total)
    assert {thread for *_, thread in calls} == {threading.get_ident()}
    done = [c[0] for c in calls]
    assert done == sorted(set(done))
    assert t == zelkor.tournament(warriors, settings, seed=8)
    parts = []
    outcomes, _ = zelkor.play_pairs(warriors, [(0, 1), (2, 3)], settings, seed=8,
                                    progress=lambda done, total: parts.append((done, total)))
    assert parts[0] == (0, 2) and parts[-1] == (2, 2) and len(outcomes) == 2

    class Enough(Exception):
        pass

    def enough(done, total):
        if done:
            raise Enough
    with pytest.raises(Enough):
        zelkor.tournament(warriors, settings, seed=8, progress=enough)
    with pytest.raises(TypeError, match="progress must be a callable"):
        zelkor.tournament(warriors, settings, progress=5)


def test_ctrl_c_keeps_the_pairs_finished(bench_paths):
    import signal

    script = f"""
import zelkor
s = zelkor.Settings.preset("94nop", rounds=300)
w = [zelkor.load(p, s) for p in {[str(p) for p in bench_paths]!r}]
try:
    zelkor.tournament(w, s, jobs=2, seed=1, progress=lambda done, total: print(
        "progress", done, total, flush=True))
except zelkor.TournamentInterrupted as stopped:
    assert isinstance(stopped, KeyboardInterrupt)
    t = stopped.partial
    rows = t.pairs.tolist()
    again, seeds = zelkor.play_pairs(w, [r[:2] for r in rows], s, seed=1)
    assert again.tolist() == rows and list(seeds) == list(t.seeds)
    assert sorted(r[0] for r in t.ranking) == list(range(len(w)))
    assert t.names[t.ranking[0][0]] == w[t.ranking[0][0]].name
    print("interrupted", len(rows), str(stopped), flush=True)
"""
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True)
    try:
        while True:
            line = child.stdout.readline()
            assert line.startswith("progress "), line
            if int(line.split()[1]) > 0:
                break
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=120)
    finally:
        child.kill()
    last = out.splitlines()[-1].split()
    assert last[0] == "interrupted" and 0 < int(last[1]) < 190, out
    assert " ".join(last[2:]) == f"interrupted after {last[1]} of 190 pairs (.partial holds them)"
