"""Warriors: the record, the source exactly as submitted (where visible), and
taking one off its hill (its author withdraws it, an admin removes it)."""

from fastapi import APIRouter, Depends
from fastapi.responses import Response

from ...services import hills, warriors
from .. import deps
from ..schema import Id

router = APIRouter(tags=["warriors"])


@router.get("/warriors/{warrior_id}", summary="A warrior's record (source where visible)")
def get_warrior(warrior_id: Id, viewer=Depends(deps.optional_account), s=Depends(deps.session)):
    return warriors.view(s, warriors.get(s, warrior_id), viewer)


@router.get("/warriors/{warrior_id}/source", summary="A warrior's source, byte for byte",
            response_class=Response)
def get_source(warrior_id: Id, viewer=Depends(deps.optional_account), s=Depends(deps.session)):
    data = warriors.raw_source(s, warriors.get(s, warrior_id), viewer)
    return Response(data, media_type="text/plain",
                    headers={"X-Content-Type-Options": "nosniff"})


@router.delete("/warriors/{warrior_id}", summary="Withdraw your warrior (or, as an admin, "
                                                 "remove anyone's)")
def delete_warrior(warrior_id: Id, viewer=Depends(deps.account), s=Depends(deps.session)):
    warrior = warriors.get(s, warrior_id)
    as_author = warrior.account_id == viewer.id
    hills.remove_warrior(s, warrior_id, viewer, as_author=as_author)
    s.commit()
    return warriors.view(s, warriors.get(s, warrior_id), viewer, full=False)
