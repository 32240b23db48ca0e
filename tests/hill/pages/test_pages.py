# The hill's pages through the test client: every page renders for a small
# hill; the standings sort by every column; sessions, CSRF, cookie flags and
# the content policy; the sign-in limit; the studio's page endpoints; what a
# visitor sees of a private source (pages and replays); and a table of
# hostile names and sources that must come out escaped everywhere.
import html
import os
import re
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from conftest import SOURCE_DIR, corpus  # noqa: E402

WARRIORS = SOURCE_DIR / "warriors"


@pytest.fixture(params=["sqlite"])
def database_url(request, tmp_path):
    # The pages add nothing database-specific: SQLite only.
    return f"sqlite:///{tmp_path / 'hill.db'}"


def csrf_of(page: str) -> str:
    return re.search(r'<meta name="csrf-token" content="([0-9a-f]+)">', page).group(1)


def register(http, name, password="pass-word-1"):
    token = csrf_of(http.get("/register").text)
    answer = http.post("/register", data={"csrf": token, "name": name, "password": password,
                                          "again": password}, follow_redirects=False)
    assert answer.status_code == 303, answer.text
    return answer


@pytest.fixture
def small_hill(client, make_hill):
    make_hill("small", size=3, rounds=10, sources="always")
    client.account("author")
    ids = []
    for f in corpus("fsh94nop", 5):
        answer = client.submit("author", open(f, "rb").read(), "small")
        assert answer.status_code == 202, answer.text
        ids.append(answer.json())
        client.play_all()
    return ids


def test_every_page_renders(client, small_hill):
    http = client.http
    challenge = small_hill[-1]["challenge"]
    warrior = small_hill[0]["warrior"]
    standings = client.get("/api/v1/hills/small").json()["standings"]
    a, b = standings[0]["warrior"], standings[1]["warrior"]
    for path in ["/", "/hills/small", "/hills/small?t=0", "/hills/small?t=3", "/hills/small/queue",
                 "/hills/small/history", f"/challenges/{challenge}", f"/warriors/{warrior}",
                 f"/hills/small/pairs/{a}/{b}", "/studio", "/studio?hill=small", "/signin",
                 "/register"]:
        page = http.get(path)
        assert page.status_code == 200, (path, page.text)
        assert page.headers["content-type"].startswith("text/html")
    # The history names who entered and who was pushed off.
    history = http.get("/hills/small/history").text
    assert "pushed off" in history
    # Previous and next around a challenge; past the last is 404.
    page = http.get("/hills/small?t=3").text
    assert 'href="/hills/small?t=2"' in page and 'href="/hills/small?t=4"' in page
    assert http.get("/hills/small?t=99").status_code == 404
    # Errors are pages, with the right status.
    for path, status in [("/hills/nosuch", 404), ("/warriors/999", 404), ("/nothing", 404),
                         ("/hills/small?t=x", 400), ("/account", 303), ("/admin", 303)]:
        answer = http.get(path, follow_redirects=False)
        assert answer.status_code == status, path
        if status != 303:
            assert answer.headers["content-type"].startswith("text/html")
    # The API still answers errors in JSON.
    assert http.get("/api/v1/hills/nosuch").json()["error"]


@pytest.mark.parametrize("column", ["rank", "name", "author", "score", "wins", "losses", "ties",
                                    "age", "entered"])
def test_standings_sort_by_every_column(client, small_hill, column):
    rows = client.get("/api/v1/hills/small").json()["standings"]
    for direction in ("asc", "desc"):
        page = client.http.get(f"/hills/small?sort={column}&dir={direction}").text
        shown = [int(x) for x in re.findall(r'<td class="c-name"><a href="/warriors/(\d+)"', page)]
        def key(r):
            v = r[column]
            return v.casefold() if isinstance(v, str) else v
        values = [key(next(r for r in rows if r["warrior"] == w)) for w in shown]
        assert sorted(shown) == sorted(r["warrior"] for r in rows)
        assert values == sorted(values, reverse=direction == "desc"), (column, direction)
    # The header links to the other direction of the column sorted by.
    page = client.http.get(f"/hills/small?sort={column}&dir=asc").text
    assert f"sort={column}&amp;dir=desc" in page
    # A column not known sorts by rank.
    assert client.http.get("/hills/small?sort=<x>&dir=sideways").status_code == 200


