"""What the routers get from each request: a database session, the account of
its bearer token (or of its session cookie, for the pages), the client's
address (through trusted proxies), and the in-memory limits."""

import ipaddress
from typing import AsyncIterator, Optional

from fastapi import Depends, Request

from ..db.models import Account
from ..services import accounts
from ..services.errors import ServiceError

SESSION_COOKIE = "zelkor_session"


def database(request: Request):
    return request.app.state.database


def config(request: Request):
    return request.app.state.config


async def session(request: Request) -> AsyncIterator:
    """A session per request: for GET and HEAD one that only reads; for the
    others one whose handler commits what it changed (what it did not commit
    is rolled back). The session is closed here, on the event loop, so that
    giving its connection back never waits for a free worker thread."""
    database = request.app.state.database
    reads = request.method in ("GET", "HEAD")
    s = database.read_sessions() if reads else database.sessions()
    try:
        yield s
    finally:
        s.rollback()
        s.close()


def bearer(request: Request) -> Optional[str]:
    header = request.headers.get("authorization")
    if not header:
        return None
    scheme, _, value = header.partition(" ")
    if scheme.lower() != "bearer" or not value.strip():
        raise ServiceError(401, "the Authorization header must be 'Bearer TOKEN'")
    return value.strip()


def optional_account(request: Request, s=Depends(session)) -> Optional[Account]:
    """The account of the request's bearer token, or None without one (an
    unknown, expired or revoked token is refused with 401)."""
    return accounts.resolve(s, bearer(request), "api")


def account(viewer: Optional[Account] = Depends(optional_account)) -> Account:
    if viewer is None:
        raise ServiceError(401, "this needs a token: Authorization: Bearer TOKEN "
                                "(POST /api/v1/tokens gives one)")
    return viewer


def admin(viewer: Account = Depends(account)) -> Account:
    if not viewer.is_admin:
        raise ServiceError(403, "this needs the admin role")
    return viewer


def session_account(request: Request, s) -> Optional[Account]:
    """The account of the pages' session cookie (None: not signed in or the
    session ended). For the pages' routers; the JSON API takes only tokens."""
    text = request.cookies.get(SESSION_COOKIE)
    if not text:
        return None
    try:
        return accounts.resolve(s, text, "session")
    except ServiceError:
        return None


def client_address(request: Request) -> str:
    """The client's address: the peer's, or, when the peer is a trusted proxy,
    the last address of X-Forwarded-For that is not a trusted proxy."""
    peer = request.client.host if request.client else "unknown"
    trusted = request.app.state.trusted_proxies
    if not trusted or not _in(peer, trusted):
        return peer
    forwarded = request.headers.get("x-forwarded-for", "")
    hops = [h.strip() for h in forwarded.split(",") if h.strip()]
    for hop in reversed(hops):
        if not _in(hop, trusted):
            return _normal(hop)
    return peer


def _normal(text: str) -> str:
    try:
        return str(ipaddress.ip_address(text))
    except ValueError:
        return text[:64]


def _in(address: str, networks) -> bool:
    try:
        ip = ipaddress.ip_address(address)
    except ValueError:
        return False
    return any(ip in network for network in networks)


def limit(request: Request, bucket: str, limit_count: int, window: float,
          viewer: Optional[Account] = None):
    """Counts a hit against an in-memory limit; 429 beyond it (admins exempt)."""
    if viewer is not None and viewer.is_admin:
        return
    who = client_address(request)
    if not request.app.state.limiter.allow(bucket, who, limit_count, window):
        raise ServiceError(429, f"too many requests of this kind from {who}: at most "
                                f"{limit_count} per {int(window)} s")
