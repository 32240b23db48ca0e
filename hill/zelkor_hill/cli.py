"""The zelkor-hill command line: the server, workers, and the operator's
commands, all on the same data folder or database."""

import argparse
import getpass
import json
import logging
import os
import secrets
import signal
import sys
import threading

from . import __version__
from .config import Config, Limits

PROG = "zelkor-hill"


def fail(message: str, status: int = 2):
    print(f"{PROG}: {message}", file=sys.stderr)
    sys.exit(status)


def database_arguments(parser, data_required=False):
    parser.add_argument("--data", metavar="DIR", required=data_required,
                        help="the data folder (the SQLite database hill.db, replays, the admin "
                             "password)")
    parser.add_argument("--database", metavar="URL",
                        help="sqlite:///FILE or postgresql://USER:PASSWORD@HOST/NAME (default: "
                             "DIR/hill.db)")


def config_from(args) -> Config:
    if not args.data and not args.database:
        fail("give --data DIR (or --database URL)")
    data = args.data or os.path.join(os.getcwd(), ".")
    config = Config(data=data, database=args.database)
    return config


def open_db(config: Config, create_folder=False, initialized=True):
    logging.getLogger("alembic").setLevel(logging.WARNING)
    from .db.session import DatabaseError, open_database

    if create_folder:
        try:
            os.makedirs(config.data, mode=0o700, exist_ok=True)
        except OSError as error:
            fail(f"cannot make the data folder {config.data}: {error.strerror}")
    elif not config.database and not os.path.isdir(config.data):
        fail(f"no data folder {config.data} (zelkor-hill serve --data {config.data} makes one)")
    try:
        database = open_database(config.database_url)
    except DatabaseError as error:
        fail(str(error))
    if initialized:
        initialize(config, database)
    return database


def initialize(config: Config, database):
    """An empty database gets the default hills and the admin account."""
    from .db.models import Meta
    from .services import accounts, hills

    with database.session() as s:
        if s.get(Meta, "initialized") is not None:
            return
        hills.create_defaults(s)
        if accounts.find(s, "admin") is None:
            password = os.environ.get("ZELKOR_HILL_ADMIN_PASSWORD")
            if password:
                accounts.create(s, "admin", password, "admin")
                print(f"{PROG}: the account admin has the password of "
                      "ZELKOR_HILL_ADMIN_PASSWORD", file=sys.stderr)
            else:
                password = secrets.token_urlsafe(18)
                path = os.path.join(os.path.abspath(config.data), "admin-password")
                os.makedirs(config.data, mode=0o700, exist_ok=True)
                descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
                with os.fdopen(descriptor, "w") as f:
                    f.write(password + "\n")
                os.chmod(path, 0o600)
                accounts.create(s, "admin", password, "admin")
                print(f"{PROG}: the account admin's password is in {path}", file=sys.stderr)
        s.add(Meta(key="initialized", value="1"))


def account_named(s, name):
    from .services import accounts

    account = accounts.find(s, name)
    if account is None:
        fail(f"no account {name!r}")
    return account


def run(function, *args, **kwargs):
    """Calls a service, turning its refusal into a message and status 1."""
    from .services.errors import ServiceError

    try:
        return function(*args, **kwargs)
    except ServiceError as error:
        print(f"{PROG}: {error.message}", file=sys.stderr)
        if error.extra.get("diagnostics"):
            sys.stderr.write(error.extra["diagnostics"])
        sys.exit(1)


# ---------------------------------------------------------------------------
# serve and worker


