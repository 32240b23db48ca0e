"""Submissions and challenges: a source accepted into a hill's queue, and a
challenge played by the rules (replacement, the pairs, the standings over the
hill plus the challenger, the push-off, the ages) and recorded whole."""

import dataclasses
import json
import time
from typing import Dict, List, Optional, Tuple

from sqlalchemy import func, select

from ..db.models import Account, Challenge, Hill, Warrior
from . import battles, state
from .errors import ServiceError, not_found
from .standings import Sums, ranked


@dataclasses.dataclass
class Accepted:
    challenge: Challenge
    hill: Hill
    warnings: str

    def answer(self, link: str) -> dict:
        """The 202 answer to the submission, `link` naming the challenge."""
        return {"challenge": self.challenge.id, "hill": self.hill.key,
                "number": self.challenge.number, "warnings": self.warnings,
                "warrior": self.challenge.warrior_id, "link": link}


def submit(session, account: Account, source: bytes, hill_key: Optional[str] = None,
           address: Optional[str] = None, limits=None) -> Accepted:
    """Accepts a source into a hill's queue (committed by the caller's session
    before the answer says so). The hill is `hill_key`, else the one the
    source's first `;redcode-` line names."""
    if account.blocked:
        raise ServiceError(403, "this account is blocked")
    if not isinstance(source, (bytes, bytearray)):
        raise ServiceError(400, "the source must be bytes")
    source = bytes(source)
    if limits is not None and len(source) > limits.source_bytes:
        raise ServiceError(413, f"the source is longer than {limits.source_bytes} bytes")
    if hill_key is None:
        hill_key = battles.hill_key_of(source)
        if hill_key is None:
            raise ServiceError(400, "no hill named: give one in the path, or a first line "
                                    "';redcode-KEY' in the source")
    hill = state.find_hill(session, hill_key, lock=True)
    if len(source) > hill.max_source:
        raise ServiceError(413, f"the source is longer than this hill's {hill.max_source} bytes")
    if not source.strip():
        raise ServiceError(400, "the source is empty")
    settings = state.hill_settings(hill)
    warrior = battles.assemble(source, settings, hill.pspace)
    digest = battles.hash_text(warrior.source_hash)

    same = session.execute(select(Warrior).where(
        Warrior.hill_id == hill.id, Warrior.source_hash == digest, Warrior.on_hill.is_(True))
    ).scalars().first()
    if same is not None:
        raise ServiceError(409, f"identical to warrior {same.id} ({same.name}) on the hill",
                           warrior=same.id)
    queued = session.execute(select(Challenge).join(Warrior, Challenge.warrior_id == Warrior.id)
                             .where(Challenge.hill_id == hill.id,
                                    Challenge.state.in_(("queued", "playing")),
                                    Warrior.source_hash == digest)).scalars().first()
    if queued is not None:
        raise ServiceError(409, f"identical to challenge {queued.id} in the hill's queue",
                           challenge=queued.id)

    if limits is not None and not account.is_admin:
        _check_limits(session, account, address, limits)

    now = state.now()
    record = Warrior(hill_id=hill.id, account_id=account.id, source=source, source_hash=digest,
                     name=battles.clean_text(warrior.name),
                     author=battles.clean_text(warrior.author), named=battles.has_name_line(source),
                     on_hill=False, created_at=now)
    session.add(record)
    session.flush()
    challenge = Challenge(hill_id=hill.id, number=hill.next_number, warrior_id=record.id,
                          account_id=account.id, state="queued", epoch=hill.epoch,
                          address=address, warnings=battles.clean_text(warrior.diagnostics),
                          submitted_at=now)
    hill.next_number += 1
    session.add(challenge)
    session.flush()
    return Accepted(challenge, hill, challenge.warnings)


