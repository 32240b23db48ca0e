"""The hill's rules and the accounts, apart from HTTP: the API's routers, the
pages, the workers and the operator commands all call these functions with a
database session. Every function raises ServiceError (with an HTTP status and
a message) for what the caller asked wrongly."""

from .errors import ServiceError  # noqa: F401