def cmd_serve(args):
    import uvicorn

    from .api.app import create_app
    from .worker import Worker

    config = config_from(args)
    config.host, config.port = args.host, args.port
    config.workers, config.jobs = args.workers, args.jobs
    config.dask = args.dask
    config.trusted_proxies = args.trusted_proxy or []
    config.replay_program = args.replay
    if args.replay_cache_mb < 1:
        raise SystemExit(f"{PROG}: --replay-cache-mb must be at least 1")
    config.replay_cache_bytes = args.replay_cache_mb * 1024 * 1024
    config.log_requests = not args.quiet
    for field in Limits.__dataclass_fields__:
        value = getattr(args, "limit_" + field, None)
        if value is not None:
            setattr(config.limits, field, value)
    logging.basicConfig(level=logging.WARNING if args.quiet else logging.INFO,
                        format="%(asctime)s %(name)s %(levelname)s %(message)s")
    database = open_db(config, create_folder=True)
    worker = None
    if config.workers > 0:
        # With several server processes this one plays and the others only
        # answer: it looks at the queue more often, since no submission wakes it.
        worker = Worker(database, slots=config.workers, jobs=config.jobs, dask=config.dask,
                        dask_pairs=args.dask_pairs,
                        poll=0.1 if args.processes > 1 else 0.5).start()
    print(f"{PROG}: serving http://{config.host}:{config.port}/ (the API under /api/v1, its "
          f"description at /docs) from {database.safe_url}", file=sys.stderr)
    # uvicorn would otherwise take X-Forwarded-For from any local peer as the
    # client's address; the application reads it only from --trusted-proxy.
    try:
        if args.processes > 1:
            import dataclasses

            os.environ["ZELKOR_HILL_CONFIG"] = json.dumps(dataclasses.asdict(config))
            uvicorn.run("zelkor_hill.api.app:app_from_environment", factory=True,
                        host=config.host, port=config.port, workers=args.processes,
                        access_log=False, log_level="warning", lifespan="off",
                        timeout_keep_alive=30, proxy_headers=False)
        else:
            app = create_app(config, database, worker)
            uvicorn.Server(uvicorn.Config(app, host=config.host, port=config.port,
                                          access_log=False, log_level="warning",
                                          lifespan="off", timeout_keep_alive=30,
                                          proxy_headers=False)).run()
    finally:
        if worker is not None:
            worker.shutdown(args.grace)
        database.dispose()
    return 0


def cmd_worker(args):
    from .worker import Worker

    config = config_from(args)
    logging.basicConfig(level=logging.WARNING if args.quiet else logging.INFO,
                        format="%(asctime)s %(name)s %(levelname)s %(message)s")
    database = open_db(config)
    worker = Worker(database, slots=args.slots, jobs=args.jobs, dask=args.dask,
                    dask_pairs=args.dask_pairs, poll=args.poll)
    stopping = threading.Event()

    def stop(_signal, _frame):
        if stopping.is_set():
            os._exit(128 + _signal)
        stopping.set()
        worker.stop.set()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    worker.start()
    print(f"{PROG}: worker {worker.name} on {database.safe_url}", file=sys.stderr)
    while not stopping.wait(0.5):
        pass
    worker.shutdown(args.grace)
    database.dispose()
    return 0


# ---------------------------------------------------------------------------
# operator commands


def hill_fields(args, creating):
    fields = {}
    for name in ("preset", "size", "rounds", "kind", "seed", "max_source", "sources"):
        value = getattr(args, name, None)
        if value is not None:
            fields[name] = value
    if args.options is not None:
        fields["options"] = args.options.split()
    if args.pspace is not None:
        fields["pspace"] = args.pspace
    return fields


