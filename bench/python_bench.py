#!/usr/bin/env python3
"""The Python module's figures, measured in one run (bench/run-python runs it):

1. The cost of a battle beyond its cycles: a one-round battle that ends at
   once (an example warrior against one that dies on its first instruction),
   warriors already assembled, from Python, against a `zelkor -b -k -f -r 1`
   process on the same files (target: at least 20 x cheaper).
2. A tournament of the 20 bench warriors (bench/bench.cpp) at 100 rounds from
   Python against zelkor-tournament on the same files (target: within 5 %).
   Also: Python threads calling zelkor.battle at once, against one thread.
3. The same through zelkor.distributed on a local cluster with as many
   single-threaded worker processes as cores: the cluster's overhead.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import zelkor

BENCH_WARRIORS = [
    "cds/arrow.red", "cds/herbal.red", "clr/cereal.red", "clr/myth.red", "pap/first.red",
    "pap/human.red", "pap/venom.red", "pwi/bf.red", "pwi/lordimp.red", "pws/arctica.red",
    "pws/halcyon.red", "sai/bite.red", "sai/candy2.red", "sbi/elven.red", "sbi/qsilver.red",
    "scn/agonyII.red", "scn/deathstar.red", "stn/Fuse.red", "stn/Tyger.red", "stn/dman.red",
]
SEED = 20240601


def best_of(repeats, run):
    times = []
    for _ in range(repeats):
        started = time.perf_counter()
        run()
        times.append(time.perf_counter() - started)
    return min(times), statistics.median(times)


def battle_cost(zelkor_program, example, calls, processes):
    settings = zelkor.Settings(rounds=1, fixed_series=True)
    with tempfile.TemporaryDirectory() as folder:
        dies = Path(folder) / "dies.red"
        dies.write_text(";name Dies\n;assert 1\ndat 0, 0\n")
        w = zelkor.load(example, settings)
        d = zelkor.load(dies, settings)
        expected = subprocess.run([zelkor_program, "-b", "-k", "-f", "-r", "1", example, dies],
                                  capture_output=True, text=True, check=True).stdout
        assert zelkor.battle([w, d], settings).koth() == expected

        def python_battles():
            for _ in range(calls):
                zelkor.battle([w, d], settings)

        def python_pairs():
            for _ in range(calls):
                zelkor.play_pair(w, d, settings)

        def program_battles():
            for _ in range(processes):
                subprocess.run([zelkor_program, "-b", "-k", "-f", "-r", "1", example, dies],
                               stdout=subprocess.DEVNULL, check=True)

        battle = best_of(3, python_battles)[0] / calls
        pair = best_of(3, python_pairs)[0] / calls
        program = best_of(3, program_battles)[0] / processes
    return battle, pair, program


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build-bench", help="build folder [build-bench]")
    parser.add_argument("--warriors", default="../shared/warriors/fsh94nop")
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--no-cluster", action="store_true")
    args = parser.parse_args()
    build = Path(args.build)
    program = build / "zelkor"
    runner = next((p for p in (build / "tournament" / "zelkor-tournament",
                               build / "zelkor-tournament") if p.exists()), None)
    if runner is None:
        sys.exit(f"python_bench: no zelkor-tournament in {build}")
    source = Path(__file__).resolve().parents[1]
    paths = [str(Path(args.warriors) / name) for name in BENCH_WARRIORS]
    cores = os.cpu_count()
    print(f"zelkor {zelkor.__version__} for Python {sys.version.split()[0]}; {cores} cores visible")

    battle, pair, process = battle_cost(str(program), str(source / "warriors" / "dwarf.red"),
                                        20000, 300)
    print("\n1. a one-round battle that ends at once, warriors assembled")
    print(f"   zelkor.battle        {battle * 1e6:9.2f} us   {process / battle:7.0f} x cheaper")
    print(f"   zelkor.play_pair     {pair * 1e6:9.2f} us   {process / pair:7.0f} x cheaper")
    print(f"   zelkor -b -k -f -r 1 {process * 1e6:9.2f} us   (one process per battle)")

    settings = zelkor.Settings.preset("94nop", rounds=100)
    warriors = [zelkor.load(p, settings) for p in paths]

    # Python threads each playing battles of their own, the GIL released.
    threads = min(8, cores)
    pair = [warriors[0], warriors[17]]
    battles = 4

    def thread_battles(count):
        def play():
            for _ in range(battles):
                zelkor.battle(pair, settings, seed=SEED)
        workers = [threading.Thread(target=play) for _ in range(count)]
        for w in workers:
            w.start()
        for w in workers:
            w.join()

    alone = best_of(2, lambda: thread_battles(1))[0]
    together = best_of(2, lambda: thread_battles(threads))[0]
    print(f"\n   {threads} Python threads playing 100-round battles at once: "
          f"{threads * alone / together:.1f} x the battles per second of one thread")

    local = zelkor.tournament(warriors, settings, seed=SEED)

    def python_tournament():
        assert zelkor.tournament(warriors, settings, seed=SEED) == local

    def program_tournament():
        subprocess.run([str(runner), "--preset", "94nop", "-r", "100", "--seed", str(SEED),
                        "--quiet", *paths], stdout=subprocess.DEVNULL, check=True)

    # Turn about, so that the machine's other load weighs on both alike.
    python_runs, runner_runs = [], []
    for _ in range(args.repeats):
        python_runs.append(best_of(1, python_tournament)[0])
        runner_runs.append(best_of(1, program_tournament)[0])
    python_time = min(python_runs), statistics.median(python_runs)
    runner_time = min(runner_runs), statistics.median(runner_runs)
    print(f"\n2. a tournament of the {len(paths)} bench warriors, {len(local.pairs)} pairs at 100 "
          f"rounds, every core (best / median of {args.repeats})")
    print(f"   zelkor.tournament    {python_time[0]:7.3f} s / {python_time[1]:7.3f} s")
    print(f"   zelkor-tournament    {runner_time[0]:7.3f} s / {runner_time[1]:7.3f} s   "
          f"Python {100 * (python_time[0] / runner_time[0] - 1):+.1f} %")

    if args.no_cluster:
        return
    import distributed
    from zelkor import distributed as zelkor_distributed

    started = time.perf_counter()
    cluster = distributed.LocalCluster(n_workers=cores, threads_per_worker=1, processes=True,
                                       dashboard_address=":0", silence_logs=40)
    client = distributed.Client(cluster)
    start_up = time.perf_counter() - started
    with cluster, client:
        # The first run also ships the warriors' code to fresh worker processes.
        first = best_of(1, lambda: zelkor_distributed.tournament(client, warriors, settings,
                                                                 seed=SEED))[0]
        spread = best_of(args.repeats, lambda: zelkor_distributed.tournament(
            client, warriors, settings, seed=SEED))
        assert zelkor_distributed.tournament(client, warriors, settings, seed=SEED) == local
    print(f"\n3. the same through zelkor.distributed, LocalCluster of {cores} worker processes "
          f"x 1 thread")
    print(f"   cluster start-up     {start_up:7.3f} s (once)")
    print(f"   first tournament     {first:7.3f} s")
    print(f"   tournament           {spread[0]:7.3f} s / {spread[1]:7.3f} s   "
          f"{100 * (spread[0] / python_time[0] - 1):+.1f} % against zelkor.tournament "
          f"(identical results)")


if __name__ == "__main__":
    main()