def _check_limits(session, account, address, limits):
    hour_ago = state.now() - 3600
    count = session.execute(select(func.count(Challenge.id)).where(
        Challenge.account_id == account.id, Challenge.submitted_at > hour_ago)).scalar_one()
    if count >= limits.submissions_per_account_hour:
        raise ServiceError(429, f"at most {limits.submissions_per_account_hour} submissions "
                                "per account per hour")
    if address:
        count = session.execute(select(func.count(Challenge.id)).where(
            Challenge.address == address, Challenge.submitted_at > hour_ago)).scalar_one()
        if count >= limits.submissions_per_address_hour:
            raise ServiceError(429, f"at most {limits.submissions_per_address_hour} submissions "
                                    "per address per hour")
    count = session.execute(select(func.count(Challenge.id)).where(
        Challenge.account_id == account.id, Challenge.state.in_(("queued", "playing")))
    ).scalar_one()
    if count >= limits.open_challenges_per_account:
        raise ServiceError(429, f"at most {limits.open_challenges_per_account} open challenges "
                                "per account")


# ---------------------------------------------------------------------------
# Playing a challenge


@dataclasses.dataclass
class Missing:
    """Pairs the rules need that were never played: the worker plays them
    (outside any transaction) and calls apply() again with their results."""

    settings: object
    seed: int
    challenger: bytes
    opponents: List[bytes]          # sources, each listed first (the earlier warrior)
    keys: List[Tuple[str, str]]     # each pair's (first hash, second hash) as played


Played = Dict[Tuple[str, str], Tuple[int, int, int, int]]


def refuse(session, challenge: Challenge, hill: Hill, why: str):
    challenge.state = "refused"
    challenge.refused_why = why
    challenge.finished_at = state.now()
    challenge.lease_owner = None
    challenge.lease_expires = None
    event = state.record_event(session, hill, "refused", state.latest_standings(session, hill),
                               challenge_id=challenge.id, number=challenge.number,
                               warrior_id=challenge.warrior_id, detail={"why": why})
    challenge.event_id = event.id


def refusal(session, challenge: Challenge, hill: Hill) -> Optional[str]:
    if hill.removed_at is not None:
        return "the hill was removed"
    if challenge.epoch != hill.epoch:
        return "the hill was reset"
    account = session.get(Account, challenge.account_id)
    if account is None or account.blocked:
        return "the account is blocked"
    return None


