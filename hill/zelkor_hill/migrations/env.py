"""Alembic's environment: migrations run on the engine the server hands over
(config.attributes["connection_engine"]), or on sqlalchemy.url."""

from alembic import context
from sqlalchemy import create_engine

from zelkor_hill.db.models import Base

config = context.config


def run():
    engine = config.attributes.get("connection_engine")
    if engine is None:
        engine = create_engine(config.get_main_option("sqlalchemy.url"), future=True)
    with engine.connect() as connection:
        context.configure(connection=connection, target_metadata=Base.metadata,
                          render_as_batch=connection.dialect.name == "sqlite")
        with context.begin_transaction():
            context.run_migrations()
        if connection.in_transaction():
            connection.commit()


run()
