# The hill's rules, replayed: a sequence of submissions and operator actions
# on a king hill, played by the server, compared challenge by challenge with
# a computation of this test's own: every pair through the module's battles
# with the pair seeds (or zelkor-server -b -k on a -f hill), the standings by
# zelkor.rank, replacement, the push-off, the ages, refusals and the history.
import os
import subprocess

import pytest
import zelkor

from conftest import corpus


class Model:
    """A king (or infinite) hill as the rules describe it."""

    def __init__(self, preset, options, rounds, seed, size, kind="king"):
        self.settings = zelkor.Settings.from_options(options, zelkor.Settings.preset(preset)) \
            .replace(rounds=rounds)
        self.fixed = bool(self.settings.fixed_series or self.settings.fixed_position)
        self.options, self.rounds, self.seed, self.size, self.kind = options, rounds, seed, size, kind
        self.hill = []        # entries in challenge order: dict(id, warrior, account, named, age)
        self.results = {}     # (first hash, second hash) -> (wins 1, wins 2, ties, seed)

    def pair(self, earlier, later):
        """(earlier's wins, later's wins, ties, seed)."""
        a, b = earlier["warrior"], later["warrior"]
        if self.fixed:
            key = (a.source_hash, b.source_hash)
            if key not in self.results:
                self.results[key] = server_pair(a, b, self.options, self.rounds, self.settings)
            return self.results[key]
        first, second = (a, b) if a.source_hash < b.source_hash else (b, a)
        key = (first.source_hash, second.source_hash)
        if key not in self.results:
            seed = zelkor.pair_seed(self.seed, first.source_hash, second.source_hash)
            r = zelkor.battle([first, second], self.settings, seed=seed)
            self.results[key] = (r.wins[0], r.wins[1], r.ties[0], seed)
        w1, w2, ties, seed = self.results[key]
        return (w1, w2, ties, seed) if first is a else (w2, w1, ties, seed)

    def ranking(self, entries):
        outcomes = []
        for i, a in enumerate(entries):
            for j in range(i + 1, len(entries)):
                w_a, w_b, ties, _ = self.pair(a, entries[j])
                outcomes.append((i, j, w_a, w_b, ties))
        return zelkor.rank(outcomes, len(entries), self.rounds)

    def challenge(self, entry):
        replaced = [e for e in self.hill if entry["named"] and e["named"]
                    and e["account"] == entry["account"] and e["warrior"].name == entry["warrior"].name]
        opponents = [e for e in self.hill if e not in replaced]
        everyone = opponents + [entry]
        standings = self.ranking(everyone)
        pushed = None
        if self.kind == "king" and len(everyone) > self.size:
            pushed = everyone[standings[-1].warrior]
        for e in opponents:
            if e is not pushed:
                e["age"] += 1
        entry["age"] = 0
        self.hill = [e for e in everyone if e is not pushed]
        pairs = []
        for o in opponents:
            w_o, w_c, ties, seed = self.pair(o, entry)
            pairs.append({"opponent": o["id"], "wins": w_c, "losses": w_o, "ties": ties,
                          "seed": seed})
        rows = [(rank, everyone[s.warrior]["id"], s.score, everyone[s.warrior]["age"])
                for rank, s in enumerate(standings, 1) if everyone[s.warrior] is not pushed]
        return {"pairs": pairs, "standings": rows, "pushed_off": pushed["id"] if pushed else None,
                "replaced": replaced[0]["id"] if replaced else None}

    def standings_now(self):
        standings = self.ranking(self.hill)
        return [(rank, self.hill[s.warrior]["id"], s.score, self.hill[s.warrior]["age"])
                for rank, s in enumerate(standings, 1)]

    def remove(self, warrior_id):
        self.hill = [e for e in self.hill if e["id"] != warrior_id]

    def shrink(self, size):
        self.size = size
        while len(self.hill) > size:
            standings = self.ranking(self.hill)
            self.hill.pop(standings[-1].warrior)


def server_pair(a, b, options, rounds, settings):
    """A -f pair as zelkor-server -b -k plays it: (a's wins, b's wins, ties, 0)."""
    program = os.environ.get("ZELKOR_SERVER")
    if not program:
        pytest.skip("ZELKOR_SERVER is not set (run through CTest)")
    folder = os.environ.get("PYTEST_TMP", "/tmp")
    files = []
    for n, w in enumerate((a, b)):
        path = os.path.join(folder, f"hill-rules-{os.getpid()}-{n}.red")
        with open(path, "w", encoding="latin-1") as f:
            f.write(w.source)
        files.append(path)
    words = settings.options()
    out = subprocess.run([program, "-b", "-k"] + words + files, capture_output=True, text=True,
                         check=True).stdout.split()
    return int(out[0]), int(out[2]), int(out[1]), 0


