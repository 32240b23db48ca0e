"""The hills' pages: the list of hills, a hill's standings (now or after any
challenge, sortable by any column), its queue and history, a challenge, a
warrior's record, a pair and its replay."""

import json
import re
import secrets
from typing import Optional

from fastapi import APIRouter, Query, Request
from fastapi.responses import HTMLResponse
from sqlalchemy import func, select

from ..api import deps
from ..api.schema import MAX_ID, Id
from ..db.models import Account, Challenge, Event, Warrior
from ..services import challenges as challenge_service
from ..services import hills as hill_service
from ..services import replays, state
from ..services import warriors as warrior_service
from ..services.errors import ServiceError, not_found
from . import web

router = APIRouter()

COLUMNS = {"rank": "Rank", "name": "Name", "author": "Author", "score": "Score",
           "wins": "W %", "losses": "L %", "ties": "T %", "age": "Age", "entered": "Entered"}
TEXT_COLUMNS = ("name", "author")
# The way each column sorts first: numbers that are better high start high.
FIRST_DIRECTION = {"rank": "asc", "name": "asc", "author": "asc", "score": "desc",
                   "wins": "desc", "losses": "asc", "ties": "desc", "age": "desc",
                   "entered": "asc"}


def _database(request):
    return request.app.state.database


@router.get("/", response_class=HTMLResponse)
def hill_list(request: Request):
    with _database(request).reading() as s:
        rows = []
        for hill in hill_service.listing(s):
            view = hill_service.view(s, hill, standings=False)
            view["warriors"] = s.execute(select(func.count(Warrior.id)).where(
                Warrior.hill_id == hill.id, Warrior.on_hill.is_(True))).scalar_one()
            rows.append(view)
        return web.render(request, "hills.html", s=s, title="Hills", hills=rows)


def _last_number(s, hill) -> int:
    return s.execute(select(func.max(Event.number)).where(
        Event.hill_id == hill.id, Event.kind.in_(("challenge", "refused")))).scalar_one() or 0


def _names(s, ids):
    ids = [i for i in set(ids) if isinstance(i, int)]
    found = {}
    for start in range(0, len(ids), 500):
        for w in s.execute(select(Warrior.id, Warrior.name, Warrior.author)
                           .where(Warrior.id.in_(ids[start:start + 500]))):
            found[w.id] = w
    return found


def sort_rows(rows, column: str, direction: str):
    if column not in COLUMNS:
        column = "rank"
    if direction not in ("asc", "desc"):
        direction = FIRST_DIRECTION[column]
    if column in TEXT_COLUMNS:
        def key(r):
            return (str(r.get(column) or "").casefold(), r["rank"])
    else:
        def key(r):
            value = r.get(column)
            return (value if value is not None else -1, -r["rank"] if direction == "desc"
                    else r["rank"])
    return sorted(rows, key=key, reverse=direction == "desc"), column, direction


@router.get("/hills/{key}", response_class=HTMLResponse)
def standings(request: Request, key: str, t: Optional[Id] = None,
              sort: str = "rank", dir: str = ""):
    with _database(request).reading() as s:
        hill = state.find_hill(s, key)
        view = hill_service.view(s, hill, t)
        rows, column, direction = sort_rows(view["standings"], sort, dir)
        last = _last_number(s, hill)
        challenge = None
        if t:
            event = s.execute(select(Event).where(
                Event.hill_id == hill.id, Event.number == t,
                Event.kind.in_(("challenge", "refused")))).scalar_one()
            detail = json.loads(event.detail)
            names = _names(s, [event.warrior_id, detail.get("pushed_off"),
                               detail.get("replaced")])
            challenge = {"number": t, "kind": event.kind, "id": event.challenge_id,
                         "time": event.created_at, "why": detail.get("why"),
                         "challenger": names.get(event.warrior_id),
                         "pushed_off": names.get(detail.get("pushed_off")),
                         "replaced": names.get(detail.get("replaced"))}
        return web.render(request, "standings.html", s=s, title=f"Hill {hill.key}", hill=view,
                          rows=rows, columns=COLUMNS, sort=column, direction=direction,
                          first_direction=FIRST_DIRECTION, t=t, last=last,
                          challenge=challenge)


