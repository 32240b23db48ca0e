# Requests no client of ours would send, answered as refusals and never as
# 500s: ids past the database's 64-bit integers (on both databases), JSON
# text with lone surrogates, sources whose bytes are not UTF-8 through every
# path that quotes them back, JSON nested past the decoder's recursion, an
# unexpected error on a page, and the odd corners of the matrix and the log.
import logging
import os

import pytest

from conftest import csrf_of, new_postgres_database

MAX_ID = 2 ** 63 - 1


@pytest.fixture(params=["sqlite"])
def database_url(request, tmp_path):
    # SQLite, and PostgreSQL where a test asks for it (its bigint has the
    # same bound, and its driver fails on a larger number as SQLite's does).
    if request.param == "sqlite":
        return f"sqlite:///{tmp_path / 'hill.db'}"
    return new_postgres_database(request.getfixturevalue("postgres_server"))


def sign_in(client, name="admin", password="password-of-x") -> str:
    """Signs the test client's browser in; the CSRF token of its session."""
    http = client.http
    token = csrf_of(http.get("/signin").text)
    answer = http.post("/signin", data={"csrf": token, "name": name, "password": password},
                       follow_redirects=False)
    assert answer.status_code == 303, answer.text
    return csrf_of(http.get("/studio").text)


IMP = b";name Imp\n;assert 1\nmov.i 0, 1\n"


@pytest.fixture
def hill(client, make_hill):
    """Hill `h` with one warrior on it, played."""
    make_hill("h", size=3, rounds=4, sources="always")
    answer = client.submit("admin", IMP, "h")
    assert answer.status_code == 202, answer.text
    client.play_all()
    return answer.json()["warrior"]


# ---------------------------------------------------------------------------
# Ids


REPLAY_PROGRAM = os.environ.get("ZELKOR_HILL_REPLAY")
if REPLAY_PROGRAM and not os.path.exists(REPLAY_PROGRAM):
    REPLAY_PROGRAM = None
# A replay without its program is refused before any warrior is looked up.
REPLAY_MISSING = 404 if REPLAY_PROGRAM else 503
STUDIO_DRAFT = ";name draft\n;assert 1\nmov.i 0, 2\n"

# (method, path, body, status for the largest id): "{n}" is the id tried,
# "{w}" the hill's warrior. A dict is a JSON body, a list of pairs a form
# (sent with the session's CSRF token).
ID_ROUTES = [
    ("GET", "/api/v1/warriors/{n}", None, 404),
    ("GET", "/api/v1/warriors/{n}/source", None, 404),
    ("GET", "/api/v1/challenges/{n}", None, 404),
    ("GET", "/api/v1/hills/h?t={n}", None, 404),
    ("GET", "/api/v1/hills/h/history?after={n}", None, 200),
    ("GET", "/api/v1/hills/h/pairs/{n}/{w}", None, 404),
    ("GET", "/api/v1/hills/h/pairs/{w}/{n}/replay", None, REPLAY_MISSING),
    ("DELETE", "/api/v1/warriors/{n}", None, 404),
    ("DELETE", "/api/v1/tokens/{n}", None, 404),
    ("POST", "/api/v1/tokens/revoke", {"id": "{n}"}, 404),
    ("PATCH", "/api/v1/accounts/{n}", {"blocked": True}, 404),
    ("GET", "/warriors/{n}", None, 404),
    ("GET", "/challenges/{n}", None, 404),
    ("GET", "/hills/h?t={n}", None, 404),
    ("GET", "/hills/h/history?before={n}", None, 200),
    ("GET", "/hills/h/pairs/{n}/{w}", None, 404),
    ("GET", "/hills/h/pairs/{w}/{n}/replay", None, REPLAY_MISSING),
    ("POST", "/warriors/{n}/remove", [], 404),
    ("POST", "/account/tokens/{n}/revoke", [], 404),
    ("POST", "/admin/accounts/{n}", [("action", "block")], 404),
    ("POST", "/admin/warriors", [("warrior", "{n}")], 404),
    ("POST", "/studio/replay", [("hill", "h"), ("source", STUDIO_DRAFT), ("opponent", "{n}"),
                                ("round", "1")], REPLAY_MISSING),
]


def _send(client, method, path, body, n, warrior, csrf):
    path = path.format(n=n, w=warrior)
    if isinstance(body, dict):
        body = {k: n if v == "{n}" else v for k, v in body.items()}
        return client.http.request(method, path, json=body, headers=client.headers("admin", False))
    if isinstance(body, list):
        form = {k: str(n) if v == "{n}" else v for k, v in body}
        form["csrf"] = csrf
        return client.http.request(method, path, data=form, follow_redirects=False)
    return client.http.request(method, path, headers=client.headers("admin", False),
                               follow_redirects=False)


@pytest.mark.parametrize("database_url", ["sqlite", "postgresql"], indirect=True)
@pytest.mark.parametrize("method,path,body,largest", ID_ROUTES,
                         ids=[f"{r[0]}-{r[1]}" for r in ID_ROUTES])
