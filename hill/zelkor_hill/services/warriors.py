"""A warrior's record: when it entered and left, how it left, its score after
each challenge, its matchups, and its source where the viewer may see it."""

import json
from typing import Optional

from sqlalchemy import or_, select

from ..db.models import Account, Event, Hill, Match, Warrior
from .errors import ServiceError, not_found


def get(session, warrior_id: int) -> Warrior:
    warrior = session.get(Warrior, warrior_id) if isinstance(warrior_id, int) else None
    if warrior is None:
        raise not_found(f"warrior {warrior_id}")
    return warrior


def source_visible(hill: Hill, warrior: Warrior, viewer: Optional[Account]) -> bool:
    """Owners and admins always see a source; others as the hill says."""
    if viewer is not None and (viewer.is_admin or viewer.id == warrior.account_id):
        return True
    if hill.sources == "always":
        return True
    if hill.sources == "after_pushoff":
        return warrior.left_as == "pushed_off"
    return False


def matchups(session, warrior: Warrior) -> list:
    """The latest result against each opponent it has met, from its side."""
    rows = session.execute(select(Match).where(or_(Match.warrior_id == warrior.id,
                                                   Match.opponent_id == warrior.id))
                           .order_by(Match.id)).scalars()
    latest = {}
    for m in rows:
        if m.warrior_id == warrior.id:
            latest[m.opponent_id] = (m.wins, m.losses, m.ties, m.seed, m.first, m.event_id)
        else:
            latest[m.warrior_id] = (m.losses, m.wins, m.ties, m.seed, not m.first, m.event_id)
    names = {}
    ids = list(latest)
    for start in range(0, len(ids), 500):
        for w in session.execute(select(Warrior.id, Warrior.name, Warrior.author)
                                 .where(Warrior.id.in_(ids[start:start + 500]))):
            names[w.id] = w
    result = []
    for opponent, (wins, losses, ties, seed, first, _event) in sorted(latest.items()):
        total = wins + losses + ties
        result.append({"opponent": opponent, "name": names[opponent].name,
                       "author": names[opponent].author, "wins": wins, "losses": losses,
                       "ties": ties, "seed": seed, "first": first,
                       "score": (300.0 * wins + 100.0 * ties) / total if total else 0.0})
    return result


def scores(session, warrior: Warrior) -> list:
    """Its score after each challenge it was on the hill for: (number, score, rank)."""
    if warrior.entered_event_id is None:
        return []
    start = session.get(Event, warrior.entered_event_id).seq
    query = select(Event).where(Event.hill_id == warrior.hill_id, Event.seq >= start)
    if warrior.left_event_id is not None:
        query = query.where(Event.seq <= session.get(Event, warrior.left_event_id).seq)
    result = []
    for event in session.execute(query.order_by(Event.seq)).scalars():
        for r in json.loads(event.standings):
            if r["warrior"] == warrior.id:
                result.append({"seq": event.seq, "kind": event.kind, "number": event.number,
                               "score": r["score"], "rank": r["rank"]})
                break
    return result


def view(session, warrior: Warrior, viewer: Optional[Account], full: bool = True) -> dict:
    hill = session.get(Hill, warrior.hill_id)
    answer = {"id": warrior.id, "hill": hill.key, "name": warrior.name, "author": warrior.author,
              "account": warrior.account.name if warrior.account else None,
              "hash": warrior.source_hash, "entered": warrior.entered, "left": warrior.left,
              "left_as": warrior.left_as, "on_hill": warrior.on_hill, "age": warrior.age,
              "submitted": warrior.created_at}
    if full:
        answer["matchups"] = matchups(session, warrior)
        answer["scores"] = scores(session, warrior)
    if source_visible(hill, warrior, viewer):
        answer["source"] = warrior.source.decode("utf-8") \
            if _is_utf8(warrior.source) else warrior.source.decode("latin-1")
        answer["source_encoding"] = "utf-8" if _is_utf8(warrior.source) else "latin-1"
    return answer


def _is_utf8(data: bytes) -> bool:
    try:
        data.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


def raw_source(session, warrior: Warrior, viewer: Optional[Account]) -> bytes:
    """The source's bytes exactly as submitted, where visible."""
    hill = session.get(Hill, warrior.hill_id)
    if not source_visible(hill, warrior, viewer):
        raise ServiceError(403, "this warrior's source is not public")
    return warrior.source


def of_account(session, account: Account) -> list:
    rows = session.execute(select(Warrior).where(Warrior.account_id == account.id)
                           .order_by(Warrior.id.desc())).scalars()
    return [view(session, w, account, full=False) for w in rows]