def cmd_hill(args):
    from .services import hills, state

    config = config_from(args)
    database = open_db(config)
    def report(text):
        print(f"{PROG}: {text}", file=sys.stderr)

    # The pairs an edit or a re-rank plays are played before its transaction
    # begins, so that the server stays writable meanwhile.
    prepared = None
    if args.action == "edit":
        run(hills.prepare_pairs, database, args.key, hill_fields(args, False), jobs=args.jobs,
            report=report)
    elif args.action == "rerank":
        prepared = run(hills.prepare_pairs, database, args.key, force=True, jobs=args.jobs,
                       report=report)
    with database.session() as s:
        if args.action == "list":
            for h in hills.listing(s):
                view = hills.view(s, h, standings=False)
                print(f"{h.key:10} {h.kind:8} preset {h.preset:6} size {h.size:5} rounds "
                      f"{h.rounds:5} seed {h.seed:10} challenges {view['challenges']:6} "
                      f"queued {view['queued']}")
            return 0
        if args.action == "show":
            print(json.dumps(run(hills.view, s, run(state.find_hill, s, args.key)), indent=1))
            return 0
        if args.action == "create":
            fields = hill_fields(args, True)
            if "preset" not in fields:
                fail("hill create needs --preset")
            run(hills.create, s, args.key, fields.pop("preset"), fields.pop("options", []),
                **fields)
        elif args.action == "edit":
            run(hills.edit, s, args.key, hill_fields(args, False), jobs=args.jobs)
        elif args.action == "reset":
            run(hills.reset, s, args.key)
        elif args.action == "remove":
            run(hills.remove, s, args.key)
        elif args.action == "rerank":
            run(hills.rerank, s, args.key, jobs=args.jobs, prepared=prepared)
        elif args.action == "remove-warrior":
            from .services import accounts

            admin = accounts.find(s, "admin") or fail("no account admin")
            run(hills.remove_warrior, s, args.warrior, admin)
        print(f"{PROG}: hill {args.key}: {args.action} done", file=sys.stderr)
    return 0


def read_password(args):
    if args.password_file:
        with open(args.password_file, encoding="utf-8") as f:
            return f.readline().rstrip("\n")
    if os.environ.get("ZELKOR_HILL_PASSWORD"):
        return os.environ["ZELKOR_HILL_PASSWORD"]
    if sys.stdin.isatty():
        return getpass.getpass(f"password for {args.name}: ")
    return sys.stdin.readline().rstrip("\n")


def cmd_user(args):
    from .services import accounts, hills

    config = config_from(args)
    database = open_db(config)
    with database.session() as s:
        if args.action == "add":
            account = run(accounts.create, s, args.name, read_password(args),
                          "admin" if args.admin else "user")
            print(f"{PROG}: account {account.name} ({account.role}) added", file=sys.stderr)
        elif args.action in ("block", "unblock"):
            hills.block_account(s, account_named(s, args.name), args.action == "block")
            print(f"{PROG}: account {args.name} {args.action}ed", file=sys.stderr)
        elif args.action == "admin":
            accounts.set_role(s, account_named(s, args.name), "admin")
        elif args.action == "password":
            accounts.set_password(s, account_named(s, args.name), read_password(args))
        elif args.action == "list":
            from .db.models import Account

            from sqlalchemy import select

            for a in s.execute(select(Account).order_by(Account.id)).scalars():
                print(f"{a.id:5} {a.name:20} {a.role:6} {'blocked' if a.blocked else ''}")
    return 0


def cmd_submit(args):
    from .services import challenges

    config = config_from(args)
    database = open_db(config)
    try:
        with open(args.file, "rb") as f:
            source = f.read()
    except OSError as error:
        fail(f"{args.file}: {error.strerror}")
    with database.session() as s:
        account = account_named(s, args.account)
        accepted = run(challenges.submit, s, account, source, args.hill)
        challenge_id = accepted.challenge.id
        print(json.dumps({"challenge": challenge_id, "hill": accepted.hill.key,
                          "number": accepted.challenge.number, "warnings": accepted.warnings}))
    if args.play:
        outcome = challenges.play_now(database, challenge_id, args.jobs)
        with database.session() as s:
            print(json.dumps(challenges.view(s, challenges.get(s, challenge_id)), indent=1))
        return 0 if outcome == "done" else 1
    return 0


def gather_files(paths):
    found = []
    for path in paths:
        if os.path.isdir(path):
            for folder, dirs, files in os.walk(path):
                dirs.sort()
                found += [os.path.join(folder, f) for f in sorted(files) if f.endswith(".red")]
        else:
            found.append(path)
    return found


