"""Submissions: a source as the request body (text/plain, bytes kept exactly)."""

from fastapi import APIRouter, Request
from fastapi.concurrency import run_in_threadpool

from ...services import accounts, challenges
from ...services.errors import ServiceError
from .. import deps

router = APIRouter(tags=["submissions"])

SOURCE_BODY = {"requestBody": {"required": True, "content": {
    "text/plain": {"schema": {"type": "string"},
                   "example": ";redcode-94nop\n;name Dwarf\n;assert 1\nadd #4, 3\n"
                              "mov 2, @2\njmp -2\ndat #0, #0\n"}}}}

ACCEPTED = {202: {"description": "accepted: {challenge, hill, number, warnings, link}"},
            400: {"description": "does not assemble (diagnostics), or no hill named"},
            401: {"description": "no or a bad token"}, 404: {"description": "no such hill"},
            409: {"description": "identical to a warrior on the hill"},
            413: {"description": "too long"}, 429: {"description": "over a limit"}}


async def read_source(request: Request) -> bytes:
    kind = request.headers.get("content-type", "").split(";")[0].strip().lower()
    if kind in ("application/x-www-form-urlencoded", "multipart/form-data"):
        raise ServiceError(400, "send the source as the body with Content-Type: text/plain "
                                "(curl --data-binary @file -H 'Content-Type: text/plain'; "
                                "-d @file strips the line ends)")
    return await request.body()


async def accept(request: Request, hill_key):
    source = await read_source(request)
    config = deps.config(request)
    address = deps.client_address(request)
    database = request.app.state.database

    def work():
        with database.session() as s:
            viewer = accounts.resolve(s, deps.bearer(request), "api")
            if viewer is None:
                raise ServiceError(401, "submitting needs a token: Authorization: Bearer TOKEN")
            accepted = challenges.submit(s, viewer, source, hill_key, address, config.limits)
            s.commit()
            return accepted.answer(f"/api/v1/challenges/{accepted.challenge.id}")

    answer = await run_in_threadpool(work)
    worker = request.app.state.worker
    if worker is not None:
        worker.notify()
    from fastapi.responses import JSONResponse

    return JSONResponse(answer, status_code=202,
                        headers={"Location": answer["link"]})


@router.post("/hills/{key}/submissions", status_code=202, openapi_extra=SOURCE_BODY,
             responses=ACCEPTED, summary="Submit a warrior to a hill")
async def submit_to_hill(key: str, request: Request):
    return await accept(request, key)


@router.post("/submissions", status_code=202, openapi_extra=SOURCE_BODY, responses=ACCEPTED,
             summary="Submit a warrior to the hill its ';redcode-KEY' line names")
async def submit(request: Request):
    return await accept(request, None)
