"""Replays of any round of any pair, made by the zelkor-replay program (its
page code) with the pair's seed and its warriors in the order played, and
cached on disk under DATA/replays/ by what determines them: the settings, the
two source hashes, the round and whether a warrior's code is hidden. No file
name comes from a request: cache names are hashes and numbers."""

import functools
import os
import re
import secrets
import subprocess
import tempfile
from typing import Optional

from ..db.models import Account, Hill, Warrior
from . import battles, state, warriors
from .errors import ServiceError, not_found


@functools.lru_cache(maxsize=8)
def capabilities(program: str) -> frozenset:
    try:
        text = subprocess.run([program, "--help"], capture_output=True, text=True,
                              timeout=20).stdout
    except (OSError, subprocess.TimeoutExpired):
        return frozenset()
    return frozenset(word for word in ("--hide-code", "--script-nonce", "--html")
                     if word in text)


NONCE = re.compile(rb'nonce="([A-Za-z0-9+/=_-]+)"')


def replay_page(session, hill: Hill, a: int, b: int, round_number: int,
                viewer: Optional[Account], program: Optional[str], cache_dir: str,
                nonce: Optional[str] = None, cache_bytes: int = 1024 ** 3) -> bytes:
    """The replay page of round `round_number` of the pair of warriors a and
    b as it was played on the hill (its latest result)."""
    if not program:
        raise ServiceError(503, "replays need the zelkor-replay program, which this server "
                                "cannot find (--replay PROGRAM)")
    from .hills import pair

    result = pair(session, hill, a, b)
    if not 1 <= round_number <= hill.rounds:
        raise ServiceError(400, f"round must be from 1 to {hill.rounds}")
    first = session.get(Warrior, result["first"])
    second = session.get(Warrior, b if result["first"] == a else a)
    settings = state.hill_settings(hill)
    hidden = [n for n, w in ((1, first), (2, second))
              if not warriors.source_visible(hill, w, viewer)]
    can = capabilities(program)
    if "--html" not in can:
        raise ServiceError(503, "this zelkor-replay writes no replay pages")
    if hidden and "--hide-code" not in can:
        raise ServiceError(403, "this replay would show a warrior's code that is not public")
    key = battles.settings_key(settings, hill.seed)
    name = f"{key}-{first.source_hash}-{second.source_hash}-{result['seed']}-{round_number}" \
           f"-h{''.join(map(str, hidden)) or 0}.html"
    page = cached_page(cache_dir, name, cache_bytes,
                       lambda path: _render(program, can, settings, first, second,
                                            result["seed"], round_number, hidden, path))
    if nonce:
        # The cached page names the nonce it was made with in its scripts,
        # its style and its own <meta> policy: every copy becomes this
        # response's nonce, or the browser would block the page's scripts.
        found = NONCE.search(page)
        if found:
            page = page.replace(found.group(1), nonce.encode())
    return page


def cached_page(cache_dir: str, name: str, cache_bytes: int, make) -> bytes:
    """The page `name` of the cache, made by make(path) when it is not there.
    Each page made may push the cache over `cache_bytes` (a page of a long
    round is several megabytes, and anyone may ask for new ones): the least
    recently used pages then go until it is a tenth under."""
    os.makedirs(cache_dir, mode=0o700, exist_ok=True)
    path = os.path.join(cache_dir, name)
    try:
        with open(path, "rb") as f:
            page = f.read()
    except FileNotFoundError:
        page = None
    if page is not None:
        try:
            os.utime(path)  # used now: the last to go
        except OSError:
            pass
        return page
    make(path)
    with open(path, "rb") as f:
        page = f.read()
    prune_cache(cache_dir, cache_bytes, keep=path)
    return page


def prune_cache(cache_dir: str, cache_bytes: int, keep: Optional[str] = None):
    pages = []
    with os.scandir(cache_dir) as entries:
        for entry in entries:
            if entry.name.endswith(".html") and entry.is_file():
                try:
                    info = entry.stat()
                except FileNotFoundError:
                    continue
                pages.append((info.st_mtime, info.st_size, entry.path))
    total = sum(size for _, size, _ in pages)
    if total <= cache_bytes:
        return
    for _, size, path in sorted(pages):
        if total <= cache_bytes * 0.9:
            break
        if path == keep:
            continue
        try:
            os.remove(path)
        except FileNotFoundError:
            pass
        total -= size


def _render(program, can, settings, first, second, seed, round_number, hidden, path):
    # The page shows the command that plays the round again: it runs in the
    # temporary folder on names a reader can reproduce (warrior-ID.red is
    # what /api/v1/warriors/ID/source serves; draft.red, the studio's
    # draft), not on temporary paths.
    if os.sep in program:
        program = os.path.abspath(program)
    with tempfile.TemporaryDirectory(prefix="zelkor-hill-replay-") as folder:
        files = []
        for w in (first, second):
            file = f"warrior-{w.id}.red" if w.id is not None else "draft.red"
            with open(os.path.join(folder, file), "wb") as f:
                f.write(w.source)
            files.append(file)
        out = os.path.join(folder, "replay.html")
        args = [program] + settings.options()
        if not battles.is_fixed(settings):
            args += ["--seed", str(seed)]
        args += ["--round", str(round_number), "--html", "replay.html"]
        for n in hidden:
            args += ["--hide-code", str(n)]
        if "--script-nonce" in can:
            args += ["--script-nonce", "NONCE" + secrets.token_hex(8)]
        args += files
        try:
            done = subprocess.run(args, capture_output=True, timeout=300, cwd=folder)
        except subprocess.TimeoutExpired:
            raise ServiceError(504, "the replay took too long to make") from None
        if done.returncode != 0 or not os.path.exists(out):
            message = done.stderr.decode("utf-8", "replace").strip()[:2000]
            raise ServiceError(500, f"zelkor-replay failed: {message}")
        temporary = path + f".{os.getpid()}.{secrets.token_hex(4)}"
        os.replace(out, temporary)
        os.replace(temporary, path)


def nonce_supported(program: Optional[str]) -> bool:
    return bool(program) and "--script-nonce" in capabilities(program)


__all__ = ["replay_page", "cached_page", "nonce_supported", "not_found"]
