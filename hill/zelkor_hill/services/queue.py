"""The durable queue in the database. A worker claims the first unfinished
challenge of a hill with a lease (LEASE seconds, renewed every RENEW
seconds); a lease that lapses (the worker died) lets another worker claim the
same challenge. Only the first unfinished challenge of each hill can be
claimed, so one hill's challenges play in order while hills play side by side.
Claims are compare-and-set updates, safe between processes on SQLite and
between machines on PostgreSQL."""

from typing import Optional

from sqlalchemy import and_, func, or_, select, update

from ..db.models import Challenge, Hill
from . import state

LEASE = 30.0
RENEW = 10.0


def heads(session):
    """The first unfinished challenge of every hill, oldest first."""
    first = (select(Challenge.hill_id, func.min(Challenge.number).label("number"))
             .where(Challenge.state.in_(("queued", "playing")))
             .group_by(Challenge.hill_id).subquery())
    return list(session.execute(
        select(Challenge).join(first, and_(Challenge.hill_id == first.c.hill_id,
                                           Challenge.number == first.c.number))
        .order_by(Challenge.submitted_at, Challenge.id)).scalars())


def claim(database, owner: str, busy_hills=()) -> Optional[int]:
    """Claims a challenge for `owner`: the id, or None when there is nothing
    to claim (every head is leased, or on a hill in `busy_hills`)."""
    with database.session() as session:
        now = state.now()
        for head in heads(session):
            if head.hill_id in busy_hills:
                continue
            if head.state == "playing" and (head.lease_expires or 0) > now:
                continue
            claimed = session.execute(
                update(Challenge)
                .where(Challenge.id == head.id,
                       or_(Challenge.state == "queued",
                           and_(Challenge.state == "playing", Challenge.lease_expires < now)))
                .values(state="playing", lease_owner=owner, lease_expires=now + LEASE,
                        started_at=now, attempts=Challenge.attempts + 1)
                .execution_options(synchronize_session=False))
            if claimed.rowcount == 1:
                return head.id
    return None


def renew(database, challenge_id: int, owner: str) -> bool:
    """Extends the lease; False when it is no longer ours."""
    with database.session() as session:
        renewed = session.execute(
            update(Challenge)
            .where(Challenge.id == challenge_id, Challenge.state == "playing",
                   Challenge.lease_owner == owner)
            .values(lease_expires=state.now() + LEASE)
            .execution_options(synchronize_session=False))
        return renewed.rowcount == 1


def release(database, challenge_id: int, owner: str):
    """Gives the challenge back to the queue at once (a worker stopping)."""
    with database.session() as session:
        session.execute(
            update(Challenge)
            .where(Challenge.id == challenge_id, Challenge.state == "playing",
                   Challenge.lease_owner == owner)
            .values(state="queued", lease_owner=None, lease_expires=None)
            .execution_options(synchronize_session=False))


def overview(session) -> dict:
    """What the queue holds, for operators."""
    now = state.now()
    rows = session.execute(select(Hill.key, Challenge.state, func.count(Challenge.id))
                           .join(Hill, Hill.id == Challenge.hill_id)
                           .where(Challenge.state.in_(("queued", "playing")))
                           .group_by(Hill.key, Challenge.state)).all()
    hills = {}
    for key, st, count in rows:
        hills.setdefault(key, {"queued": 0, "playing": 0})[st] = count
    leases = session.execute(select(Challenge.id, Hill.key, Challenge.lease_owner,
                                    Challenge.lease_expires, Challenge.attempts)
                             .join(Hill, Hill.id == Challenge.hill_id)
                             .where(Challenge.state == "playing")).all()
    oldest = session.execute(select(func.min(Challenge.submitted_at))
                             .where(Challenge.state == "queued")).scalar_one()
    return {"hills": hills,
            "queued": sum(h["queued"] for h in hills.values()),
            "playing": [{"challenge": c, "hill": k, "worker": o,
                         "lease_left": round((e or 0) - now, 1), "attempts": a}
                        for c, k, o, e, a in leases],
            "oldest_wait": round(now - oldest, 1) if oldest else 0.0}
