"""Challenges: their state and, when done, their pairs and standings."""

from fastapi import APIRouter, Depends
from fastapi.responses import JSONResponse

from ...services import challenges
from .. import deps
from ..schema import Id

router = APIRouter(tags=["challenges"])


@router.get("/challenges/{challenge_id}", summary="A challenge: its state, and when done its "
                                                  "pairs, standings and who left")
def get_challenge(challenge_id: Id, s=Depends(deps.session)):
    return JSONResponse(challenges.view(s, challenges.get(s, challenge_id)))