def cmd_import(args):
    from .services import importing

    config = config_from(args)
    database = open_db(config)
    sources = []
    for path in gather_files(args.files):
        try:
            with open(path, "rb") as f:
                sources.append((path, f.read()))
        except OSError as error:
            print(f"{PROG}: {path}: {error.strerror}", file=sys.stderr)
    with database.session() as s:
        account = account_named(s, args.account)
    client = None
    if args.dask:
        from distributed import Client

        client = Client(args.dask)
    result = run(importing.import_warriors, database, args.hill, sources, account,
                 results=args.results, jobs=args.jobs, dask_client=client,
                 report=lambda text: print(f"{PROG}: {text}", file=sys.stderr))
    print(json.dumps(result))
    return 0


def cmd_export(args):
    from .services import maintenance

    config = config_from(args)
    database = open_db(config)
    with database.session() as s:
        data = run(maintenance.export_hill, s, args.hill)
    out = open(args.output, "w", encoding="utf-8") if args.output else sys.stdout
    json.dump(data, out, indent=None)
    out.write("\n")
    return 0


def cmd_backup(args):
    from .services import maintenance

    config = config_from(args)
    database = open_db(config)
    count = run(maintenance.backup, database, args.file)
    print(f"{PROG}: {count} rows written to {args.file}", file=sys.stderr)
    return 0


def cmd_restore(args):
    from .services import maintenance

    config = config_from(args)
    database = open_db(config, create_folder=bool(args.data), initialized=False)
    count = run(maintenance.restore, database, args.file)
    print(f"{PROG}: {count} rows restored from {args.file}", file=sys.stderr)
    return 0


def cmd_check(args):
    from .services import maintenance

    config = config_from(args)
    database = open_db(config)
    problems = maintenance.check(database)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{PROG}: {len(problems)} problems", file=sys.stderr)
        return 1
    print(f"{PROG}: the database is consistent", file=sys.stderr)
    return 0


