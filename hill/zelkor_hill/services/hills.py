"""Hills: creating, changing, resetting and removing them; the operator's and
authors' actions on their warriors; and the hill as the API and the pages show
it, now or after any challenge."""

import json
import secrets
import time
from typing import List, Optional

from sqlalchemy import func, select

from ..db.models import Account, Challenge, Event, Hill, Warrior
from . import battles, state
from .challenges import queue as queue_rows
from .challenges import with_names
from .errors import ServiceError, not_found
from .standings import Sums

KINDS = ("king", "infinite")
SOURCES = ("always", "after_pushoff", "never")
DEFAULT_PRESETS = ("94nop", "94", "88", "94x", "lp", "tiny", "nano", "icws")
MAX_SEED = 4294967295


def _integer(value, what, low, high):
    if isinstance(value, bool) or not isinstance(value, int) or not low <= value <= high:
        raise ServiceError(400, f"{what} must be an integer from {low} to {high}")
    return value


def _check_fields(fields: dict) -> dict:
    checked = {}
    if "size" in fields:
        checked["size"] = _integer(fields["size"], "size", 1, 100000)
    if "rounds" in fields:
        checked["rounds"] = _integer(fields["rounds"], "rounds", 1, 100000)
    if "seed" in fields:
        checked["seed"] = _integer(fields["seed"], "seed", 0, MAX_SEED)
    if "kind" in fields:
        if fields["kind"] not in KINDS:
            raise ServiceError(400, "kind must be king or infinite")
        checked["kind"] = fields["kind"]
    if "sources" in fields:
        if fields["sources"] not in SOURCES:
            raise ServiceError(400, "sources must be always, after_pushoff or never")
        checked["sources"] = fields["sources"]
    if "pspace" in fields:
        if not isinstance(fields["pspace"], bool):
            raise ServiceError(400, "pspace must be true or false")
        checked["pspace"] = fields["pspace"]
    if "max_source" in fields:
        checked["max_source"] = _integer(fields["max_source"], "max_source", 1, 1 << 20)
    if "options" in fields:
        checked["options"] = battles.check_options(fields["options"])
    if "preset" in fields:
        checked["preset"] = fields["preset"]
    unknown = set(fields) - set(checked) - {"key"}
    if unknown:
        raise ServiceError(400, f"unknown field {sorted(unknown)[0]!r}")
    return checked


def create(session, key: str, preset: str, options=(), size: int = 25, rounds: int = 250,
           kind: str = "king", seed: Optional[int] = None, pspace: Optional[bool] = None,
           max_source: int = 64 * 1024, sources: str = "after_pushoff",
           account: Optional[Account] = None) -> Hill:
    state.reject_if_not_key(key)
    if seed is None:
        seed = secrets.randbelow(MAX_SEED + 1)
    if pspace is None:
        pspace = preset not in ("94nop", "88")
    fields = _check_fields({"preset": preset, "options": list(options), "size": size,
                            "rounds": rounds, "kind": kind, "seed": seed, "pspace": pspace,
                            "max_source": max_source, "sources": sources})
    battles.check_playable(battles.settings_for(fields["preset"], fields["options"],
                                                fields["rounds"]))
    if session.execute(select(Hill.id).where(Hill.key == key)).first() is not None:
        raise ServiceError(409, f"a hill {key!r} exists (or existed: removed hills keep their key)")
    fields["options"] = json.dumps(fields["options"])
    hill = Hill(key=key, created_at=state.now(), epoch=0, version=0, next_number=1,
                challenges=0, next_seq=1, **fields)
    session.add(hill)
    session.flush()
    state.record_event(session, hill, "created", [], account_id=account.id if account else None,
                       detail=describe(hill))
    return hill


def create_defaults(session):
    for preset in DEFAULT_PRESETS:
        if session.execute(select(Hill.id).where(Hill.key == preset)).first() is None:
            create(session, preset, preset)


def describe(hill: Hill) -> dict:
    return {"key": hill.key, "preset": hill.preset, "options": json.loads(hill.options),
            "size": hill.size, "rounds": hill.rounds, "kind": hill.kind, "seed": hill.seed,
            "pspace": hill.pspace, "max_source": hill.max_source, "sources": hill.sources}


def listing(session) -> List[Hill]:
    return list(session.execute(select(Hill).where(Hill.removed_at.is_(None))
                                .order_by(Hill.key)).scalars())


