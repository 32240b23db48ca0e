# Shared fixtures of the Python module's tests: the built programs, whose
# output the module must reproduce, the example warriors and the corpus.
import os
import subprocess
from pathlib import Path

import pytest

import zelkor

SOURCE_DIR = Path(os.environ.get("ZELKOR_SOURCE_DIR", Path(__file__).resolve().parents[2]))
CORPUS_DIR = Path(os.environ.get("ZELKOR_CORPUS_DIR", SOURCE_DIR.parent / "shared" / "warriors"))
EXAMPLES = sorted((SOURCE_DIR / "warriors").glob("*.red"))

# The warriors of the simulator benchmark (bench/bench.cpp), one or two of
# each strategy folder of fsh94nop/.
BENCH_WARRIORS = [
    "cds/arrow.red", "cds/herbal.red", "clr/cereal.red", "clr/myth.red", "pap/first.red",
    "pap/human.red", "pap/venom.red", "pwi/bf.red", "pwi/lordimp.red", "pws/arctica.red",
    "pws/halcyon.red", "sai/bite.red", "sai/candy2.red", "sbi/elven.red", "sbi/qsilver.red",
    "scn/agonyII.red", "scn/deathstar.red", "stn/Fuse.red", "stn/Tyger.red", "stn/dman.red",
]


class Run:
    def __init__(self, status, out, err):
        self.status, self.out, self.err = status, out, err


def run_program(program, args, cwd=None):
    completed = subprocess.run([str(program)] + [str(a) for a in args], capture_output=True,
                               cwd=cwd, timeout=120)
    return Run(completed.returncode, completed.stdout, completed.stderr)


@pytest.fixture(scope="session")
def server():
    """Runs zelkor-server with the arguments; returns status, stdout, stderr (bytes)."""
    path = os.environ.get("ZELKOR_SERVER")
    if not path or not Path(path).exists():
        pytest.skip("zelkor-server not built (set ZELKOR_SERVER)")
    return lambda *args, cwd=None: run_program(path, args, cwd)


@pytest.fixture(scope="session")
def server_at(server):
    """Runs zelkor-server with its clock reading the given second (a preloaded time())."""
    shim = os.environ.get("ZELKOR_CLOCK_SHIM")
    if not shim or not Path(shim).exists():
        pytest.skip("the clock shim is not built (set ZELKOR_CLOCK_SHIM)")
    path = os.environ["ZELKOR_SERVER"]

    def run(second, *args):
        env = dict(os.environ, LD_PRELOAD=shim, ZELKOR_TEST_CLOCK=str(second))
        done = subprocess.run([path] + [str(a) for a in args], capture_output=True, env=env,
                              timeout=120)
        return Run(done.returncode, done.stdout, done.stderr)
    return run


@pytest.fixture(scope="session")
def tournament_program():
    path = os.environ.get("ZELKOR_TOURNAMENT")
    if not path or not Path(path).exists():
        pytest.skip("zelkor-tournament not built (set ZELKOR_TOURNAMENT)")
    return lambda *args, cwd=None: run_program(path, args, cwd)


@pytest.fixture(scope="session")
def corpus():
    """The fsh94nop folder of the warrior corpus (skips when it is absent)."""
    folder = CORPUS_DIR / "fsh94nop"
    if not folder.is_dir():
        pytest.skip(f"warrior corpus not found at {CORPUS_DIR}")
    return folder


@pytest.fixture(scope="session")
def bench_paths(corpus):
    return [corpus / name for name in BENCH_WARRIORS]


def complaint_of(stderr):
    """A command-line complaint as zelkor-server prints it, without the usage banner."""
    banner_end = b"-@ $ Read options from file $\n"
    assert banner_end in stderr, stderr
    return stderr.split(banner_end, 1)[1]


def text_bytes(text):
    """The program's bytes of a text the module returns."""
    return text.encode("utf-8", "surrogateescape")


@pytest.fixture(scope="session")
def hill():
    return zelkor.Settings.preset("94nop")
