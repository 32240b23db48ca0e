# The durable queue: leases that lapse when a worker dies, a challenge
# played once whoever finishes it, one hill's challenges in order while two
# hills play at once, and a worker process that stops cleanly on SIGTERM.
import os
import signal
import subprocess
import threading
import time

import pytest

from conftest import launcher


def dwarf(step):
    return (b";redcode-tiny\n;name dwarf %d\n;assert 1\nadd #%d, 3\nmov 2, @2\njmp -2\n"
            b"dat #0, #0\n" % (step, step))


def make_tiny_hill(client, key, size=5, rounds=20):
    answer = client.http.post("/api/v1/hills", json={"key": key, "preset": "tiny", "size": size,
                                                    "rounds": rounds, "seed": 99},
                              headers=client.headers("admin", False))
    assert answer.status_code == 201, answer.text


def test_a_lapsed_lease_is_played_by_another_worker_once(client):
    from zelkor_hill.db.models import Challenge
    from zelkor_hill.services import challenges, queue

    make_tiny_hill(client, "lease")
    client.account("u")
    cid = client.submit("u", dwarf(3), "lease").json()["challenge"]
    assert queue.claim(client.database, "dead-worker") == cid
    # Leased: nobody else may claim it.
    assert queue.claim(client.database, "other") is None
    # The first worker plays but is too slow to record before its lease lapses.
    with client.database.session() as s:
        missing = challenges.apply(s, cid, "dead-worker", {})
        s.rollback()
    played = challenges.play_missing(missing) if isinstance(missing, challenges.Missing) else {}
    with client.database.session() as s:
        s.get(Challenge, cid).lease_expires = time.time() - 1
    assert queue.claim(client.database, "other") == cid
    with client.database.session() as s:
        assert challenges.apply(s, cid, "dead-worker", played) == "lost"
    with client.database.session() as s:
        assert challenges.apply(s, cid, "other", played) == "done"
    with client.database.session() as s:
        assert challenges.apply(s, cid, "other", played) == "lost"
    assert client.get("/api/v1/hills/lease").json()["challenges"] == 1
    # Renewal keeps a lease only for its owner; a release gives it back.
    cid2 = client.submit("u", dwarf(5), "lease").json()["challenge"]
    assert queue.claim(client.database, "w1") == cid2
    assert queue.renew(client.database, cid2, "w1") and not queue.renew(client.database, cid2, "w2")
    queue.release(client.database, cid2, "w1")
    assert client.get(f"/api/v1/challenges/{cid2}").json()["state"] == "queued"


def test_hills_play_side_by_side_each_in_order(client, monkeypatch):
    from zelkor_hill.services import challenges
    from zelkor_hill.worker import Worker

    for key in ("east", "west"):
        make_tiny_hill(client, key, size=3)
    client.account("u")
    playing, overlap, lock = set(), [0], threading.Lock()
    real = challenges.play_missing

    def slow_play(missing, *args, **kwargs):
        hill = b"east" if b"east" in missing.challenger else b"west"
        with lock:
            playing.add(hill)
            overlap[0] = max(overlap[0], len(playing))
        time.sleep(0.2)
        try:
            return real(missing, *args, **kwargs)
        finally:
            with lock:
                playing.discard(hill)

    monkeypatch.setattr(challenges, "play_missing", slow_play)
    ids = {"east": [], "west": []}
    for n in range(4):
        for key in ids:
            source = dwarf(n + 2) + b"; " + key.encode() + b"\n"
            ids[key].append(client.submit("u", source, key).json()["challenge"])
    worker = Worker(client.database, slots=2, poll=0.05).start()
    try:
        deadline = time.monotonic() + 60
        while client.get("/api/v1/queue").json()["queued"] or \
                client.get("/api/v1/queue").json()["playing"]:
            assert time.monotonic() < deadline
            time.sleep(0.05)
    finally:
        worker.shutdown(5)
    assert overlap[0] == 2
    for key, challenge_ids in ids.items():
        views = [client.get(f"/api/v1/challenges/{c}").json() for c in challenge_ids]
        assert all(v["state"] == "done" for v in views)
        finished = [v["finished"] for v in views]
        assert finished == sorted(finished), key


def test_a_worker_stops_cleanly_on_sigterm(client, tmp_path):
    make_tiny_hill(client, "term", size=30, rounds=2000)
    client.account("u")
    for n in range(12):
        client.submit("u", dwarf(n + 2), "term")
    env = dict(os.environ)
    worker = subprocess.Popen(launcher() + ["worker", "--database", client.database.url,
                                            "--slots", "1", "--jobs", "2", "--grace", "30",
                                            "--quiet"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    try:
        deadline = time.monotonic() + 60
        while client.get("/api/v1/hills/term").json()["challenges"] < 2:
            assert time.monotonic() < deadline and worker.poll() is None
            time.sleep(0.05)
        worker.send_signal(signal.SIGTERM)
        assert worker.wait(60) == 0
    finally:
        if worker.poll() is None:
            worker.kill()
            worker.wait()
    queue = client.get("/api/v1/queue").json()
    # Nothing is left leased: the challenge in hand finished or went back.
    assert queue["playing"] == []
    assert queue["queued"] + client.get("/api/v1/hills/term").json()["challenges"] == 12


def test_large_challenges_go_to_dask_with_the_same_results(client):
    distributed = pytest.importorskip("distributed")
    from zelkor_hill.services import challenges
    from zelkor_hill.worker import Worker

    make_tiny_hill(client, "local", size=10)
    make_tiny_hill(client, "dask", size=10)
    client.account("u")
    sources = [dwarf(n + 2) for n in range(6)]
    with distributed.LocalCluster(n_workers=1, threads_per_worker=2, processes=False,
                                  dashboard_address=None) as cluster:
        results = {}
        for key in ("local", "dask"):
            worker = Worker(client.database, slots=1, poll=0.05,
                            dask=cluster.scheduler_address if key == "dask" else None,
                            dask_pairs=1)
            ids = [client.submit("u", s, key).json()["challenge"] for s in sources]
            worker.start()
            try:
                for cid in ids:
                    assert challenges.wait_until_played(client.database, cid, 60) == "done"
            finally:
                worker.shutdown(5)
            assert (worker._dask_client is not None) == (key == "dask")
            results[key] = [r[2:] for r in (tuple(row.values()) for row in
                            client.get(f"/api/v1/hills/{key}").json()["standings"])]
        assert results["local"] == results["dask"]