def view(session, hill: Hill, t: Optional[int] = None, standings: bool = True) -> dict:
    """The hill as the API gives it; with t, the hill after its challenge t
    (0: the empty hill; past the last played: 404)."""
    answer = describe(hill)
    settings = state.hill_settings(hill)
    answer["settings"] = settings.options()
    answer["challenges"] = hill.challenges
    answer["queued"] = session.execute(select(func.count(Challenge.id)).where(
        Challenge.hill_id == hill.id, Challenge.state.in_(("queued", "playing")))).scalar_one()
    if not standings:
        return answer
    if t is None:
        answer["standings"] = with_names(session, state.latest_standings(session, hill))
        return answer
    if isinstance(t, bool) or not isinstance(t, int) or t < 0:
        raise ServiceError(400, "t must be a challenge number, 0 or more")
    answer["t"] = t
    if t == 0:
        answer["standings"] = []
        answer["challenges"] = 0
        return answer
    event = session.execute(select(Event).where(Event.hill_id == hill.id, Event.number == t,
                                                Event.kind.in_(("challenge", "refused")))
                            ).scalar_one_or_none()
    if event is None:
        raise not_found(f"challenge {t} played on hill {hill.key!r}")
    answer["standings"] = with_names(session, json.loads(event.standings))
    answer["challenges"] = session.execute(select(func.count(Event.id)).where(
        Event.hill_id == hill.id, Event.kind == "challenge", Event.seq <= event.seq)).scalar_one()
    return answer


def history(session, hill: Hill, after_seq: int = 0, limit: int = 100) -> List[dict]:
    events = session.execute(select(Event).where(Event.hill_id == hill.id, Event.seq > after_seq)
                             .order_by(Event.seq).limit(max(1, min(limit, 1000)))).scalars()
    return [{"seq": e.seq, "kind": e.kind, "number": e.number, "challenge": e.challenge_id,
             "warrior": e.warrior_id, "account": e.account_id, "detail": json.loads(e.detail),
             "time": e.created_at} for e in events]


def queue(session, hill: Hill) -> List[dict]:
    return queue_rows(session, hill)


# ---------------------------------------------------------------------------
# Changes


def _refuse_queued(session, hill: Hill, why: str, account_id=None):
    from .challenges import refuse

    queued = session.execute(select(Challenge).where(
        Challenge.hill_id == hill.id, Challenge.state.in_(("queued", "playing")),
        *([Challenge.account_id == account_id] if account_id is not None else []))
        .order_by(Challenge.number)).scalars()
    for challenge in list(queued):
        refuse(session, challenge, hill, why)


class Entrant:
    """A warrior as a round robin or a replay needs it, apart from any
    session: the ids keep the hill's order (a warrior not yet stored takes
    one after every stored warrior's; a studio draft has none)."""

    def __init__(self, id: Optional[int], source: bytes, source_hash: str):
        self.id, self.source, self.source_hash = id, source, source_hash


def prepare_pairs(database, key: str, fields: Optional[dict] = None, force: bool = False,
                  jobs: int = 0, dask_client=None, report=None):
    """Plays, before an edit with `fields` or a re-rank (`force`) opens its
    write transaction, the pairs it is about to play: on SQLite a writer
    holds the whole database, and a large hill's round robin takes hours.
    The results are stored at once, a batch at a time (store_in_batches);
    the edit then finds them and plays only what changed meanwhile. A
    re-rank's replace what was stored, and the settings key they were
    played under is returned, to hand to rerank(). Nothing is played for an
    edit that leaves the battles as they are."""
    with database.reading() as s:
        hill = state.find_hill(s, key)
        checked = _check_fields(dict(fields or {}))
        preset = checked.get("preset", hill.preset)
        options = checked.get("options", json.loads(hill.options))
        rounds = checked.get("rounds", hill.rounds)
        seed = checked.get("seed", hill.seed)
        if not force and (preset, options, rounds, seed) == \
                (hill.preset, json.loads(hill.options), hill.rounds, hill.seed):
            return None
        settings = battles.settings_for(preset, options, rounds)
        battles.check_playable(settings)
        fixed = battles.is_fixed(settings)
        skey = battles.settings_key(settings, seed)
        warriors = [Entrant(w.id, w.source, w.source_hash) for w in state.on_hill(s, hill)]
        hashes = [w.source_hash for w in warriors]
        known = {} if force else state.pairs_among(s, hill, skey, hashes)
    played = play_pairs(settings, fixed, seed, missing_pairs(known, fixed, warriors), jobs,
                        dask_client, progress_reporter(report) if report else None)
    store_in_batches(database, key, skey, played, rounds, replace=force)
    return skey if force else None


