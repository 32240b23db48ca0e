"""The hill's tables. The schema itself is made by the Alembic migrations in
zelkor_hill/migrations; these classes must describe the same tables.

Times are seconds since the epoch (floats) so that leases compare the same way
on SQLite and PostgreSQL. Source hashes are 16 lower-case hex digits, so that
their text order is their numeric order (the smaller hash plays first)."""

from sqlalchemy import (
    BigInteger,
    Boolean,
    Column,
    Float,
    ForeignKey,
    Index,
    Integer,
    LargeBinary,
    String,
    Text,
    UniqueConstraint,
)
from sqlalchemy.orm import declarative_base, relationship

Base = declarative_base()


class Meta(Base):
    __tablename__ = "meta"
    key = Column(String(64), primary_key=True)
    value = Column(Text, nullable=False)


class Account(Base):
    __tablename__ = "accounts"
    id = Column(Integer, primary_key=True)
    name = Column(String(64), nullable=False, unique=True)
    password_hash = Column(String(256), nullable=False)
    role = Column(String(16), nullable=False, default="user")  # user | admin
    blocked = Column(Boolean, nullable=False, default=False)
    created_at = Column(Float, nullable=False)

    @property
    def is_admin(self) -> bool:
        return self.role == "admin"


class Token(Base):
    __tablename__ = "tokens"
    id = Column(Integer, primary_key=True)
    account_id = Column(Integer, ForeignKey("accounts.id"), nullable=False, index=True)
    token_hash = Column(String(64), nullable=False, unique=True)  # SHA-256 of the token, hex
    label = Column(String(128), nullable=False, default="")
    kind = Column(String(16), nullable=False, default="api")  # api | session (pages)
    created_at = Column(Float, nullable=False)
    expires_at = Column(Float, nullable=True)
    revoked_at = Column(Float, nullable=True)
    account = relationship(Account)


class Hill(Base):
    __tablename__ = "hills"
    id = Column(Integer, primary_key=True)
    key = Column(String(32), nullable=False, unique=True)
    preset = Column(String(32), nullable=False)
    options = Column(Text, nullable=False, default="[]")  # JSON list of option words
    size = Column(Integer, nullable=False)
    rounds = Column(Integer, nullable=False)
    kind = Column(String(16), nullable=False)  # king | infinite
    seed = Column(BigInteger, nullable=False)
    pspace = Column(Boolean, nullable=False)
    max_source = Column(Integer, nullable=False)
    sources = Column(String(16), nullable=False)  # always | after_pushoff | never
    created_at = Column(Float, nullable=False)
    removed_at = Column(Float, nullable=True)
    # Bumped by a reset or a removal: challenges submitted before it are refused.
    epoch = Column(Integer, nullable=False, default=0)
    # Bumped by every change of the hill's warriors or settings: a worker
    # commits a challenge only over the version it played against.
    version = Column(Integer, nullable=False, default=0)
    next_number = Column(Integer, nullable=False, default=1)  # the next challenge's number
    challenges = Column(Integer, nullable=False, default=0)   # challenges played (not refused)
    next_seq = Column(Integer, nullable=False, default=1)     # the next event's place in the history


class Warrior(Base):
    __tablename__ = "warriors"
    id = Column(Integer, primary_key=True)
    hill_id = Column(Integer, ForeignKey("hills.id"), nullable=False, index=True)
    account_id = Column(Integer, ForeignKey("accounts.id"), nullable=False, index=True)
    source = Column(LargeBinary, nullable=False)
    source_hash = Column(String(16), nullable=False)
    name = Column(Text, nullable=False)
    author = Column(Text, nullable=False)
    named = Column(Boolean, nullable=False)  # the source has a ;name line
    on_hill = Column(Boolean, nullable=False, default=False)
    entered = Column(Integer, nullable=True)  # challenge number
    left = Column(Integer, nullable=True)
    left_as = Column(String(16), nullable=True)  # pushed_off | replaced | removed | withdrawn
    entered_event_id = Column(Integer, nullable=True)
    left_event_id = Column(Integer, nullable=True)
    age = Column(Integer, nullable=False, default=0)
    # Sums over the pairs with the warriors on the hill now (kept with every change).
    points = Column(BigInteger, nullable=False, default=0)
    wins = Column(BigInteger, nullable=False, default=0)
    losses = Column(BigInteger, nullable=False, default=0)
    ties = Column(BigInteger, nullable=False, default=0)
    opponents = Column(Integer, nullable=False, default=0)
    created_at = Column(Float, nullable=False)
    account = relationship(Account)
    hill = relationship(Hill)

    __table_args__ = (Index("ix_warriors_hill_on", "hill_id", "on_hill"),
                      Index("ix_warriors_hill_hash", "hill_id", "source_hash"))


