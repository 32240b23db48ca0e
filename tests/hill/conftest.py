# Shared fixtures of the hill server's tests: a database on SQLite or on a
# real PostgreSQL server started here in a temporary folder, the application
# over it with a test client, accounts with tokens, and the warrior corpus.
import glob
import itertools
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import pytest

SOURCE_DIR = Path(os.environ.get("ZELKOR_SOURCE_DIR", Path(__file__).resolve().parents[2]))
CORPUS_DIR = Path(os.environ.get("ZELKOR_CORPUS_DIR", SOURCE_DIR.parent / "shared" / "warriors"))
HILL = os.environ.get("ZELKOR_HILL")


def corpus(folder, count=None):
    files = sorted(glob.glob(str(CORPUS_DIR / folder / "**" / "*.red"), recursive=True))
    if not files:
        pytest.skip(f"no warriors in {CORPUS_DIR / folder}")
    return files[:count] if count else files


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# ---------------------------------------------------------------------------
# PostgreSQL


def _postgres_bin():
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"))
    if found:
        return os.path.dirname(found[-1])
    initdb = shutil.which("initdb")
    return os.path.dirname(initdb) if initdb else None


@pytest.fixture(scope="session")
def postgres_server(tmp_path_factory):
    """A PostgreSQL server of its own in a temporary folder (initdb and pg_ctl
    run as `nobody` when the tests run as root): its base URL."""
    bindir = _postgres_bin()
    if bindir is None:
        pytest.skip("PostgreSQL is not installed (Debian: postgresql): the PostgreSQL half of "
                    "the hill suite is skipped")
    try:
        import psycopg2  # noqa: F401
    except ImportError:
        pytest.skip("psycopg2 is not installed (Debian: python3-psycopg2)")
    # Not under pytest's own temporary folder, which only its owner may enter:
    # the server may run as another user.
    base = Path(tempfile.mkdtemp(prefix="zelkor-hill-postgres-"))
    as_user = []
    if os.geteuid() == 0:
        as_user = ["runuser", "-u", "nobody", "--"]
        os.chown(base, 65534, 65534)
    os.chmod(base, 0o700)
    data = base / "data"
    made = subprocess.run(as_user + [f"{bindir}/initdb", "-D", str(data), "-A", "trust", "-U",
                                     "hill", "-E", "UTF8", "--no-sync"],
                          capture_output=True, text=True, cwd="/")
    if made.returncode != 0:
        raise RuntimeError(f"initdb failed: {made.stderr}")
    port = free_port()
    options = f"-p {port} -k {base} -c listen_addresses=127.0.0.1 -c fsync=off " \
              "-c synchronous_commit=off -c full_page_writes=off -c max_connections=200"
    started = subprocess.run(as_user + [f"{bindir}/pg_ctl", "-D", str(data), "-o", options,
                                        "-l", str(base / "log"), "-w", "-t", "60", "start"],
                             capture_output=True, text=True, cwd="/")
    if started.returncode != 0:
        log = (base / "log").read_text() if (base / "log").exists() else ""
        raise RuntimeError(f"pg_ctl start failed: {started.stderr}{log}")
    try:
        yield f"postgresql://hill@127.0.0.1:{port}"
    finally:
        subprocess.run(as_user + [f"{bindir}/pg_ctl", "-D", str(data), "-m", "immediate",
                                  "stop"], capture_output=True, cwd="/")
        shutil.rmtree(base, ignore_errors=True)


_numbers = itertools.count(1)


def new_postgres_database(base_url):
    import psycopg2

    name = f"hill_{os.getpid()}_{next(_numbers)}"
    connection = psycopg2.connect(base_url + "/postgres")
    connection.autocommit = True
    with connection.cursor() as cursor:
        cursor.execute(f"CREATE DATABASE {name}")
    connection.close()
    return f"{base_url}/{name}"


@pytest.fixture(params=["sqlite", "postgresql"])
def database_url(request, tmp_path):
    """A fresh, empty database: SQLite in a temporary folder, or PostgreSQL."""
    if request.param == "sqlite":
        return f"sqlite:///{tmp_path / 'hill.db'}"
    return new_postgres_database(request.getfixturevalue("postgres_server"))