def build_parser():
    parser = argparse.ArgumentParser(prog=PROG, description="A King-of-the-Hill server for "
                                     "Core War warriors, on the zelkor module.")
    parser.add_argument("--version", action="version", version=f"{PROG} {__version__}")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND")

    serve = commands.add_parser("serve", help="run the server (and its worker)")
    database_arguments(serve)
    serve.add_argument("--host", default="127.0.0.1")
    serve.add_argument("--port", type=int, default=8080)
    serve.add_argument("--workers", type=int, default=2, metavar="N",
                       help="hills the in-server worker plays at once (0: none; use "
                            "zelkor-hill worker)")
    serve.add_argument("--jobs", type=int, default=0, help="threads per challenge (0: every core)")
    serve.add_argument("--processes", type=int, default=1, metavar="N",
                       help="HTTP server processes (the in-memory limits count per process)")
    serve.add_argument("--dask", metavar="ADDRESS", help="a Dask scheduler for large challenges")
    serve.add_argument("--dask-pairs", type=int, default=2000, metavar="N",
                       help="new pairs from which a challenge goes to Dask")
    serve.add_argument("--trusted-proxy", action="append", metavar="ADDRESS",
                       help="a reverse proxy (address or network) whose X-Forwarded-For is "
                            "believed (repeatable)")
    serve.add_argument("--replay", metavar="PROGRAM", help="the zelkor-replay program")
    serve.add_argument("--replay-cache-mb", type=int, default=1024, metavar="MB",
                       help="the most the cached replay pages (DATA/replays/) may take; the "
                            "least recently used go first (default: 1024)")
    serve.add_argument("--grace", type=float, default=20.0, metavar="SECONDS",
                       help="how long a stop waits for challenges in play")
    serve.add_argument("--quiet", action="store_true", help="no request log")
    limits = Limits()
    for field, value in limits.__dict__.items():
        serve.add_argument("--limit-" + field.replace("_", "-"), dest="limit_" + field, type=int,
                           metavar="N", help=f"(default {value})")
    serve.set_defaults(run=cmd_serve)

    worker = commands.add_parser("worker", help="play queued challenges")
    database_arguments(worker)
    worker.add_argument("--slots", type=int, default=2, help="hills played at once")
    worker.add_argument("--jobs", type=int, default=0)
    worker.add_argument("--dask", metavar="ADDRESS")
    worker.add_argument("--dask-pairs", type=int, default=2000, metavar="N")
    worker.add_argument("--poll", type=float, default=0.5, metavar="SECONDS")
    worker.add_argument("--grace", type=float, default=20.0, metavar="SECONDS")
    worker.add_argument("--quiet", action="store_true")
    worker.set_defaults(run=cmd_worker)

    hill = commands.add_parser("hill", help="create, edit, reset, remove, re-rank, list hills")
    hill.add_argument("action", choices=["create", "edit", "reset", "remove", "rerank", "list",
                                         "show", "remove-warrior"])
    hill.add_argument("key", nargs="?")
    database_arguments(hill)
    hill.add_argument("--preset")
    hill.add_argument("--options", metavar="WORDS", help="battle option words, e.g. '-f -d 50'")
    hill.add_argument("--size", type=int)
    hill.add_argument("--rounds", type=int)
    hill.add_argument("--kind", choices=["king", "infinite"])
    hill.add_argument("--seed", type=int)
    hill.add_argument("--pspace", dest="pspace", action="store_true", default=None)
    hill.add_argument("--no-pspace", dest="pspace", action="store_false")
    hill.add_argument("--max-source", type=int)
    hill.add_argument("--sources", choices=["always", "after_pushoff", "never"])
    hill.add_argument("--warrior", type=int, help="for remove-warrior")
    hill.add_argument("--jobs", type=int, default=0)
    hill.set_defaults(run=cmd_hill)

    user = commands.add_parser("user", help="add, block, unblock accounts")
    user.add_argument("action", choices=["add", "block", "unblock", "admin", "password", "list"])
    user.add_argument("name", nargs="?")
    database_arguments(user)
    user.add_argument("--admin", action="store_true", help="add with the admin role")
    user.add_argument("--password-file", metavar="FILE",
                      help="the password's file (else ZELKOR_HILL_PASSWORD, the terminal or "
                           "standard input)")
    user.set_defaults(run=cmd_user)

    submit = commands.add_parser("submit", help="submit a warrior's file")
    submit.add_argument("hill")
    submit.add_argument("file")
    database_arguments(submit)
    submit.add_argument("--account", default="admin")
    submit.add_argument("--play", action="store_true", help="play it here and print the result")
    submit.add_argument("--jobs", type=int, default=0)
    submit.set_defaults(run=cmd_submit)

    imp = commands.add_parser("import", help="add many warriors to a hill at once")
    imp.add_argument("hill")
    imp.add_argument("files", nargs="+", help="warrior files or folders (of .red files)")
    database_arguments(imp)
    imp.add_argument("--results", metavar="CSV", help="a zelkor-tournament results file with "
                                                      "the pairs (others are played)")
    imp.add_argument("--account", default="admin")
    imp.add_argument("--jobs", type=int, default=0)
    imp.add_argument("--dask", metavar="ADDRESS")
    imp.set_defaults(run=cmd_import)

    export = commands.add_parser("export", help="a hill's whole history as JSON")
    export.add_argument("hill")
    database_arguments(export)
    export.add_argument("-o", "--output", metavar="FILE")
    export.set_defaults(run=cmd_export)

    backup = commands.add_parser("backup", help="the whole database to a file")
    backup.add_argument("file")
    database_arguments(backup)
    backup.set_defaults(run=cmd_backup)

    restore = commands.add_parser("restore", help="a backup into an empty database")
    restore.add_argument("file")
    database_arguments(restore)
    restore.set_defaults(run=cmd_restore)

    check = commands.add_parser("check", help="check the database's consistency")
    database_arguments(check)
    check.set_defaults(run=cmd_check)
    return parser


def main(argv=None):
    parser = build_parser()
    args = parser.parse_args(argv)
    if not getattr(args, "run", None):
        parser.print_help(sys.stderr)
        return 2
    if args.command == "hill" and args.action != "list" and not args.key:
        fail(f"hill {args.action} needs a hill's key")
    if args.command == "user" and args.action != "list" and not args.name:
        fail(f"user {args.action} needs an account name")
    try:
        return args.run(args)
    except KeyboardInterrupt:
        return 130
