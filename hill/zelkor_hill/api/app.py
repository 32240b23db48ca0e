"""The FastAPI application: the JSON API's routers under /api/v1, errors as
{"error": message}, the body limit, a request log without secrets, and the
OpenAPI page at /docs with Swagger UI's assets served from here.

The pages (server-rendered) mount their routers and static files on the same
application: see add_pages() below."""

import ipaddress
import logging
import os
import time
from typing import Optional

from fastapi import FastAPI, Request
from fastapi.exceptions import RequestValidationError
from fastapi.openapi.docs import get_swagger_ui_html
from fastapi.responses import JSONResponse, RedirectResponse
from fastapi.staticfiles import StaticFiles
from starlette.exceptions import HTTPException as StarletteHTTPException

from .. import __version__
from ..config import Config, find_replay_program
from ..limits import RateLimiter, SignInLimit
from ..services.errors import ServiceError
from .routers import accounts, challenges, hills, operators, replays, submissions, warriors

API = "/api/v1"
log = logging.getLogger("zelkor_hill.http")


def swagger_assets() -> Optional[str]:
    """Swagger UI's files: beside the package (an installed or built tree) or
    in the source tree's node_modules (npm install in hill/)."""
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    for candidate in (os.environ.get("ZELKOR_HILL_SWAGGER_UI"),
                      os.path.join(here, "static", "swagger-ui"),
                      os.path.join(os.path.dirname(here), "node_modules", "swagger-ui-dist")):
        if candidate and os.path.exists(os.path.join(candidate, "swagger-ui-bundle.js")):
            return candidate
    return None


def printable(text: str) -> str:
    """Text for the log, one line of it: a path is percent-decoded, and its
    control characters (an escape sequence, a line end, NUL) would otherwise
    reach the terminal or forge a line. Backslashes are escaped too, so that
    an escape in the log always stands for one character of the path."""
    return "".join(c if c.isprintable() and c != "\\" else repr(c)[1:-1] for c in text)


class BodyLimit:
    """Refuses a request body longer than `limit` bytes with 413, whether or
    not it says its length."""

    def __init__(self, app, limit: int):
        self.app = app
        self.limit = limit

    async def __call__(self, scope, receive, send):
        if scope["type"] != "http":
            return await self.app(scope, receive, send)
        for name, value in scope.get("headers", []):
            if name == b"content-length":
                try:
                    too_long = int(value) > self.limit
                except ValueError:
                    return await _error(send, 400, "a bad Content-Length")
                if too_long:
                    return await _error(send, 413, f"the request body is longer than "
                                                   f"{self.limit} bytes")
        seen = 0
        started = False

        async def counted():
            nonlocal seen
            message = await receive()
            if message["type"] == "http.request":
                seen += len(message.get("body", b""))
                if seen > self.limit:
                    raise _TooLong()
            return message

        async def watched_send(message):
            nonlocal started
            if message["type"] == "http.response.start":
                started = True
            await send(message)

        try:
            await self.app(scope, counted, watched_send)
        except _TooLong:
            if not started:
                await _error(send, 413, f"the request body is longer than {self.limit} bytes")


class _TooLong(Exception):
    pass


async def _error(send, status: int, message: str):
    import json

    body = json.dumps({"error": message}).encode()
    await send({"type": "http.response.start", "status": status,
                "headers": [(b"content-type", b"application/json"),
                            (b"content-length", str(len(body)).encode())]})
    await send({"type": "http.response.body", "body": body})