@router.get("/hills/{key}/queue", response_class=HTMLResponse)
def queue(request: Request, key: str):
    with _database(request).reading() as s:
        hill = state.find_hill(s, key)
        return web.render(request, "queue.html", s=s, title=f"Queue of {hill.key}",
                          hill=hill_service.view(s, hill, standings=False),
                          rows=hill_service.queue(s, hill))


PAGE = 50


@router.get("/hills/{key}/history", response_class=HTMLResponse)
def history(request: Request, key: str, before: Optional[int] = Query(None, ge=1, le=MAX_ID)):
    """The hill's events, newest first, PAGE at a time."""
    with _database(request).reading() as s:
        hill = state.find_hill(s, key)
        query = select(Event).where(Event.hill_id == hill.id)
        if before is not None:
            query = query.where(Event.seq < before)
        events = list(s.execute(query.order_by(Event.seq.desc()).limit(PAGE + 1)).scalars())
        more = len(events) > PAGE
        events = events[:PAGE]
        details = [json.loads(e.detail) for e in events]
        ids = [e.warrior_id for e in events]
        for d in details:
            pushed = d.get("pushed_off")
            ids += pushed if isinstance(pushed, list) else [pushed]
            ids.append(d.get("replaced"))
        names = _names(s, [i for i in ids if isinstance(i, int)])
        accounts = {a.id: a.name for a in s.execute(select(Account).where(
            Account.id.in_({e.account_id for e in events if e.account_id}))).scalars()}
        rows = []
        for e, d in zip(events, details):
            pushed = d.get("pushed_off")
            pushed = pushed if isinstance(pushed, list) else ([pushed] if pushed else [])
            rows.append({"seq": e.seq, "kind": e.kind, "number": e.number,
                         "challenge": e.challenge_id, "time": e.created_at,
                         "warrior": names.get(e.warrior_id), "warrior_id": e.warrior_id,
                         "who": accounts.get(e.account_id), "why": d.get("why"),
                         "pushed_off": [(i, names.get(i)) for i in pushed],
                         "replaced": (d.get("replaced"), names.get(d.get("replaced")))
                         if d.get("replaced") else None,
                         "size": len(json.loads(e.standings))})
        return web.render(request, "history.html", s=s, title=f"History of {hill.key}",
                          hill=hill_service.view(s, hill, standings=False), rows=rows,
                          older=events[-1].seq if more and events else None, before=before)


@router.get("/challenges/{challenge_id}", response_class=HTMLResponse)
def challenge(request: Request, challenge_id: Id):
    with _database(request).reading() as s:
        record = challenge_service.get(s, challenge_id)
        view = challenge_service.view(s, record)
        ids = [p["opponent"] for p in view.get("pairs", [])] + [view["challenger"]]
        ids += [view.get("pushed_off"), view.get("replaced")]
        names = _names(s, ids)
        return web.render(request, "challenge.html", s=s,
                          title=f"Challenge {record.number} on {view['hill']}", c=view,
                          names=names, refresh=record.state in ("queued", "playing"))


