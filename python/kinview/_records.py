"""The records that kinview returns, as named tuples (the native module builds them)."""

from __future__ import annotations

from typing import List, NamedTuple


class Match(NamedTuple):
    """One ranked picture: its ord ID and the number of hash positions it shares."""

    ord_id: str
    match_sum: int


class IndexLine(NamedTuple):
    """One line of an index result file: a picture's ord ID and its best matches, best first."""

    ord_id: str
    matches: List[Match]
