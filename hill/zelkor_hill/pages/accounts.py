"""Sign-in and accounts: register, sign in and out, change the password,
create and revoke API tokens, list one's warriors; and the admin's page for
hills, accounts and removals. Every form that changes something carries the
CSRF token; sessions are tokens of kind `session` in an HttpOnly cookie."""

import json
import shlex
from typing import Optional

from fastapi import APIRouter, Request
from fastapi.concurrency import run_in_threadpool
from fastapi.responses import HTMLResponse
from sqlalchemy import func, select

from ..api import deps
from ..api.schema import Id, fits_database
from ..db.models import Account, Warrior
from ..services import accounts as account_service
from ..services import hills as hill_service
from ..services import warriors as warrior_service
from ..services.errors import ServiceError
from . import web

router = APIRouter()


def _database(request):
    return request.app.state.database


async def _form(request: Request) -> dict:
    form = await request.form()
    web.check_csrf(request, form.get(web.CSRF_FIELD))
    return {k: v for k, v in form.items() if isinstance(v, str)}


def _start_session(request: Request, s, account: Account, to: str):
    text, _token = account_service.issue_token(s, account, web.SESSION_DAYS, "pages",
                                               kind="session")
    s.commit()
    response = web.redirect(request, to)
    web.set_cookie(request, response, web.SESSION_COOKIE, text, web.SESSION_DAYS * 86400)
    return response


@router.get("/register", response_class=HTMLResponse)
def register_page(request: Request):
    with _database(request).reading() as s:
        return web.render(request, "register.html", s=s, title="Register")


@router.post("/register", response_class=HTMLResponse)
async def register(request: Request):
    form = await _form(request)
    config = request.app.state.config

    def work():
        with _database(request).session() as s:
            name, password = form.get("name", ""), form.get("password", "")
            try:
                if password != form.get("again", ""):
                    raise ServiceError(400, "the two passwords differ")
                deps.limit(request, "accounts", config.limits.accounts_per_address_hour, 3600)
                account = account_service.create(s, name, password)
            except ServiceError as error:
                s.rollback()
                return web.render(request, "register.html", status=error.status, s=s,
                                  title="Register", error=error.message, name=name)
            return _start_session(request, s, account, "/account")

    return await run_in_threadpool(work)


@router.get("/signin", response_class=HTMLResponse)
def signin_page(request: Request, next: str = "/"):
    with _database(request).reading() as s:
        return web.render(request, "signin.html", s=s, title="Sign in", next=web.safe_next(next))


@router.post("/signin", response_class=HTMLResponse)
async def signin(request: Request):
    form = await _form(request)
    to = web.safe_next(form.get("next"))
    name, password = form.get("name", ""), form.get("password", "")
    address = deps.client_address(request)
    limit = request.app.state.sign_in_limit

    def work():
        with _database(request).session() as s:
            try:
                account = account_service.authenticate_counted(s, name, password, limit, address)
            except ServiceError as error:
                s.rollback()
                return web.render(request, "signin.html", status=error.status, s=s,
                                  title="Sign in", next=to, name=name, error=error.message)
            return _start_session(request, s, account, to)

    return await run_in_threadpool(work)


@router.post("/signout", response_class=HTMLResponse)
async def signout(request: Request):
    await _form(request)
    text = request.cookies.get(web.SESSION_COOKIE)

    def work():
        if text:
            with _database(request).session() as s:
                try:
                    account = account_service.resolve(s, text, "session")
                    if account is not None:
                        account_service.revoke(s, account, text=text)
                except ServiceError:
                    pass
        response = web.redirect(request, "/")
        response.delete_cookie(web.SESSION_COOKIE, path="/")
        return response

    return await run_in_threadpool(work)


def _account_page(request, s, me, status=200, **values):
    return web.render(request, "account.html", status=status, s=s, title="Your account",
                      tokens=account_service.tokens(s, me),
                      warriors=warrior_service.of_account(s, me), **values)


@router.get("/account", response_class=HTMLResponse)
def account_page(request: Request):
    with _database(request).reading() as s:
        me = web.require_viewer(request, s)
        return _account_page(request, s, me)


@router.post("/account/password", response_class=HTMLResponse)
async def change_password(request: Request):
    form = await _form(request)

    def work():
        with _database(request).session() as s:
            me = web.require_viewer(request, s)
            try:
                account_service.authenticate(s, me.name, form.get("current", ""))
                if form.get("password", "") != form.get("again", ""):
                    raise ServiceError(400, "the two new passwords differ")
                account_service.set_password(s, me, form.get("password", ""))
            except ServiceError as error:
                s.rollback()
                return _account_page(request, s, me, status=error.status,
                                     password_error=error.message)
            # The new password ended every session; this one goes on anew.
            return _start_session(request, s, me, "/account?password=changed")

    return await run_in_threadpool(work)


@router.post("/account/tokens", response_class=HTMLResponse)
async def create_token(request: Request):
    form = await _form(request)
    config = request.app.state.config

    def work():
        with _database(request).session() as s:
            me = web.require_viewer(request, s)
            try:
                days = float(form.get("days") or config.token_days)
                if not 0 < days <= 3650:
                    raise ValueError
            except ValueError:
                return _account_page(request, s, me, status=400,
                                     token_error="a token lives 1 to 3650 days")
            try:
                text, _ = account_service.issue_token(s, me, days, form.get("label", "")[:128])
            except ServiceError as error:
                s.rollback()
                return _account_page(request, s, me, status=error.status,
                                     token_error=error.message)
            s.commit()
            return _account_page(request, s, me, new_token=text)

    return await run_in_threadpool(work)


