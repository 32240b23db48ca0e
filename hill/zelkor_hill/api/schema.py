"""What a request may carry, for the API's routers and the pages alike: ids
that fit the database's integers, and JSON bodies whose text is Unicode."""

from pydantic import BaseModel, conint, validator

# Ids are signed 64-bit integers in the database (SQLite's INTEGER,
# PostgreSQL's bigint): a larger number names nothing, and the drivers refuse
# to bind it rather than find no row.
MAX_ID = 2 ** 63 - 1
Id = conint(ge=0, le=MAX_ID)


def fits_database(number: int) -> bool:
    """Whether a form's number can be stored or looked up at all."""
    return -MAX_ID - 1 <= number <= MAX_ID


class Body(BaseModel):
    """The base of every JSON body the API reads: each text in it, in lists
    too, must be valid Unicode. JSON's \\uD800-style escapes decode to lone
    surrogates, which no password hash, digest or database column encodes."""

    @validator("*", each_item=True)
    def text_is_unicode(cls, value):
        if isinstance(value, str):
            try:
                value.encode("utf-8")
            except UnicodeEncodeError:
                raise ValueError("text must be valid Unicode (not a lone surrogate)") from None
        return value