class Challenge(Base):
    __tablename__ = "challenges"
    id = Column(Integer, primary_key=True)
    hill_id = Column(Integer, ForeignKey("hills.id"), nullable=False)
    number = Column(Integer, nullable=False)
    warrior_id = Column(Integer, ForeignKey("warriors.id"), nullable=False)
    account_id = Column(Integer, ForeignKey("accounts.id"), nullable=False, index=True)
    state = Column(String(16), nullable=False, default="queued")  # queued | playing | done | refused
    epoch = Column(Integer, nullable=False)
    address = Column(String(64), nullable=True)
    warnings = Column(Text, nullable=False, default="")
    submitted_at = Column(Float, nullable=False)
    started_at = Column(Float, nullable=True)
    finished_at = Column(Float, nullable=True)
    lease_owner = Column(String(128), nullable=True)
    lease_expires = Column(Float, nullable=True)
    attempts = Column(Integer, nullable=False, default=0)
    pushed_off_id = Column(Integer, nullable=True)
    replaced_id = Column(Integer, nullable=True)
    event_id = Column(Integer, nullable=True)
    refused_why = Column(Text, nullable=True)
    warrior = relationship(Warrior, foreign_keys=[warrior_id])
    hill = relationship(Hill)

    __table_args__ = (UniqueConstraint("hill_id", "number", name="uq_challenges_hill_number"),
                      Index("ix_challenges_state", "state", "hill_id", "number"),
                      Index("ix_challenges_address", "address", "submitted_at"))


class Event(Base):
    """One entry of a hill's history: a challenge played or refused, or an
    operator's or author's action, with the standings after it."""

    __tablename__ = "events"
    id = Column(Integer, primary_key=True)
    hill_id = Column(Integer, ForeignKey("hills.id"), nullable=False)
    seq = Column(Integer, nullable=False)
    # challenge | refused | removed | withdrawn | reset | settings | resize | rerank | import | created | removed_hill
    kind = Column(String(16), nullable=False)
    challenge_id = Column(Integer, nullable=True)
    number = Column(Integer, nullable=True)  # the challenge's number, for challenge and refused
    warrior_id = Column(Integer, nullable=True)
    account_id = Column(Integer, nullable=True)  # who did it
    detail = Column(Text, nullable=False, default="{}")     # JSON
    standings = Column(Text, nullable=False, default="[]")  # JSON rows after the event
    created_at = Column(Float, nullable=False)

    __table_args__ = (UniqueConstraint("hill_id", "seq", name="uq_events_hill_seq"),
                      Index("ix_events_hill_number", "hill_id", "number"))


class PairResult(Base):
    """A pair's result, kept for reuse whenever the same two sources meet
    again on the same hill under the same settings and engine."""

    __tablename__ = "pair_results"
    id = Column(Integer, primary_key=True)
    hill_id = Column(Integer, ForeignKey("hills.id"), nullable=False)
    settings_key = Column(String(64), nullable=False)
    engine = Column(String(32), nullable=False)
    first_hash = Column(String(16), nullable=False)  # warrior 1 as played
    second_hash = Column(String(16), nullable=False)
    rounds = Column(Integer, nullable=False)
    first_wins = Column(Integer, nullable=False)
    second_wins = Column(Integer, nullable=False)
    ties = Column(Integer, nullable=False)
    seed = Column(BigInteger, nullable=False)
    created_at = Column(Float, nullable=False)

    __table_args__ = (UniqueConstraint("hill_id", "settings_key", "engine", "first_hash",
                                       "second_hash", name="uq_pair_results"),)


class Match(Base):
    """A pair as an event used it, from `warrior`'s side: a challenge's pairs
    (the challenger's side), and the pairs a re-play recorded."""

    __tablename__ = "matches"
    id = Column(Integer, primary_key=True)
    event_id = Column(Integer, ForeignKey("events.id"), nullable=False, index=True)
    warrior_id = Column(Integer, nullable=False, index=True)
    opponent_id = Column(Integer, nullable=False, index=True)
    wins = Column(Integer, nullable=False)
    losses = Column(Integer, nullable=False)
    ties = Column(Integer, nullable=False)
    seed = Column(BigInteger, nullable=False)
    reused = Column(Boolean, nullable=False, default=False)
    # Whether `warrior` played as warrior 1.
    first = Column(Boolean, nullable=False, default=True)