def test_sessions_csrf_cookies_and_policy(client):
    http = client.http
    answer = register(http, "newbie")
    cookie = answer.headers.get_list("set-cookie")
    session = next(c for c in cookie if c.startswith("zelkor_session="))
    assert "HttpOnly" in session and "SameSite=lax" in session.replace("Lax", "lax")
    assert "Secure" not in session  # plain HTTP here
    page = http.get("/account")
    assert page.status_code == 200 and "newbie" in page.text
    # A fresh nonce per response; no unsafe-inline for scripts.
    policies = [http.get("/account").headers["content-security-policy"] for _ in range(2)]
    assert policies[0] != policies[1]
    for p in policies:
        script = re.search(r"script-src ([^;]*)", p).group(1)
        assert "'unsafe-inline'" not in script and "'nonce-" in script
    # A form without its token changes nothing.
    before = http.get("/account").text
    assert http.post("/account/tokens", data={"label": "x"}).status_code == 403
    assert http.post("/account/tokens", data={"label": "x", "csrf": "0" * 64}).status_code == 403
    made = http.post("/account/tokens", data={"label": "mine", "csrf": csrf_of(before)})
    assert made.status_code == 200
    token = re.search(r'<code id="new-token">([^<]+)</code>', made.text).group(1)
    # The API takes the token, and never the session cookie.
    assert http.get("/api/v1/me", headers={"Authorization": "Bearer " + token}).status_code == 200
    assert http.get("/api/v1/me").status_code == 401
    # Revoking it from the page.
    token_id = re.search(r'action="/account/tokens/(\d+)/revoke"', made.text).group(1)
    assert http.post(f"/account/tokens/{token_id}/revoke",
                     data={"csrf": csrf_of(made.text)}).status_code == 200
    assert http.get("/api/v1/me", headers={"Authorization": "Bearer " + token}).status_code == 401
    # Signing out ends the session.
    page = http.get("/account").text
    http.post("/signout", data={"csrf": csrf_of(page)})
    assert http.get("/account", follow_redirects=False).status_code == 303


def test_secure_cookies_over_https(client):
    from fastapi.testclient import TestClient

    with TestClient(client.http.app, base_url="https://testserver") as http:
        answer = register(http, "secure")
        session = next(c for c in answer.headers.get_list("set-cookie")
                       if c.startswith("zelkor_session="))
        assert "Secure" in session


def test_password_change_and_sign_in_limit(client):
    http = client.http
    register(http, "limited", "first-pass")
    page = http.get("/account").text
    changed = http.post("/account/password", data={"csrf": csrf_of(page), "current": "first-pass",
                                                   "password": "second-pass",
                                                   "again": "second-pass"})
    assert changed.status_code == 200 and "Password changed" in changed.text
    http.post("/signout", data={"csrf": csrf_of(changed.text)})

    def sign_in(password, next_page="/account"):
        token = csrf_of(http.get("/signin").text)
        return http.post("/signin", data={"csrf": token, "name": "limited",
                                          "password": password, "next": next_page},
                         follow_redirects=False)

    assert sign_in("first-pass").status_code == 401
    assert sign_in("second-pass").status_code == 303
    # The page to go on to is one of this server's, never another site.
    assert sign_in("second-pass", "//evil.example/").headers["location"] == "/"
    for _ in range(4):  # five failures of this name within the window, with the first
        assert sign_in("wrong-pass").status_code == 401
    assert sign_in("second-pass").status_code == 429


