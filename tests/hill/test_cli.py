# The command line: `serve` on an empty folder, and the operator's commands
# (hills, accounts, submit, import from a results file or as a round robin,
# re-rank, export, backup and restore, check).
import json
import os
import signal
import stat
import subprocess
import time

import pytest

from conftest import corpus, free_port, launcher, wait_for_port


def hill_command(*args, env=None, check=True, stdin=None):
    done = subprocess.run(launcher() + [str(a) for a in args], capture_output=True, text=True,
                          env=env, input=stdin, timeout=300)
    if check and done.returncode != 0:
        raise AssertionError(f"{args}: status {done.returncode}\n{done.stderr}")
    return done


def test_serve_starts_on_an_empty_folder(tmp_path, http):
    data = tmp_path / "new"
    port = free_port()
    env = {k: v for k, v in os.environ.items() if k != "ZELKOR_HILL_ADMIN_PASSWORD"}
    server = subprocess.Popen(launcher() + ["serve", "--data", str(data), "--port", str(port),
                                            "--quiet"],
                              stderr=subprocess.PIPE, text=True, env=env)
    try:
        wait_for_port(port, 60, server)
        secret = data / "admin-password"
        assert stat.S_IMODE(secret.stat().st_mode) == 0o600
        password = secret.read_text().strip()
        base = f"http://127.0.0.1:{port}/api/v1"
        hills = {h["key"]: h for h in http.get(f"{base}/hills").json()["hills"]}
        assert sorted(hills) == sorted(["94nop", "94", "88", "94x", "lp", "tiny", "nano", "icws"])
        for key, h in hills.items():
            assert (h["size"], h["rounds"], h["kind"], h["sources"]) == (25, 250, "king",
                                                                          "after_pushoff")
            assert h["pspace"] == (key not in ("94nop", "88")) and 0 <= h["seed"] <= 4294967295
        token = http.post(f"{base}/tokens", json={"name": "admin", "password": password})
        assert token.status_code == 201
        server.send_signal(signal.SIGTERM)
        assert server.wait(30) == 0
        assert str(secret) in server.stderr.read()
        assert password not in (data / "hill.db").read_bytes().decode("latin-1")
    finally:
        if server.poll() is None:
            server.kill()
            server.wait()


def test_operator_commands(database_url, tmp_path, monkeypatch):
    monkeypatch.setenv("ZELKOR_HILL_ADMIN_PASSWORD", "operator-password")
    db = ["--data", tmp_path, "--database", database_url]
    hill_command("hill", "create", "ops", "--preset", "94nop", "--size", "3", "--rounds", "10",
                 "--seed", "77", *db)
    assert hill_command("hill", "create", "ops", "--preset", "94nop", *db,
                        check=False).returncode == 1
    bad = hill_command("hill", "create", "bad", "--preset", "94nop", "--options", "-r 5", *db,
                       check=False)
    assert bad.returncode == 1 and "-r" in bad.stderr
    hill_command("user", "add", "olga", "--password-file", "/dev/stdin", *db,
                 stdin="olga's password\n")
    files = corpus("fsh94nop", 4)
    for f in files:
        played = json.loads(hill_command("submit", "ops", f, "--account", "olga", "--play", *db)
                            .stdout.split("\n", 1)[1])
        assert played["state"] == "done"
    broken = tmp_path / "broken.red"
    broken.write_bytes(b";name broken\nfoo bar baz, <<\n")
    refused = hill_command("submit", "ops", broken, *db, check=False)
    assert refused.returncode == 1 and "Error in line 2" in refused.stderr
    show = json.loads(hill_command("hill", "show", "ops", *db).stdout)
    assert show["challenges"] == 4 and len(show["standings"]) == 3
    hill_command("hill", "edit", "ops", "--rounds", "12", *db)
    hill_command("hill", "rerank", "ops", *db)
    after = json.loads(hill_command("hill", "show", "ops", *db).stdout)
    assert after["rounds"] == 12 and len(after["standings"]) == 3
    hill_command("user", "block", "olga", *db)
    assert hill_command("submit", "ops", files[0], "--account", "olga", *db,
                        check=False).returncode == 1
    hill_command("check", *db)

    exported = json.loads(hill_command("export", "ops", *db).stdout)
    assert len(exported["challenges"]) == 4 and len(exported["warriors"]) == 4
    kinds = [e["kind"] for e in exported["events"]]
    assert kinds == ["created"] + ["challenge"] * 4 + ["settings", "rerank"]

    backup = tmp_path / "backup.gz"
    hill_command("backup", backup, *db)
    restored = ["--data", tmp_path / "restored"]
    hill_command("restore", backup, *restored)
    assert json.loads(hill_command("hill", "show", "ops", *restored).stdout) == after
    hill_command("check", *restored)
    assert hill_command("restore", backup, *restored, check=False).returncode == 1

    hill_command("hill", "reset", "ops", *db)
    assert json.loads(hill_command("hill", "show", "ops", *db).stdout)["standings"] == []
    hill_command("hill", "remove", "ops", *db)
    assert hill_command("hill", "show", "ops", *db, check=False).returncode == 1


