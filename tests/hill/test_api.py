# The JSON API: what each account may see and do (as a table), the answers'
# shapes and errors, the limits, sources kept byte for byte, benchmarks, the
# score matrix, replays and the /docs page.
import os
import re
import time

import pytest

from conftest import corpus

ADMIN, OWNER, OTHER, ANONYMOUS, REVOKED, EXPIRED, BLOCKED = (
    "admin", "owner", "other", None, "revoked", "expired", "blocked")


@pytest.fixture
def world(client, make_hill):
    """A hill whose sources are public after push-off, holding one warrior of
    `owner`, and accounts of every kind."""
    make_hill("acl", size=3, rounds=4, sources="after_pushoff")
    for name in (OWNER, OTHER, REVOKED, EXPIRED, BLOCKED):
        client.account(name)
    source = open(corpus("fsh94nop", 1)[0], "rb").read()
    answer = client.submit(OWNER, source, "acl").json()
    client.play_all()
    from zelkor_hill.services import accounts, hills
    with client.database.session() as s:
        accounts.revoke(s, accounts.find(s, REVOKED), text=client.tokens[REVOKED])
        from zelkor_hill.db.models import Token
        token = s.query(Token).filter_by(token_hash=accounts.digest(client.tokens[EXPIRED])).one()
        token.expires_at = time.time() - 1
        hills.block_account(s, accounts.find(s, BLOCKED))
    return {"warrior": answer["warrior"], "source": source}


# (who, method, path, body, status): a body of bytes is a source, a dict JSON.
ACCESS = [
    (ANONYMOUS, "GET", "/api/v1/hills/acl", None, 200),
    (ANONYMOUS, "GET", "/api/v1/warriors/{w}/source", None, 403),
    (OTHER, "GET", "/api/v1/warriors/{w}/source", None, 403),
    (OWNER, "GET", "/api/v1/warriors/{w}/source", None, 200),
    (ADMIN, "GET", "/api/v1/warriors/{w}/source", None, 200),
    (ANONYMOUS, "POST", "/api/v1/hills/acl/submissions", b";name x\nmov 0, 1\n", 401),
    (REVOKED, "POST", "/api/v1/hills/acl/submissions", b";name x\nmov 0, 1\n", 401),
    (EXPIRED, "POST", "/api/v1/hills/acl/submissions", b";name x\nmov 0, 1\n", 401),
    (BLOCKED, "POST", "/api/v1/hills/acl/submissions", b";name x\nmov 0, 1\n", 403),
    (OTHER, "POST", "/api/v1/hills/acl/submissions", b";name x\nmov 0, 1\n", 202),
    (REVOKED, "GET", "/api/v1/me", None, 401),
    (EXPIRED, "GET", "/api/v1/me", None, 401),
    (OTHER, "GET", "/api/v1/me", None, 200),
    (ANONYMOUS, "GET", "/api/v1/me", None, 401),
    (OTHER, "DELETE", "/api/v1/warriors/{w}", None, 403),
    (ANONYMOUS, "DELETE", "/api/v1/warriors/{w}", None, 401),
    (OWNER, "DELETE", "/api/v1/warriors/{w}", None, 200),
    (ADMIN, "DELETE", "/api/v1/warriors/{w}", None, 200),
    (OTHER, "POST", "/api/v1/hills", {"key": "new", "preset": "94nop"}, 403),
    (ANONYMOUS, "POST", "/api/v1/hills", {"key": "new", "preset": "94nop"}, 401),
    (ADMIN, "POST", "/api/v1/hills", {"key": "new", "preset": "94nop"}, 201),
    (OTHER, "PATCH", "/api/v1/hills/acl", {"size": 2}, 403),
    (ADMIN, "PATCH", "/api/v1/hills/acl", {"size": 2}, 200),
    (OTHER, "POST", "/api/v1/hills/acl/reset", None, 403),
    (ADMIN, "POST", "/api/v1/hills/acl/reset", None, 200),
    (OTHER, "DELETE", "/api/v1/hills/acl", None, 403),
    (ADMIN, "DELETE", "/api/v1/hills/acl", None, 200),
    (OTHER, "GET", "/api/v1/accounts", None, 403),
    (ADMIN, "GET", "/api/v1/accounts", None, 200),
    (OTHER, "PATCH", "/api/v1/accounts/1", {"blocked": True}, 403),
]