def test_ids_past_64_bits_are_refused_not_looked_up(client, hill, method, path, body, largest):
    client.http.app.state.replay_program = REPLAY_PROGRAM
    csrf = sign_in(client)
    page = not path.startswith("/api/")
    answer = _send(client, method, path, body, MAX_ID, hill, csrf)
    assert answer.status_code == largest, answer.text
    for n in (MAX_ID + 1, 2 ** 64, 10 ** 30):
        answer = _send(client, method, path, body, n, hill, csrf)
        assert answer.status_code == 400, (n, answer.text)
        if page:
            assert answer.headers["content-type"].startswith("text/html"), n
        else:
            assert answer.json()["error"].startswith("bad request: "), n
    # Nothing was changed on the way: the warrior is still on its hill.
    assert client.get(f"/api/v1/warriors/{hill}").json()["on_hill"]


# ---------------------------------------------------------------------------
# Text that is not Unicode


# (as admin, method, path, the JSON text, the field named in the refusal)
SURROGATES = [
    (False, "POST", "/api/v1/accounts", r'{"name": "surpw", "password": "abcdefgh\ud800"}',
     "password"),
    (False, "POST", "/api/v1/accounts", r'{"name": "sur\udc80pw", "password": "abcdefgh"}',
     "name"),
    (False, "POST", "/api/v1/tokens", r'{"name": "admin", "password": "password-of-x\udfff"}',
     "password"),
    (False, "POST", "/api/v1/tokens",
     r'{"name": "admin", "password": "password-of-x", "label": "\ude00\ud83d"}', "label"),
    (True, "POST", "/api/v1/admin/accounts",
     r'{"name": "made", "password": "abcdefgh", "role": "user\ud800"}', "role"),
    (True, "POST", "/api/v1/tokens/revoke", r'{"token": "\ud800"}', "token"),
    (True, "PATCH", "/api/v1/accounts/1", r'{"password": "abcdefgh\ud800"}', "password"),
    (True, "POST", "/api/v1/hills",
     r'{"key": "k", "preset": "94nop", "options": ["-s", "\ud800"]}', "options.1"),
    (True, "PATCH", "/api/v1/hills/h", r'{"preset": "94nop\udbff"}', "preset"),
]


@pytest.mark.parametrize("admin,method,path,text,field", SURROGATES,
                         ids=[f"{s[1]}-{s[2]}-{s[4]}" for s in SURROGATES])
def test_json_text_with_lone_surrogates_is_refused(client, make_hill, admin, method, path, text,
                                                   field):
    make_hill("h")
    headers = client.headers("admin" if admin else None, False)
    headers["Content-Type"] = "application/json"
    answer = client.http.request(method, path, content=text.encode(), headers=headers)
    assert answer.status_code == 400, answer.text
    error = answer.json()["error"]
    assert error.startswith(f"bad request: {field}: ") and "Unicode" in error, error


def test_json_text_with_surrogate_pairs_is_taken(client):
    # The same escapes in pairs are one character beyond the BMP, and fine.
    headers = {"Content-Type": "application/json"}
    made = client.http.post("/api/v1/accounts", headers=headers,
                            content=rb'{"name": "emoji", "password": "abcdefgh\ud83d\ude00"}')
    assert made.status_code == 201, made.text
    token = client.http.post("/api/v1/tokens", headers=headers,
                             content=rb'{"name": "emoji", "password": "abcdefgh\ud83d\ude00", '
                                     rb'"label": "\ud83d\ude00"}')
    assert token.status_code == 201, token.text
    listed = client.http.get("/api/v1/tokens",
                             headers={"Authorization": "Bearer " + token.json()["token"]})
    assert [t["label"] for t in listed.json()["tokens"]] == ["\U0001F600"]


# Sources as the studio sends them (JSON text; a lone surrogate becomes the
# bytes that would encode it, which are not UTF-8) and the API takes them
# (those bytes). Each quotes its bad bytes back somewhere.
BAD_SOURCES = [
    ("name", ";name \ud800x\n;author caf\u00e9\n;assert 1\nmov.i 0, 1\n"),
    ("author", ";name ok\n;author \udcff\udcfe\n;assert 1\nmov.i 0, 1\n"),
    ("warning", ";name warned\n;assert \udcff\nmov.i 0, 1\n"),
]


