"""The studio: a page to write a warrior and try it before submitting, and
the page endpoints its script calls (checked by the CSRF header; the
session names the account where one is needed): the assembler's
diagnostics and listing, a benchmark against the hill (nothing stored,
nothing queued, the benchmarks' own limit), the replay of a pair with the
draft, and the submission."""

import json
from typing import Optional

from fastapi import APIRouter, Request
from fastapi.concurrency import run_in_threadpool
from fastapi.responses import HTMLResponse, JSONResponse

from ..api import deps
from ..api.schema import MAX_ID
from ..db.models import Warrior
from ..services import battles, benchmarks, challenges, replays, state
from ..services import hills as hill_service
from ..services import warriors as warrior_service
from ..services.errors import ServiceError, not_found
from . import web
from .hills import serve_replay

router = APIRouter()

MARK = __import__("re").compile(r"^(Error|Warning) in line (\d+)", __import__("re").MULTILINE)


def _database(request):
    return request.app.state.database


@router.get("/studio", response_class=HTMLResponse)
def studio(request: Request, hill: Optional[str] = None):
    with _database(request).reading() as s:
        hills = [hill_service.describe(h) for h in hill_service.listing(s)]
        keys = [h["key"] for h in hills]
        chosen = hill if hill in keys else (keys[0] if keys else None)
        return web.render(request, "studio.html", s=s, title="Studio", hills=hills,
                          chosen=chosen, data=web.json_for_page({"hill": chosen}))


async def _json(request: Request) -> dict:
    web.check_csrf(request, request.headers.get(web.CSRF_HEADER))
    try:
        body = json.loads(await request.body() or b"{}")
    except (ValueError, UnicodeDecodeError):
        raise ServiceError(400, "the body must be JSON") from None
    except RecursionError:
        # The decoder recurses once per level of nesting: no body this deep
        # is one the studio sends.
        raise ServiceError(400, "the body's JSON is nested too deeply") from None
    if not isinstance(body, dict):
        raise ServiceError(400, "the body must be a JSON object")
    return body


def _source(body, limits) -> bytes:
    source = body.get("source")
    if not isinstance(source, str):
        raise ServiceError(400, "source must be a string")
    data = source.encode("utf-8", errors="surrogatepass")
    if len(data) > limits.source_bytes:
        raise ServiceError(413, f"the source is longer than {limits.source_bytes} bytes")
    return data


def _hill_key(body) -> str:
    key = body.get("hill")
    if not isinstance(key, str):
        raise ServiceError(400, "hill must be a hill's key")
    return key


def marks(diagnostics: str) -> list:
    """The lines the diagnostics name: [{line, kind}], errors over warnings."""
    found = {}
    for kind, line in MARK.findall(diagnostics or ""):
        n = int(line)
        if found.get(n) != "error":
            found[n] = kind.lower()
    return [{"line": n, "kind": k} for n, k in sorted(found.items())]


def check(database, key: str, source: bytes) -> dict:
    """The source assembled under the hill's settings: what zelkor-server
    would print, the lines it names, and the listing."""
    import zelkor

    with database.reading() as s:
        hill = state.find_hill(s, key)
        settings = state.hill_settings(hill)
        pspace = hill.pspace
    if not source.strip():
        return {"ok": False, "diagnostics": "", "marks": [], "listing": "", "empty": True}
    try:
        warrior = battles.assemble(source, settings, pspace)
    except ServiceError as error:
        diagnostics = error.extra.get("diagnostics", "")
        listing = ""
        if error.message != "the warrior does not assemble":
            try:
                listing = battles.clean_text(zelkor.assemble(source, settings).listing())
            except zelkor.AssemblyError:
                pass
        return {"ok": False, "error": error.message, "diagnostics": diagnostics,
                "marks": marks(diagnostics), "listing": listing}
    # Names, diagnostics and the listing quote the source, whose bytes need not
    # be UTF-8: cleaned as a submission's are, or the answer cannot be encoded.
    diagnostics = battles.clean_text(warrior.diagnostics)
    return {"ok": True, "diagnostics": diagnostics, "marks": marks(diagnostics),
            "listing": battles.clean_text(warrior.listing()),
            "name": battles.clean_text(warrior.name), "author": battles.clean_text(warrior.author)}


@router.post("/page-api/studio/check")
async def check_endpoint(request: Request):
    body = await _json(request)
    source = _source(body, request.app.state.config.limits)
    answer = await run_in_threadpool(check, _database(request), _hill_key(body), source)
    return web.finish(request, JSONResponse(answer))