def create_app(config: Config, database=None, worker=None) -> FastAPI:
    """The application over `database` (opened from the config when None);
    `worker` is the in-server Worker to wake on submissions, if any."""
    from ..db import open_database

    app = FastAPI(title="zelkor-hill", version=__version__, docs_url=None, redoc_url=None,
                  openapi_url=f"{API}/openapi.json",
                  description="A King-of-the-Hill server for Core War warriors. GET needs no "
                              "token; everything else takes `Authorization: Bearer TOKEN` "
                              f"(POST {API}/tokens). Errors are `{{\"error\": message}}`. "
                              "Replays are made by zelkor-replay, cached on disk under the data "
                              "folder, and limited per address.")
    app.state.config = config
    app.state.database = database or open_database(config.database_url)
    app.state.worker = worker
    app.state.limiter = RateLimiter()
    app.state.sign_in_limit = SignInLimit()
    app.state.replay_program = find_replay_program(config.replay_program)
    app.state.trusted_proxies = [ipaddress.ip_network(p, strict=False)
                                 for p in config.trusted_proxies]

    for router in (accounts.router, hills.router, submissions.router, challenges.router,
                   warriors.router, replays.router, operators.router):
        app.include_router(router, prefix=API)

    @app.exception_handler(ServiceError)
    async def service_error(_request, error: ServiceError):
        return JSONResponse({"error": error.message, **error.extra}, status_code=error.status)

    @app.exception_handler(StarletteHTTPException)
    async def http_error(_request, error: StarletteHTTPException):
        return JSONResponse({"error": str(error.detail)}, status_code=error.status_code,
                            headers=getattr(error, "headers", None))

    @app.exception_handler(RequestValidationError)
    async def validation_error(_request, error: RequestValidationError):
        problems = []
        for e in error.errors():
            where = ".".join(str(x) for x in e.get("loc", ()) if x != "body")
            problems.append(f"{where}: {e.get('msg')}" if where else e.get("msg", "bad request"))
        return JSONResponse({"error": "bad request: " + "; ".join(problems)}, status_code=400)

    @app.exception_handler(Exception)
    async def unexpected(_request, error: Exception):
        log.exception("unexpected error")
        return JSONResponse({"error": "internal error"}, status_code=500)

    @app.middleware("http")
    async def request_log(request: Request, call_next):
        started = time.perf_counter()
        response = await call_next(request)
        if config.log_requests:
            # The path only: no query, no headers (tokens travel in headers).
            log.info("%s %s %d %.1f ms", request.method, printable(request.url.path),
                     response.status_code, 1000 * (time.perf_counter() - started))
        return response

    assets = swagger_assets()
    if assets:
        app.mount("/static/swagger-ui", StaticFiles(directory=assets), name="swagger-ui")

    @app.get("/docs", include_in_schema=False)
    async def docs():
        if not assets:
            return JSONResponse({"error": "the /docs page's Swagger UI assets are not installed "
                                          "(scripts/install-deps, or npm install in hill/, then "
                                          "configure and build again); the description is at "
                                          f"{API}/openapi.json"}, status_code=503)
        return get_swagger_ui_html(openapi_url=app.openapi_url, title="zelkor-hill API",
                                   swagger_js_url="/static/swagger-ui/swagger-ui-bundle.js",
                                   swagger_css_url="/static/swagger-ui/swagger-ui.css",
                                   swagger_favicon_url="/static/swagger-ui/favicon-32x32.png")

    @app.get("/", include_in_schema=False)
    async def root():
        return RedirectResponse("/docs")

    add_pages(app)
    app.add_middleware(BodyLimit, limit=config.limits.body_bytes)
    return app


def add_pages(app: FastAPI):
    """Mounts the server-rendered pages when the package has them
    (zelkor_hill.pages with a `setup(app)`); the API works without them."""
    try:
        from .. import pages  # noqa: F401
    except ImportError:
        return
    setup = getattr(pages, "setup", None)
    if setup is not None:
        # The pages replace the root's redirect to /docs with their own.
        app.router.routes = [r for r in app.router.routes if getattr(r, "path", None) != "/"]
        setup(app)


def app_from_environment() -> FastAPI:
    """The application of one of several server processes (serve
    --processes N): its configuration comes from ZELKOR_HILL_CONFIG, set by
    the process that starts them, which also runs the worker."""
    import dataclasses
    import json

    from ..config import Limits

    fields = json.loads(os.environ["ZELKOR_HILL_CONFIG"])
    limits = Limits(**fields.pop("limits"))
    config = Config(**fields, limits=limits)
    logging.basicConfig(level=logging.INFO if config.log_requests else logging.WARNING,
                        format="%(asctime)s %(name)s %(levelname)s %(message)s")
    assert dataclasses.is_dataclass(config)
    return create_app(config)
