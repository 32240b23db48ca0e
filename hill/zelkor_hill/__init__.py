"""zelkor-hill: a King-of-the-Hill server on the zelkor module.

Layout:
    config      the server's settings (limits, paths, database URL), in one place
    db          the data layer: SQLAlchemy models, engine and sessions, migrations
    services    the hill's rules and the accounts, apart from HTTP
    worker      the queue's players: in the server or as `zelkor-hill worker`
    api         the FastAPI application: routers by resource over the services
    cli         the `zelkor-hill` command line (serve, worker, operator commands)
"""

__version__ = "1.0.0"
