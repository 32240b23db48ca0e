"""Accounts, passwords (argon2id hashes) and tokens (random, stored as their
SHA-256, revocable, with an expiry). API tokens and the pages' session
tokens are the same kind of record with a different `kind`, so that signing
out or revoking works the same for both."""

import hashlib
import re
import secrets
from typing import Optional, Tuple

from argon2 import PasswordHasher
from argon2.exceptions import InvalidHash, VerificationError
from sqlalchemy import select

from ..db.models import Account, Token
from . import state
from .errors import ServiceError

NAME = re.compile(r"[A-Za-z0-9_.-]{1,64}")
_hasher = PasswordHasher()  # argon2id with the library's defaults
_dummy_hash = None


def _dummy():
    """A hash verified against when the account does not exist, so that a
    missing name takes as long as a wrong password."""
    global _dummy_hash
    if _dummy_hash is None:
        _dummy_hash = _hasher.hash("not a password of anyone")
    return _dummy_hash


def _check_name(name) -> str:
    if not isinstance(name, str) or not NAME.fullmatch(name):
        raise ServiceError(400, "an account name is 1 to 64 of A-Z a-z 0-9 _ . -")
    return name


def _check_password(password) -> str:
    if not isinstance(password, str) or not 8 <= len(password) <= 1024:
        raise ServiceError(400, "a password is 8 to 1024 characters")
    return password


def create(session, name: str, password: str, role: str = "user") -> Account:
    _check_name(name)
    _check_password(password)
    if role not in ("user", "admin"):
        raise ServiceError(400, "role must be user or admin")
    # Hashed before the first query, so that a writer's transaction never
    # waits for the hash.
    password_hash = _hasher.hash(password)
    if find(session, name) is not None:
        raise ServiceError(409, f"the name {name!r} is taken")
    account = Account(name=name, password_hash=password_hash, role=role, blocked=False,
                      created_at=state.now())
    session.add(account)
    session.flush()
    return account


def find(session, name: str) -> Optional[Account]:
    if not isinstance(name, str):
        return None
    return session.execute(select(Account).where(Account.name == name)).scalar_one_or_none()


def get(session, account_id: int) -> Account:
    account = session.get(Account, account_id) if isinstance(account_id, int) else None
    if account is None:
        raise ServiceError(404, f"no account {account_id}")
    return account


TOO_MANY_FAILED_SIGN_INS = ("too many failed sign-ins for this name or from this address: wait "
                            "a quarter of an hour")


def authenticate(session, name, password) -> Account:
    """The account whose name and password these are; 401 otherwise, 403 when blocked."""
    if not isinstance(name, str) or not isinstance(password, str):
        raise ServiceError(400, "name and password must be strings")
    account = find(session, name)
    try:
        _hasher.verify(account.password_hash if account else _dummy(), password)
    except (VerificationError, InvalidHash):
        raise ServiceError(401, "wrong name or password") from None
    if account is None:
        raise ServiceError(401, "wrong name or password")
    if account.blocked:
        raise ServiceError(403, "this account is blocked")
    return account


def authenticate_counted(session, name, password, failures, address: str) -> Account:
    """authenticate(), refused with 429 while `failures` (a SignInLimit)
    holds the name or the address out; a wrong password counts there. The
    sign-in page and the API's tokens share one count."""
    if failures.blocked(name, address):
        raise ServiceError(429, TOO_MANY_FAILED_SIGN_INS)
    try:
        return authenticate(session, name, password)
    except ServiceError as error:
        if error.status == 401:
            failures.failed(name, address)
        raise


def set_password(session, account: Account, password: str):
    _check_password(password)
    account.password_hash = _hasher.hash(password)
    # A new password ends every session of the account (its API tokens stay).
    for token in session.execute(select(Token).where(Token.account_id == account.id,
                                                     Token.kind == "session",
                                                     Token.revoked_at.is_(None))).scalars():
        token.revoked_at = state.now()


def set_role(session, account: Account, role: str):
    if role not in ("user", "admin"):
        raise ServiceError(400, "role must be user or admin")
    account.role = role


def digest(token: str) -> str:
    return hashlib.sha256(token.encode("utf-8", errors="replace")).hexdigest()


def issue_token(session, account: Account, days: float = 90, label: str = "",
                kind: str = "api") -> Tuple[str, Token]:
    """A new token; the text is given once, only its SHA-256 is stored."""
    if not isinstance(label, str) or len(label) > 128:
        raise ServiceError(400, "a token's label is a string of at most 128 characters")
    text = ("zh_" if kind == "api" else "zs_") + secrets.token_urlsafe(32)
    now = state.now()
    token = Token(account_id=account.id, token_hash=digest(text), label=label, kind=kind,
                  created_at=now, expires_at=now + days * 86400 if days else None)
    session.add(token)
    session.flush()
    return text, token


def resolve(session, text: Optional[str], kind: str = "api") -> Optional[Account]:
    """The account of a live token of this kind (None: no token); 401 for
    a token unknown, expired or revoked, 403 for a blocked account."""
    if not text:
        return None
    token = session.execute(select(Token).where(Token.token_hash == digest(text))
                            ).scalar_one_or_none()
    if token is None or token.kind != kind:
        raise ServiceError(401, "unknown token")
    if token.revoked_at is not None:
        raise ServiceError(401, "this token was revoked")
    if token.expires_at is not None and token.expires_at <= state.now():
        raise ServiceError(401, "this token has expired")
    account = session.get(Account, token.account_id)
    if account.blocked:
        raise ServiceError(403, "this account is blocked")
    return account


def revoke(session, account: Account, token_id: Optional[int] = None,
           text: Optional[str] = None):
    """Revokes one of the account's tokens (an admin may revoke anyone's)."""
    if text is not None:
        token = session.execute(select(Token).where(Token.token_hash == digest(text))
                                ).scalar_one_or_none()
    else:
        token = session.get(Token, token_id) if isinstance(token_id, int) else None
    if token is None or (token.account_id != account.id and not account.is_admin):
        raise ServiceError(404, "no such token")
    if token.revoked_at is None:
        token.revoked_at = state.now()
    return token


def tokens(session, account: Account, kind: str = "api") -> list:
    rows = session.execute(select(Token).where(Token.account_id == account.id, Token.kind == kind)
                           .order_by(Token.id)).scalars()
    return [{"id": t.id, "label": t.label, "created": t.created_at, "expires": t.expires_at,
             "revoked": t.revoked_at} for t in rows]


def view(account: Account) -> dict:
    return {"id": account.id, "name": account.name, "role": account.role,
            "blocked": account.blocked}


def ensure_admin(session, password: str) -> Account:
    account = find(session, "admin")
    if account is None:
        return create(session, "admin", password, role="admin")
    return account
