"""The operator's maintenance: a hill's history exported, the whole database
backed up to a file and restored into an empty one (SQLite and PostgreSQL
alike, either way), and a consistency check."""

import base64
import gzip
import json
from typing import List

from sqlalchemy import func, select, text

from ..db.models import Base, Challenge, Event, Hill, Match, PairResult, Warrior
from . import battles, state
from .standings import Sums

FORMAT = "zelkor-hill backup 1"


def _plain(value):
    if isinstance(value, bytes):
        return {"base64": base64.b64encode(value).decode()}
    return value


def _unplain(value):
    if isinstance(value, dict) and "base64" in value:
        return base64.b64decode(value["base64"])
    return value


def export_hill(session, key: str) -> dict:
    hill = state.find_hill(session, key, removed=True)
    table = lambda model, *where: [  # noqa: E731
        {c.name: _plain(getattr(row, c.key)) for c in model.__table__.columns}
        for row in session.execute(select(model).where(*where).order_by(model.id)).scalars()]
    return {"format": "zelkor-hill export 1",
            "hill": {c.name: getattr(hill, c.key) for c in Hill.__table__.columns},
            "warriors": table(Warrior, Warrior.hill_id == hill.id),
            "challenges": table(Challenge, Challenge.hill_id == hill.id),
            "events": table(Event, Event.hill_id == hill.id),
            "pair_results": table(PairResult, PairResult.hill_id == hill.id)}


def backup(database, path: str) -> int:
    rows = 0
    with database.session() as session, gzip.open(path, "wt", encoding="utf-8") as out:
        out.write(json.dumps({"format": FORMAT}) + "\n")
        for table in Base.metadata.sorted_tables:
            for row in session.execute(select(table)).mappings():
                out.write(json.dumps({"table": table.name,
                                      "row": {k: _plain(v) for k, v in row.items()}}) + "\n")
                rows += 1
    return rows


def restore(database, path: str) -> int:
    from .errors import ServiceError

    with database.session() as session:
        for table in Base.metadata.sorted_tables:
            if table.name != "meta" and session.execute(
                    select(func.count()).select_from(table)).scalar_one():
                raise ServiceError(409, "restore needs an empty database (this one has "
                                        f"{table.name})")
        session.execute(Base.metadata.tables["meta"].delete())
        tables = Base.metadata.tables
        count = 0
        batch = {}
        try:
            f = gzip.open(path, "rt", encoding="utf-8")
            header = json.loads(f.readline())
        except (OSError, ValueError) as error:
            raise ServiceError(400, f"{path}: not a backup ({error})") from None
        if header.get("format") != FORMAT:
            raise ServiceError(400, f"{path}: not a zelkor-hill backup")
        order = [t.name for t in Base.metadata.sorted_tables]
        for line in f:
            item = json.loads(line)
            batch.setdefault(item["table"], []).append(
                {k: _unplain(v) for k, v in item["row"].items()})
            count += 1
        for name in order:
            if batch.get(name):
                session.execute(tables[name].insert(), batch[name])
        if not database.sqlite:
            for table in Base.metadata.sorted_tables:
                if "id" in table.c:
                    session.execute(text(
                        f"SELECT setval(pg_get_serial_sequence('{table.name}', 'id'), "
                        f"COALESCE((SELECT MAX(id) FROM {table.name}), 0) + 1, false)"))
        return count


def check(database) -> List[str]:
    """Problems found (empty: consistent): the sums every warrior keeps, the
    hill's size, challenges recorded once, the history's order."""
    problems = []
    with database.session() as session:
        if database.sqlite:
            result = session.execute(text("PRAGMA integrity_check")).scalar_one()
            if result != "ok":
                problems.append(f"sqlite integrity check: {result}")
        for hill in session.execute(select(Hill).order_by(Hill.id)).scalars():
            where = f"hill {hill.key}"
            warriors = state.on_hill(session, hill)
            if hill.kind == "king" and len(warriors) > hill.size:
                problems.append(f"{where}: {len(warriors)} warriors on a hill of size {hill.size}")
            settings = state.hill_settings(hill)
            fixed = battles.is_fixed(settings)
            known = state.pairs_among(session, hill, state.hill_settings_key(hill, settings),
                                      [w.source_hash for w in warriors])
            for w in warriors:
                s = Sums(w.id)
                for o in warriors:
                    if o.id == w.id:
                        continue
                    found = state.side(known, fixed, w, o)
                    if found is None:
                        problems.append(f"{where}: warriors {w.id} and {o.id} have no pair result")
                        continue
                    s.add(found[0], found[1], found[2])
                if (s.points, s.wins, s.losses, s.ties, s.opponents) != \
                        (w.points, w.wins, w.losses, w.ties, w.opponents):
                    problems.append(f"{where}: warrior {w.id}'s sums are not those of its pairs")
            numbers = [n for (n,) in session.execute(select(Challenge.number).where(
                Challenge.hill_id == hill.id).order_by(Challenge.number))]
            if numbers != list(range(1, len(numbers) + 1)):
                problems.append(f"{where}: challenge numbers are not 1 .. {len(numbers)}")
            done = session.execute(select(func.count(Challenge.id)).where(
                Challenge.hill_id == hill.id, Challenge.state == "done")).scalar_one()
            events = session.execute(select(Event.challenge_id, func.count(Event.id)).where(
                Event.hill_id == hill.id, Event.kind == "challenge")
                .group_by(Event.challenge_id)).all()
            if any(c > 1 for _i, c in events):
                problems.append(f"{where}: a challenge recorded more than once")
            if len(events) != done or hill.challenges != done:
                problems.append(f"{where}: {done} challenges done, {len(events)} recorded, "
                                f"the hill counts {hill.challenges}")
            seqs = [n for (n,) in session.execute(select(Event.seq).where(
                Event.hill_id == hill.id).order_by(Event.seq))]
            if seqs != list(range(1, len(seqs) + 1)):
                problems.append(f"{where}: the history's events are not 1 .. {len(seqs)}")
            orphan = session.execute(select(func.count(Match.id)).where(
                ~Match.event_id.in_(select(Event.id)))).scalar_one()
            if orphan:
                problems.append(f"{where}: {orphan} pair records without their event")
    return problems