@pytest.mark.parametrize("who,method,path,body,status", ACCESS,
                         ids=[f"{a[0]}-{a[1]}-{a[2]}" for a in ACCESS])
def test_what_each_account_may_do(client, world, who, method, path, body, status):
    path = path.format(w=world["warrior"])
    headers = client.headers(who, text=isinstance(body, bytes))
    kwargs = {}
    if isinstance(body, bytes):
        kwargs["content"] = body
    elif body is not None:
        kwargs["json"] = body
    answer = client.http.request(method, path, headers=headers, **kwargs)
    assert answer.status_code == status, answer.text
    if status >= 400:
        assert set(answer.json()) >= {"error"}


@pytest.mark.parametrize("who,visible", [(ANONYMOUS, False), (OTHER, False), (OWNER, True),
                                         (ADMIN, True)])
def test_a_private_source_shows_to_its_owner_and_admins_only(client, world, who, visible):
    record = client.get(f"/api/v1/warriors/{world['warrior']}", who).json()
    assert ("source" in record) == visible
    assert record["name"] and record["author"]


@pytest.mark.parametrize("sources,left,visible", [("always", False, True), ("never", True, False),
                                                  ("after_pushoff", False, False),
                                                  ("after_pushoff", True, True)])
def test_hill_source_policies(client, make_hill, sources, left, visible):
    make_hill("pol", size=1, rounds=2, sources=sources)
    client.account("u1")
    files = corpus("fsh94nop", 3)
    first = client.submit("u1", open(files[0], "rb").read(), "pol").json()["warrior"]
    client.play_all()
    if left:  # pushed off by a stronger challenger, or by itself losing
        for f in files[1:]:
            client.submit("u1", open(f, "rb").read(), "pol")
            client.play_all()
        record = client.get(f"/api/v1/warriors/{first}").json()
        if record["left_as"] != "pushed_off":
            pytest.skip("the first warrior held the hill")
    assert ("source" in client.get(f"/api/v1/warriors/{first}").json()) == visible


def test_sources_come_back_byte_for_byte(client, make_hill):
    make_hill("bytes", sources="always", rounds=2)
    client.account("u")
    source = b";redcode-94nop\r\n;name Caf\xe9 \xff\r\n;assert 1\r\nmov.i 0, 1\r\n\r\n\r\n"
    answer = client.submit("u", source, "bytes")
    assert answer.status_code == 202, answer.text
    warrior = answer.json()["warrior"]
    assert client.get(f"/api/v1/warriors/{warrior}/source").content == source
    record = client.get(f"/api/v1/warriors/{warrior}").json()
    assert record["source"].encode(record["source_encoding"]) == source


def test_the_redcode_line_names_the_hill(client, make_hill):
    make_hill("alpha", rounds=2)
    client.account("u")
    ok = client.submit("u", b";redcode-ALPHA verbose\n;name a\nmov 0, 1\n")
    assert ok.status_code == 202 and ok.json()["hill"] == "alpha" and ok.json()["number"] == 1
    assert "assert" in ok.json()["warnings"]
    assert client.get(ok.json()["link"]).json()["state"] == "queued"
    assert client.submit("u", b";redcode-nosuch\nmov 0, 1\n").status_code == 404
    assert client.submit("u", b";redcode\nmov 0, 1\n").status_code == 400


