"""The one error the services raise for a request they refuse."""


class ServiceError(Exception):
    """A refusal: `status` is the HTTP status that fits, `message` says why,
    `extra` holds more fields for the JSON answer (e.g. diagnostics)."""

    def __init__(self, status: int, message: str, **extra):
        super().__init__(message)
        self.status = status
        self.message = message
        self.extra = extra


def not_found(what: str) -> ServiceError:
    return ServiceError(404, f"no {what}")
