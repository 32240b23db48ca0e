"""What the hill asks of the zelkor module: a hill's battle settings, a
submission assembled under them, and pairs played as zelkor-tournament plays
them (with a seed, pair_seed(hill seed, smaller hash, larger hash) and the
warrior of the smaller hash first; under -f or -F, as listed)."""

import functools
import hashlib
import re
from typing import Dict, List, Optional, Sequence, Tuple

import zelkor

from .errors import ServiceError

# The battle options a hill may set, and whether each takes a value. Rounds
# are the hill's own (-r); -@ reads files, -e and -Q need the debugger, and
# the output switches (-b -k -o -V) shape no battle.
OPTION_VALUES = {"-s": True, "-c": True, "-p": True, "-l": True, "-d": True, "-S": True,
                 "-F": True, "-=": True, "-f": False, "-P": False, "-8": False}

ENGINE = zelkor.__version__

_PSPACE = re.compile(r"^\S*\s+(LDP|STP)\.", re.MULTILINE)


def check_options(options) -> List[str]:
    if not isinstance(options, list) or not all(isinstance(w, str) for w in options):
        raise ServiceError(400, "options must be a list of option words")
    expect_value = None
    for word in options:
        if expect_value:
            expect_value = None
            continue
        if word not in OPTION_VALUES:
            if word == "-r":
                raise ServiceError(400, "option -r is not allowed on a hill: rounds are the hill's "
                                        "own setting")
            raise ServiceError(400, f"option {word!r} is not allowed on a hill (allowed: "
                                    f"{' '.join(OPTION_VALUES)})")
        if OPTION_VALUES[word]:
            expect_value = word
    if expect_value:
        raise ServiceError(400, f"option {expect_value} needs a value")
    return list(options)


def settings_for(preset: str, options: Sequence[str], rounds: int) -> zelkor.Settings:
    """The hill's battle settings; ServiceError(400) for a bad preset or option."""
    if isinstance(preset, str) and isinstance(rounds, int) and isinstance(options, (list, tuple)) \
            and all(isinstance(w, str) for w in options):
        return _settings_for(preset, tuple(options), rounds)
    return _settings_for_uncached(preset, options, rounds)


@functools.lru_cache(maxsize=256)
def _settings_for(preset: str, options: tuple, rounds: int) -> zelkor.Settings:
    return _settings_for_uncached(preset, list(options), rounds)


def _settings_for_uncached(preset, options, rounds) -> zelkor.Settings:
    if not isinstance(preset, str) or preset not in zelkor.presets():
        raise ServiceError(400, f"no preset {preset!r}; the presets are: "
                                f"{', '.join(zelkor.presets())}")
    check_options(list(options))
    if isinstance(rounds, bool) or not isinstance(rounds, int) or not 1 <= rounds <= 100000:
        raise ServiceError(400, "rounds must be an integer from 1 to 100000")
    try:
        base = zelkor.Settings.preset(preset)
        settings = zelkor.Settings.from_options(list(options), base).replace(rounds=rounds)
        settings.checked(2)
    except (zelkor.SettingsError, ValueError) as error:
        raise ServiceError(400, f"bad battle settings: {error}") from None
    return settings


def check_playable(settings: zelkor.Settings):
    """ServiceError(400) unless a battle can start under `settings`, which the
    engine may accept and still not have the memory for (a huge -p or -s): a
    hill under them could never play a challenge. A round of two warriors
    that die at once allocates what every battle will, and costs nothing
    else. Asked when a hill's settings are set, not each time they are read,
    so that a hill made before keeps its pages."""
    trial = settings.replace(rounds=1)
    try:
        warrior = zelkor.assemble(";assert 1\ndat #0, #0\n", trial)
        zelkor.battle([warrior, warrior], trial, seed=0)
    except MemoryError:
        raise ServiceError(400, "bad battle settings: a battle under them needs more memory "
                                "than the server can have") from None


def is_fixed(settings: zelkor.Settings) -> bool:
    """Placement without a seed (-f or -F): pairs play as listed."""
    return bool(settings.fixed_series or settings.fixed_position)


def settings_text(settings: zelkor.Settings) -> str:
    """The settings as zelkor-tournament's results file names them (as the
    battle resolves them: P-space's default size given)."""
    settings = settings.checked(2)
    return (f"core_size={settings.core_size} cycles={settings.cycles} "
            f"processes={settings.processes} max_length={settings.max_length} "
            f"min_distance={settings.min_distance} pspace_size={settings.pspace_size} "
            f"rounds={settings.rounds} fixed_series={int(settings.fixed_series)} "
            f"fixed_position={settings.fixed_position} permutate={int(settings.permutate)} "
            f"icws88={int(settings.icws88)} formula={settings.formula}")


