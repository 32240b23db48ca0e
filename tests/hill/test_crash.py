# Crashes: the server and a worker process are killed with SIGKILL at random
# moments while submissions arrive, and restarted. Every submission the server
# accepted (202) is played exactly once, in order, and the history is whole.
import json
import os
import random
import signal
import subprocess
import threading
import time

import httpx
import pytest

from conftest import free_port, launcher, local_http, wait_for_port

SECONDS = float(os.environ.get("ZELKOR_HILL_CRASH_SECONDS", "15"))
# What the run must reach before it stops killing; a slow or loaded machine,
# on which a restarted server takes seconds to listen, goes on past SECONDS
# (up to LONGEST) until it has.
KILLS, ACCEPTED = 5, 20
LONGEST = 10 * SECONDS


def source(n):
    return (b";redcode-tiny\n;name crash %d\n;assert 1\nadd #%d, 3\nmov 2, @2\njmp -2\n"
            b"dat #0, #%d\n" % (n, 2 + n % 97, n))


class Processes:
    def __init__(self, url, data, port):
        self.url, self.data, self.port = url, data, port
        self.server = self.worker = None
        self.kills = {"server": 0, "worker": 0}
        self.log = open(os.path.join(data, "processes.log"), "ab")

    def start_server(self):
        self.server = subprocess.Popen(
            launcher() + ["serve", "--data", self.data, "--database", self.url, "--port",
                          str(self.port), "--workers", "1", "--jobs", "2", "--quiet",
                          "--limit-submissions-per-account-hour", "100000",
                          "--limit-submissions-per-address-hour", "100000",
                          "--limit-open-challenges-per-account", "100000"],
            stdout=self.log, stderr=self.log)
        wait_for_port(self.port, 60, self.server)

    def start_worker(self):
        self.worker = subprocess.Popen(
            launcher() + ["worker", "--database", self.url, "--slots", "1", "--jobs", "2",
                          "--poll", "0.1", "--quiet"], stdout=self.log, stderr=self.log)

    def kill(self, which):
        process = getattr(self, which)
        process.send_signal(signal.SIGKILL)
        process.wait()
        self.kills[which] += 1

    def stop(self):
        for process in (self.server, self.worker):
            if process is not None and process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(60)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


def test_nothing_accepted_is_lost_or_played_twice(database_url, tmp_path, monkeypatch, http):
    data = str(tmp_path)
    port = free_port()
    env_password = "crash-test-password"
    monkeypatch.setenv("ZELKOR_HILL_ADMIN_PASSWORD", env_password)
    processes = Processes(database_url, data, port)
    processes.start_server()
    processes.start_worker()
    base = f"http://127.0.0.1:{port}/api/v1"
    token = http.post(f"{base}/tokens", json={"name": "admin", "password": env_password}
                      ).json()["token"]
    headers = {"Authorization": f"Bearer {token}"}
    assert http.post(f"{base}/hills", headers=headers, json={
        "key": "crash", "preset": "tiny", "size": 8, "rounds": 30, "seed": 5}).status_code == 201

    accepted, unanswered, stop = [], [0], threading.Event()

    def submit():
        n = 0
        with local_http(timeout=10) as submitting:
            while not stop.is_set():
                n += 1
                try:
                    answer = submitting.post(f"{base}/hills/crash/submissions",
                                             content=source(n),
                                             headers={**headers, "Content-Type": "text/plain"})
                except httpx.HTTPError:
                    unanswered[0] += 1
                    time.sleep(0.05)
                    continue
                if answer.status_code == 202:
                    accepted.append(answer.json()["challenge"])
                else:
                    assert answer.status_code in (409,), answer.text
                time.sleep(0.01)

    submitter = threading.Thread(target=submit)
    submitter.start()
    rng = random.Random(int(os.environ.get("ZELKOR_HILL_CRASH_SEED", "7")))
    started = time.monotonic()

    def killing():
        elapsed = time.monotonic() - started
        if elapsed < SECONDS:
            return True
        enough = sum(processes.kills.values()) >= KILLS and len(accepted) > ACCEPTED
        return not enough and elapsed < LONGEST

    try:
        while killing():
            time.sleep(rng.uniform(0.2, 1.5))
            which = rng.choice(["server", "worker"])
            processes.kill(which)
            time.sleep(rng.uniform(0, 0.3))
            getattr(processes, "start_" + which)()
        stop.set()
        submitter.join()
        # Let the queue drain: a killed worker's lease lapses after 30 s at
        # most, and then the queue is played; the bound leaves a slow machine
        # several times what that takes here.
        drain = time.monotonic() + 240
        while True:
            queue = http.get(f"{base}/queue").json()
            if not queue["queued"] and not queue["playing"]:
                break
            assert time.monotonic() < drain, queue
            time.sleep(0.2)
    finally:
        stop.set()
        processes.stop()

    from zelkor_hill.db import open_database
    from zelkor_hill.db.models import Challenge, Event
    from zelkor_hill.services import maintenance

    db = open_database(database_url)
    with db.session() as s:
        challenges = {c.id: c for c in s.query(Challenge).all()}
        events = [e.challenge_id for e in s.query(Event).filter_by(kind="challenge")]
    lost = [c for c in accepted if c not in challenges or challenges[c].state != "done"]
    twice = [c for c in set(events) if events.count(c) > 1]
    report = {"kills": processes.kills, "accepted": len(accepted),
              "accepted_unanswered": len(challenges) - len(accepted),
              "requests_without_answer": unanswered[0], "lost": len(lost), "twice": len(twice)}
    print("crash test:", json.dumps(report))
    with open(os.path.join(os.environ.get("ZELKOR_HILL_REPORT_DIR", data), "crash-report.json"),
              "w") as f:
        json.dump(report, f)
    assert sum(processes.kills.values()) >= KILLS
    assert len(accepted) > ACCEPTED
    assert lost == [] and twice == []
    # Every challenge in the database (answered or not) was played once, in order.
    assert all(c.state == "done" for c in challenges.values())
    finished = [c.finished_at for c in sorted(challenges.values(), key=lambda c: c.number)]
    assert finished == sorted(finished)
    assert maintenance.check(db) == []
    db.dispose()