def progress_reporter(report, every: float = 5.0):
    """A progress callback for zelkor.play_pairs that tells `report` how many
    pairs are played, every `every` seconds and at the end."""
    last = [time.monotonic()]

    def progress(done: int, total: int):
        now = time.monotonic()
        if done == total or now - last[0] >= every:
            last[0] = now
            report(f"played {done} of {total} pairs")
    return progress


# Pair results stored at a time, each batch in a transaction of its own.
PAIR_BATCH = 5000


def store_in_batches(database, key: str, settings_key: str, results, rounds: int,
                     replace: bool = False):
    """Stores pair results played outside any transaction a batch at a time,
    so that no other writer waits long for the database; they are valid
    whatever becomes of the change that played them (a pair's result is kept
    by its settings and engine)."""
    results = list(results)
    for start in range(0, len(results), PAIR_BATCH):
        with database.session() as s:
            hill = state.find_hill(s, key)
            state.store_pairs(s, hill, settings_key, results[start:start + PAIR_BATCH], rounds,
                              replace)


def play_pairs(settings, fixed: bool, seed: int, need, jobs: int = 0,
               dask_client=None, progress=None) -> list:
    """Plays the pairs of `need` ((a, b) of warriors, or of anything with an
    id, a source and a source hash, a before b in the hill's order) and
    returns ((first hash, second hash), (first wins, second wins, ties,
    seed)) for each, in the order results are stored. Touches no database:
    the long part of a round robin runs outside any transaction."""
    import zelkor

    if not need:
        return []
    involved = sorted({w.id: w for pair in need for w in pair}.values(), key=lambda w: w.id)
    index = {w.id: n for n, w in enumerate(involved)}
    assembled = [zelkor.assemble(w.source, settings) for w in involved]
    pairs = [[index[a.id], index[b.id]] for a, b in need]
    seed = 0 if fixed else seed
    if dask_client is not None:
        from zelkor import distributed

        t = distributed.tournament(dask_client, assembled, settings, seed=seed)
        lookup = {(int(r[0]), int(r[1])): (int(r[2]), int(r[3]), int(r[4]), int(s))
                  for r, s in zip(battles._rows(t.pairs), list(t.seeds))}
        rows = [(p[0], p[1]) + lookup[(p[0], p[1])] for p in pairs]
    else:
        outcomes, seeds = zelkor.play_pairs(assembled, pairs, settings, jobs=jobs, seed=seed,
                                            progress=progress)
        rows = [(int(r[0]), int(r[1]), int(r[2]), int(r[3]), int(r[4]), int(s))
                for r, s in zip(battles._rows(outcomes), list(seeds))]
    played = []
    for (a, b), r in zip(need, rows):
        first = battles.pair_order(fixed, a.source_hash, b.source_hash)
        value = (r[2], r[3], r[4], r[5]) if first[0] == a.source_hash else (r[3], r[2], r[4], r[5])
        played.append((first, value))
    return played


def missing_pairs(known, fixed: bool, warriors) -> list:
    """The pairs of `warriors` (in the hill's order) without a result in `known`."""
    return [(a, b) for i, a in enumerate(warriors) for b in warriors[i + 1:]
            if state.side(known, fixed, a, b) is None]


def _replay_all(session, hill: Hill, warriors: List[Warrior], jobs: int = 0,
                dask_client=None, force: bool = False, prepared=None) -> list:
    """Every pair of `warriors` under the hill's settings (stored results
    reused unless `force`), their sums recomputed; returns match rows.
    `prepared`: the settings key under which a re-rank's pairs were played
    again and stored beforehand (prepare_pairs); while it is still the
    hill's, the stored results are the new ones and only pairs without one
    are played."""
    settings = state.hill_settings(hill)
    fixed = battles.is_fixed(settings)
    key = state.hill_settings_key(hill, settings)
    if force and prepared == key:
        force = False
    known = {} if force else state.pairs_among(session, hill, key, [w.source_hash for w in warriors])
    need = missing_pairs(known, fixed, warriors)
    for first, value in play_pairs(settings, fixed, hill.seed, need, jobs, dask_client):
        if force:
            _drop_pair(session, hill, key, first)
        state.store_pair(session, hill, key, first[0], first[1], value, hill.rounds)
        known[first] = value
    sums = {w.id: Sums(w.id) for w in warriors}
    matches = []
    for i, a in enumerate(warriors):
        for b in warriors[i + 1:]:
            wins, losses, ties, seed = state.side(known, fixed, a, b)
            sums[a.id].add(wins, losses, ties)
            sums[b.id].add(losses, wins, ties)
            first = battles.pair_order(fixed, a.source_hash, b.source_hash)[0] == a.source_hash
            matches.append((a.id, b.id, wins, losses, ties, seed, False, first))
    for w in warriors:
        state.set_sums(w, sums[w.id])
    return matches