@pytest.fixture(autouse=True)
def quick_password_hashes(monkeypatch):
    """argon2id still, with the least cost: the tests make many accounts."""
    from argon2 import PasswordHasher

    from zelkor_hill.services import accounts

    monkeypatch.setattr(accounts, "_hasher", PasswordHasher(time_cost=1, memory_cost=64,
                                                            parallelism=1))


@pytest.fixture
def database(database_url):
    from zelkor_hill.db import open_database

    db = open_database(database_url)
    yield db
    db.dispose()


# ---------------------------------------------------------------------------
# The application


class Client:
    """The test client with the accounts it made: .admin and .token(name)."""

    def __init__(self, http, database, config):
        self.http, self.database, self.config = http, database, config
        self.tokens = {}

    def account(self, name, password="password-of-" + "x", admin=False):
        from zelkor_hill.services import accounts

        with self.database.session() as s:
            accounts.create(s, name, password, "admin" if admin else "user")
        answer = self.http.post("/api/v1/tokens", json={"name": name, "password": password})
        assert answer.status_code == 201, answer.text
        self.tokens[name] = answer.json()["token"]
        return self.tokens[name]

    def headers(self, name=None, text=True):
        h = {"Content-Type": "text/plain"} if text else {}
        if name:
            h["Authorization"] = "Bearer " + self.tokens[name]
        return h

    def submit(self, name, source, hill=None):
        path = f"/api/v1/hills/{hill}/submissions" if hill else "/api/v1/submissions"
        return self.http.post(path, content=source, headers=self.headers(name))

    def play_all(self):
        """Plays every queued challenge here, in order, as a worker would."""
        from zelkor_hill.services import challenges, queue

        while True:
            cid = queue.claim(self.database, "test-worker")
            if cid is None:
                return
            played = {}
            while True:
                with self.database.session() as s:
                    outcome = challenges.apply(s, cid, "test-worker", played)
                    if not isinstance(outcome, challenges.Missing):
                        break
                    s.rollback()
                played.update(challenges.play_missing(outcome))

    def get(self, path, name=None):
        return self.http.get(path, headers=self.headers(name, text=False))


@pytest.fixture
def client(database, tmp_path):
    from fastapi.testclient import TestClient

    from zelkor_hill.api.app import create_app
    from zelkor_hill.config import Config

    config = Config(data=str(tmp_path), database=database.url, log_requests=False)
    app = create_app(config, database)
    with TestClient(app) as http:
        c = Client(http, database, config)
        c.account("admin", admin=True)
        yield c


@pytest.fixture
def make_hill(client):
    def make(key="test", preset="94nop", **fields):
        body = {"key": key, "preset": preset, "options": [], "size": 5, "rounds": 20,
                "kind": "king", "seed": 1234567}
        body.update(fields)
        answer = client.http.post("/api/v1/hills", json=body, headers=client.headers("admin", False))
        assert answer.status_code == 201, answer.text
        return answer.json()
    return make


def launcher():
    """The command that runs zelkor-hill: the build's launcher, or the package."""
    if HILL and os.path.exists(HILL):
        return [HILL]
    return [sys.executable, "-m", "zelkor_hill"]


def csrf_of(page: str) -> str:
    """The CSRF token a page carries for its forms and scripts."""
    return re.search(r'<meta name="csrf-token" content="([0-9a-f]+)">', page).group(1)


def local_http(timeout=60.0):
    """A client for the servers the tests start on 127.0.0.1: it waits for an
    answer as long as a loaded machine may take (a password check there costs
    argon2's full price; httpx's own bound is 5 s), and takes no proxy from
    the environment (HTTP_PROXY and its kind would send the requests away)."""
    import httpx

    return httpx.Client(timeout=timeout, trust_env=False)


@pytest.fixture
def http():
    with local_http() as client:
        yield client


def wait_for_port(port, timeout=30.0, process=None):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process is not None and process.poll() is not None:
            raise RuntimeError(f"the server ended with status {process.returncode}")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"nothing listens on port {port}")
