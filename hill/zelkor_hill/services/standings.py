"""Standings from each warrior's sums over its pairs, ordered as the module's
zelkor.rank orders them: warriors with opponents first, then the exact score
(points per opponent), then the exact wins per round, and the earlier
challenge (the smaller warrior id) first as the last rule. Scores are computed
with the same floating-point steps as the library's, so the numbers agree to
the bit."""

import dataclasses
import functools
from typing import Iterable, List


@dataclasses.dataclass
class Sums:
    warrior: int          # warrior id (challenge order)
    points: int = 0       # 3 x wins + ties over its pairs
    wins: int = 0
    losses: int = 0
    ties: int = 0
    opponents: int = 0

    def add(self, wins: int, losses: int, ties: int, sign: int = 1):
        self.wins += sign * wins
        self.losses += sign * losses
        self.ties += sign * ties
        self.points += sign * (3 * wins + ties)
        self.opponents += sign


def _compare(p: Sums, q: Sums) -> int:
    if (p.opponents > 0) != (q.opponents > 0):
        return -1 if p.opponents > 0 else 1
    if p.opponents > 0:
        # points / opponents, then wins / (rounds x opponents): the rounds per
        # pair are the same for every warrior of a hill.
        left, right = p.points * q.opponents, q.points * p.opponents
        if left != right:
            return -1 if left > right else 1
        left, right = p.wins * q.opponents, q.wins * p.opponents
        if left != right:
            return -1 if left > right else 1
    return -1 if p.warrior < q.warrior else (1 if p.warrior > q.warrior else 0)


def ranked(sums: Iterable[Sums]) -> List[Sums]:
    return sorted(sums, key=functools.cmp_to_key(_compare))


def _percent(part: int, whole: int) -> float:
    return 100.0 * float(part) / float(whole) if whole > 0 else 0.0


def row(s: Sums, rounds: int, rank: int, age: int) -> dict:
    """A standings row as stored in the history and given by the API."""
    total = rounds * s.opponents
    return {"rank": rank, "warrior": s.warrior, "score": _percent(s.points, total),
            "wins": _percent(s.wins, total), "losses": _percent(s.losses, total),
            "ties": _percent(s.ties, total), "age": age}