def _drop_pair(session, hill, key, first):
    from ..db.models import PairResult

    session.execute(PairResult.__table__.delete().where(
        PairResult.hill_id == hill.id, PairResult.settings_key == key,
        PairResult.engine == battles.ENGINE, PairResult.first_hash == first[0],
        PairResult.second_hash == first[1]))


def _push_down_to_size(session, hill: Hill, warriors: List[Warrior]) -> List[int]:
    """On a king hill over its size, pushes off from the bottom, one at a time."""
    pushed = []
    if hill.kind != "king":
        return pushed
    from .standings import ranked

    while len(warriors) > hill.size:
        order = ranked(state.sums_of(w) for w in warriors)
        last = next(w for w in warriors if w.id == order[-1].warrior)
        warriors.remove(last)
        state.leave(session, hill, last, "pushed_off", state.last_number(session, hill), warriors)
        pushed.append(last.id)
    return pushed


def edit(session, key: str, fields: dict, account: Optional[Account] = None, jobs: int = 0,
         dask_client=None) -> Hill:
    """Changes a hill's settings. New battle settings, rounds or seed re-play
    every pair of its warriors as one event; a smaller size pushes off from the
    bottom at once."""
    hill = state.find_hill(session, key, lock=True)
    fields = _check_fields(dict(fields))
    before = describe(hill)
    battle_change = any(f in fields and fields[f] != before[f]
                        for f in ("preset", "options", "rounds", "seed"))
    if battle_change:
        battles.check_playable(battles.settings_for(fields.get("preset", hill.preset),
                                                    fields.get("options", before["options"]),
                                                    fields.get("rounds", hill.rounds)))
    for name, value in fields.items():
        setattr(hill, name, json.dumps(value) if name == "options" else value)
    warriors = state.on_hill(session, hill)
    matches = []
    if battle_change:
        matches = _replay_all(session, hill, warriors, jobs, dask_client)
    pushed = _push_down_to_size(session, hill, warriors)
    hill.version += 1
    event = state.record_event(session, hill, "settings", state.snapshot(hill, warriors),
                               account_id=account.id if account else None,
                               detail={"before": before, "after": describe(hill),
                                       "pushed_off": pushed})
    state.add_matches(session, event, matches)
    for w in session.execute(select(Warrior).where(Warrior.id.in_(pushed))).scalars():
        w.left_event_id = event.id
    return hill


def rerank(session, key: str, account: Optional[Account] = None, jobs: int = 0,
           dask_client=None, prepared=None) -> Hill:
    """Plays every pair of the hill again with this engine (after an engine
    upgrade), as one event. `prepared`: what prepare_pairs(force=True)
    returned, when it played the pairs before the transaction began."""
    hill = state.find_hill(session, key, lock=True)
    warriors = state.on_hill(session, hill)
    matches = _replay_all(session, hill, warriors, jobs, dask_client, force=True,
                          prepared=prepared)
    pushed = _push_down_to_size(session, hill, warriors)
    hill.version += 1
    event = state.record_event(session, hill, "rerank", state.snapshot(hill, warriors),
                               account_id=account.id if account else None,
                               detail={"engine": battles.ENGINE, "pushed_off": pushed})
    state.add_matches(session, event, matches)
    return hill


def reset(session, key: str, account: Optional[Account] = None) -> Hill:
    """Empties the hill (its warriors leave as removed; the queue is refused);
    the history stays."""
    hill = state.find_hill(session, key, lock=True)
    hill.epoch += 1
    hill.version += 1
    number = state.last_number(session, hill)
    _refuse_queued(session, hill, "the hill was reset")
    for w in state.on_hill(session, hill):
        w.on_hill = False
        w.left = number
        w.left_as = "removed"
        state.clear_sums(w)
    event = state.record_event(session, hill, "reset", [], account_id=account.id if account else None)
    session.execute(Warrior.__table__.update().where(
        Warrior.hill_id == hill.id, Warrior.left_event_id.is_(None),
        Warrior.left_as == "removed").values(left_event_id=event.id))
    return hill


def remove(session, key: str, account: Optional[Account] = None) -> Hill:
    """Removes the hill from the listing; its history stays in the database."""
    hill = reset(session, key, account)
    hill.removed_at = state.now()
    state.record_event(session, hill, "removed_hill", [], account_id=account.id if account else None)
    return hill


