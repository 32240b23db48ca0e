"""Building a hill in one go: warriors imported with their pairs played as a
round robin (on every core, or on Dask) or read from a zelkor-tournament
results file, recorded as one `import` event."""

import csv
import io
from typing import List, Optional, Sequence, Tuple

from sqlalchemy import func, select

from ..db.models import Account, Challenge, Warrior
from . import battles, state
from .errors import ServiceError


def row_check(fields: Sequence[str]) -> int:
    """The check value of a format 2 row: FNV-1a (64 bits) over the eleven
    fields, each framed by its length and a colon, folded to 32 bits, as
    zelkor-tournament writes it. Fields are Latin-1 text standing for the
    file's bytes."""
    value = 0xcbf29ce484222325
    for field in fields:
        raw = field.encode("latin-1")
        for byte in str(len(raw)).encode() + b":" + raw:
            value = ((value ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return (value ^ (value >> 32)) & 0xFFFFFFFF


def read_results(path: str):
    """(settings text, seed, rows) of a zelkor-tournament results file of
    format 1 or 2; rows are (a_hash, b_hash, rounds, a_wins, b_wins, ties,
    seed). A format 2 row whose check value does not match is refused."""
    # Latin-1 keeps every byte as one character, so that the check value is
    # computed over the bytes the runner hashed.
    with open(path, newline="", encoding="latin-1") as f:
        text = f.read()
    lines = text.splitlines(keepends=True)
    if len(lines) < 4 or not lines[0].startswith("# zelkor-tournament results"):
        raise ServiceError(400, f"{path}: not a zelkor-tournament results file")
    if not lines[1].startswith("# settings ") or not lines[2].startswith("# seed "):
        raise ServiceError(400, f"{path}: its header lacks the settings or the seed")
    settings_line = lines[1][len("# settings "):].strip()
    seed_text = lines[2][len("# seed "):].strip()
    seed = int(seed_text) if seed_text.isdigit() else None
    format_text = lines[0][len("# zelkor-tournament results"):].strip()
    if format_text not in ("1", "2"):
        raise ServiceError(400, f"{path}: results format {format_text!r} is not known here")
    width = 11 if format_text == "1" else 12
    rows = []
    reader = csv.reader(io.StringIO("".join(lines[4:])))
    for number, fields in enumerate(reader, 5):
        if not fields:
            continue
        if len(fields) != width:
            raise ServiceError(400, f"{path}:{number}: not a row of {width} fields")
        if width == 12:
            try:
                check = int(fields[11], 16)
            except ValueError:
                check = -1
            if len(fields[11]) != 8 or check != row_check(fields[:11]):
                raise ServiceError(400, f"{path}:{number}: the check value does not match "
                                        "the row (edited or damaged)")
        try:
            rounds, aw, bw, ties, pseed = (int(x) for x in fields[2:7])
        except ValueError:
            raise ServiceError(400, f"{path}:{number}: numbers expected") from None
        if aw + bw + ties != rounds:
            raise ServiceError(400, f"{path}:{number}: the wins and ties do not add up")
        rows.append((fields[7].lower(), fields[8].lower(), rounds, aw, bw, ties, pseed))
    return settings_line, seed, rows


def import_warriors(database, key: str, sources: Sequence[Tuple[str, bytes]], account: Account,
                    results: Optional[str] = None, jobs: int = 0, dask_client=None,
                    report=print) -> dict:
    """Adds the warriors of `sources` ((label, bytes), in order) to the hill
    at once. Pairs come from the results file where it has them, and are
    played otherwise. A source that does not assemble, or is on the hill
    already, is left out with a note.

    The pairs are played before the write transaction begins (on SQLite a
    writer holds the whole database, and a large hill's round robin takes
    hours): the server goes on serving its other hills meanwhile. Should
    the hill change before the import is written, the pairs played are kept
    for the next attempt and the import is refused."""
    from .hills import Entrant, missing_pairs, play_pairs, progress_reporter, store_in_batches

    with database.reading() as session:
        hill = state.find_hill(session, key)
        _refuse_if_queued(session, hill)
        version = hill.version
        settings = state.hill_settings(hill)
        fixed = battles.is_fixed(settings)
        skey = state.hill_settings_key(hill, settings)
        standing = [Entrant(w.id, w.source, w.source_hash) for w in state.on_hill(session, hill)]
        present = {w.source_hash for w in standing}
        chosen = []
        for label, source in sources:
            try:
                warrior = battles.assemble(source, settings, hill.pspace)
            except ServiceError as error:
                report(f"{label}: left out: {error.message}")
                continue
            digest = battles.hash_text(warrior.source_hash)
            if digest in present:
                report(f"{label}: left out: the same source is on the hill")
                continue
            present.add(digest)
            chosen.append((label, source, warrior, digest))

        from_file = {}
        if results:
            settings_line, seed, rows = read_results(results)
            if settings_line != battles.settings_text(settings):
                raise ServiceError(400, f"{results}: its settings are not the hill's:\n  file: "
                                        f"{settings_line}\n  hill: {battles.settings_text(settings)}")
            if not fixed and seed != hill.seed:
                raise ServiceError(400, f"{results}: its seed {seed} is not the hill's {hill.seed}")
            order = {digest: n for n, (_l, _s, _w, digest) in enumerate(chosen)}
            have = state.pairs_among(session, hill, skey, list(order))
            for a_hash, b_hash, rounds, aw, bw, ties, pseed in rows:
                if a_hash not in order or b_hash not in order or a_hash == b_hash:
                    continue
                if fixed:
                    if order[a_hash] > order[b_hash]:
                        continue  # played in the other order than the hill's
                    first, value = (a_hash, b_hash), (aw, bw, ties, pseed)
                elif a_hash < b_hash:
                    first, value = (a_hash, b_hash), (aw, bw, ties, pseed)
                else:
                    first, value = (b_hash, a_hash), (bw, aw, ties, pseed)
                if first in have or first in from_file:
                    continue
                from_file[first] = value
        entrants = [Entrant((1 << 62) + n, source, digest)
                    for n, (_l, source, _w, digest) in enumerate(chosen)]
        everyone = standing + entrants
        known = state.pairs_among(session, hill, skey, [w.source_hash for w in everyone])
        known.update(from_file)
        hill_seed = hill.seed
        rounds = hill.rounds

    played = play_pairs(settings, fixed, hill_seed, missing_pairs(known, fixed, everyone),
                        jobs, dask_client, progress_reporter(report))

    results_to_store = list(from_file.items()) + played
    store_in_batches(database, key, skey, results_to_store, rounds)

    changed = None
    with database.session() as session:
        hill = state.find_hill(session, key, lock=True)
        if hill.version != version or _queued(session, hill):
            # The pairs are stored already, for the next try.
            changed = (f"hill {key!r} changed while its pairs were played; the "
                       f"{len(results_to_store)} pairs are kept, import again")
        else:
            result = _write_import(session, hill, chosen, account, len(from_file), jobs,
                                   dask_client)
    if changed:
        raise ServiceError(409, changed)
    return result


def _queued(session, hill) -> int:
    return session.execute(select(func.count(Challenge.id)).where(
        Challenge.hill_id == hill.id, Challenge.state.in_(("queued", "playing")))).scalar_one()


def _refuse_if_queued(session, hill):
    queued = _queued(session, hill)
    if queued:
        raise ServiceError(409, f"hill {hill.key!r} has {queued} challenges in its queue; import "
                                "when it is empty")


def _write_import(session, hill, chosen, account, stored, jobs, dask_client) -> dict:
    from .hills import _push_down_to_size, _replay_all

    number = state.last_number(session, hill)
    now = state.now()
    added: List[Warrior] = []
    for label, source, warrior, digest in chosen:
        record = Warrior(hill_id=hill.id, account_id=account.id, source=source,
                         source_hash=digest, name=battles.clean_text(warrior.name),
                         author=battles.clean_text(warrior.author),
                         named=battles.has_name_line(source), on_hill=True, entered=number,
                         age=0, created_at=now)
        session.add(record)
        added.append(record)
    session.flush()
    everyone = state.on_hill(session, hill)
    # Every pair is stored by now: this sums them and plays none.
    matches = _replay_all(session, hill, everyone, jobs, dask_client)
    pushed = _push_down_to_size(session, hill, everyone)
    hill.version += 1
    event = state.record_event(session, hill, "import", state.snapshot(hill, everyone),
                               account_id=account.id,
                               detail={"warriors": [w.id for w in added],
                                       "pairs_from_file": stored, "pushed_off": pushed})
    state.add_matches(session, event, matches)
    for w in added:
        w.entered_event_id = event.id
    for w in session.execute(select(Warrior).where(Warrior.id.in_(pushed))).scalars():
        w.left_event_id = event.id
    return {"hill": hill.key, "imported": len(added), "pairs_from_file": stored,
            "on_hill": len(everyone), "pushed_off": len(pushed)}
