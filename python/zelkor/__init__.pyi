# Type hints of the zelkor package: the compiled names and the pure-Python helpers.
from ._zelkor import (
    AssemblyError as AssemblyError,
    BattleResult as BattleResult,
    Settings as Settings,
    SettingsError as SettingsError,
    Standing as Standing,
    Table as Table,
    Tournament as Tournament,
    TournamentInterrupted as TournamentInterrupted,
    Warrior as Warrior,
    WarriorFileError as WarriorFileError,
    __version__ as __version__,
    assemble as assemble,
    battle as battle,
    clock_seed as clock_seed,
    load as load,
    pair_seed as pair_seed,
    play_pair as play_pair,
    play_pairs as play_pairs,
    rank as rank,
    tournament as tournament,
    tournament_pairs as tournament_pairs,
)
from . import _zelkor as _zelkor

def presets() -> list[str]: ...
