# What keeps strangers and accidents from wearing the server down: failed
# passwords counted the same on the API as on the sign-in page, client
# addresses that a header cannot fake, an admin who cannot demote themselves,
# hill settings that could never be played refused up front, a challenge
# whose play keeps failing refused instead of retried forever, and a replay
# cache that stays within its size.
import os
import signal
import subprocess
import time

import pytest

from conftest import csrf_of, free_port, launcher, local_http, wait_for_port


def token_attempt(client, name, password):
    return client.http.post("/api/v1/tokens", json={"name": name, "password": password})


def test_failed_passwords_lock_the_name_out_of_the_api_and_the_pages_alike(client):
    client.account("alice", password="right-password")
    for _ in range(5):
        assert token_attempt(client, "alice", "wrong-password").status_code == 401
    locked = token_attempt(client, "alice", "right-password")
    assert locked.status_code == 429 and "too many failed sign-ins" in locked.json()["error"]
    # Another name is not held up by alice's failures.
    client.account("bob", password="right-password")
    assert token_attempt(client, "bob", "right-password").status_code == 201

    # Failures on the sign-in page count against the API too.
    for _ in range(5):
        token = csrf_of(client.http.get("/signin").text)
        assert client.http.post("/signin", data={"csrf": token, "name": "bob",
                                                 "password": "wrong-password"}).status_code == 401
    assert token_attempt(client, "bob", "right-password").status_code == 429


def test_an_admin_cannot_change_their_own_role(client):
    admin = client.headers("admin", False)
    me = client.get("/api/v1/me", "admin").json()
    demoted = client.http.patch(f"/api/v1/accounts/{me['id']}", json={"role": "user"},
                                headers=admin)
    assert demoted.status_code == 400 and "own role" in demoted.json()["error"]
    assert client.get("/api/v1/me", "admin").json()["role"] == "admin"
    # Naming the role one has already changes nothing and is allowed; another
    # admin may be demoted.
    assert client.http.patch(f"/api/v1/accounts/{me['id']}", json={"role": "admin"},
                             headers=admin).status_code == 200
    client.account("other", admin=True)
    other = client.get("/api/v1/me", "other").json()["id"]
    assert client.http.patch(f"/api/v1/accounts/{other}", json={"role": "user"},
                             headers=admin).json()["role"] == "user"


@pytest.mark.parametrize("options", [["-p", "2000000000"], ["-p", "1500000000"]])
def test_settings_no_battle_can_be_played_under_are_refused(client, make_hill, options):
    admin = client.headers("admin", False)
    created = client.http.post("/api/v1/hills", json={"key": "huge", "preset": "94nop",
                                                      "options": options},
                               headers=admin)
    assert created.status_code == 400, created.text
    assert "more memory" in created.json()["error"]
    make_hill("fine")
    client.account("u")
    for step in (3, 5):  # a pair to play again under the new settings
        source = b";name dwarf %d\n;assert 1\nadd #%d, 3\nmov 2, @2\njmp -2\ndat #0, #0\n"
        assert client.submit("u", source % (step, step), "fine").status_code == 202
    client.play_all()
    changed = client.http.patch("/api/v1/hills/fine", json={"options": options}, headers=admin)
    assert changed.status_code == 400 and "more memory" in changed.json()["error"]
    assert client.get("/api/v1/hills/fine").json()["options"] == []


def test_a_challenge_whose_play_keeps_failing_is_refused(client, make_hill, monkeypatch):
    from zelkor_hill import worker as worker_module
    from zelkor_hill.services import challenges

    make_hill("failing")
    client.account("u")
    def dwarf(step):
        return (b";name dwarf %d\n;assert 1\nadd #%d, 3\nmov 2, @2\njmp -2\ndat #0, #0\n"
                % (step, step))

    client.submit("u", dwarf(4), "failing")
    client.play_all()  # the first warrior meets nobody
    cid = client.submit("u", dwarf(6), "failing").json()["challenge"]
    tries = []

    def out_of_memory(missing, jobs=0, dask_client=None):
        tries.append(1)
        raise MemoryError("std::bad_alloc")

    monkeypatch.setattr(challenges, "play_missing", out_of_memory)
    worker = worker_module.Worker(client.database, slots=1, poll=0.05).start()
    try:
        deadline = time.monotonic() + 30
        while client.get(f"/api/v1/challenges/{cid}").json()["state"] != "refused":
            assert time.monotonic() < deadline, "the challenge was never refused"
            time.sleep(0.05)
    finally:
        worker.shutdown(5)
    assert len(tries) == worker_module.MAX_PLAY_FAILURES
    answer = client.get(f"/api/v1/challenges/{cid}").json()
    assert answer["why"] == "the server ran out of memory playing it"
    # The hill goes on: the next challenge is played.
    monkeypatch.undo()
    cid = client.submit("u", dwarf(8), "failing").json()["challenge"]
    client.play_all()
    assert client.get(f"/api/v1/challenges/{cid}").json()["state"] == "done"


def test_the_replay_cache_keeps_within_its_size(tmp_path):
    from zelkor_hill.services.replays import cached_page

    made = []

    def maker(size):
        def make(path):
            made.append(os.path.basename(path))
            with open(path, "wb") as f:
                f.write(b"x" * size)
        return make

    folder = str(tmp_path / "replays")
    for i, name in enumerate(["a.html", "b.html", "c.html"]):
        assert cached_page(folder, name, 1000, maker(300)) == b"x" * 300
        os.utime(os.path.join(folder, name), (1000 + i, 1000 + i))
    # A page read again is used now, so it outlives the others.
    assert cached_page(folder, "a.html", 1000, maker(300)) == b"x" * 300
    assert made == ["a.html", "b.html", "c.html"]
    # Over the size: the least recently used go until a tenth under it; the
    # page just made stays even when it alone is larger.
    cached_page(folder, "d.html", 1000, maker(300))
    assert sorted(os.listdir(folder)) == ["a.html", "c.html", "d.html"]
    cached_page(folder, "e.html", 1000, maker(2000))
    assert sorted(os.listdir(folder)) == ["e.html"]


def test_a_forwarded_address_counts_only_from_a_trusted_proxy(tmp_path):
    port = free_port()
    server = subprocess.Popen(launcher() + ["serve", "--data", str(tmp_path), "--port", str(port),
                                            "--quiet", "--workers", "0",
                                            "--limit-accounts-per-address-hour", "1"],
                              stderr=subprocess.PIPE, text=True)
    try:
        wait_for_port(port, 60, server)
        base = f"http://127.0.0.1:{port}/api/v1"
        with local_http() as http:
            first = http.post(f"{base}/accounts", json={"name": "one", "password": "password-1"},
                              headers={"X-Forwarded-For": "203.0.113.7"})
            assert first.status_code == 201, first.text
            second = http.post(f"{base}/accounts", json={"name": "two", "password": "password-2"},
                               headers={"X-Forwarded-For": "203.0.113.8"})
        assert second.status_code == 429 and "127.0.0.1" in second.json()["error"]
        server.send_signal(signal.SIGTERM)
        assert server.wait(30) == 0
    finally:
        if server.poll() is None:
            server.kill()
            server.wait()
