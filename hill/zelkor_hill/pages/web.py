"""What every page shares: the templates (Jinja2, escaping everything), a
fresh script nonce and the Content-Security-Policy of each response, the
browser cookie and the CSRF token derived from it and the session, the
signed-in account, and the limit on failed sign-ins."""

import hashlib
import hmac
import json
import os
import secrets
import time
from typing import Optional

from fastapi import Request
from fastapi.responses import HTMLResponse, RedirectResponse
from jinja2 import Environment, FileSystemLoader, select_autoescape
from sqlalchemy.exc import IntegrityError

from ..api import deps
from ..db.models import Meta
from ..services.errors import ServiceError

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TEMPLATES = os.path.join(HERE, "templates")
STATIC = os.path.join(HERE, "static")

BROWSER_COOKIE = "zelkor_browser"
SESSION_COOKIE = deps.SESSION_COOKIE
CSRF_FIELD = "csrf"
CSRF_HEADER = "x-csrf-token"
SESSION_DAYS = 14


def policy(nonce: str) -> str:
    """The pages' policy: their own scripts (by nonce, or from this server),
    their own style sheet, nothing inline, nothing from elsewhere."""
    return (f"default-src 'self'; script-src 'self' 'nonce-{nonce}'; style-src 'self'; "
            "img-src 'self' data:; object-src 'none'; base-uri 'none'; form-action 'self'; "
            "frame-ancestors 'none'")


SECURITY_HEADERS = {"X-Content-Type-Options": "nosniff", "Referrer-Policy": "same-origin",
                    "X-Frame-Options": "DENY"}


def _short(text, length=60):
    text = "" if text is None else str(text)
    return text if len(text) <= length else text[:length - 1] + "\u2026"


def _when(seconds):
    if not seconds:
        return ""
    return time.strftime("%Y-%m-%d %H:%M", time.gmtime(seconds))


environment = Environment(loader=FileSystemLoader(TEMPLATES),
                          autoescape=select_autoescape(default=True, default_for_string=True),
                          trim_blocks=True, lstrip_blocks=True)
environment.filters["short"] = _short
environment.filters["when"] = _when
environment.filters["pct"] = lambda v: f"{v:.1f}" if v is not None else ""
environment.filters["score"] = lambda v: f"{v:.2f}" if v is not None else ""


# ---------------------------------------------------------------------------
# Secrets, cookies, CSRF


def load_secret(database) -> bytes:
    """The key of the CSRF tokens: one per database, so that every server
    process over it agrees. Read once, when the pages are set up (a second
    session inside a request's would wait on SQLite's write lock)."""
    value = None
    for _attempt in range(3):
        try:
            with database.session() as s:
                row = s.get(Meta, "page_secret")
                if row is None:
                    row = Meta(key="page_secret", value=secrets.token_hex(32))
                    s.add(row)
                value = row.value
            break
        except IntegrityError:
            continue  # another process made it first: read theirs
    return bytes.fromhex(value)


def page_secret(request: Request) -> bytes:
    return request.app.state.page_secret


def browser_id(request: Request) -> str:
    """The browser's random id (its cookie), made on its first visit."""
    found = getattr(request.state, "browser_id", None)
    if found:
        return found
    text = request.cookies.get(BROWSER_COOKIE, "")
    if not (20 <= len(text) <= 64 and text.replace("-", "").replace("_", "").isalnum()):
        text = secrets.token_urlsafe(24)
        request.state.new_browser = True
    request.state.browser_id = text
    return text


def csrf_token(request: Request) -> str:
    """The CSRF token of this browser and session: an HMAC of both, so a page
    of another site can neither read nor guess it."""
    material = browser_id(request) + "|" + request.cookies.get(SESSION_COOKIE, "")
    return hmac.new(page_secret(request), material.encode(), hashlib.sha256).hexdigest()


def check_csrf(request: Request, given: Optional[str]):
    if not given or not isinstance(given, str) or \
            not hmac.compare_digest(given.encode(), csrf_token(request).encode()):
        raise ServiceError(403, "the form's security token is missing or stale: reload the "
                                "page and try again")


def https(request: Request) -> bool:
    if request.url.scheme == "https":
        return True
    trusted = request.app.state.trusted_proxies
    peer = request.client.host if request.client else ""
    return bool(trusted) and deps._in(peer, trusted) and \
        request.headers.get("x-forwarded-proto", "").lower() == "https"


def set_cookie(request: Request, response, name: str, value: str, max_age: Optional[int]):
    response.set_cookie(name, value, max_age=max_age, httponly=True, samesite="lax",
                        secure=https(request), path="/")


def finish(request: Request, response):
    """The headers every page response carries."""
    for name, value in SECURITY_HEADERS.items():
        response.headers.setdefault(name, value)
    if getattr(request.state, "new_browser", False):
        set_cookie(request, response, BROWSER_COOKIE, request.state.browser_id, 400 * 86400)
    return response


# ---------------------------------------------------------------------------
# The signed-in account


def viewer(request: Request, s):
    """The account of the session cookie, or None."""
    if not hasattr(request.state, "viewer_id"):
        account = deps.session_account(request, s)
        request.state.viewer_id = account.id if account else None
        return account
    from ..db.models import Account

    return s.get(Account, request.state.viewer_id) if request.state.viewer_id else None


def require_viewer(request: Request, s):
    account = viewer(request, s)
    if account is None:
        raise SignInNeeded()
    return account


def require_admin(request: Request, s):
    account = require_viewer(request, s)
    if not account.is_admin:
        raise ServiceError(403, "this page needs the admin role")
    return account


class SignInNeeded(Exception):
    pass


# ---------------------------------------------------------------------------
# Rendering


def render(request: Request, template: str, status: int = 200, s=None, **values) -> HTMLResponse:
    nonce = secrets.token_urlsafe(18)
    account = None
    if s is not None:
        account = viewer(request, s)
    context = {"request": request, "nonce": nonce, "csrf": csrf_token(request),
               "me": account, "path": request.url.path}
    context.update(values)
    body = environment.get_template(template).render(**context)
    response = HTMLResponse(body, status_code=status)
    response.headers["Content-Security-Policy"] = policy(nonce)
    response.headers["Cache-Control"] = "no-store"
    return finish(request, response)


def redirect(request: Request, url: str, status: int = 303):
    # Only paths of this server: nothing from a request names a place elsewhere.
    if not url.startswith("/") or url.startswith("//"):
        url = "/"
    return finish(request, RedirectResponse(url, status_code=status))


def safe_next(value: Optional[str]) -> str:
    if not value or not isinstance(value, str) or not value.startswith("/") or \
            value.startswith("//") or "\\" in value or any(ord(c) < 32 for c in value):
        return "/"
    return value


def json_for_page(value) -> str:
    """JSON safe to embed in a page's <script type=application/json>."""
    text = json.dumps(value, ensure_ascii=True)
    return text.replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026")