@pytest.mark.parametrize("source,status,what", [
    (b";name bad\nfoo bar baz, <<\n", 400, "diagnostics"),
    (b";name p\n;assert 1\nldp.ab 0, 1\nmov 0, 1\n", 400, "P-space"),
    (b"", 400, "empty"),
    (b";name long\n" + b"; padding\n" * 7000, 413, "longer"),
])
def test_refused_sources(client, make_hill, source, status, what):
    make_hill("refuse", rounds=2, pspace=False)
    client.account("u")
    answer = client.submit("u", source, "refuse")
    assert answer.status_code == status
    assert what in answer.text


def test_diagnostics_are_zelkor_servers(client, make_hill, tmp_path):
    import subprocess
    program = os.environ.get("ZELKOR_SERVER")
    if not program:
        pytest.skip("ZELKOR_SERVER is not set")
    make_hill("diag", rounds=2)
    client.account("u")
    source = b";redcode\n;name broken\nmov 0, 1\nspl.q @ 3\nlabel jmp\n"
    (tmp_path / "w.red").write_bytes(source)
    printed = subprocess.run([program, "-b", "-k", "-d", "100", str(tmp_path / "w.red")],
                             capture_output=True)
    printed = (printed.stderr + printed.stdout).decode()
    answer = client.submit("u", source, "diag")
    assert answer.status_code == 400
    assert answer.json()["diagnostics"].rstrip("\n") == printed.rstrip("\n")


def test_bodies_and_errors(client, make_hill):
    make_hill("body", rounds=2)
    client.account("u")
    assert client.submit("u", b"x" * (1024 * 1024 + 1), "body").status_code == 413
    form = client.http.post("/api/v1/hills/body/submissions", content=b"mov 0, 1",
                            headers={"Authorization": "Bearer " + client.tokens["u"],
                                     "Content-Type": "application/x-www-form-urlencoded"})
    assert form.status_code == 400 and "--data-binary" in form.json()["error"]
    for answer in (client.http.post("/api/v1/accounts", content=b"{not json",
                                    headers={"Content-Type": "application/json"}),
                   client.http.post("/api/v1/accounts", json=["a"]),
                   client.http.post("/api/v1/accounts", json={"name": "a b", "password": "x" * 9}),
                   client.get("/api/v1/hills/body?t=minus"),
                   client.http.post("/api/v1/hills", json={"key": "k", "preset": "94nop",
                                                          "options": ["-r", "5"]},
                                    headers=client.headers("admin", False)),
                   client.http.post("/api/v1/hills", json={"key": "k", "preset": "94nop",
                                                          "options": ["-@", "/etc/passwd"]},
                                    headers=client.headers("admin", False)),
                   client.http.post("/api/v1/hills", json={"key": "k", "preset": "94nop",
                                                          "seed": 4294967296},
                                    headers=client.headers("admin", False)),
                   client.http.post("/api/v1/hills", json={"key": "K!", "preset": "94nop"},
                                    headers=client.headers("admin", False))):
        assert answer.status_code == 400, answer.text
        assert list(answer.json()) == ["error"]
    assert client.get("/api/v1/nothing").json() == {"error": "Not Found"}
    assert client.get("/api/v1/hills/nosuch").status_code == 404
    assert client.get("/api/v1/challenges/999").status_code == 404
    bad = client.http.get("/api/v1/me", headers={"Authorization": "Basic abc"})
    assert bad.status_code == 401


def test_accounts_and_tokens(client):
    assert client.http.post("/api/v1/accounts", json={"name": "zed", "password": "long enough"}
                            ).status_code == 201
    assert client.http.post("/api/v1/accounts", json={"name": "zed", "password": "long enough"}
                            ).status_code == 409
    assert client.http.post("/api/v1/tokens", json={"name": "zed", "password": "wrong one"}
                            ).status_code == 401
    assert client.http.post("/api/v1/tokens", json={"name": "nobody", "password": "wrong one"}
                            ).status_code == 401
    token = client.http.post("/api/v1/tokens", json={"name": "zed", "password": "long enough"}
                             ).json()["token"]
    auth = {"Authorization": "Bearer " + token}
    me = client.http.get("/api/v1/me", headers=auth).json()
    assert me["name"] == "zed" and me["role"] == "user"
    listed = client.http.get("/api/v1/tokens", headers=auth).json()["tokens"]
    assert client.http.delete(f"/api/v1/tokens/{listed[0]['id']}", headers=auth).status_code == 200
    assert client.http.get("/api/v1/me", headers=auth).status_code == 401
    # Only hashes are stored: argon2id for passwords, SHA-256 for tokens.
    from zelkor_hill.db.models import Account, Token
    with client.database.session() as s:
        assert s.query(Account).filter_by(name="zed").one().password_hash.startswith("$argon2id$")
        assert all(token not in t.token_hash and len(t.token_hash) == 64
                   for t in s.query(Token).all())