def rows_of(standings):
    return [(r["rank"], r["warrior"], r["score"], r["age"]) for r in standings]


def entry(client, name, source, answer, settings):
    w = zelkor.assemble(source, settings)
    return {"id": answer["warrior"], "warrior": w, "account": name,
            "named": b";name" in source.lower(), "age": 0}


def named_variant(source: bytes, note: bytes) -> bytes:
    """The same warrior with a comment more: another hash, the same ;name."""
    return source + b"\n; " + note + b"\n"


def without_name(source: bytes, note: bytes) -> bytes:
    lines = [line for line in source.split(b"\n") if not line.lower().lstrip().startswith(b";name")]
    return b"\n".join(lines) + b"\n; " + note + b"\n"


IMP_A = b";redcode-94nop\n;name Imp A\n;assert 1\nmov.i 0, 1\n"
IMP_B = b";redcode-94nop\n;name Imp B\n;assert 1\n; the same imp, another source\nmov.i 0, 1\n"


@pytest.mark.parametrize("options", [[], ["-f"]], ids=["seeded", "fixed"])
def test_a_sequence_of_challenges_follows_the_rules(client, make_hill, options):
    if options and client.database.url.startswith("postgresql"):
        pytest.skip("the -f hill runs once, on SQLite")
    hill = make_hill("rules", options=options, size=4, rounds=12, seed=4242)
    model = Model("94nop", options, 12, 4242, 4)
    client.account("alice")
    client.account("bob")
    files = corpus("fsh94nop", 9)
    sources = [open(f, "rb").read() for f in files]

    steps = [("alice", sources[0]), ("bob", sources[1]), ("alice", IMP_A), ("bob", IMP_B),
             ("alice", sources[2]), ("bob", sources[3]),
             ("alice", named_variant(sources[2], b"version 2")),      # replaces alice's
             ("bob", named_variant(sources[2], b"bob's copy")),       # bob's: replaces nothing
             ("alice", without_name(sources[4], b"one")),
             ("alice", without_name(sources[4], b"two")),             # no ;name: no replacement
             ("bob", sources[5]), ("alice", sources[6])]
    expected = []
    for name, source in steps:
        answer = client.submit(name, source, "rules")
        assert answer.status_code == 202, answer.text
        body = answer.json()
        e = entry(client, name, source, body, model.settings)
        client.play_all()
        expected.append((body["challenge"], model.challenge(e), e))

    for challenge_id, want, e in expected:
        got = client.get(f"/api/v1/challenges/{challenge_id}").json()
        assert got["state"] == "done"
        assert got["pushed_off"] == want["pushed_off"]
        assert got["replaced"] == want["replaced"]
        pairs = sorted(({k: p[k] for k in ("opponent", "wins", "losses", "ties", "seed")}
                        for p in got["pairs"]), key=lambda p: p["opponent"])
        assert pairs == sorted(want["pairs"], key=lambda p: p["opponent"])
        assert rows_of(got["standings"]) == want["standings"]
        assert all(p["warrior"] == e["id"] for p in got["pairs"])

    # The hill after each challenge is that challenge's standings.
    for t, (challenge_id, want, _) in enumerate(expected, 1):
        got = client.get(f"/api/v1/hills/rules?t={t}").json()
        assert rows_of(got["standings"]) == want["standings"], t
    assert client.get("/api/v1/hills/rules?t=0").json()["standings"] == []
    assert client.get(f"/api/v1/hills/rules?t={len(expected) + 1}").status_code == 404
    now = client.get("/api/v1/hills/rules").json()
    assert now["challenges"] == len(expected)
    assert rows_of(now["standings"]) == expected[-1][1]["standings"]

    # An identical source is refused, naming the warrior on the hill.
    on_hill = model.hill[0]
    answer = client.submit("bob", on_hill["warrior"].source.encode("latin-1"), "rules")
    if answer.status_code == 202:  # the assembler's source text differs from the file's bytes
        pytest.fail("an identical warrior was accepted")
    assert answer.status_code == 409 and str(on_hill["id"]) in answer.json()["error"]

    # The operator removes one, its author withdraws another: ages stay, the
    # standings are recomputed without them.
    removed = model.hill[1]["id"]
    assert client.http.delete(f"/api/v1/warriors/{removed}",
                              headers=client.headers("admin", False)).status_code == 200
    model.remove(removed)
    mine = next(e for e in model.hill if e["account"] == "bob")
    assert client.http.delete(f"/api/v1/warriors/{mine['id']}",
                              headers=client.headers("bob", False)).status_code == 200
    model.remove(mine["id"])
    assert rows_of(client.get("/api/v1/hills/rules").json()["standings"]) == model.standings_now()
    record = client.get(f"/api/v1/warriors/{removed}").json()
    assert record["left_as"] == "removed" and record["left"] == len(expected)
    assert client.get(f"/api/v1/warriors/{mine['id']}").json()["left_as"] == "withdrawn"

    # A returning warrior's pairs are reused.
    pushed = next(w for _c, w, _e in expected if w["pushed_off"] is not None)["pushed_off"]
    back = next(e for _c, _w, e in expected if e["id"] == pushed)
    answer = client.submit(back["account"], back["warrior"].source.encode("latin-1"), "rules")
    if answer.status_code == 202:
        again = entry(client, back["account"], back["warrior"].source.encode("latin-1"),
                      answer.json(), model.settings)
        client.play_all()
        want = model.challenge(again)
        got = client.get(f"/api/v1/challenges/{answer.json()['challenge']}").json()
        assert rows_of(got["standings"]) == want["standings"]
        met_before = {p["opponent"] for _c, w, e in expected if e["id"] == pushed for p in w["pairs"]}
        reused = {p["opponent"] for p in got["pairs"] if p["reused"]}
        assert met_before & {p["opponent"] for p in got["pairs"]} <= reused

    # New rounds re-play every pair as one event; a smaller size pushes off at once.
    answer = client.http.patch("/api/v1/hills/rules", json={"rounds": 8},
                               headers=client.headers("admin", False))
    assert answer.status_code == 200, answer.text
    model.rounds = 8
    model.settings = model.settings.replace(rounds=8)
    model.results = {}
    assert rows_of(answer.json()["standings"]) == model.standings_now()
    answer = client.http.patch("/api/v1/hills/rules", json={"size": 2},
                               headers=client.headers("admin", False))
    model.shrink(2)
    assert rows_of(answer.json()["standings"]) == model.standings_now()
    kinds = [e["kind"] for e in client.get("/api/v1/hills/rules/history?limit=1000").json()["events"]]
    assert kinds[0] == "created" and kinds.count("challenge") >= len(expected)
    assert kinds[-2:] == ["settings", "settings"]


