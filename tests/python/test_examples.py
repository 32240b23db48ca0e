# examples/evolve.py runs for a generation or two and prints a warrior that
# assembles.
import os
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


def test_the_evolver_refuses_bad_arguments(tmp_path):
    for args in ([str(tmp_path)], [str(SOURCE_DIR / "warriors"), "--preset", "nosuch"],
                 [str(SOURCE_DIR / "warriors"), "--population", "1"]):
        done = subprocess.run([sys.executable, str(SOURCE_DIR / "examples" / "evolve.py"), *args],
                              capture_output=True, text=True, timeout=60)
        assert done.returncode == 2 and "error:" in done.stderr
