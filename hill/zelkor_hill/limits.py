"""Per-address and per-account limits kept in memory (sliding windows): the
benchmarks, the replays, account creation and sign-in attempts. Submission
limits are counted in the database instead, so that they hold across server
processes and restarts."""

import collections
import threading
import time


class RateLimiter:
    def __init__(self):
        self._hits = collections.defaultdict(collections.deque)
        self._lock = threading.Lock()

    def allow(self, bucket: str, who: str, limit: int, window: float) -> bool:
        """Counts a hit of `who` in `bucket`; False when `limit` hits within
        the last `window` seconds were already counted."""
        if limit <= 0:
            return False
        now = time.monotonic()
        key = (bucket, who)
        with self._lock:
            hits = self._hits[key]
            while hits and hits[0] <= now - window:
                hits.popleft()
            if len(hits) >= limit:
                return False
            hits.append(now)
            if len(self._hits) > 100000:  # forget the idle ones now and then
                for k in [k for k, v in self._hits.items() if not v]:
                    del self._hits[k]
            return True


class SignInLimit:
    """Counts failed sign-ins in sliding windows; a name or an address over
    its count is refused until the window has passed. One count serves the
    sign-in page and the API's tokens, so that neither way around the other
    gives more guesses."""

    def __init__(self, per_account=5, per_address=20, window=900.0):
        self.per_account, self.per_address, self.window = per_account, per_address, window
        self._failures = collections.defaultdict(collections.deque)
        self._lock = threading.Lock()

    def _recent(self, key):
        now = time.monotonic()
        hits = self._failures[key]
        while hits and hits[0] <= now - self.window:
            hits.popleft()
        return hits

    def blocked(self, name: str, address: str) -> bool:
        with self._lock:
            return len(self._recent(("name", name.lower()))) >= self.per_account or \
                len(self._recent(("address", address))) >= self.per_address

    def failed(self, name: str, address: str):
        with self._lock:
            now = time.monotonic()
            self._recent(("name", name.lower())).append(now)
            self._recent(("address", address)).append(now)
            if len(self._failures) > 100000:
                for k in [k for k, v in self._failures.items() if not v]:
                    del self._failures[k]