def test_refused_challenges_keep_their_number_and_change_nothing(client, make_hill):
    make_hill("refusals", size=3, rounds=6)
    client.account("carol")
    client.account("dave")
    files = corpus("fsh94nop", 6)
    first = client.submit("carol", open(files[0], "rb").read(), "refusals").json()
    client.play_all()
    queued = client.submit("dave", open(files[1], "rb").read(), "refusals").json()
    # dave is blocked before his turn.
    with client.database.session() as s:
        from zelkor_hill.services import accounts, hills
        hills.block_account(s, accounts.find(s, "dave"))
    after_block = client.submit("carol", open(files[2], "rb").read(), "refusals").json()
    client.play_all()
    got = client.get(f"/api/v1/challenges/{queued['challenge']}").json()
    assert got["state"] == "refused" and "pairs" not in got
    assert client.get(f"/api/v1/challenges/{after_block['challenge']}").json()["state"] == "done"
    hill = client.get("/api/v1/hills/refusals").json()
    assert hill["challenges"] == 2 and [r["warrior"] for r in hill["standings"]] != []
    # The hill after the refused challenge is the hill before it.
    assert client.get(f"/api/v1/hills/refusals?t={queued['number']}").json()["standings"] == \
        client.get(f"/api/v1/hills/refusals?t={first['number']}").json()["standings"]
    assert client.submit("dave", open(files[3], "rb").read(), "refusals").status_code == 403

    # A reset refuses the queue and empties the hill; the history stays.
    waiting = client.submit("carol", open(files[3], "rb").read(), "refusals").json()
    assert client.http.post("/api/v1/hills/refusals/reset",
                            headers=client.headers("admin", False)).status_code == 200
    client.play_all()
    assert client.get(f"/api/v1/challenges/{waiting['challenge']}").json()["state"] == "refused"
    assert client.get("/api/v1/hills/refusals").json()["standings"] == []
    assert client.get(f"/api/v1/hills/refusals?t={after_block['number']}").json()["standings"]
    later = client.submit("carol", open(files[4], "rb").read(), "refusals").json()
    assert later["number"] == waiting["number"] + 1
    client.play_all()
    assert client.get(f"/api/v1/challenges/{later['challenge']}").json()["state"] == "done"
    assert client.get("/api/v1/hills/refusals").json()["challenges"] == 3


