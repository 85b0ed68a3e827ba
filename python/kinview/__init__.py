"""Rank the pictures of a picture database through libkinview (ctypes, standard library only).

    >>> import kinview
    >>> kinview.get_matches("pictures.json", ord_id=1, top_n=3)
    [Match(ord_id='1', match_sum=16), Match(ord_id='17', match_sum=16), Match(ord_id='13', match_sum=15)]

The library is the file named by the KINVIEW_LIBRARY environment variable; or else the one
that the file libkinview.path in this package's folder points at (a tree installed by
`cmake --install` has it, holding the library's path relative to that folder); or else the
libkinview.so inside this package, which a pip install puts there. It is loaded on the first
query.
"""

from __future__ import annotations

import ctypes
import json
import os
import threading
from typing import Any, NamedTuple, Optional, Tuple, Union

__all__ = ["Failure", "Match", "get_matches", "library_path"]

_INT_MAX = 2**31 - 1
_LOCATION_FILE = "libkinview.path"
_LIBRARY_FILE = "libkinview.so"

# What an ord ID or a file hash may be given as.
Text = Union[str, bytes, int]
PathType = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]


class Match(NamedTuple):
    """One ranked picture: its ord ID and the number of hash positions it shares."""

    ord_id: str
    match_sum: int


class Failure(RuntimeError):
    """A query that libkinview could not run; its failure report went to standard error."""


def library_path() -> str:
    """The path of the libkinview.so that queries load."""
    configured = os.environ.get("KINVIEW_LIBRARY")
    if configured:
        return configured
    here = os.path.dirname(os.path.abspath(__file__))
    try:
        with open(os.path.join(here, _LOCATION_FILE), encoding="utf-8") as location:
            recorded = location.readline().rstrip("\n")
    except FileNotFoundError:
        recorded = ""
    if recorded:
        # Relative to the package, so that an installed tree can be moved as a whole.
        return os.path.normpath(os.path.join(here, recorded))
    return os.path.join(here, _LIBRARY_FILE)


_lock = threading.Lock()
_functions: Optional[Tuple[Any, Any]] = None  # get_matches_c and free


def _load() -> Tuple[Any, Any]:
    global _functions
    with _lock:
        if _functions is None:
            path = library_path()
            try:
                library = ctypes.CDLL(path)
            except OSError as error:
                raise OSError(
                    f"cannot load libkinview from {path!r} ({error}); install the package "
                    "with pip, or name a built libkinview.so in KINVIEW_LIBRARY"
                ) from error
            query = library.get_matches_c
            query.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]
            # A plain pointer, not c_char_p: the block must be handed back to free().
            query.restype = ctypes.c_void_p
            # The process's own free() is the one that pairs with the library's malloc().
            free = ctypes.CDLL(None).free
            free.argtypes = [ctypes.c_void_p]
            free.restype = None
            _functions = (query, free)
        return _functions


def _no_nul(data: bytes, name: str) -> bytes:
    if b"\0" in data:
        # C would see only the bytes before the NUL: a different query than the one asked.
        raise ValueError(f"{name} contains a NUL character")
    return data


def _text_argument(value: Optional[Text], name: str) -> bytes:
    """str as UTF-8, bytes unchanged, int as its decimal text, None as empty (not given)."""
    if value is None:
        return b""
    # bool is an int, but True is no ord ID: "1" would be a quiet surprise.
    if isinstance(value, bool):
        raise TypeError(f"{name} must be str, bytes, int or None, not bool")
    if isinstance(value, str):
        data = value.encode("utf-8")
    elif isinstance(value, bytes):
        data = value
    elif isinstance(value, int):
        data = format(int(value), "d").encode("ascii")
    else:
        raise TypeError(f"{name} must be str, bytes, int or None, not {type(value).__name__}")
    return _no_nul(data, name)


def _path_argument(path: PathType) -> bytes:
    try:
        native = os.fspath(path)
    except TypeError:
        raise TypeError(
            f"path must be str, bytes or os.PathLike, not {type(path).__name__}"
        ) from None
    return _no_nul(os.fsencode(native), "path")


def _count_argument(top_n: Optional[int]) -> int:
    if top_n is None:
        return -1  # the C call widens -1 to 2^64 - 1, which keeps every match
    if isinstance(top_n, bool) or not isinstance(top_n, int):
        raise TypeError(f"top_n must be int or None, not {type(top_n).__name__}")
    if top_n < 0:
        raise ValueError(f"top_n must be 0 or more (None returns every match), not {top_n}")
    if top_n > _INT_MAX:
        raise OverflowError(
            f"top_n {top_n} is above {_INT_MAX}, the most the C call takes;"
            " None returns every match"
        )
    return top_n


def get_matches(
    path: PathType,
    *,
    ord_id: Optional[Text] = None,
    file_hash: Optional[Text] = None,
    top_n: Optional[int] = 20,
) -> list[Match]:
    """Ranks the pictures of the picture database at `path` against one reference hash.

    The reference hash is the one stored under `ord_id`, or else `file_hash`. Both take str,
    bytes (passed on unchanged) or int (its decimal text, so `ord_id=42` is "42"); None or an
    empty value means not given. An ord ID that the database lacks gives [].

    Returns the `top_n` best matches, highest `match_sum` first and ties in ascending
    byte-wise ord ID order; `top_n=None` returns every picture.

    Raises TypeError for an argument of another type (bool included), ValueError for a NUL
    character in a text or a negative `top_n`, OverflowError for a `top_n` above 2**31 - 1,
    OSError when the library cannot be loaded, and Failure when the query fails (the reason
    is on standard error).
    """
    path_bytes = _path_argument(path)
    ord_id_bytes = _text_argument(ord_id, "ord_id")
    file_hash_bytes = _text_argument(file_hash, "file_hash")
    count = _count_argument(top_n)

    query, free = _load()
    block = query(path_bytes, ord_id_bytes, file_hash_bytes, count)
    if not block:
        raise Failure(
            f"libkinview could not run the query on {os.fsdecode(path_bytes)!r}"
            " (its failure report is on standard error)"
        )
    try:
        text = ctypes.string_at(block)
    finally:
        free(block)
    return [Match(item["ord_id"], item["match_sum"]) for item in json.loads(text)]
