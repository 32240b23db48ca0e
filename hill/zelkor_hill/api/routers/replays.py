"""Replays: a page for any round of any pair, made by zelkor-replay, cached
on disk and limited per address."""

import secrets

from fastapi import APIRouter, Query, Request
from fastapi.concurrency import run_in_threadpool
from fastapi.responses import HTMLResponse

from ...services import replays, state
from .. import deps
from ..schema import Id

router = APIRouter(tags=["replays"])


@router.get("/hills/{key}/pairs/{a}/{b}/replay", response_class=HTMLResponse,
            summary="The replay page of a round of a pair (made on demand, cached)")
async def replay(key: str, a: Id, b: Id, request: Request,
                 round: int = Query(1, ge=1, alias="round")):
    config = deps.config(request)
    database = request.app.state.database
    program = request.app.state.replay_program
    nonce = secrets.token_urlsafe(16) if replays.nonce_supported(program) else None

    def work():
        with database.reading() as s:
            viewer = deps.optional_account(request, s)
            deps.limit(request, "replays", config.limits.replays_per_address_minute, 60, viewer)
            hill = state.find_hill(s, key)
            return replays.replay_page(s, hill, a, b, round, viewer, program,
                                       config.replay_cache, nonce, config.replay_cache_bytes)

    page = await run_in_threadpool(work)
    if nonce:
        policy = (f"default-src 'none'; script-src 'nonce-{nonce}'; style-src 'self' "
                  f"'unsafe-inline'; img-src 'self' data:; base-uri 'none'; form-action 'none'")
    else:
        # A page whose scripts carry no nonce: inline scripts are allowed, and
        # nothing else reachable (no requests, no frames, no forms).
        policy = ("default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                  "img-src data:; base-uri 'none'; form-action 'none'")
    return HTMLResponse(page, headers={"Content-Security-Policy": policy,
                                       "X-Content-Type-Options": "nosniff",
                                       "Cache-Control": "private, max-age=3600"})
