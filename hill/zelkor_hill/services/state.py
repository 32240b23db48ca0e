"""Shared steps of the rules: locking a hill, the warriors on it, stored pair
results, the sums each warrior keeps over its pairs, and the history's events.
Used by the hills', challenges' and warriors' services."""

import json
import re
import time
from typing import Dict, List, Optional, Sequence, Tuple

from sqlalchemy import and_, or_, select

from ..db.models import Event, Hill, Match, PairResult, Warrior
from . import battles
from .errors import ServiceError, not_found
from .standings import Sums, ranked, row

KEY = re.compile(r"[a-z0-9]{1,32}")

# (first hash, second hash) -> (first's wins, second's wins, ties, seed)
PairMap = Dict[Tuple[str, str], Tuple[int, int, int, int]]


def now() -> float:
    return time.time()


def find_hill(session, key: str, lock: bool = False, removed: bool = False) -> Hill:
    if not isinstance(key, str) or not KEY.fullmatch(key):
        raise not_found(f"hill {key!r}")
    query = select(Hill).where(Hill.key == key)
    if lock:
        query = query.with_for_update()
    hill = session.execute(query).scalar_one_or_none()
    if hill is None or (hill.removed_at is not None and not removed):
        raise not_found(f"hill {key!r}")
    return hill


def lock_hill_id(session, hill_id: int) -> Hill:
    return session.execute(select(Hill).where(Hill.id == hill_id).with_for_update()).scalar_one()


def hill_settings(hill: Hill):
    return battles.settings_for(hill.preset, json.loads(hill.options), hill.rounds)


def hill_settings_key(hill: Hill, settings=None) -> str:
    return battles.settings_key(settings or hill_settings(hill), hill.seed)


def on_hill(session, hill: Hill) -> List[Warrior]:
    return list(session.execute(select(Warrior).where(Warrior.hill_id == hill.id,
                                                      Warrior.on_hill.is_(True))
                                .order_by(Warrior.id)).scalars())


def pairs_of(session, hill: Hill, key: str, source_hash: str) -> PairMap:
    """The stored results of every pair the source has played on this hill
    under these settings and this engine."""
    rows = session.execute(select(PairResult).where(
        PairResult.hill_id == hill.id, PairResult.settings_key == key,
        PairResult.engine == battles.ENGINE,
        or_(PairResult.first_hash == source_hash, PairResult.second_hash == source_hash)))
    return {(p.first_hash, p.second_hash): (p.first_wins, p.second_wins, p.ties, p.seed)
            for p in rows.scalars()}


def pairs_among(session, hill: Hill, key: str, hashes: Sequence[str]) -> PairMap:
    wanted = set(hashes)
    result: PairMap = {}
    # In slices, so that a large hill's query stays within the drivers' limits.
    hash_list = sorted(wanted)
    for start in range(0, len(hash_list), 500):
        part = hash_list[start:start + 500]
        rows = session.execute(select(PairResult).where(
            PairResult.hill_id == hill.id, PairResult.settings_key == key,
            PairResult.engine == battles.ENGINE, PairResult.first_hash.in_(part)))
        for p in rows.scalars():
            if p.second_hash in wanted:
                result[(p.first_hash, p.second_hash)] = (p.first_wins, p.second_wins, p.ties,
                                                         p.seed)
    return result


def side(pairs: PairMap, fixed: bool, me: Warrior, other: Warrior) -> Optional[Tuple[int, int, int, int]]:
    """A pair's result from `me`'s side: (wins, losses, ties, seed), or None
    when it was never played. Under -f or -F the earlier warrior is warrior 1."""
    earlier, later = (me, other) if me.id < other.id else (other, me)
    key = battles.pair_order(fixed, earlier.source_hash, later.source_hash)
    found = pairs.get(key)
    if found is None:
        return None
    w1, w2, ties, seed = found
    if me.source_hash == key[0]:
        return w1, w2, ties, seed
    return w2, w1, ties, seed


def store_pair(session, hill: Hill, key: str, first_hash: str, second_hash: str,
               result: Tuple[int, int, int, int], rounds: int):
    session.add(PairResult(hill_id=hill.id, settings_key=key, engine=battles.ENGINE,
                           first_hash=first_hash, second_hash=second_hash, rounds=rounds,
                           first_wins=result[0], second_wins=result[1], ties=result[2],
                           seed=result[3], created_at=now()))


