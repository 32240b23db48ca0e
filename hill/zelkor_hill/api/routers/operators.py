"""For operators: health, the queue, and the admin's actions on accounts."""

from typing import Optional

from fastapi import APIRouter, Depends, Request
from sqlalchemy import select, text

from ...db.models import Account
from ...services import accounts, hills, queue
from ...services.errors import ServiceError
from .. import deps
from ..schema import Body, Id

router = APIRouter(tags=["operators"])


class AccountChange(Body):
    blocked: Optional[bool] = None
    role: Optional[str] = None
    password: Optional[str] = None


class AccountCreate(Body):
    name: str
    password: str
    role: str = "user"


@router.get("/health", summary="Whether the server and its database answer")
def health(request: Request, s=Depends(deps.session)):
    s.execute(text("SELECT 1"))
    worker = request.app.state.worker
    return {"status": "ok", "database": "sqlite" if request.app.state.database.sqlite
            else "postgresql",
            "worker": None if worker is None else {"name": worker.name, "slots": worker.slots,
                                                   "played": worker.played,
                                                   "playing": len(worker.held)}}


@router.get("/queue", summary="Every hill's queue: waiting, playing, the leases")
def whole_queue(s=Depends(deps.session)):
    return queue.overview(s)


@router.get("/accounts", summary="Every account (admin)")
def list_accounts(viewer=Depends(deps.admin), s=Depends(deps.session)):
    return {"accounts": [accounts.view(a) for a in
                         s.execute(select(Account).order_by(Account.id)).scalars()]}


@router.post("/admin/accounts", status_code=201, summary="Create an account of any role (admin)")
def admin_create_account(body: AccountCreate, viewer=Depends(deps.admin), s=Depends(deps.session)):
    account = accounts.create(s, body.name, body.password, body.role)
    s.commit()
    return accounts.view(account)


@router.patch("/accounts/{account_id}", summary="Block, unblock, change the role or the "
                                                "password of an account (admin)")
def change_account(account_id: Id, body: AccountChange, viewer=Depends(deps.admin),
                   s=Depends(deps.session)):
    account = accounts.get(s, account_id)
    if body.blocked is not None:
        if account.id == viewer.id and body.blocked:
            raise ServiceError(400, "an admin cannot block their own account")
        hills.block_account(s, account, body.blocked, viewer)
    if body.role is not None:
        # An admin demoting themselves could leave the server without one.
        if account.id == viewer.id and body.role != account.role:
            raise ServiceError(400, "an admin cannot change their own role")
        accounts.set_role(s, account, body.role)
    if body.password is not None:
        accounts.set_password(s, account, body.password)
    s.commit()
    return accounts.view(account)
