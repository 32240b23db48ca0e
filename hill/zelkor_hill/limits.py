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