def store_pairs(session, hill: Hill, key: str, results, rounds: int, replace: bool = False):
    """Stores pair results ((first hash, second hash), (first wins, second
    wins, ties, seed)) in one statement. A pair stored already is left as it
    is, or with `replace` given the new result."""
    if not results:
        return
    if session.get_bind().dialect.name == "postgresql":
        from sqlalchemy.dialects.postgresql import insert
    else:
        from sqlalchemy.dialects.sqlite import insert
    statement = insert(PairResult.__table__)
    if replace:
        statement = statement.on_conflict_do_update(
            index_elements=["hill_id", "settings_key", "engine", "first_hash", "second_hash"],
            set_={c: statement.excluded[c] for c in ("rounds", "first_wins", "second_wins",
                                                     "ties", "seed", "created_at")})
    else:
        statement = statement.on_conflict_do_nothing()
    stamp = now()
    session.execute(statement, [
        {"hill_id": hill.id, "settings_key": key, "engine": battles.ENGINE,
         "first_hash": first[0], "second_hash": first[1], "rounds": rounds,
         "first_wins": value[0], "second_wins": value[1], "ties": value[2],
         "seed": value[3], "created_at": stamp}
        for first, value in results])


def sums_of(w: Warrior) -> Sums:
    return Sums(w.id, w.points, w.wins, w.losses, w.ties, w.opponents)


def set_sums(w: Warrior, s: Sums):
    w.points, w.wins, w.losses, w.ties, w.opponents = s.points, s.wins, s.losses, s.ties, s.opponents


def clear_sums(w: Warrior):
    set_sums(w, Sums(w.id))


def snapshot(hill: Hill, warriors: Sequence[Warrior], sums: Optional[Dict[int, Sums]] = None,
             leave_out: Sequence[int] = ()) -> List[dict]:
    """Standings rows of `warriors` ranked by their sums (or the given ones),
    without the ids in `leave_out` (their ranks stay as ranked)."""
    by_id = {w.id: w for w in warriors}
    order = ranked(sums[w.id] if sums else sums_of(w) for w in warriors)
    return [row(s, hill.rounds, rank, by_id[s.warrior].age)
            for rank, s in enumerate(order, 1) if s.warrior not in leave_out]


def record_event(session, hill: Hill, kind: str, standings: List[dict], *, account_id=None,
                 warrior_id=None, challenge_id=None, number=None, detail=None) -> Event:
    event = Event(hill_id=hill.id, seq=hill.next_seq, kind=kind, challenge_id=challenge_id,
                  number=number, warrior_id=warrior_id, account_id=account_id,
                  detail=json.dumps(detail or {}), standings=json.dumps(standings),
                  created_at=now())
    hill.next_seq += 1
    session.add(event)
    session.flush()
    return event


def latest_standings(session, hill: Hill) -> List[dict]:
    event = session.execute(select(Event).where(Event.hill_id == hill.id)
                            .order_by(Event.seq.desc()).limit(1)).scalar_one_or_none()
    return json.loads(event.standings) if event else []


def leave(session, hill: Hill, warrior: Warrior, left_as: str, number: int,
          stayers: Sequence[Warrior], pairs: Optional[PairMap] = None):
    """Takes `warrior` off the hill and its pairs out of the stayers' sums."""
    settings = hill_settings(hill)
    fixed = battles.is_fixed(settings)
    if pairs is None:
        pairs = pairs_of(session, hill, hill_settings_key(hill, settings), warrior.source_hash)
    for other in stayers:
        if other.id == warrior.id:
            continue
        result = side(pairs, fixed, other, warrior)
        if result is None:
            raise ServiceError(500, f"the hill's pair of warriors {other.id} and {warrior.id} "
                                    "is missing (run zelkor-hill check)")
        s = sums_of(other)
        s.add(result[0], result[1], result[2], sign=-1)
        set_sums(other, s)
    warrior.on_hill = False
    warrior.left = number
    warrior.left_as = left_as
    clear_sums(warrior)


def add_matches(session, event: Event, rows):
    """rows: (warrior id, opponent id, wins, losses, ties, seed, reused, first)."""
    session.bulk_insert_mappings(Match, [
        {"event_id": event.id, "warrior_id": r[0], "opponent_id": r[1], "wins": r[2],
         "losses": r[3], "ties": r[4], "seed": r[5], "reused": r[6], "first": r[7]}
        for r in rows])


def reject_if_not_key(key):
    if not isinstance(key, str) or not KEY.fullmatch(key):
        raise ServiceError(400, "a hill's key is 1 to 32 of a-z and 0-9")


def and_all(*conditions):
    return and_(*conditions)


def last_number(session, hill: Hill) -> int:
    """The number of the hill's last challenge played (0: none yet)."""
    from sqlalchemy import func

    found = session.execute(select(func.max(Event.number)).where(
        Event.hill_id == hill.id, Event.kind == "challenge")).scalar_one()
    return found or 0
