"""Hills: the list, a hill now or after any challenge, its queue, history,
score matrix, pairs and benchmarks, and the admin's changes."""

import csv
import io
from typing import List, Literal, Optional

from fastapi import APIRouter, Depends, Query, Request
from fastapi.concurrency import run_in_threadpool
from fastapi.responses import JSONResponse, Response
from pydantic import Field

from ...services import battles, benchmarks, hills, state
from ...services.errors import ServiceError
from .. import deps
from ..schema import Body, Id
from .submissions import SOURCE_BODY, read_source

router = APIRouter(tags=["hills"])


class HillCreate(Body):
    key: str = Field(..., description="[a-z0-9]+, at most 32")
    preset: str
    options: List[str] = Field(default_factory=list, description="battle option words (not -r, -@, -e, -Q)")
    size: int = 25
    rounds: int = 250
    kind: str = "king"
    seed: Optional[int] = Field(None, description="0 .. 4294967295 (default: random)")
    pspace: Optional[bool] = None
    max_source: int = 64 * 1024
    sources: str = "after_pushoff"


class HillChange(Body):
    preset: Optional[str] = None
    options: Optional[List[str]] = None
    size: Optional[int] = None
    rounds: Optional[int] = None
    kind: Optional[str] = None
    seed: Optional[int] = None
    pspace: Optional[bool] = None
    max_source: Optional[int] = None
    sources: Optional[str] = None


@router.get("/hills", summary="Every hill with its settings and standings")
def list_hills(standings: bool = True, s=Depends(deps.session)):
    return JSONResponse({"hills": [hills.view(s, h, standings=standings)
                                   for h in hills.listing(s)]})


@router.get("/hills/{key}", summary="A hill, or with t=N the hill after its challenge N")
def get_hill(key: str, t: Optional[Id] = None, s=Depends(deps.session)):
    return JSONResponse(hills.view(s, state.find_hill(s, key), t))


@router.post("/hills", status_code=201, summary="Create a hill (admin)")
def create_hill(body: HillCreate, viewer=Depends(deps.admin), s=Depends(deps.session)):
    hill = hills.create(s, body.key, body.preset, body.options, body.size, body.rounds,
                        body.kind, body.seed, body.pspace, body.max_source, body.sources, viewer)
    s.commit()
    return hills.view(s, hill)


@router.patch("/hills/{key}", summary="Change a hill's settings (admin); new battle "
                                      "settings re-play every pair")
def change_hill(key: str, body: HillChange, request: Request, viewer=Depends(deps.admin),
                s=Depends(deps.session)):
    fields = {k: v for k, v in body.dict().items() if v is not None}
    # New battle settings re-play every pair: played before the edit's
    # transaction begins (this one only checked the account), so that the
    # server stays writable meanwhile; the edit then finds them stored.
    s.rollback()
    hills.prepare_pairs(deps.database(request), key, fields, jobs=deps.config(request).jobs)
    hill = hills.edit(s, key, fields, viewer, jobs=deps.config(request).jobs)
    s.commit()
    return hills.view(s, hill)


@router.post("/hills/{key}/reset", summary="Empty a hill (admin); its history stays")
def reset_hill(key: str, viewer=Depends(deps.admin), s=Depends(deps.session)):
    hill = hills.reset(s, key, viewer)
    s.commit()
    return hills.view(s, hill)


@router.delete("/hills/{key}", summary="Remove a hill (admin); its history stays")
def remove_hill(key: str, viewer=Depends(deps.admin), s=Depends(deps.session)):
    hills.remove(s, key, viewer)
    s.commit()
    return {"removed": key}


@router.get("/hills/{key}/queue", summary="A hill's challenges waiting or playing")
def hill_queue(key: str, s=Depends(deps.session)):
    return {"hill": key, "queue": hills.queue(s, state.find_hill(s, key))}


@router.get("/hills/{key}/history", summary="A hill's events in order (after=SEQ, limit)")
def hill_history(key: str, after: Id = 0, limit: int = Query(100, ge=1, le=1000),
                 s=Depends(deps.session)):
    return {"hill": key, "events": hills.history(s, state.find_hill(s, key), after, limit)}


@router.get("/hills/{key}/matrix", summary="The score matrix of the warriors on a hill "
                                           "(format=json or csv)")
def hill_matrix(key: str, format: Literal["json", "csv"] = "json",
                s=Depends(deps.session)):
    hill = state.find_hill(s, key)
    matrix = hills.matrix(s, hill)
    if format == "json":
        return matrix
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(["warrior", "name"] + [w["id"] for w in matrix["warriors"]])
    for w, scores in zip(matrix["warriors"], matrix["scores"]):
        writer.writerow([w["id"], w["name"]] + ["" if x is None else f"{x:.2f}" for x in scores])
    return Response(out.getvalue(), media_type="text/csv",
                    headers={"Content-Disposition": f'attachment; filename="{hill.key}-matrix.csv"'})


@router.get("/hills/{key}/pairs/{a}/{b}", summary="The result of a pair of warriors of a hill")
def hill_pair(key: str, a: Id, b: Id, s=Depends(deps.session)):
    return hills.pair(s, state.find_hill(s, key), a, b)


@router.post("/hills/{key}/benchmarks", openapi_extra=SOURCE_BODY,
             summary="Play a source against a hill: nothing stored, not queued")
async def hill_benchmark(key: str, request: Request, against: Optional[str] = None):
    config = deps.config(request)
    database = request.app.state.database
    with database.reading() as s:
        viewer = deps.optional_account(request, s)
    deps.limit(request, "benchmarks", config.limits.benchmarks_per_address_minute, 60, viewer)
    source = await read_source(request)
    ids = None
    if against:
        try:
            ids = [int(x) for x in against.split(",") if x.strip()]
        except ValueError:
            raise ServiceError(400, "against is a comma-separated list of warrior ids") from None
    answer = await run_in_threadpool(benchmarks.benchmark, database, key, source, config.limits,
                                     config.jobs, ids)
    return JSONResponse(answer)