@router.post("/account/tokens/{token_id}/revoke", response_class=HTMLResponse)
async def revoke_token(request: Request, token_id: Id):
    await _form(request)

    def work():
        with _database(request).session() as s:
            me = web.require_viewer(request, s)
            account_service.revoke(s, me, token_id)
            s.commit()
        return web.redirect(request, "/account")

    return await run_in_threadpool(work)


# ---------------------------------------------------------------------------
# The admin's page


def _admin_page(request, s, status=200, **values):
    hills = []
    for hill in hill_service.listing(s):
        view = hill_service.describe(hill)
        view["warriors"] = s.execute(select(func.count(Warrior.id)).where(
            Warrior.hill_id == hill.id, Warrior.on_hill.is_(True))).scalar_one()
        view["options_text"] = " ".join(shlex.quote(w) for w in view["options"])
        hills.append(view)
    accounts = list(s.execute(select(Account).order_by(Account.id)).scalars())
    import zelkor

    return web.render(request, "admin.html", status=status, s=s, title="Admin", hills=hills,
                      accounts=accounts, presets=list(zelkor.presets()), **values)


@router.get("/admin", response_class=HTMLResponse)
def admin_page(request: Request):
    with _database(request).reading() as s:
        web.require_admin(request, s)
        return _admin_page(request, s)


def _integer(form, name, default=None) -> Optional[int]:
    value = form.get(name, "").strip()
    if value == "":
        return default
    try:
        number = int(value)
    except ValueError:
        raise ServiceError(400, f"{name} must be a whole number") from None
    if not fits_database(number):
        raise ServiceError(400, f"{name} must be a whole number of at most 64 bits")
    return number


def _options(form):
    try:
        return shlex.split(form.get("options", ""))
    except ValueError as error:
        raise ServiceError(400, f"options: {error}") from None


async def _admin_action(request: Request, action):
    form = await _form(request)

    def work():
        with _database(request).session() as s:
            me = web.require_admin(request, s)
            try:
                done = action(s, me, form)
                s.commit()
            except ServiceError as error:
                s.rollback()
                return _admin_page(request, s, status=error.status, error=error.message)
            return _admin_page(request, s, done=done)

    return await run_in_threadpool(work)


@router.post("/admin/hills", response_class=HTMLResponse)
async def admin_create_hill(request: Request):
    def action(s, me, form):
        hill = hill_service.create(
            s, form.get("key", ""), form.get("preset", ""), _options(form),
            _integer(form, "size", 25), _integer(form, "rounds", 250), form.get("kind", "king"),
            _integer(form, "seed"), None if form.get("pspace", "") == "" else
            form.get("pspace") == "yes", _integer(form, "max_source", 64 * 1024),
            form.get("sources", "after_pushoff"), me)
        return f"hill {hill.key} created"
    return await _admin_action(request, action)


@router.post("/admin/hills/{key}/edit", response_class=HTMLResponse)
async def admin_edit_hill(request: Request, key: str):
    jobs = request.app.state.config.jobs

    def action(s, me, form):
        fields = {"preset": form.get("preset"), "options": _options(form),
                  "size": _integer(form, "size"), "rounds": _integer(form, "rounds"),
                  "seed": _integer(form, "seed"), "kind": form.get("kind"),
                  "sources": form.get("sources"), "max_source": _integer(form, "max_source")}
        if form.get("pspace") in ("yes", "no"):
            fields["pspace"] = form.get("pspace") == "yes"
        fields = {k: v for k, v in fields.items() if v is not None}
        hill_service.edit(s, key, fields, me, jobs=jobs)
        return f"hill {key} changed"
    return await _admin_action(request, action)


@router.post("/admin/hills/{key}/reset", response_class=HTMLResponse)
async def admin_reset_hill(request: Request, key: str):
    def action(s, me, form):
        if form.get("confirm") != key:
            raise ServiceError(400, f"type the hill's key ({key}) to confirm the reset")
        hill_service.reset(s, key, me)
        return f"hill {key} reset"
    return await _admin_action(request, action)


@router.post("/admin/hills/{key}/remove", response_class=HTMLResponse)
async def admin_remove_hill(request: Request, key: str):
    def action(s, me, form):
        if form.get("confirm") != key:
            raise ServiceError(400, f"type the hill's key ({key}) to confirm the removal")
        hill_service.remove(s, key, me)
        return f"hill {key} removed"
    return await _admin_action(request, action)


@router.post("/admin/accounts/{account_id}", response_class=HTMLResponse)
async def admin_change_account(request: Request, account_id: Id):
    def action(s, me, form):
        account = account_service.get(s, account_id)
        what = form.get("action")
        if what in ("block", "unblock"):
            if account.id == me.id:
                raise ServiceError(400, "an admin cannot block their own account")
            hill_service.block_account(s, account, what == "block", me)
        elif what in ("admin", "user"):
            if account.id == me.id:
                raise ServiceError(400, "an admin cannot change their own role")
            account_service.set_role(s, account, what)
        else:
            raise ServiceError(400, "no such action")
        return f"account {account.name}: {what}"
    return await _admin_action(request, action)


@router.post("/admin/warriors", response_class=HTMLResponse)
async def admin_remove_warrior(request: Request):
    def action(s, me, form):
        warrior_id = _integer(form, "warrior")
        if warrior_id is None:
            raise ServiceError(400, "give the warrior's id")
        w = hill_service.remove_warrior(s, warrior_id, me)
        return f"warrior {w.id} removed"
    return await _admin_action(request, action)


__all__ = ["router", "json"]
