#!/usr/bin/env python3
"""Figures of the hill server, measured against a real `zelkor-hill serve`
on 127.0.0.1 with a fresh data folder:

  challenge   submission-to-result time of challengers on a full 94nop hill
              (N = 25, R = 250, the hill built by the import)
  infinite    the same on an infinite hill of a whole folder of warriors
              (../shared/warriors/94nop), built by the import, and the
              challenger's pairs on a local Dask cluster
  pairs       a challenger's pairs alone against that folder, on every core and
              on a local Dask cluster of 2 workers x 7 threads
  load        a bounded load test: clients reading standings and submitting
              to a tiny hill for a while, limits raised

Run from the build tree's top: bench/hill/hill_bench.py BUILD challenge, ...
Prints one JSON object per figure."""

import argparse
import glob
import json
import os
import random
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import httpx

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "..", "..", "shared", "warriors")
PASSWORD = "bench-password"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    def __init__(self, build, data, extra=()):
        self.build, self.data = build, data
        self.port = free_port()
        self.base = f"http://127.0.0.1:{self.port}/api/v1"
        env = dict(os.environ, ZELKOR_HILL_ADMIN_PASSWORD=PASSWORD)
        self.env = env
        self.process = subprocess.Popen(
            [os.path.join(build, "zelkor-hill"), "serve", "--data", data, "--port",
             str(self.port)] + list(extra), env=env,
            stderr=open(os.path.join(data, "server.log"), "ab"))
        deadline = time.monotonic() + 60
        while True:
            try:
                if httpx.get(self.base + "/health").status_code == 200:
                    break
            except httpx.HTTPError:
                pass
            if time.monotonic() > deadline:
                raise SystemExit("the server did not start")
            time.sleep(0.1)
        self.token = httpx.post(self.base + "/tokens", json={"name": "admin",
                                                             "password": PASSWORD}).json()["token"]
        self.headers = {"Authorization": "Bearer " + self.token}

    def command(self, *args):
        return subprocess.run([os.path.join(self.build, "zelkor-hill")] + list(args) +
                              ["--data", self.data], env=self.env, check=True,
                              capture_output=True, text=True)

    def submit(self, hill, source):
        return httpx.post(f"{self.base}/hills/{hill}/submissions", content=source,
                          headers={**self.headers, "Content-Type": "text/plain"}, timeout=60)

    def wait(self, challenge, timeout=600):
        deadline = time.monotonic() + timeout
        with httpx.Client() as http:
            while time.monotonic() < deadline:
                state = http.get(f"{self.base}/challenges/{challenge}").json()["state"]
                if state in ("done", "refused"):
                    return state
                time.sleep(0.005)
        raise SystemExit(f"challenge {challenge} did not finish")

    def stop(self):
        self.process.terminate()
        self.process.wait(60)


def warriors(folder):
    return sorted(glob.glob(os.path.join(CORPUS, folder, "**", "*.red"), recursive=True))


def timed_challengers(server, hill, files):
    times = []
    for f in files:
        started = time.perf_counter()
        answer = server.submit(hill, open(f, "rb").read())
        if answer.status_code != 202:
            continue
        server.wait(answer.json()["challenge"])
        times.append(time.perf_counter() - started)
    return times


def bench_challenge(args, data):
    hill_files = warriors("fsh94nop")
    random.Random(1).shuffle(hill_files)
    server = Server(args.build, data)
    try:
        started = time.perf_counter()
        server.command("import", "94nop", *hill_files[:25])
        built = time.perf_counter() - started
        times = timed_challengers(server, "94nop", hill_files[25:25 + args.count])
    finally:
        server.stop()
    print(json.dumps({"figure": "full 94nop hill (N=25, R=250): submission to result",
                      "import_25_seconds": round(built, 2), "challengers": len(times),
                      "median_s": round(statistics.median(times), 3),
                      "max_s": round(max(times), 3), "min_s": round(min(times), 3)}))