def apply(session, challenge_id: int, owner: Optional[str], played: Played):
    """Plays challenge `challenge_id` by the rules inside the caller's
    transaction, holding its lease as `owner` (None: no lease needed, as the
    operator's own commands do). Returns "done", "refused", "lost" (the lease
    is no longer ours, or it is finished) or a Missing."""
    locked = _lock_unfinished(session, challenge_id, owner)
    if locked is None:
        return "lost"
    hill, challenge = locked
    why = refusal(session, challenge, hill)
    if why:
        refuse(session, challenge, hill, why)
        return "refused"

    challenger = session.get(Warrior, challenge.warrior_id)
    warriors = state.on_hill(session, hill)
    if any(w.source_hash == challenger.source_hash for w in warriors):
        refuse(session, challenge, hill, "an identical warrior is on the hill")
        return "refused"
    settings = state.hill_settings(hill)
    fixed = battles.is_fixed(settings)
    key = state.hill_settings_key(hill, settings)

    replaced = [w for w in warriors
                if challenger.named and w.named and w.account_id == challenge.account_id
                and w.name == challenger.name]
    opponents = [w for w in warriors if w not in replaced]

    stored = state.pairs_of(session, hill, key, challenger.source_hash)
    known = dict(stored)
    known.update(played)
    results = []
    missing = Missing(settings, hill.seed, challenger.source, [], [])
    for o in opponents:
        pair = battles.pair_order(fixed, o.source_hash, challenger.source_hash)
        found = state.side(known, fixed, challenger, o)
        if found is None:
            missing.opponents.append(o.source)
            missing.keys.append(battles.pair_order(True, o.source_hash, challenger.source_hash))
        results.append((o, found, pair not in stored))
    if missing.opponents:
        return missing

    number = challenge.number
    # Replacement first: the author's warrior of the same ;name leaves.
    for r in replaced:
        state.leave(session, hill, r, "replaced", number, opponents)

    sums: Dict[int, Sums] = {o.id: state.sums_of(o) for o in opponents}
    mine = Sums(challenger.id)
    for o, (wins, losses, ties, _seed), _new in results:
        mine.add(wins, losses, ties)
        sums[o.id].add(losses, wins, ties)
    sums[challenger.id] = mine
    everyone = opponents + [challenger]
    challenger.age = 0
    order = ranked(sums.values())
    pushed = None
    if hill.kind == "king" and len(everyone) > hill.size:
        pushed = next(w for w in everyone if w.id == order[-1].warrior)

    # Ages after the challenge: those that were on the hill and stay gain 1.
    for o in opponents:
        if o is not pushed:
            o.age += 1
    for w in everyone:
        state.set_sums(w, sums[w.id])
    standings = state.snapshot(hill, everyone, sums, leave_out=[pushed.id] if pushed else [])

    challenger.entered = number
    challenger.on_hill = True
    for o, (wins, losses, ties, seed), new in results:
        if new:
            first = battles.pair_order(fixed, o.source_hash, challenger.source_hash)
            if first[0] == challenger.source_hash:
                state.store_pair(session, hill, key, first[0], first[1],
                                 (wins, losses, ties, seed), hill.rounds)
            else:
                state.store_pair(session, hill, key, first[0], first[1],
                                 (losses, wins, ties, seed), hill.rounds)
    if pushed is not None:
        stayers = [w for w in everyone if w is not pushed]
        pushed_pairs = dict(known) if pushed is challenger else None
        if pushed is not challenger:
            pushed_pairs = state.pairs_of(session, hill, key, pushed.source_hash)
            pushed_pairs.update(known)
        state.leave(session, hill, pushed, "pushed_off", number, stayers, pushed_pairs)

    event = state.record_event(
        session, hill, "challenge", standings, challenge_id=challenge.id, number=number,
        warrior_id=challenger.id, account_id=challenge.account_id,
        detail={"pushed_off": pushed.id if pushed else None,
                "replaced": replaced[0].id if replaced else None})
    state.add_matches(session, event, [
        (challenger.id, o.id, wins, losses, ties, seed, not new,
         battles.pair_order(fixed, o.source_hash, challenger.source_hash)[0]
         == challenger.source_hash)
        for o, (wins, losses, ties, seed), new in results])
    challenger.entered_event_id = event.id
    for r in replaced:
        r.left_event_id = event.id
    if pushed is not None:
        pushed.left_event_id = event.id
    challenge.state = "done"
    challenge.finished_at = state.now()
    challenge.pushed_off_id = pushed.id if pushed else None
    challenge.replaced_id = replaced[0].id if replaced else None
    challenge.event_id = event.id
    challenge.lease_owner = None
    challenge.lease_expires = None
    hill.challenges += 1
    hill.version += 1
    return "done"


def assemble_missing(missing: Missing):
    """The zelkor warriors of a Missing: (opponents, challenger)."""
    import zelkor

    challenger = zelkor.assemble(missing.challenger, missing.settings)
    return [zelkor.assemble(s, missing.settings) for s in missing.opponents], challenger


def play_missing(missing: Missing, jobs: int = 0, dask_client=None) -> Played:
    opponents, challenger = assemble_missing(missing)
    rows = battles.play_against(opponents, challenger, missing.settings, missing.seed, jobs,
                                dask_client)
    played: Played = {}
    fixed = battles.is_fixed(missing.settings)
    for (opponent_hash, challenger_hash), (w_o, w_c, ties, seed) in zip(missing.keys, rows):
        first = battles.pair_order(fixed, opponent_hash, challenger_hash)
        played[first] = (w_o, w_c, ties, seed) if first[0] == opponent_hash else (w_c, w_o, ties, seed)
    return played


def give_up(database, challenge_id: int, owner: str, why: str) -> bool:
    """Refuses a challenge that cannot be played (its play keeps failing), if
    `owner` still holds its lease; False when it does not."""
    with database.session() as session:
        locked = _lock_unfinished(session, challenge_id, owner)
        if locked is None:
            return False
        refuse(session, locked[1], locked[0], why)
        return True


