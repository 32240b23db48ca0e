"""The server-rendered pages: hills, standings, history, warriors, replays,
the studio, sign-in and accounts, and the admin's page, on the same
application as the JSON API (create_app calls setup). Every page works
without scripts except the replay and the studio's live parts."""

import logging

from fastapi import FastAPI
from fastapi.exceptions import RequestValidationError
from fastapi.staticfiles import StaticFiles
from starlette.exceptions import HTTPException as StarletteHTTPException

from ..limits import SignInLimit
from ..services.errors import ServiceError
from . import accounts, hills, studio, web

log = logging.getLogger("zelkor_hill.http")


def _is_page(request) -> bool:
    path = request.url.path
    return not (path.startswith("/api/") or path == "/docs" or path.startswith("/static/")
                or path.startswith("/page-api/"))


def _page_error(request, status: int, message: str):
    titles = {400: "Bad request", 401: "Sign-in needed", 403: "Not allowed", 404: "Not found",
              409: "Conflict", 413: "Too long", 429: "Too many requests", 500: "Server error"}
    return web.render(request, "error.html", status=status, title=titles.get(status, "Error"),
                      message=message)


def setup(app: FastAPI):
    if getattr(app.state, "sign_in_limit", None) is None:
        app.state.sign_in_limit = SignInLimit()
    app.state.page_secret = web.load_secret(app.state.database)
    app.mount("/static", StaticFiles(directory=web.STATIC), name="pages-static")
    for router in (hills.router, accounts.router, studio.router):
        app.include_router(router, include_in_schema=False)

    # The API answers errors in JSON; a page answers them as a page.
    api_service = app.exception_handlers.get(ServiceError)
    api_http = app.exception_handlers.get(StarletteHTTPException)
    api_validation = app.exception_handlers.get(RequestValidationError)
    api_unexpected = app.exception_handlers.get(Exception)

    async def service_error(request, error: ServiceError):
        if _is_page(request):
            return _page_error(request, error.status, error.message)
        return await api_service(request, error)

    async def http_error(request, error: StarletteHTTPException):
        if _is_page(request):
            message = "no such page" if error.status_code == 404 else str(error.detail)
            return _page_error(request, error.status_code, message)
        return await api_http(request, error)

    async def validation_error(request, error: RequestValidationError):
        if _is_page(request):
            return _page_error(request, 400, "a parameter of this address is not valid")
        return await api_validation(request, error)

    async def unexpected(request, error: Exception):
        if _is_page(request):
            # Logged here, as the API's handler would: what failed stays in
            # the log, not on the page.
            log.error("unexpected error", exc_info=error)
            return _page_error(request, 500, "something went wrong on the server: try again "
                                             "later")
        return await api_unexpected(request, error)

    async def sign_in_needed(request, _error):
        return web.redirect(request, "/signin?next=" + _quote(request.url.path))

    app.add_exception_handler(ServiceError, service_error)
    app.add_exception_handler(StarletteHTTPException, http_error)
    app.add_exception_handler(RequestValidationError, validation_error)
    app.add_exception_handler(web.SignInNeeded, sign_in_needed)
    app.add_exception_handler(Exception, unexpected)


def _quote(path: str) -> str:
    from urllib.parse import quote

    return quote(path, safe="/")