@pytest.mark.parametrize("label,text", BAD_SOURCES, ids=[s[0] for s in BAD_SOURCES])
def test_sources_not_utf8_come_back_as_submissions_clean_them(client, hill, label, text):
    source = text.encode("utf-8", errors="surrogatepass")
    http = client.http
    csrf = csrf_of(http.get("/studio").text)
    studio = {"X-CSRF-Token": csrf}
    benchmark = http.post("/api/v1/hills/h/benchmarks", content=source,
                          headers={"Content-Type": "text/plain"})
    assert benchmark.status_code == 200, benchmark.text
    played = http.post("/page-api/studio/play", json={"hill": "h", "source": text},
                       headers=studio)
    assert played.status_code == 200, played.text
    checked = http.post("/page-api/studio/check", json={"hill": "h", "source": text},
                        headers=studio)
    assert checked.status_code == 200, checked.text
    # What a submission of the same bytes keeps is the reference.
    submitted = client.submit("admin", source, "h")
    assert submitted.status_code == 202, submitted.text
    record = client.get(f"/api/v1/warriors/{submitted.json()['warrior']}").json()
    expected = {"name": record["name"], "author": record["author"],
                "warnings": submitted.json()["warnings"]}
    for answer in (benchmark.json(), played.json()):
        assert {k: answer[k] for k in expected} == expected
        assert len(answer["pairs"]) == 1
    checked = checked.json()
    assert checked["ok"] and checked["diagnostics"] == expected["warnings"]
    assert (checked["name"], checked["author"]) == (expected["name"], expected["author"])
    assert expected["name"] in checked["listing"]


def test_the_studio_cleans_the_listing_of_a_refused_source(client, hill):
    # 94nop allows no P-space: refused, and listed all the same.
    text = ";name \ud800p\n;assert 1\nldp.ab 0, 1\nmov.i 0, 1\n"
    csrf = csrf_of(client.http.get("/studio").text)
    answer = client.http.post("/page-api/studio/check", json={"hill": "h", "source": text},
                              headers={"X-CSRF-Token": csrf})
    assert answer.status_code == 200, answer.text
    assert not answer.json()["ok"] and "P-space" in answer.json()["error"]
    assert "\u00ed\u00a0\u0080p" in answer.json()["listing"]


# ---------------------------------------------------------------------------
# JSON nested past the decoder's recursion


DEEP = [("arrays", "[" * 100000 + "]" * 100000),
        ("objects", '{"a": ' * 50000 + "0" + "}" * 50000)]


@pytest.mark.parametrize("path", ["/page-api/studio/check", "/page-api/studio/play",
                                  "/page-api/studio/submit", "/api/v1/accounts"])
@pytest.mark.parametrize("label,text", DEEP, ids=[d[0] for d in DEEP])
def test_deeply_nested_json_is_a_bad_request(client, path, label, text):
    csrf = csrf_of(client.http.get("/studio").text)
    answer = client.http.post(path, content=text.encode(),
                              headers={"Content-Type": "application/json", "X-CSRF-Token": csrf})
    assert answer.status_code == 400, answer.text
    assert answer.json()["error"]


# ---------------------------------------------------------------------------
# Unexpected errors


@pytest.mark.parametrize("path,page", [("/", True), ("/studio", True), ("/api/v1/hills", False)])
def test_an_unexpected_error_is_a_page_on_pages_and_json_on_the_api(client, monkeypatch, caplog,
                                                                    path, page):
    from fastapi.testclient import TestClient

    from zelkor_hill.services import hills

    def broken(_session):
        raise RuntimeError("secret detail of the failure")

    monkeypatch.setattr(hills, "listing", broken)
    with caplog.at_level(logging.ERROR, logger="zelkor_hill"):
        answer = TestClient(client.http.app, raise_server_exceptions=False).get(path)
    assert answer.status_code == 500
    assert "secret detail" not in answer.text
    if page:
        assert answer.headers["content-type"].startswith("text/html")
        assert "<h1>Server error</h1>" in answer.text
    else:
        assert answer.json() == {"error": "internal error"}
    logged = [r for r in caplog.records if r.exc_info and r.name.startswith("zelkor_hill")]
    assert len(logged) == 1 and "secret detail" in str(logged[0].exc_info[1])


# ---------------------------------------------------------------------------
# The matrix's format and the request log


@pytest.mark.parametrize("query,status", [("csv", 200), ("json", 200), ("csv%0a", 400),
                                          ("json%0A", 400), ("CSV", 400), ("csv%20", 400),
                                          ("xml", 400)])
def test_matrix_formats_are_exact(client, hill, query, status):
    answer = client.get(f"/api/v1/hills/h/matrix?format={query}")
    assert answer.status_code == status, answer.text
    if query == "csv":
        assert answer.headers["content-type"] == "text/csv; charset=utf-8"
        assert answer.text.splitlines()[1].startswith(f"{hill},Imp,")


@pytest.mark.parametrize("path,logged", [
    ("/hills/z%1b[31mRED", "/hills/z\\x1b[31mRED"),
    ("/hills/a%00b", "/hills/a\\x00b"),
    ("/hills/a%07%7f%c2%85%e2%80%a8b", "/hills/a\\x07\\x7f\\x85\\u2028b"),
    ("/hills/back%5Cx1b", "/hills/back\\\\x1b"),
    ("/hills/caf%C3%A9", "/hills/caf\u00e9"),
])
def test_the_request_log_escapes_what_is_not_printable(client, caplog, path, logged):
    client.config.log_requests = True
    with caplog.at_level(logging.INFO, logger="zelkor_hill.http"):
        client.http.get(path)
    lines = [r.getMessage() for r in caplog.records if r.name == "zelkor_hill.http"]
    assert len(lines) == 1 and lines[0].startswith(f"GET {logged} 404 "), lines
    assert lines[0].isprintable()
