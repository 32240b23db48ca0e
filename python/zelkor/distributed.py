"""Tournaments on a Dask cluster.

    from distributed import Client
    import zelkor, zelkor.distributed
    client = Client("tcp://scheduler:8786")       # or Client(LocalCluster(...))
    t = zelkor.distributed.tournament(client, warriors, settings, seed=7)

The warriors travel to the workers once; the pairs are split into chunks and
each chunk is one task, played on one of the worker's threads (jobs=1), so a
worker runs as many chunks at once as it has threads and is never
oversubscribed. The parts are joined in pair order: for the same seed (or
with fixed series) the result equals zelkor.tournament's and
zelkor-tournament's. Workers need the zelkor package importable, as the
client does.

This module imports Dask's distributed; `import zelkor` alone never does.
"""

import math
from typing import Any, Optional, Sequence

try:
    import distributed as _distributed  # noqa: F401  (Dask's; fails early when missing)
except ImportError as error:  # pragma: no cover - depends on the machine
    raise ImportError(
        "zelkor.distributed needs Dask's distributed package "
        "(Debian: python3-distributed)"
    ) from error

import zelkor

__all__ = ["tournament", "chunk_size"]

# A chunk this size at hill settings plays for about a minute on one thread:
# long enough that the scheduler's cost per task vanishes, short enough that
# the last chunks do not leave most threads idle.
_LARGEST_DEFAULT_CHUNK = 500
# Chunks per worker thread at least, so that uneven pairs balance out.
_CHUNKS_PER_THREAD = 8
# The seeds of the module's functions: clock seconds of 32 bits.
_LARGEST_SEED = 4294967295


def chunk_size(pairs: int, threads: int) -> int:
    """The default pairs per task for `pairs` pairs on `threads` worker threads."""
    chunks = max(threads * _CHUNKS_PER_THREAD, math.ceil(pairs / _LARGEST_DEFAULT_CHUNK))
    return max(1, math.ceil(pairs / max(1, chunks)))


def _play_chunk(warriors, pairs, settings, seed):
    # Runs on a worker thread: one thread per task, the GIL released while it plays.
    return zelkor.play_pairs(warriors, pairs, settings, jobs=1, seed=seed)


def tournament(
    client: Any,
    warriors: Sequence[zelkor.Warrior],
    settings: zelkor.Settings,
    against: Optional[Sequence[zelkor.Warrior]] = None,
    seed: Optional[int] = None,
    chunk: Optional[int] = None,
) -> zelkor.Tournament:
    """Plays zelkor.tournament(warriors, settings, against, seed=seed) on the
    workers of `client` (a distributed.Client) and returns the same Tournament.

    `chunk` is the number of pairs per task (None: chunk_size() for the
    cluster's threads). Without a seed the client's clock second is the run's
    seed, chosen once for every chunk.
    """
    if not isinstance(settings, zelkor.Settings):
        raise TypeError(f"settings must be a zelkor.Settings, not {type(settings).__name__}")
    group = _warrior_list(warriors, "warriors")
    benchmark = [] if against is None else _warrior_list(against, "against")
    if chunk is not None and (isinstance(chunk, bool) or not isinstance(chunk, int)):
        raise TypeError(f"chunk must be an int or None, not {type(chunk).__name__}")
    if chunk is not None and chunk < 1:
        raise ValueError("chunk must be at least 1")
    if seed is not None and (isinstance(seed, bool) or not isinstance(seed, int)):
        raise TypeError(f"seed must be an int or None, not {type(seed).__name__}")
    if seed is not None and not 0 <= seed <= _LARGEST_SEED:
        raise ValueError(f"seed must be 0 to {_LARGEST_SEED}, not {seed}")

    everyone = group + benchmark
    settings.checked(2)
    for index, warrior in enumerate(everyone):
        why = warrior.unfit_reason(settings, 2)
        if why is not None:
            raise ValueError(f"warrior {index} ({warrior.file_name or warrior.name}): {why}")

    run_seed = zelkor.clock_seed() if seed is None else seed
    pairs = zelkor.tournament_pairs(len(group), len(benchmark))
    if chunk is None:
        threads = sum(client.nthreads().values())
        chunk = chunk_size(len(pairs), threads)

    parts = []
    if len(pairs):
        [shared] = client.scatter([everyone], broadcast=True, hash=False)
        futures = [
            client.submit(_play_chunk, shared, pairs[start : start + chunk], settings, run_seed,
                          pure=False)
            for start in range(0, len(pairs), chunk)
        ]
        try:
            parts = client.gather(futures)
        except BaseException:
            # Stop what is still queued. (On success the futures are simply
            # dropped: cancelling finished ones costs the scheduler a second.)
            client.cancel(futures + [shared])
            raise
    return zelkor._zelkor._join_tournament(
        list(parts), everyone, len(group), len(benchmark), settings, run_seed)


def _warrior_list(warriors, what):
    if isinstance(warriors, (str, bytes, zelkor.Warrior)):
        raise TypeError(f"{what} must be a sequence of zelkor.Warrior, not "
                        f"{type(warriors).__name__}")
    items = list(warriors)
    for index, item in enumerate(items):
        if not isinstance(item, zelkor.Warrior):
            raise TypeError(f"{what}[{index}] must be a zelkor.Warrior, not "
                            f"{type(item).__name__}")
    return items