def _lock_unfinished(session, challenge_id: int, owner: Optional[str]):
    """The challenge's hill and the challenge, locked, while the challenge is
    unfinished and (with `owner`) leased to `owner`; None otherwise."""
    hill_id = session.execute(select(Challenge.hill_id).where(Challenge.id == challenge_id)
                              ).scalar_one_or_none()
    if hill_id is None:
        return None
    # The hill first, then the challenge: the order every change of a hill takes.
    hill = state.lock_hill_id(session, hill_id)
    challenge = session.execute(select(Challenge).where(Challenge.id == challenge_id)
                                .with_for_update()).scalar_one()
    session.refresh(challenge)
    if challenge.state in ("done", "refused"):
        return None
    if owner is not None and (challenge.state != "playing" or challenge.lease_owner != owner):
        return None
    return hill, challenge


def play_now(database, challenge_id: int, jobs: int = 0, dask_client=None) -> str:
    """Plays a challenge to the end in this process without a lease (the
    operator's commands and the tests)."""
    played: Played = {}
    while True:
        with database.session() as session:
            outcome = apply(session, challenge_id, None, played)
            if not isinstance(outcome, Missing):
                return outcome
            session.rollback()
        played.update(play_missing(outcome, jobs, dask_client))


# ---------------------------------------------------------------------------
# Reading


def get(session, challenge_id: int) -> Challenge:
    challenge = session.get(Challenge, challenge_id) if isinstance(challenge_id, int) else None
    if challenge is None:
        raise not_found(f"challenge {challenge_id}")
    return challenge


def view(session, challenge: Challenge) -> dict:
    from ..db.models import Event, Match

    hill = session.get(Hill, challenge.hill_id)
    answer = {"id": challenge.id, "state": challenge.state, "hill": hill.key,
              "number": challenge.number, "challenger": challenge.warrior_id,
              "submitted": challenge.submitted_at, "finished": challenge.finished_at,
              "warnings": challenge.warnings}
    if challenge.state == "refused":
        answer["why"] = challenge.refused_why
    if challenge.state == "done":
        event = session.get(Event, challenge.event_id)
        matches = session.execute(select(Match).where(Match.event_id == event.id)
                                  .order_by(Match.id)).scalars()
        answer["pairs"] = [{"warrior": m.warrior_id, "opponent": m.opponent_id, "wins": m.wins,
                            "losses": m.losses, "ties": m.ties, "seed": m.seed,
                            "reused": m.reused} for m in matches]
        answer["standings"] = with_names(session, json.loads(event.standings))
        answer["pushed_off"] = challenge.pushed_off_id
        answer["replaced"] = challenge.replaced_id
    return answer


def with_names(session, rows: List[dict]) -> List[dict]:
    """Standings rows with each warrior's name, author and entry."""
    ids = [r["warrior"] for r in rows]
    names = {}
    for start in range(0, len(ids), 500):
        for w in session.execute(select(Warrior.id, Warrior.name, Warrior.author,
                                        Warrior.entered)
                                 .where(Warrior.id.in_(ids[start:start + 500]))):
            names[w.id] = w
    out = []
    for r in rows:
        w = names.get(r["warrior"])
        out.append({"rank": r["rank"], "warrior": r["warrior"],
                    "name": w.name if w else "", "author": w.author if w else "",
                    "score": r["score"], "wins": r["wins"], "losses": r["losses"],
                    "ties": r["ties"], "age": r["age"], "entered": w.entered if w else None})
    return out


def queue(session, hill: Hill) -> List[dict]:
    rows = session.execute(select(Challenge, Warrior.name, Warrior.author)
                           .join(Warrior, Challenge.warrior_id == Warrior.id)
                           .where(Challenge.hill_id == hill.id,
                                  Challenge.state.in_(("queued", "playing")))
                           .order_by(Challenge.number))
    return [{"challenge": c.id, "number": c.number, "state": c.state, "warrior": c.warrior_id,
             "name": name, "author": author, "submitted": c.submitted_at}
            for c, name, author in rows]


def wait_until_played(database, challenge_id: int, timeout: float = 60.0) -> str:
    """Polls until the challenge is done or refused (the tests and the CLI)."""
    deadline = time.monotonic() + timeout
    while True:
        with database.session() as session:
            current = session.get(Challenge, challenge_id).state
        if current in ("done", "refused") or time.monotonic() > deadline:
            return current
        time.sleep(0.05)
