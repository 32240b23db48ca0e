"""The data layer: models, the engine and sessions, and the migrations."""

from .models import (  # noqa: F401
    Account,
    Base,
    Challenge,
    Event,
    Hill,
    Match,
    Meta,
    PairResult,
    Token,
    Warrior,
)
from .session import Database, open_database  # noqa: F401