def remove_warrior(session, warrior_id: int, account: Account, as_author: bool = False) -> Warrior:
    """Takes a warrior off its hill: an admin's removal, or its author's
    withdrawal. The others' ages stay; the standings are recomputed without it."""
    warrior = session.get(Warrior, warrior_id) if isinstance(warrior_id, int) else None
    if warrior is None:
        raise not_found(f"warrior {warrior_id}")
    if as_author and warrior.account_id != account.id:
        raise ServiceError(403, "only its author may withdraw a warrior")
    if not as_author and not account.is_admin:
        raise ServiceError(403, "removing a warrior needs the admin role")
    hill = state.lock_hill_id(session, warrior.hill_id)
    session.refresh(warrior)
    if not warrior.on_hill:
        raise ServiceError(409, f"warrior {warrior.id} is not on the hill")
    kind = "withdrawn" if as_author else "removed"
    warriors = state.on_hill(session, hill)
    stayers = [w for w in warriors if w.id != warrior.id]
    state.leave(session, hill, warrior, kind, state.last_number(session, hill), stayers)
    hill.version += 1
    event = state.record_event(session, hill, kind, state.snapshot(hill, stayers),
                               warrior_id=warrior.id, account_id=account.id)
    warrior.left_event_id = event.id
    return warrior


def block_account(session, account: Account, blocked: bool = True, by: Optional[Account] = None):
    """Blocks (or unblocks) an account: its queued challenges are refused at once."""
    account.blocked = blocked
    if blocked:
        hills = session.execute(select(Hill).join(Challenge, Challenge.hill_id == Hill.id).where(
            Challenge.account_id == account.id, Challenge.state.in_(("queued", "playing")))
            .distinct()).scalars()
        for hill in list(hills):
            state.lock_hill_id(session, hill.id)
            _refuse_queued(session, hill, "the account is blocked", account_id=account.id)


# ---------------------------------------------------------------------------
# Pairs and the score matrix


def pair(session, hill: Hill, a: int, b: int) -> dict:
    """The latest result of warriors a and b of the hill, from a's side, with
    the order and seed it was played with (for its replay)."""
    from sqlalchemy import and_, or_

    from ..db.models import Match

    wa, wb = session.get(Warrior, a), session.get(Warrior, b)
    if wa is None or wa.hill_id != hill.id:
        raise not_found(f"warrior {a} on hill {hill.key!r}")
    if wb is None or wb.hill_id != hill.id:
        raise not_found(f"warrior {b} on hill {hill.key!r}")
    m = session.execute(select(Match).where(or_(
        and_(Match.warrior_id == a, Match.opponent_id == b),
        and_(Match.warrior_id == b, Match.opponent_id == a))).order_by(Match.id.desc()).limit(1)
    ).scalar_one_or_none()
    if m is None:
        raise not_found(f"pair of warriors {a} and {b}: they never met")
    event = session.get(Event, m.event_id)
    if m.warrior_id == a:
        wins, losses, first = m.wins, m.losses, m.first
    else:
        wins, losses, first = m.losses, m.wins, not m.first
    return {"hill": hill.key, "warrior": a, "opponent": b, "wins": wins, "losses": losses,
            "ties": m.ties, "seed": m.seed, "rounds": hill.rounds if event else None,
            "first": a if first else b, "event": event.seq,
            "replay": f"/api/v1/hills/{hill.key}/pairs/{a}/{b}/replay?round=1"}


def matrix(session, hill: Hill) -> dict:
    """Each warrior's score against each other on the hill now (rows and
    columns in standings order)."""
    rows = state.latest_standings(session, hill)
    warriors = {w.id: w for w in state.on_hill(session, hill)}
    ids = [r["warrior"] for r in rows if r["warrior"] in warriors]
    ids += [i for i in warriors if i not in ids]
    settings = state.hill_settings(hill)
    fixed = battles.is_fixed(settings)
    known = state.pairs_among(session, hill, state.hill_settings_key(hill, settings),
                              [w.source_hash for w in warriors.values()])
    scores = []
    for i in ids:
        line = []
        for j in ids:
            if i == j:
                line.append(None)
                continue
            found = state.side(known, fixed, warriors[i], warriors[j])
            line.append(None if found is None else
                        (300.0 * found[0] + 100.0 * found[2]) / hill.rounds)
        scores.append(line)
    return {"hill": hill.key, "warriors": [{"id": i, "name": warriors[i].name,
                                            "author": warriors[i].author} for i in ids],
            "scores": scores}
