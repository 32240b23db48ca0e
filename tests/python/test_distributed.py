# zelkor.distributed: a tournament on a Dask cluster equals the local one.
import subprocess
import sys

import pytest

import zelkor


def test_importing_zelkor_imports_no_dask():
    script = "import sys, zelkor; print(sorted(m for m in ('dask', 'distributed') if m in sys.modules))"
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert done.stdout == "[]\n", done.stderr


@pytest.fixture(scope="module")
def client():
    distributed = pytest.importorskip("distributed")
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                                       dashboard_address=":0", scheduler_port=0,
                                       silence_logs=40)
    with cluster, distributed.Client(cluster) as client:
        yield client


def test_a_cluster_plays_what_one_machine_plays(client, bench_paths):
    import zelkor.distributed

    s = zelkor.Settings.preset("94nop", rounds=20)
    warriors = [zelkor.load(p, s) for p in bench_paths[:9]]
    local = zelkor.tournament(warriors, s, seed=2024)
    spread = zelkor.distributed.tournament(client, warriors, s, seed=2024, chunk=5)
    assert spread == local and spread.standings == local.standings

    fixed = s.replace(fixed_series=True)
    assert zelkor.distributed.tournament(client, warriors, fixed) == zelkor.tournament(
        warriors, fixed)

    group, benchmark = warriors[:2], warriors[2:6]
    assert zelkor.distributed.tournament(client, group, s, against=benchmark, seed=9) == (
        zelkor.tournament(group, s, against=benchmark, seed=9))
    assert len(zelkor.distributed.tournament(client, warriors[:1], s).pairs) == 0


def test_bad_arguments_raise_before_anything_is_sent(bench_paths):
    import zelkor.distributed

    s = zelkor.Settings.preset("94nop")
    w = [zelkor.load(p, s) for p in bench_paths[:3]]
    for call, error in [
        (lambda: zelkor.distributed.tournament(None, w, "94nop"), TypeError),
        (lambda: zelkor.distributed.tournament(None, w[0], s), TypeError),
        (lambda: zelkor.distributed.tournament(None, w + ["x"], s), TypeError),
        (lambda: zelkor.distributed.tournament(None, w, s, chunk=0), ValueError),
        (lambda: zelkor.distributed.tournament(None, w, s, chunk=2.5), TypeError),
        (lambda: zelkor.distributed.tournament(None, w, s, seed="1"), TypeError),
        (lambda: zelkor.distributed.tournament(None, w, s, seed=-1), ValueError),
        (lambda: zelkor.distributed.tournament(None, w, s, seed=2**32), ValueError),
        (lambda: zelkor.distributed.tournament(None, w, s.replace(core_size=8192)), ValueError),
        (lambda: zelkor.distributed.tournament(None, w, s.replace(formula="W*")),
         zelkor.SettingsError),
    ]:
        with pytest.raises(error):
            call()


def test_chunk_sizes():
    from zelkor.distributed import chunk_size

    assert chunk_size(190, 16) == 2 and chunk_size(0, 4) == 1
    assert chunk_size(400_000, 15) == 500 and chunk_size(10, 1) == 2