@router.post("/page-api/studio/play")
async def play(request: Request):
    body = await _json(request)
    config = request.app.state.config
    source = _source(body, config.limits)
    key = _hill_key(body)
    against = body.get("against")
    if against is not None:
        if isinstance(against, bool) or not isinstance(against, int):
            raise ServiceError(400, "against must be a warrior id or null")
        against = [against]

    def work():
        with _database(request).reading() as s:
            me = web.viewer(request, s)
            deps.limit(request, "benchmarks", config.limits.benchmarks_per_address_minute, 60,
                       me)
        return benchmarks.benchmark(_database(request), key, source, config.limits, config.jobs,
                                    against)

    answer = await run_in_threadpool(work)
    return web.finish(request, JSONResponse(answer))


@router.post("/page-api/studio/submit")
async def submit(request: Request):
    body = await _json(request)
    config = request.app.state.config
    source = _source(body, config.limits)
    key = _hill_key(body)
    address = deps.client_address(request)

    def work():
        with _database(request).session() as s:
            me = web.viewer(request, s)
            if me is None:
                raise ServiceError(401, "sign in to submit")
            accepted = challenges.submit(s, me, source, key, address, config.limits)
            s.commit()
            return accepted.answer(f"/challenges/{accepted.challenge.id}")

    answer = await run_in_threadpool(work)
    worker = request.app.state.worker
    if worker is not None:
        worker.notify()
    return web.finish(request, JSONResponse(answer, status_code=202))


@router.post("/studio/replay", response_class=HTMLResponse)
async def draft_replay(request: Request):
    """The replay of the draft against a warrior of the hill, as the
    benchmark played them (a form posted by the studio, into a new tab)."""
    form = await request.form()
    web.check_csrf(request, form.get(web.CSRF_FIELD))
    config = request.app.state.config
    program = request.app.state.replay_program
    text = form.get("source")
    if not isinstance(text, str):
        raise ServiceError(400, "no source")
    source = text.replace("\r\n", "\n").encode("utf-8", errors="surrogatepass")
    if len(source) > config.limits.source_bytes:
        raise ServiceError(413, f"the source is longer than {config.limits.source_bytes} bytes")
    try:
        opponent_id = int(form.get("opponent", ""))
        round_number = int(form.get("round", "1") or 1)
    except (ValueError, TypeError):
        raise ServiceError(400, "opponent and round are numbers") from None
    if not 0 <= opponent_id <= MAX_ID:
        raise ServiceError(400, "opponent must be a warrior's id")
    key = form.get("hill") if isinstance(form.get("hill"), str) else ""

    def work():
        import zelkor

        if not program:
            raise ServiceError(503, "replays need the zelkor-replay program, which this server "
                                    "cannot find (--replay PROGRAM)")
        with _database(request).reading() as s:
            me = web.viewer(request, s)
            deps.limit(request, "replays", config.limits.replays_per_address_minute, 60, me)
            hill = state.find_hill(s, key)
            if not 1 <= round_number <= hill.rounds:
                raise ServiceError(400, f"round must be from 1 to {hill.rounds}")
            opponent = s.get(Warrior, opponent_id)
            if opponent is None or opponent.hill_id != hill.id:
                raise not_found(f"warrior {opponent_id} on hill {hill.key!r}")
            settings = state.hill_settings(hill)
            assembled = battles.assemble(source, settings, hill.pspace)
            draft = hill_service.Entrant(None, source, battles.hash_text(assembled.source_hash))
            fixed = battles.is_fixed(settings)
            # A copy: the reading session's objects expire when it ends.
            opponent_copy = hill_service.Entrant(opponent.id, opponent.source, opponent.source_hash)
            hidden_opponent = not warrior_service.source_visible(hill, opponent, me)
            opponent = opponent_copy
            if fixed or opponent.source_hash <= draft.source_hash:
                first, second, mine = opponent, draft, 2
            else:
                first, second, mine = draft, opponent, 1
            seed = 0 if fixed else zelkor.pair_seed(hill.seed, int(first.source_hash, 16),
                                                    int(second.source_hash, 16))
            hidden = [3 - mine] if hidden_opponent else []
            can = replays.capabilities(program)
            if "--html" not in can:
                raise ServiceError(503, "this zelkor-replay writes no replay pages")
            if hidden and "--hide-code" not in can:
                raise ServiceError(403, "this replay would show the code of a warrior whose "
                                        "source is not public (this zelkor-replay cannot hide it)")
            name = (f"draft-{battles.settings_key(settings, hill.seed)}-{first.source_hash}-"
                    f"{second.source_hash}-{seed}-{round_number}-h{''.join(map(str, hidden)) or 0}"
                    ".html")
        return replays.cached_page(
            config.replay_cache, name, config.replay_cache_bytes,
            lambda path: replays._render(program, can, settings, first, second, seed,
                                         round_number, hidden, path))

    page = await run_in_threadpool(work)
    return serve_replay(request, page)
