"""Accounts and tokens: register, get a token, revoke it, who am I."""

from typing import Optional

from fastapi import APIRouter, Depends, Request
from pydantic import Field

from ...services import accounts, warriors
from .. import deps
from ..schema import Body, Id

router = APIRouter(tags=["accounts"])


class Credentials(Body):
    name: str
    password: str


class TokenRequest(Credentials):
    label: str = ""
    days: float = Field(None, gt=0, le=3650, description="lifetime in days (default: the server's)")


class Revocation(Body):
    id: Optional[Id] = Field(None, description="the token's id (GET /api/v1/tokens lists them)")
    token: Optional[str] = Field(None, description="or the token itself")


@router.post("/accounts", status_code=201, summary="Create an account")
def create_account(body: Credentials, request: Request, s=Depends(deps.session)):
    limits = deps.config(request).limits
    deps.limit(request, "accounts", limits.accounts_per_address_hour, 3600)
    account = accounts.create(s, body.name, body.password)
    s.commit()
    return {"id": account.id, "name": account.name}


@router.post("/tokens", status_code=201, summary="Get an API token for a name and password")
def create_token(body: TokenRequest, request: Request):
    config = deps.config(request)
    deps.limit(request, "tokens", config.limits.tokens_per_address_minute, 60)
    database = request.app.state.database
    # The password is checked in a reading session: no write lock is held
    # while the hash is verified.
    with database.reading() as s:
        account_id = accounts.authenticate_counted(s, body.name, body.password,
                                                   request.app.state.sign_in_limit,
                                                   deps.client_address(request)).id
    with database.session() as s:
        account = accounts.get(s, account_id)
        text, token = accounts.issue_token(s, account, body.days or config.token_days, body.label)
        s.commit()
        return {"token": text, "id": token.id, "expires": token.expires_at}


@router.get("/tokens", summary="The tokens of the signed-in account")
def list_tokens(viewer=Depends(deps.account), s=Depends(deps.session)):
    return {"tokens": accounts.tokens(s, viewer)}


@router.post("/tokens/revoke", summary="Revoke a token (by id or by its text)")
def revoke_token(body: Revocation, viewer=Depends(deps.account), s=Depends(deps.session)):
    token = accounts.revoke(s, viewer, body.id, body.token)
    s.commit()
    return {"id": token.id, "revoked": token.revoked_at}


@router.delete("/tokens/{token_id}", summary="Revoke a token by id")
def delete_token(token_id: Id, viewer=Depends(deps.account), s=Depends(deps.session)):
    token = accounts.revoke(s, viewer, token_id)
    s.commit()
    return {"id": token.id, "revoked": token.revoked_at}


@router.get("/me", summary="The account of the token, and its warriors")
def me(viewer=Depends(deps.account), s=Depends(deps.session)):
    answer = accounts.view(viewer)
    answer["warriors"] = warriors.of_account(s, viewer)
    return answer