def settings_key(settings: zelkor.Settings, seed: int) -> str:
    """What a stored pair result is reused under: the settings and the seed."""
    text = settings_text(settings) + f" seed={0 if is_fixed(settings) else seed}"
    return hashlib.sha256(text.encode()).hexdigest()[:32]


def hash_text(value: int) -> str:
    return f"{value:016x}"


def clean_text(text: str) -> str:
    """A name or author as the module gives it (undecodable bytes as
    surrogates) in valid Unicode: UTF-8 as it is, other high bytes as Latin-1."""
    raw = text.encode("utf-8", errors="surrogateescape")
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return raw.decode("latin-1")


def has_name_line(source: bytes) -> bool:
    return re.search(rb"^[ \t]*;name\b", source, re.MULTILINE | re.IGNORECASE) is not None


def hill_key_of(source: bytes) -> Optional[str]:
    """The key the first line starting `;redcode-` names, lower case (None: no such line)."""
    for line in source.splitlines():
        if line[:9].lower() == b";redcode-":
            word = line[9:].split()
            return word[0].decode("latin-1").lower() if word else ""
    return None


def assemble(source: bytes, settings: zelkor.Settings, pspace: bool) -> zelkor.Warrior:
    """The source assembled under the hill's settings; ServiceError(400) with
    the diagnostics zelkor-server prints when it does not assemble or fit."""
    try:
        warrior = zelkor.assemble(source, settings)
    except zelkor.AssemblyError as error:
        raise ServiceError(400, "the warrior does not assemble", diagnostics=clean_text(error.diagnostics)) \
            from None
    why = warrior.unfit_reason(settings, 2)
    if why is not None:
        raise ServiceError(400, f"the warrior does not fit the hill: {why}",
                           diagnostics=clean_text(warrior.diagnostics))
    if not pspace and _PSPACE.search(warrior.listing()):
        raise ServiceError(400, "this hill does not allow P-space (LDP or STP)",
                           diagnostics=clean_text(warrior.diagnostics))
    return warrior


def play_against(opponents: Sequence[zelkor.Warrior], challenger: zelkor.Warrior,
                 settings: zelkor.Settings, seed: int, jobs: int = 0,
                 dask_client=None) -> List[Tuple[int, int, int, int]]:
    """The challenger against each opponent, each opponent listed first (under
    -f or -F the earlier warrior plays first). One row per opponent:
    (opponent's wins, challenger's wins, ties, seed)."""
    if not opponents:
        return []
    run_seed = 0 if is_fixed(settings) else seed
    if dask_client is not None:
        from zelkor import distributed

        t = distributed.tournament(dask_client, list(opponents), settings,
                                          against=[challenger], seed=run_seed)
        rows, seeds = _rows(t.pairs), list(t.seeds)
    else:
        everyone = list(opponents) + [challenger]
        last = len(opponents)
        rows, seeds = zelkor.play_pairs(everyone, [[i, last] for i in range(last)], settings,
                                        jobs=jobs, seed=run_seed)
        rows, seeds = _rows(rows), list(seeds)
    result = [None] * len(opponents)
    for row, pair_seed in zip(rows, seeds):
        result[int(row[0])] = (int(row[2]), int(row[3]), int(row[4]), int(pair_seed))
    return result


def round_robin(warriors: Sequence[zelkor.Warrior], settings: zelkor.Settings, seed: int,
                jobs: int = 0, dask_client=None) -> List[Tuple[int, int, int, int, int, int]]:
    """Every pair (i, j), i < j, earlier listed first: rows (i, j, wins_i, wins_j, ties, seed)."""
    if len(warriors) < 2:
        return []
    run_seed = 0 if is_fixed(settings) else seed
    if dask_client is not None:
        from zelkor import distributed

        t = distributed.tournament(dask_client, list(warriors), settings, seed=run_seed)
    else:
        t = zelkor.tournament(list(warriors), settings, jobs=jobs, seed=run_seed)
    return [(int(r[0]), int(r[1]), int(r[2]), int(r[3]), int(r[4]), int(s))
            for r, s in zip(_rows(t.pairs), list(t.seeds))]


def _rows(outcomes):
    return outcomes.tolist() if hasattr(outcomes, "tolist") else [list(r) for r in outcomes]


def pair_order(fixed: bool, earlier_hash: str, later_hash: str) -> Tuple[str, str]:
    """The hashes of a pair as played: warrior 1 first (the smaller hash with a
    seed, the earlier warrior under -f or -F)."""
    if fixed or earlier_hash <= later_hash:
        return earlier_hash, later_hash
    return later_hash, earlier_hash