def test_submission_limits(client, make_hill):
    make_hill("lim", rounds=2)
    client.account("u")
    client.config.limits.open_challenges_per_account = 2
    sources = [b";name w%d\n;assert 1\nmov.i 0, %d\n" % (n, n + 1) for n in range(4)]
    assert [client.submit("u", s, "lim").status_code for s in sources[:3]] == [202, 202, 429]
    client.play_all()
    client.config.limits.submissions_per_account_hour = 3
    assert client.submit("u", sources[2], "lim").status_code == 202
    assert client.submit("u", sources[3], "lim").status_code == 429
    # Admins are exempt.
    assert client.submit("admin", sources[3], "lim").status_code == 202
    client.config.limits.submissions_per_account_hour = 100
    client.config.limits.submissions_per_address_hour = 4
    assert client.submit("u", b";name w9\nmov.i 0, 9\n", "lim").status_code == 429


def test_addresses_through_a_trusted_proxy_only(client):
    import ipaddress
    from starlette.requests import Request
    from zelkor_hill.api.deps import client_address

    def address(peer, forwarded, trusted):
        client.http.app.state.trusted_proxies = [ipaddress.ip_network(t) for t in trusted]
        scope = {"type": "http", "client": (peer, 1), "headers":
                 [(b"x-forwarded-for", forwarded.encode())] if forwarded else [],
                 "app": client.http.app}
        return client_address(Request(scope))

    assert address("10.0.0.1", "1.2.3.4", []) == "10.0.0.1"
    assert address("10.0.0.1", "1.2.3.4", ["10.0.0.0/8"]) == "1.2.3.4"
    assert address("10.0.0.1", "6.6.6.6, 1.2.3.4, 10.0.0.2", ["10.0.0.0/8"]) == "1.2.3.4"
    assert address("9.9.9.9", "1.2.3.4", ["10.0.0.0/8"]) == "9.9.9.9"
    client.http.app.state.trusted_proxies = []


def test_benchmarks_store_nothing(client, make_hill):
    make_hill("bench", size=3, rounds=6)
    client.account("u")
    files = corpus("fsh94nop", 4)
    for f in files[:3]:
        client.submit("u", open(f, "rb").read(), "bench")
    client.play_all()
    before = client.get("/api/v1/hills/bench").json()
    answer = client.http.post("/api/v1/hills/bench/benchmarks", content=open(files[3], "rb").read(),
                              headers={"Content-Type": "text/plain"})
    assert answer.status_code == 200, answer.text
    result = answer.json()
    assert len(result["pairs"]) == 3 and 0 <= result["score"] <= 300 and 1 <= result["rank"] <= 4
    assert sum(p["wins"] + p["losses"] + p["ties"] for p in result["pairs"]) == 18
    assert client.get("/api/v1/hills/bench").json() == before
    client.config.limits.benchmarks_per_address_minute = 0
    assert client.http.post("/api/v1/hills/bench/benchmarks", content=open(files[3], "rb").read(),
                            headers={"Content-Type": "text/plain"}).status_code == 429