def bench_infinite(args, data):
    files = warriors(args.folder)
    challengers = warriors("fsh94nop")[:args.count]
    server = Server(args.build, data)
    out = {"figure": f"infinite hill of {args.folder} ({len(files)} warriors), R={args.rounds}"}
    try:
        server.command("hill", "create", "inf", "--preset", "94nop", "--kind", "infinite",
                       "--rounds", str(args.rounds), "--seed", "4242")
        started = time.perf_counter()
        server.command("import", "inf", *files)
        out["import_seconds"] = round(time.perf_counter() - started, 1)
        times = timed_challengers(server, "inf", challengers)
        out["challenger_median_s"] = round(statistics.median(times), 2)
        out["challenger_max_s"] = round(max(times), 2)
    finally:
        server.stop()
    if args.dask:
        from distributed import Client, LocalCluster

        with LocalCluster(n_workers=2, threads_per_worker=7, dashboard_address=None) as cluster:
            server = Server(args.build, data, ["--dask", cluster.scheduler_address,
                                               "--dask-pairs", "100"])
            try:
                more = warriors("fsh94nop")[args.count:2 * args.count]
                times = timed_challengers(server, "inf", more)
                out["dask_2x7_challenger_median_s"] = round(statistics.median(times), 2)
                out["dask_2x7_challenger_max_s"] = round(max(times), 2)
            finally:
                server.stop()
    print(json.dumps(out))


def bench_pairs(args, data):
    """A challenger's pairs against a whole folder, as the worker plays them
    (zelkor_hill.services.battles.play_against): on every core, and on a local
    Dask cluster of 2 workers x 7 threads."""
    sys.path[:0] = [os.path.join(args.build, "hill"), os.path.join(args.build, "python")]
    import zelkor
    from zelkor_hill.services import battles

    settings = battles.settings_for("94nop", [], args.rounds)
    hill = []
    for f in warriors(args.folder):
        try:
            hill.append(zelkor.assemble(open(f, "rb").read(), settings))
        except zelkor.AssemblyError:
            pass
    out = {"figure": f"a challenger's pairs against {len(hill)} warriors of {args.folder}, "
                     f"R={args.rounds}"}
    times = []
    for f in warriors("fsh94nop")[:args.count]:
        challenger = zelkor.assemble(open(f, "rb").read(), settings)
        started = time.perf_counter()
        battles.play_against(hill, challenger, settings, 4242)
        times.append(time.perf_counter() - started)
    out["local_median_s"] = round(statistics.median(times), 2)
    out["local_max_s"] = round(max(times), 2)
    if args.dask:
        from distributed import Client, LocalCluster

        with LocalCluster(n_workers=2, threads_per_worker=7, dashboard_address=None) as cluster, \
                Client(cluster) as client:
            times = []
            for f in warriors("fsh94nop")[:args.count]:
                challenger = zelkor.assemble(open(f, "rb").read(), settings)
                started = time.perf_counter()
                battles.play_against(hill, challenger, settings, 4242, dask_client=client)
                times.append(time.perf_counter() - started)
            out["dask_2x7_median_s"] = round(statistics.median(times), 2)
            out["dask_2x7_max_s"] = round(max(times), 2)
    print(json.dumps(out))


