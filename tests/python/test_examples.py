# examples/evolve.py runs for a generation or two and prints a warrior that
# assembles.
import os
import re
import subprocess
import sys

import zelkor
from conftest import SOURCE_DIR


def test_the_evolver_prints_a_warrior_that_assembles():
    done = subprocess.run(
        [sys.executable, str(SOURCE_DIR / "examples" / "evolve.py"), str(SOURCE_DIR / "warriors"),
         "--generations", "2", "--population", "6", "--rounds", "3", "--seed", "11"],
        capture_output=True, text=True, timeout=120, env=dict(os.environ))
    assert done.returncode == 0, done.stderr
    assert "generation   2: best" in done.stderr
    w = zelkor.assemble(done.stdout, zelkor.Settings.preset("94nop"))
    assert w.name == "Evolved (seed 11)" and w.diagnostics == ""


def test_the_evolvers_score_is_measured_again_on_fresh_seeds():
    benchmark = SOURCE_DIR / "warriors"
    done = subprocess.run(
        [sys.executable, str(SOURCE_DIR / "examples" / "evolve.py"), str(benchmark),
         "--generations", "2", "--population", "6", "--rounds", "3", "--seed", "12",
         "--checks", "3"],
        capture_output=True, text=True, timeout=120, env=dict(os.environ))
    assert done.returncode == 0, done.stderr
    report = re.search(r"best: ([0-9.]+) measured again on seeds ([0-9, ]+) \(([0-9.]+) when chosen\)",
                       done.stderr)
    assert report, done.stderr
    score, seeds = float(report.group(1)), [int(x) for x in report.group(2).split(", ")]
    assert len(seeds) == 3
    lines = done.stdout.splitlines(keepends=True)
    [score_line] = [line for line in lines if line.startswith(";score ")]
    assert f";score {score:.1f} " in score_line and "measured again on 3 fresh seeds" in score_line
    # The printed warrior, without its score line, scores that on those seeds.
    s = zelkor.Settings.preset("94nop", rounds=3)
    w = zelkor.assemble("".join(line for line in lines if line is not score_line), s)
    against = [zelkor.load(p, s) for p in sorted(benchmark.rglob("*.red"))]
    again = [zelkor.tournament([w], s, against=against, seed=seed).standings[0].score
             for seed in seeds]
    assert f"{sum(again) / len(again):.1f}" == f"{score:.1f}"


def test_the_evolver_refuses_bad_arguments(tmp_path):
    for args in ([str(tmp_path)], [str(SOURCE_DIR / "warriors"), "--preset", "nosuch"],
                 [str(SOURCE_DIR / "warriors"), "--population", "1"]):
        done = subprocess.run([sys.executable, str(SOURCE_DIR / "examples" / "evolve.py"), *args],
                              capture_output=True, text=True, timeout=60)
        assert done.returncode == 2 and "error:" in done.stderr
