"""The engine and sessions: SQLite in WAL mode by default, PostgreSQL through
psycopg2, and the schema brought up to date by the Alembic migrations."""

import contextlib
import os

from sqlalchemy import create_engine, event
from sqlalchemy.engine import make_url
from sqlalchemy.orm import sessionmaker
from sqlalchemy.pool import QueuePool

MIGRATIONS = os.path.join(os.path.dirname(os.path.dirname(__file__)), "migrations")
# The newest migration's revision: a database there needs no Alembic run
# (the tests check that this is Alembic's head).
HEAD = "0001"


class DatabaseError(Exception):
    """A database that cannot be opened or migrated (a message for the operator)."""


class Database:
    def __init__(self, url: str):
        self.url = url
        try:
            parsed = make_url(url)
        except Exception as error:
            raise DatabaseError(f"not a database URL: {url!r} ({error})") from None
        self.sqlite = parsed.get_backend_name() == "sqlite"
        if self.sqlite:
            # A pool of connections kept open (SQLAlchemy's default for a
            # file is to open one per session).
            self.engine = create_engine(url, future=True, poolclass=QueuePool, pool_size=8,
                                        max_overflow=24,
                                        connect_args={"timeout": 60, "check_same_thread": False})
            event.listen(self.engine, "connect", _sqlite_pragmas)
            # Let SQLAlchemy's transaction start be ours: BEGIN IMMEDIATE takes
            # the write lock at once, so that two writers never deadlock on an
            # upgrade from a read lock.
            event.listen(self.engine, "begin", _sqlite_begin)
        else:
            if parsed.get_backend_name() != "postgresql":
                raise DatabaseError(f"unsupported database {parsed.get_backend_name()!r}: "
                                    "use sqlite:///FILE or postgresql://...")
            self.engine = create_engine(url, future=True, pool_pre_ping=True, pool_size=10,
                                        max_overflow=20)
        self.sessions = sessionmaker(self.engine, future=True, expire_on_commit=False)
        # Reads take no write lock: on SQLite a plain BEGIN, so that readers
        # run beside the writer (WAL); elsewhere the same engine.
        self.read_engine = self.engine
        if self.sqlite:
            self.read_engine = create_engine(url, future=True, poolclass=QueuePool,
                                             pool_size=16, max_overflow=48,
                                             connect_args={"timeout": 60,
                                                           "check_same_thread": False})
            event.listen(self.read_engine, "connect", _sqlite_pragmas)
            event.listen(self.read_engine, "begin",
                         lambda connection: connection.exec_driver_sql("BEGIN"))
        self.read_sessions = sessionmaker(self.read_engine, future=True, expire_on_commit=False)

    @contextlib.contextmanager
    def session(self):
        """A session whose transaction commits at the end of the block, or
        rolls back on an exception."""
        session = self.sessions()
        try:
            yield session
            session.commit()
        except BaseException:
            session.rollback()
            raise
        finally:
            session.close()

    def revision(self):
        from sqlalchemy import inspect, text

        with self.engine.connect() as connection:
            if not inspect(connection).has_table("alembic_version"):
                return None
            return connection.execute(text("SELECT version_num FROM alembic_version")).scalar()

    @contextlib.contextmanager
    def reading(self):
        """A session for reads only (it rolls back at the end)."""
        session = self.read_sessions()
        try:
            yield session
        finally:
            session.rollback()
            session.close()

    def migrate(self):
        if self.revision() == HEAD:
            return
        from alembic import command
        from alembic.config import Config

        config = Config()
        config.set_main_option("script_location", MIGRATIONS)
        config.attributes["connection_engine"] = self.engine
        try:
            command.upgrade(config, "head")
        except Exception as error:
            raise DatabaseError(f"cannot bring the database {self.safe_url} up to date: {error}") \
                from error

    @property
    def safe_url(self) -> str:
        """The URL without its password, for messages and logs."""
        return make_url(self.url).render_as_string(hide_password=True)

    def dispose(self):
        self.engine.dispose()
        if self.read_engine is not self.engine:
            self.read_engine.dispose()


def _sqlite_pragmas(connection, _record):
    # The driver's own transaction handling is off; SQLAlchemy's begin event
    # issues BEGIN IMMEDIATE instead.
    connection.isolation_level = None
    cursor = connection.cursor()
    cursor.execute("PRAGMA journal_mode=WAL")
    cursor.execute("PRAGMA synchronous=NORMAL")
    cursor.execute("PRAGMA foreign_keys=ON")
    cursor.execute("PRAGMA busy_timeout=60000")
    cursor.close()


def _sqlite_begin(connection):
    connection.exec_driver_sql("BEGIN IMMEDIATE")


def open_database(url: str, migrate: bool = True) -> Database:
    database = Database(url)
    if migrate:
        database.migrate()
    return database