def test_studio_endpoints(client, small_hill):
    http = client.http
    token = csrf_of(http.get("/studio").text)
    headers = {"X-CSRF-Token": token}
    broken = ";name broken\nmov 0, 1\nmov @@ 3\njmp nowhere\n"
    assert http.post("/page-api/studio/check", json={"hill": "small", "source": broken}
                     ).status_code == 403
    answer = http.post("/page-api/studio/check", json={"hill": "small", "source": broken},
                       headers=headers).json()
    # The diagnostics are the API's (zelkor-server's text), the lines marked.
    api = client.submit("author", broken.encode(), "small").json()
    assert answer["ok"] is False and answer["diagnostics"] == api["diagnostics"]
    assert answer["marks"] == [{"line": 3, "kind": "error"}, {"line": 4, "kind": "error"}]
    fixed = (WARRIORS / "dwarf.red").read_text()
    answer = http.post("/page-api/studio/check", json={"hill": "small", "source": fixed},
                       headers=headers).json()
    assert answer["ok"] and "MOV" in answer["listing"].upper()
    # A benchmark stores nothing and queues nothing.
    before = client.get("/api/v1/hills/small").json()
    played = http.post("/page-api/studio/play", json={"hill": "small", "source": fixed},
                       headers=headers)
    assert played.status_code == 200, played.text
    assert len(played.json()["pairs"]) == len(before["standings"])
    after = client.get("/api/v1/hills/small").json()
    assert after["challenges"] == before["challenges"] and after["queued"] == before["queued"]
    one = before["standings"][0]["warrior"]
    played = http.post("/page-api/studio/play", json={"hill": "small", "source": fixed,
                                                      "against": one}, headers=headers).json()
    assert [p["opponent"] for p in played["pairs"]] == [one]
    # The draft's replay (a form the studio posts into a new tab) names the
    # files its command plays again: the draft and the hill warrior's source.
    program = os.environ.get("ZELKOR_HILL_REPLAY")
    if program and os.path.exists(program):
        client.http.app.state.replay_program = program
        page = http.post("/studio/replay", data={"csrf": token, "hill": "small", "source": fixed,
                                                 "opponent": str(one), "round": "1"})
        assert page.status_code == 200, page.text
        assert b"draft.red" in page.content and f"warrior-{one}.red".encode() in page.content
    # Submitting needs a session.
    assert http.post("/page-api/studio/submit", json={"hill": "small", "source": fixed},
                     headers=headers).status_code == 401
    register(http, "studio")
    headers = {"X-CSRF-Token": csrf_of(http.get("/studio").text)}
    sent = http.post("/page-api/studio/submit", json={"hill": "small", "source": fixed},
                     headers=headers)
    assert sent.status_code == 202, sent.text
    client.play_all()
    assert client.get(f"/api/v1/challenges/{sent.json()['challenge']}").json()["state"] == "done"
    # Bad bodies are refused with a message.
    for body in ({"hill": "small"}, {"hill": 3, "source": "x"}, [1]):
        assert http.post("/page-api/studio/check", json=body, headers=headers).status_code == 400


def _replay_help():
    import os
    import subprocess

    program = os.environ.get("ZELKOR_HILL_REPLAY")
    if not program:
        return None
    return subprocess.run([program, "--help"], capture_output=True, text=True).stdout