def test_score_matrix_queue_history_and_pairs(client, make_hill):
    make_hill("mx", size=3, rounds=4)
    client.account("u")
    files = corpus("fsh94nop", 3)
    ids = [client.submit("u", open(f, "rb").read(), "mx").json()["warrior"] for f in files]
    assert [q["warrior"] for q in client.get("/api/v1/hills/mx/queue").json()["queue"]] == ids
    client.play_all()
    matrix = client.get("/api/v1/hills/mx/matrix").json()
    assert sorted(w["id"] for w in matrix["warriors"]) == sorted(ids)
    order = [w["id"] for w in matrix["warriors"]]
    for i in range(3):
        assert matrix["scores"][i][i] is None
        for j in range(3):
            if i != j:
                pair = client.get(f"/api/v1/hills/mx/pairs/{order[i]}/{order[j]}").json()
                assert matrix["scores"][i][j] == (300 * pair["wins"] + 100 * pair["ties"]) / 4
    text = client.get("/api/v1/hills/mx/matrix?format=csv").text
    assert text.splitlines()[0] == "warrior,name," + ",".join(map(str, order))
    events = client.get("/api/v1/hills/mx/history").json()["events"]
    assert [e["kind"] for e in events] == ["created", "challenge", "challenge", "challenge"]
    record = client.get(f"/api/v1/warriors/{ids[0]}").json()
    assert record["entered"] == 1 and len(record["matchups"]) == 2 and record["scores"]
    assert client.get("/api/v1/queue").json()["queued"] == 0
    assert client.get("/api/v1/health").json()["status"] == "ok"


def test_replays_are_made_once_and_cached(client, make_hill, tmp_path):
    program = os.environ.get("ZELKOR_HILL_REPLAY")
    if not program or not os.path.exists(program):
        pytest.skip("zelkor-replay is not built (ZELKOR_HILL_REPLAY)")
    client.http.app.state.replay_program = program
    make_hill("rp", size=3, rounds=3, sources="always")
    client.account("u")
    files = corpus("fsh94nop", 2)
    a, b = (client.submit("u", open(f, "rb").read(), "rp").json()["warrior"] for f in files)
    client.play_all()
    first = client.get(f"/api/v1/hills/rp/pairs/{a}/{b}/replay?round=2")
    assert first.status_code == 200 and b"<html" in first.content.lower()
    assert "Content-Security-Policy" in first.headers
    # The command that plays the round again names files a reader can
    # fetch (the warriors' sources by id), not the server's temporary ones.
    assert b"zelkor-hill-replay-" not in first.content
    assert f"warrior-{a}.red".encode() in first.content
    assert f"warrior-{b}.red".encode() in first.content
    cached = os.listdir(tmp_path / "replays")
    assert len(cached) == 1
    again = client.get(f"/api/v1/hills/rp/pairs/{b}/{a}/replay?round=2")
    assert again.status_code == 200 and os.listdir(tmp_path / "replays") == cached
    # A cached page served again names only this response's nonce, also in
    # its own <meta> policy, or the browser would block its scripts.
    policy = again.headers["Content-Security-Policy"]
    if "'nonce-" in policy:
        nonce = policy.split("'nonce-")[1].split("'")[0].encode()
        named = set(re.findall(rb"nonce-?=?\"?'?([A-Za-z0-9+/=_-]{16,})", again.content))
        assert named == {nonce}
    assert client.get(f"/api/v1/hills/rp/pairs/{a}/{b}/replay?round=4").status_code == 400
    assert client.get(f"/api/v1/hills/rp/pairs/{a}/999/replay").status_code == 404
    client.config.limits.replays_per_address_minute = 0
    assert client.get(f"/api/v1/hills/rp/pairs/{a}/{b}/replay").status_code == 429


def test_docs_page_serves_its_own_assets(client):
    page = client.get("/docs")
    if page.status_code == 503:
        pytest.skip("Swagger UI's assets are not installed")
    assert page.status_code == 200 and "/static/swagger-ui/swagger-ui-bundle.js" in page.text
    assert "cdn" not in page.text.lower()
    assert client.get("/static/swagger-ui/swagger-ui-bundle.js").status_code == 200
    description = client.get("/api/v1/openapi.json").json()
    assert "/api/v1/hills/{key}/submissions" in description["paths"]
