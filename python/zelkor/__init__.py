"""Zelkor, the Core War simulator, in-process.

    import zelkor
    s = zelkor.Settings.preset("94nop", rounds=100)
    a = zelkor.load("warriors/dwarf.red", s)
    b = zelkor.assemble(open("mine.red").read(), s, name="mine.red")
    r = zelkor.battle([a, b], s)
    print(r.koth(), end="")
    c = zelkor.assemble(source, s, constants={"STEP": 3023})  # as if "STEP EQU 3023"
    t = zelkor.tournament([a, b, ...], s)       # every core
    for index, score, *_ in t.ranking:          # (index, score, wins %, losses %, ties %)
        print(t.names[index], score)

Everything plays, lists and reports exactly as zelkor-server does. Battles and
tournaments release the GIL while they play. zelkor.distributed (imported on
its own) runs tournaments on a Dask cluster.
"""

import os as _os
import re as _re

from ._zelkor import (
    AssemblyError,
    BattleResult,
    SettingsError,
    Settings,
    Standing,
    Table,
    Tournament,
    TournamentInterrupted,
    Warrior,
    WarriorFileError,
    __version__,
    _set_allocation_limit,
    assemble,
    battle,
    clock_seed,
    load,
    pair_seed,
    play_pair,
    play_pairs,
    rank,
    tournament,
    tournament_pairs,
)

__all__ = [
    "AssemblyError",
    "BattleResult",
    "SettingsError",
    "Settings",
    "Standing",
    "Table",
    "Tournament",
    "TournamentInterrupted",
    "Warrior",
    "WarriorFileError",
    "__version__",
    "assemble",
    "battle",
    "clock_seed",
    "load",
    "pair_seed",
    "play_pair",
    "play_pairs",
    "presets",
    "rank",
    "tournament",
    "tournament_pairs",
]

# The hill presets travel with the package (copied from the project's presets/).
_PRESET_DIR = _os.path.join(_os.path.dirname(__file__), "presets")


def presets():
    """The names Settings.preset() knows, sorted."""
    try:
        files = _os.listdir(_PRESET_DIR)
    except OSError:
        return []
    return sorted(f[: -len(".opt")] for f in files if f.endswith(".opt"))


def _preset(cls, name, **fields):
    """Settings of a hill preset ("94nop", "88", "lp", ...: see zelkor.presets()),
    read as zelkor reads `-@ presets/<name>.opt`, with the fields given changed."""
    if not isinstance(name, str):
        raise TypeError(f"preset name must be a str, not {type(name).__name__}")
    known = presets()
    if not _re.fullmatch(r"[A-Za-z0-9_.-]+", name) or name not in known:
        message = f"no preset {name!r}; the presets are: {', '.join(known)}"
        error = SettingsError(message)
        error.complaint, error.keyword = message + "\n", None
        raise error
    settings = cls.from_options(["-@", _os.path.join(_PRESET_DIR, name + ".opt")])
    return settings.replace(**fields) if fields else settings


Settings.preset = classmethod(_preset)