def runner_ranking(files, rounds, seed):
    program = os.environ.get("ZELKOR_TOURNAMENT")
    if not program:
        pytest.skip("ZELKOR_TOURNAMENT is not set (run through CTest)")
    out = subprocess.run([program, "--preset", "94nop", "-r", str(rounds), "--seed", str(seed),
                          "--quiet"] + files, capture_output=True, text=True, check=True).stdout
    return [float(line.split()[1]) for line in out.splitlines()[2:]]


@pytest.mark.parametrize("from_file", [True, False], ids=["results-file", "round-robin"])
def test_import_builds_the_hill_the_runner_ranks(tmp_path, monkeypatch, from_file):
    monkeypatch.setenv("ZELKOR_HILL_ADMIN_PASSWORD", "operator-password")
    db = ["--data", tmp_path]
    files = corpus("fsh94nop", 10)
    hill_command("hill", "create", "inf", "--preset", "94nop", "--kind", "infinite",
                 "--rounds", "10", "--seed", "31", *db)
    extra = []
    if from_file:
        results = tmp_path / "results.csv"
        subprocess.run([os.environ.get("ZELKOR_TOURNAMENT", "zelkor-tournament"), "--preset",
                        "94nop", "-r", "10", "--seed", "31", "--quiet", "--csv", str(results)]
                       + files[:7], capture_output=True, check=True)
        extra = ["--results", results]
    answer = json.loads(hill_command("import", "inf", *files, *extra, *db).stdout)
    assert answer["imported"] == 10
    assert answer["pairs_from_file"] == (21 if from_file else 0)
    show = json.loads(hill_command("hill", "show", "inf", *db).stdout)
    assert [round(r["score"], 2) for r in show["standings"]] == runner_ranking(files, 10, 31)
    hill_command("check", *db)


def test_import_refuses_a_damaged_results_row(tmp_path, monkeypatch):
    monkeypatch.setenv("ZELKOR_HILL_ADMIN_PASSWORD", "operator-password")
    db = ["--data", tmp_path]
    files = corpus("fsh94nop", 3)
    hill_command("hill", "create", "inf", "--preset", "94nop", "--kind", "infinite",
                 "--rounds", "10", "--seed", "31", *db)
    results = tmp_path / "results.csv"
    subprocess.run([os.environ.get("ZELKOR_TOURNAMENT", "zelkor-tournament"), "--preset",
                    "94nop", "-r", "10", "--seed", "31", "--quiet", "--csv", str(results)]
                   + files, capture_output=True, check=True)
    lines = results.read_text(encoding="latin-1").splitlines(keepends=True)
    fields = lines[4].split(",")
    fields[3], fields[4] = fields[4], fields[3]  # a_wins and b_wins swapped by hand
    if fields[3] == fields[4]:
        fields[3], fields[5] = fields[5], fields[3]
    lines[4] = ",".join(fields)
    results.write_text("".join(lines), encoding="latin-1")
    done = hill_command("import", "inf", *files, "--results", results, *db, check=False)
    assert done.returncode != 0
    assert ":5: the check value does not match" in done.stderr
    show = json.loads(hill_command("hill", "show", "inf", *db).stdout)
    assert show["standings"] == []


def test_the_schema_is_the_migrations(database):
    from alembic.config import Config
    from alembic.script import ScriptDirectory
    from sqlalchemy import inspect

    from zelkor_hill.db.models import Base
    from zelkor_hill.db.session import HEAD, MIGRATIONS

    config = Config()
    config.set_main_option("script_location", MIGRATIONS)
    assert ScriptDirectory.from_config(config).get_current_head() == HEAD
    assert database.revision() == HEAD
    made = inspect(database.engine)
    for table in Base.metadata.sorted_tables:
        assert {c["name"] for c in made.get_columns(table.name)} == set(table.columns.keys())


def test_serve_with_several_processes_plays_what_any_of_them_accepts(tmp_path, monkeypatch,
                                                                     http):
    monkeypatch.setenv("ZELKOR_HILL_ADMIN_PASSWORD", "several-processes")
    port = free_port()
    server = subprocess.Popen(launcher() + ["serve", "--data", str(tmp_path), "--port", str(port),
                                            "--processes", "2", "--quiet"],
                              stderr=subprocess.DEVNULL)
    try:
        wait_for_port(port, 60, server)
        base = f"http://127.0.0.1:{port}/api/v1"
        token = http.post(f"{base}/tokens", json={"name": "admin",
                                                  "password": "several-processes"}).json()["token"]
        headers = {"Authorization": "Bearer " + token, "Content-Type": "text/plain"}
        ids = [http.post(f"{base}/hills/nano/submissions", headers=headers,
                         content=b";name n%d\n;assert 1\nmov.i 0, %d\n" % (n, n + 1)
                         ).json()["challenge"] for n in range(4)]
        deadline = time.monotonic() + 60
        while any(http.get(f"{base}/challenges/{c}").json()["state"] != "done" for c in ids):
            assert time.monotonic() < deadline
            time.sleep(0.1)
        server.send_signal(signal.SIGTERM)
        assert server.wait(60) == 0
    finally:
        if server.poll() is None:
            server.kill()
            server.wait()
