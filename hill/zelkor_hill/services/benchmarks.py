"""A benchmark: a source played against a hill's warriors as a challenge
would play it, with nothing stored and nothing queued. Its pairs, its score,
and where it would rank among the hill plus itself."""

from typing import Optional

from . import battles, state
from .challenges import Missing, play_missing
from .errors import ServiceError
from .standings import Sums, ranked, row


def benchmark(database, hill_key: str, source: bytes, limits=None, jobs: int = 0,
              against: Optional[list] = None) -> dict:
    """`against`: warrior ids of the hill to play (default: all of it)."""
    if limits is not None and len(source) > limits.source_bytes:
        raise ServiceError(413, f"the source is longer than {limits.source_bytes} bytes")
    with database.reading() as session:
        hill = state.find_hill(session, hill_key)
        if len(source) > hill.max_source:
            raise ServiceError(413, f"the source is longer than this hill's {hill.max_source} bytes")
        settings = state.hill_settings(hill)
        warrior = battles.assemble(source, settings, hill.pspace)
        # Cleaned as a submission's are, and before anything is played: the
        # source's bytes need not be UTF-8, and the answer must be.
        texts = {"name": battles.clean_text(warrior.name),
                 "author": battles.clean_text(warrior.author),
                 "warnings": battles.clean_text(warrior.diagnostics)}
        digest = battles.hash_text(warrior.source_hash)
        key = state.hill_settings_key(hill, settings)
        fixed = battles.is_fixed(settings)
        opponents = state.on_hill(session, hill)
        if against is not None:
            wanted = set(against)
            opponents = [o for o in opponents if o.id in wanted]
        opponents = [o for o in opponents if o.source_hash != digest]
        stored = state.pairs_of(session, hill, key, digest)
        rows = [(o.id, o.name, o.author, o.source_hash, o.source, state.sums_of(o)) for o in opponents]
        seed, rounds = hill.seed, hill.rounds
        hill_name = hill.key
        hill_kind, hill_size = hill.kind, hill.size

    # The benchmark plays as the newest warrior: each opponent listed first.
    results = {}
    missing = Missing(settings, seed, source, [], [])
    for oid, _n, _a, ohash, osource, _s in rows:
        pair = battles.pair_order(fixed, ohash, digest)
        if pair in stored:
            w1, w2, ties, pseed = stored[pair]
            results[oid] = (w2, w1, ties, pseed) if pair[0] == ohash else (w1, w2, ties, pseed)
        else:
            missing.opponents.append(osource)
            missing.keys.append((ohash, digest))
    if missing.opponents:
        played = play_missing(missing, jobs)
        for oid, _n, _a, ohash, _src, _s in rows:
            if oid in results:
                continue
            pair = battles.pair_order(fixed, ohash, digest)
            w1, w2, ties, pseed = played[pair]
            results[oid] = (w2, w1, ties, pseed) if pair[0] == ohash else (w1, w2, ties, pseed)

    mine = Sums(1 << 62)  # after every warrior of the hill, as a new challenge would be
    sums = []
    pairs = []
    for oid, name, author, _h, _src, s in rows:
        wins, losses, ties, pseed = results[oid]
        mine.add(wins, losses, ties)
        if against is None:
            s.add(losses, wins, ties)
            sums.append(s)
        pairs.append({"opponent": oid, "name": name, "author": author, "wins": wins,
                      "losses": losses, "ties": ties, "seed": pseed,
                      "score": (300.0 * wins + 100.0 * ties) / rounds})
    order = ranked(sums + [mine])
    rank = next(i for i, s in enumerate(order, 1) if s.warrior == mine.warrior)
    mine_row = row(mine, rounds, rank, 0)
    answer = {"hill": hill_name, **texts, "pairs": pairs, "score": mine_row["score"],
              "wins": mine_row["wins"], "losses": mine_row["losses"], "ties": mine_row["ties"]}
    if against is None:
        answer["rank"] = rank
        answer["would_stay"] = hill_kind != "king" or len(order) <= hill_size or rank < len(order)
    return answer
