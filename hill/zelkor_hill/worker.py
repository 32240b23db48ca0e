"""The queue's players. A Worker runs a few player threads (one hill each at a
time) and a lease renewer; each player claims a challenge, plays the pairs the
rules ask for through the zelkor module (on every core, with the GIL
released, or on a Dask cluster for large challenges) outside any
transaction, and records the result in one transaction that holds only if its
lease is still its own. The server runs one Worker inside itself;
`zelkor-hill worker` runs one on its own."""

import logging
import os
import socket
import threading
import time
import uuid
from typing import Dict, Optional

from .services import challenges, queue

log = logging.getLogger("zelkor_hill.worker")

# A challenge whose pairs fail to play this many times in a row on one worker
# is refused: such a failure (the engine out of memory under the hill's
# settings, say) comes back every time, and the hill's queue waits behind it.
MAX_PLAY_FAILURES = 3


class PlayFailed(Exception):
    """Playing a challenge's pairs failed (not the database, not a cluster)."""

    def __init__(self, cause: BaseException):
        super().__init__(str(cause))
        self.why = ("the server ran out of memory playing it" if isinstance(cause, MemoryError)
                    else "the engine failed to play it")


class Worker:
    def __init__(self, database, slots: int = 2, jobs: int = 0, dask: Optional[str] = None,
                 dask_pairs: int = 2000, poll: float = 0.5, name: Optional[str] = None):
        self.database = database
        self.slots = max(1, slots)
        self.jobs = jobs
        self.dask_address = dask
        self.dask_pairs = dask_pairs
        self.poll = poll
        self.name = name or f"{socket.gethostname()}:{os.getpid()}:{uuid.uuid4().hex[:6]}"
        self.stop = threading.Event()
        self.wake = threading.Event()
        self.held: Dict[int, str] = {}  # challenge id -> lease owner
        self.failures: Dict[int, int] = {}  # challenge id -> plays failed in a row
        self.busy_hills = set()
        self.lock = threading.Lock()
        self.threads = []
        self.played = 0
        self._dask_client = None
        self._local = threading.local()  # each player's time in pairs

    # -- running

    def start(self):
        for slot in range(self.slots):
            thread = threading.Thread(target=self._player, args=(slot,), daemon=True,
                                      name=f"hill-player-{slot}")
            thread.start()
            self.threads.append(thread)
        renewer = threading.Thread(target=self._renewer, daemon=True, name="hill-renewer")
        renewer.start()
        self.threads.append(renewer)
        return self

    def notify(self):
        """A submission arrived: look at the queue now."""
        self.wake.set()

    def shutdown(self, grace: float = 20.0):
        """Stops claiming; waits up to `grace` seconds for the challenges in
        hand to finish, then gives back the leases of those that did not."""
        self.stop.set()
        self.wake.set()
        deadline = time.monotonic() + grace
        for thread in self.threads:
            thread.join(max(0.0, deadline - time.monotonic()))
        with self.lock:
            left = dict(self.held)
        for challenge_id, owner in left.items():
            try:
                queue.release(self.database, challenge_id, owner)
                log.info("released challenge %d", challenge_id)
            except Exception:  # the database may be gone; the lease lapses anyway
                log.exception("could not release challenge %d", challenge_id)
        if self._dask_client is not None:
            try:
                self._dask_client.close()
            except Exception:
                pass

    def run_forever(self):
        self.start()
        while not self.stop.is_set():
            self.stop.wait(1.0)

    # -- the threads

    def _player(self, slot: int):
        owner = f"{self.name}:{slot}"
        while not self.stop.is_set():
            try:
                with self.lock:
                    busy = set(self.busy_hills)
                challenge_id = queue.claim(self.database, owner, busy)
            except Exception:
                log.exception("claiming from the queue failed")
                challenge_id = None
            if challenge_id is None:
                self.wake.wait(self.poll)
                self.wake.clear()
                continue
            hill_id = self._hill_of(challenge_id)
            with self.lock:
                self.held[challenge_id] = owner
                self.busy_hills.add(hill_id)
            try:
                started = time.perf_counter()
                self._local.pair_seconds = 0.0
                outcome = self._play(challenge_id, owner)
                log.info("challenge %d: %s in %.3f s (pairs %.3f s)", challenge_id, outcome,
                         time.perf_counter() - started, self._local.pair_seconds)
                if outcome in ("done", "refused"):
                    self.played += 1
                with self.lock:
                    self.failures.pop(challenge_id, None)
            except PlayFailed as failure:
                self._play_failed(challenge_id, owner, failure)
            except Exception:
                log.exception("challenge %d failed; its lease is given back", challenge_id)
                try:
                    queue.release(self.database, challenge_id, owner)
                except Exception:
                    pass
                self.stop.wait(1.0)
            finally:
                with self.lock:
                    self.held.pop(challenge_id, None)
                    self.busy_hills.discard(hill_id)
            # Another challenge may have become a head.
            self.wake.set()

    def _play_failed(self, challenge_id: int, owner: str, failure: PlayFailed):
        with self.lock:
            failed = self.failures.get(challenge_id, 0) + 1
            self.failures[challenge_id] = failed
        log.error("challenge %d: playing its pairs failed (%d of %d times)", challenge_id, failed,
                  MAX_PLAY_FAILURES, exc_info=failure.__cause__)
        try:
            if failed >= MAX_PLAY_FAILURES:
                if challenges.give_up(self.database, challenge_id, owner, failure.why):
                    log.error("challenge %d refused: %s", challenge_id, failure.why)
                with self.lock:
                    self.failures.pop(challenge_id, None)
                return
            queue.release(self.database, challenge_id, owner)
        except Exception:
            log.exception("challenge %d: giving it back failed", challenge_id)
        self.stop.wait(1.0)

    def _hill_of(self, challenge_id: int) -> int:
        with self.database.session() as session:
            return challenges.get(session, challenge_id).hill_id

    def _play(self, challenge_id: int, owner: str) -> str:
        played: challenges.Played = {}
        while True:
            with self.database.session() as session:
                outcome = challenges.apply(session, challenge_id, owner, played)
                if not isinstance(outcome, challenges.Missing):
                    return outcome
                session.rollback()
            if self.stop.is_set():
                # Not started playing yet: give it back rather than start.
                queue.release(self.database, challenge_id, owner)
                return "released"
            client = self._dask() if len(outcome.opponents) >= self.dask_pairs else None
            started = time.perf_counter()
            try:
                played.update(challenges.play_missing(outcome, self.jobs, client))
            except Exception as error:
                if client is not None:
                    raise  # a cluster's trouble may pass
                raise PlayFailed(error) from error
            self._local.pair_seconds += time.perf_counter() - started

    def _dask(self):
        if not self.dask_address:
            return None
        if self._dask_client is None:
            from distributed import Client

            self._dask_client = Client(self.dask_address, timeout=30)
        return self._dask_client

    def _renewer(self):
        next_renewal = time.monotonic() + queue.RENEW
        while True:
            time.sleep(0.2)
            if self.stop.is_set() and not any(t.is_alive() for t in self.threads[:-1]):
                return
            if time.monotonic() < next_renewal:
                continue
            next_renewal = time.monotonic() + queue.RENEW
            with self.lock:
                held = dict(self.held)
            for challenge_id, owner in held.items():
                try:
                    if not queue.renew(self.database, challenge_id, owner):
                        log.warning("lost the lease of challenge %d", challenge_id)
                except Exception:
                    log.exception("renewing the lease of challenge %d failed", challenge_id)