def bench_load(args, data):
    server = Server(args.build, data, [
        "--limit-submissions-per-account-hour", "1000000",
        "--limit-submissions-per-address-hour", "1000000",
        "--limit-open-challenges-per-account", "1000000",
        "--limit-accounts-per-address-hour", "1000", "--limit-tokens-per-address-minute", "1000"])
    stop = threading.Event()
    lock = threading.Lock()
    latencies, statuses, accepted, errors = [], {}, [], [0]
    counter = [0]
    ready = threading.Barrier(args.clients + 1)

    # The accounts first, one after the other: their password hashes are
    # not part of the load.
    tokens = []
    with httpx.Client(timeout=60) as http:
        for n in range(args.clients):
            name = f"load{n}"
            http.post(server.base + "/accounts", json={"name": name, "password": PASSWORD})
            tokens.append(http.post(server.base + "/tokens",
                                    json={"name": name, "password": PASSWORD}).json()["token"])

    def client(n):
        token = tokens[n]
        with httpx.Client(timeout=30) as http:
            headers = {"Authorization": "Bearer " + token, "Content-Type": "text/plain"}
            rng = random.Random(n)
            ready.wait()  # the clock starts when every client has its account
            while not stop.is_set():
                submit = rng.random() < args.submit_share
                started = time.perf_counter()
                try:
                    if submit:
                        with lock:
                            counter[0] += 1
                            k = counter[0]
                        source = (b";redcode-tiny\n;name load %d\n;assert 1\nadd #%d, 3\n"
                                  b"mov 2, @2\njmp -2\ndat #0, #%d\n" % (k, 2 + k % 211, k))
                        answer = http.post(server.base + "/hills/tiny/submissions",
                                           content=source, headers=headers)
                    else:
                        answer = http.get(server.base + "/hills/tiny")
                except httpx.HTTPError:
                    with lock:
                        errors[0] += 1
                    continue
                elapsed = time.perf_counter() - started
                with lock:
                    latencies.append(elapsed)
                    statuses[answer.status_code] = statuses.get(answer.status_code, 0) + 1
                    if submit and answer.status_code == 202:
                        accepted.append(answer.json()["challenge"])

    try:
        threads = [threading.Thread(target=client, args=(n,)) for n in range(args.clients)]
        for t in threads:
            t.start()
        ready.wait(300)
        begun = time.perf_counter()
        time.sleep(args.seconds)
        stop.set()
        for t in threads:
            t.join()
        duration = time.perf_counter() - begun
        drain = time.perf_counter()
        while True:
            q = httpx.get(server.base + "/queue").json()
            if not q["queued"] and not q["playing"]:
                break
            time.sleep(0.2)
        drained = time.perf_counter() - drain
        states = {}
        with httpx.Client() as http:
            for c in accepted:
                s = http.get(f"{server.base}/challenges/{c}").json()["state"]
                states[s] = states.get(s, 0) + 1
    finally:
        server.stop()
    ordered = sorted(latencies)
    print(json.dumps({
        "figure": f"load: {args.clients} clients for {args.seconds} s on 127.0.0.1 (tiny hill)",
        "requests": len(latencies), "requests_per_s": round(len(latencies) / duration, 1),
        "p50_ms": round(1000 * ordered[len(ordered) // 2], 1),
        "p99_ms": round(1000 * ordered[int(len(ordered) * 0.99)], 1),
        "statuses": statuses, "errors": errors[0], "status_429": statuses.get(429, 0),
        "accepted": len(accepted), "accepted_states": states,
        "queue_drained_after_s": round(drained, 1)}))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", help="the build folder (with zelkor-hill)")
    parser.add_argument("figure", choices=["challenge", "infinite", "pairs", "load"])
    parser.add_argument("--count", type=int, default=10, help="challengers timed")
    parser.add_argument("--folder", default="94nop", help="the infinite hill's warriors")
    parser.add_argument("--rounds", type=int, default=250)
    parser.add_argument("--dask", action="store_true", help="also on a 2 x 7 Dask cluster")
    parser.add_argument("--clients", type=int, default=50)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--submit-share", type=float, default=0.1)
    parser.add_argument("--keep", action="store_true", help="keep the data folder")
    args = parser.parse_args()
    data = tempfile.mkdtemp(prefix="zelkor-hill-bench-")
    try:
        {"challenge": bench_challenge, "infinite": bench_infinite, "pairs": bench_pairs,
         "load": bench_load}[
            args.figure](args, data)
    finally:
        if args.keep:
            print(f"data: {data}", file=sys.stderr)
        else:
            shutil.rmtree(data, ignore_errors=True)


if __name__ == "__main__":
    main()