def test_infinite_hill_pushes_nobody_and_ranks_ties_by_challenge(client, make_hill):
    make_hill("inf", kind="infinite", size=1, rounds=4)
    client.account("erin")
    imps = [b";redcode-94nop\n;name Imp %d\n;assert 1\n; %d\nmov.i 0, 1\n" % (n, n)
            for n in range(4)]
    ids = [client.submit("erin", source, "inf").json()["warrior"] for source in imps]
    client.play_all()
    standings = client.get("/api/v1/hills/inf").json()["standings"]
    # Imps tie every round: equal scores, the earlier challenge first.
    assert [r["warrior"] for r in standings] == ids
    assert {r["score"] for r in standings} == {100.0}
    assert [r["age"] for r in standings] == [3, 2, 1, 0]


def test_import_plays_its_pairs_outside_the_write_transaction(database, monkeypatch):
    """A long import leaves the rest of the server writable while its pairs
    are played; should the hill change meanwhile, the import is refused and
    the pairs it played are kept for the next attempt."""
    from sqlalchemy import select

    from zelkor_hill.db.models import Event
    from zelkor_hill.services import accounts, hills, importing, state
    from zelkor_hill.services.errors import ServiceError

    with database.session() as s:
        operator = accounts.create(s, "operator", "operator-password", "admin")
        hills.create(s, "big", "94nop", kind="infinite", size=10, rounds=4, seed=99)
    sources = [(f, open(f, "rb").read()) for f in corpus("fsh94nop", 4)]
    real_play = hills.play_pairs
    played = []
    during = {}

    def play_and_write(settings, fixed, seed, need, jobs=0, dask_client=None, progress=None):
        if need:
            played.append(len(need))
            # Another writer meanwhile: an account made, or the hill itself
            # edited (not while a transaction is open: it would wait).
            if not during.get("inside"):
                with database.session() as s:
                    accounts.create(s, f"bystander{len(played)}", "bystander-password")
                    if during.get("edit"):
                        hills.edit(s, "big", {"size": 12})
        return real_play(settings, fixed, seed, need, jobs, dask_client, progress)

    monkeypatch.setattr(hills, "play_pairs", play_and_write)

    during["edit"] = True
    with pytest.raises(ServiceError) as refused:
        importing.import_warriors(database, "big", sources, operator, report=lambda text: None)
    assert refused.value.status == 409 and "import again" in refused.value.message
    with database.reading() as s:
        hill = state.find_hill(s, "big")
        assert state.on_hill(s, hill) == []
        assert accounts.find(s, "bystander1") is not None

    during["edit"] = False
    answer = importing.import_warriors(database, "big", sources, operator,
                                       report=lambda text: None)
    assert answer["imported"] == 4 and answer["on_hill"] == 4
    # The first attempt's six pairs were kept: the second plays none.
    assert played == [6]

    # New battle settings and a re-rank play their pairs the same way: before
    # the transaction that records them, which then plays nothing.
    hills.prepare_pairs(database, "big", {"rounds": 6})
    with database.session() as s:
        hills.edit(s, "big", {"rounds": 6})
    assert played == [6, 6]
    prepared = hills.prepare_pairs(database, "big", force=True)
    with database.session() as s:
        hills.rerank(s, "big", prepared=prepared)
    assert played == [6, 6, 6]
    with database.reading() as s:
        hill = state.find_hill(s, "big")
        assert hill.rounds == 6 and len(state.on_hill(s, hill)) == 4
        assert accounts.find(s, "bystander3") is not None
        kinds = [e.kind for e in s.execute(
            select(Event).where(Event.hill_id == hill.id).order_by(Event.id)).scalars()]
    assert kinds[-3:] == ["import", "settings", "rerank"]
    # Without prepared results a re-rank still plays every pair itself.
    during["inside"] = True
    with database.session() as s:
        hills.rerank(s, "big")
    assert played[-1] == 6
