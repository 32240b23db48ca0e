"""The server's settings in one place: where its data lives, which database it
uses, its limits and its workers. The command line fills a Config; the
application, the services and the workers read it."""

import dataclasses
import os
from typing import List, Optional


@dataclasses.dataclass
class Limits:
    """Per-account and per-address limits; admins are exempt from all of them."""

    submissions_per_account_hour: int = 100
    submissions_per_address_hour: int = 300
    open_challenges_per_account: int = 50
    body_bytes: int = 1024 * 1024
    source_bytes: int = 64 * 1024
    benchmarks_per_address_minute: int = 10
    replays_per_address_minute: int = 20
    accounts_per_address_hour: int = 20
    tokens_per_address_minute: int = 30


@dataclasses.dataclass
class Config:
    data: str
    database: Optional[str] = None
    host: str = "127.0.0.1"
    port: int = 8080
    workers: int = 2            # hills the in-server worker plays at once (0: none)
    jobs: int = 0               # threads per challenge (0: every core)
    dask: Optional[str] = None  # scheduler address for large challenges
    dask_pairs: int = 2000      # a challenge with at least this many new pairs goes to Dask
    trusted_proxies: List[str] = dataclasses.field(default_factory=list)
    limits: Limits = dataclasses.field(default_factory=Limits)
    replay_program: Optional[str] = None
    replay_cache_bytes: int = 1024 ** 3  # the least recently used pages go beyond it
    token_days: int = 90
    log_requests: bool = True

    @property
    def database_url(self) -> str:
        if self.database:
            return self.database
        return "sqlite:///" + os.path.join(os.path.abspath(self.data), "hill.db")

    @property
    def replay_cache(self) -> str:
        return os.path.join(os.path.abspath(self.data), "replays")


def find_replay_program(explicit: Optional[str] = None) -> Optional[str]:
    """zelkor-replay: named, beside the launcher (ZELKOR_HILL_REPLAY), or on PATH."""
    import shutil

    for candidate in (explicit, os.environ.get("ZELKOR_HILL_REPLAY")):
        if candidate:
            return candidate
    return shutil.which("zelkor-replay")