def _plot(scores):
    """The points of a small score plot (an SVG polyline), and its scale."""
    if not scores:
        return None
    width, height, left, bottom = 560.0, 140.0, 36.0, 18.0
    top = max(100.0, max(p["score"] for p in scores))
    top = float(int((top + 49.999) // 50) * 50)
    n = len(scores)
    points = []
    for i, p in enumerate(scores):
        x = left + (width - left - 6) * (i / (n - 1) if n > 1 else 0.5)
        y = 6 + (height - bottom - 6) * (1 - p["score"] / top)
        points.append((round(x, 1), round(y, 1), p))
    ticks = [(round(6 + (height - bottom - 6) * (1 - v / top), 1), int(v))
             for v in (0, top / 2, top)]
    return {"width": width, "height": height, "left": left, "bottom": height - bottom,
            "line": " ".join(f"{x},{y}" for x, y, _ in points), "points": points,
            "ticks": ticks, "first": scores[0], "last": scores[-1]}


@router.get("/warriors/{warrior_id}", response_class=HTMLResponse)
def warrior(request: Request, warrior_id: Id):
    with _database(request).reading() as s:
        me = web.viewer(request, s)
        record = warrior_service.get(s, warrior_id)
        view = warrior_service.view(s, record, me)
        hill = record.hill
        left_by = None
        if record.left_event_id is not None:
            event = s.get(Event, record.left_event_id)
            if event is not None:
                challenger = s.get(Warrior, event.warrior_id) if event.warrior_id else None
                left_by = {"kind": event.kind, "number": event.number,
                           "challenge": event.challenge_id,
                           "challenger": challenger if challenger and challenger.id != record.id
                           else None}
        entered_challenge = s.execute(select(Challenge.id).where(
            Challenge.warrior_id == record.id)).scalar_one_or_none()
        return web.render(request, "warrior.html", s=s, title=record.name or f"Warrior {record.id}",
                          w=view, hill=hill, left_by=left_by, plot=_plot(view["scores"]),
                          entered_challenge=entered_challenge,
                          can_withdraw=me is not None and me.id == record.account_id
                          and record.on_hill,
                          can_remove=me is not None and me.is_admin and record.on_hill)


@router.get("/hills/{key}/pairs/{a}/{b}", response_class=HTMLResponse)
def pair(request: Request, key: str, a: Id, b: Id):
    with _database(request).reading() as s:
        hill = state.find_hill(s, key)
        result = hill_service.pair(s, hill, a, b)
        names = _names(s, [a, b])
        return web.render(request, "pair.html", s=s, title=f"Pair {a} and {b} on {hill.key}",
                          hill=hill, p=result, names=names,
                          replays=bool(request.app.state.replay_program))


_NONCE = re.compile(rb'nonce="([A-Za-z0-9+/=_-]+)"')


def serve_replay(request: Request, page: bytes) -> HTMLResponse:
    """A replay page with a fresh nonce of its own in its scripts, its style
    and its policy (the page's own <meta> policy names the nonce it was made
    with, so every copy of that nonce is replaced)."""
    found = _NONCE.search(page)
    if found:
        nonce = secrets.token_urlsafe(18)
        page = page.replace(found.group(1), nonce.encode())
        policy = (f"default-src 'none'; script-src 'nonce-{nonce}'; style-src 'nonce-{nonce}'; "
                  "img-src data:; base-uri 'none'; form-action 'none'; frame-ancestors 'self'")
    else:
        # A zelkor-replay without --script-nonce writes inline scripts: they
        # run, and nothing else can be reached (no requests, frames or forms).
        policy = ("default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                  "img-src data:; base-uri 'none'; form-action 'none'; frame-ancestors 'self'")
    response = HTMLResponse(page, headers={"Content-Security-Policy": policy,
                                           "Cache-Control": "private, no-store"})
    return web.finish(request, response)


@router.get("/hills/{key}/pairs/{a}/{b}/replay", response_class=HTMLResponse)
def replay(request: Request, key: str, a: Id, b: Id, round: int = Query(1, ge=1)):
    config = request.app.state.config
    with _database(request).reading() as s:
        me = web.viewer(request, s)
        deps.limit(request, "replays", config.limits.replays_per_address_minute, 60, me)
        hill = state.find_hill(s, key)
        page = replays.replay_page(s, hill, a, b, round, me, request.app.state.replay_program,
                                   config.replay_cache, None, config.replay_cache_bytes)
    return serve_replay(request, page)


@router.post("/warriors/{warrior_id}/remove", response_class=HTMLResponse)
async def remove_warrior(request: Request, warrior_id: Id):
    """Its author withdraws it, or an admin removes it."""
    form = await request.form()
    web.check_csrf(request, form.get(web.CSRF_FIELD))

    def work():
        with _database(request).session() as s:
            me = web.require_viewer(request, s)
            record = warrior_service.get(s, warrior_id)
            as_author = record.account_id == me.id
            hill_service.remove_warrior(s, warrior_id, me, as_author=as_author)
            s.commit()
        return web.redirect(request, f"/warriors/{warrior_id}")

    from fastapi.concurrency import run_in_threadpool

    return await run_in_threadpool(work)


__all__ = ["router", "not_found", "ServiceError"]