def test_private_sources_on_pages_and_replays(client, make_hill):
    make_hill("secret", size=5, rounds=4, sources="never")
    client.account("owner")
    sources = [(WARRIORS / "dwarf.red").read_bytes(), (WARRIORS / "imp.red").read_bytes()]
    ids = [client.submit("owner", s, "secret").json()["warrior"] for s in sources]
    client.play_all()
    http = client.http
    page = http.get(f"/warriors/{ids[0]}").text
    assert "Not public" in page and '<pre class="source">' not in page
    help_text = _replay_help()
    replay = http.get(f"/hills/secret/pairs/{ids[0]}/{ids[1]}/replay?round=1")
    if help_text is None or "--html" not in help_text:
        pytest.skip("no zelkor-replay with --html")
    if "--hide-code" not in help_text:
        # This zelkor-replay cannot hide code: no replay rather than the code.
        assert replay.status_code == 403
        return
    assert replay.status_code == 200, replay.text
    policy = replay.headers["content-security-policy"]
    nonce = re.search(r"'nonce-([^']+)'", policy).group(1)
    nonces = set(re.findall(r'nonce="([^"]+)"', replay.text))
    assert nonces == {nonce}
    assert f"'nonce-{nonce}'" in replay.text  # the page's own <meta> policy names it too
    again = http.get(f"/hills/secret/pairs/{ids[0]}/{ids[1]}/replay?round=1")
    assert re.search(r"'nonce-([^']+)'", again.headers["content-security-policy"]).group(1) != nonce
    # The owner signs in and sees the source.
    client.http.cookies.clear()
    token = csrf_of(http.get("/signin").text)
    http.post("/signin", data={"csrf": token, "name": "owner", "password": "password-of-x"})
    assert '<pre class="source">' in http.get(f"/warriors/{ids[0]}").text


HOSTILE = [
    ("script", b"</script><script>window.canary=1</script>"),
    ("quotes", b"\"' onmouseover=\"window.canary=1\" x='"),
    ("tag", b"<img src=x onerror=window.canary=1>"),
    ("url", b"javascript:window.canary=1"),
    ("bytes", b"caf\xe9 \xff\xfe <b>bold</b>"),
    # The assembler splits lines this long, so this name is put in the database.
    ("long", b"N" * 10000 + b"<script>window.canary=1</script>"),
    ("comment", b"--><!--<script>window.canary=1</script>"),
]


@pytest.mark.parametrize("label,text", HOSTILE, ids=[h[0] for h in HOSTILE])
def test_hostile_names_and_sources_are_escaped(client, make_hill, label, text):
    make_hill("hostile", size=5, rounds=2, sources="always")
    client.account("h")
    other = client.submit("h", (WARRIORS / "imp.red").read_bytes(), "hostile").json()["warrior"]
    direct = len(text) > 1000
    line = b"long" if direct else text
    source = b";name " + line + b"\n;author " + line + b"\n;assert 1\n; " + line + \
        b"\nmov 0, 1\n"
    answer = client.submit("h", source, "hostile")
    assert answer.status_code == 202, answer.text
    mine = answer.json()["warrior"]
    client.play_all()
    if direct:
        from zelkor_hill.db.models import Warrior

        with client.database.session() as s:
            record = s.get(Warrior, mine)
            record.name = record.author = text.decode()
    http = client.http
    pages = ["/hills/hostile", "/hills/hostile?t=2", "/hills/hostile/history",
             f"/challenges/{answer.json()['challenge']}", f"/warriors/{mine}",
             f"/hills/hostile/pairs/{mine}/{other}", "/studio?hill=hostile"]
    # The owner's account page lists it too.
    client.http.cookies.clear()
    with client.database.session() as s:
        from zelkor_hill.services import accounts

        accounts.set_password(s, accounts.find(s, "h"), "hostile-pass")
    token = csrf_of(http.get("/signin").text)
    http.post("/signin", data={"csrf": token, "name": "h", "password": "hostile-pass"})
    pages.append("/account")
    for path in pages:
        page = http.get(path).text
        lowered = page.lower()
        # Only the page's own scripts: each with the nonce, or data.
        for tag in re.findall(r"<script[^>]*>", lowered):
            assert "nonce=" in tag or 'type="application/json"' in tag, (path, tag)
        for unescaped in ("<script>window.canary", "<img src=x", 'href="javascript:',
                          'onmouseover="window', "<b>bold</b>", "--><!--"):
            assert unescaped not in lowered, (path, unescaped)
