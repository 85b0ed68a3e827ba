"""Query a picture database through libkinview, using ctypes and the standard library only.

    import kinview
    matches = kinview.get_matches("pictures.json", ord_id="42", top_n=5)
    # [{'ord_id': '42', 'match_sum': 64}, {'ord_id': '17', 'match_sum': 51}, ...]

The library is the file named by the KINVIEW_LIBRARY environment variable; or else the one
that the file libkinview.path next to this module points at (an installed module gets it, and
it holds the library's path relative to the module's folder); or else libkinview.so in the
folder of this module. It is loaded on the first query.
"""

import ctypes
import json
import operator
import os
import threading

__all__ = ["Failure", "get_matches", "library_path"]

_INT_MIN = -(2**31)
_INT_MAX = 2**31 - 1


class Failure(RuntimeError):
    """A query that libkinview could not run; its report went to standard error."""


_LOCATION_FILE = "libkinview.path"


def library_path():
    """The path the library is loaded from."""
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
        # Relative to the module, so that an installed tree can be moved as a whole.
        return os.path.normpath(os.path.join(here, recorded))
    return os.path.join(here, "libkinview.so")


_lock = threading.Lock()
_functions = None


def _load():
    global _functions
    with _lock:
        if _functions is None:
            library = ctypes.CDLL(library_path())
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


def _c_string(value, name):
    """str as UTF-8, bytes unchanged (so a caller can pass any bytes), None as empty."""
    if value is None:
        return b""
    data = value.encode("utf-8") if isinstance(value, str) else bytes(value)
    if b"\0" in data:
        # C would see only the bytes before the NUL: a different query than the one asked.
        raise ValueError(f"{name} contains a NUL character")
    return data


def get_matches(path, ord_id=None, file_hash=None, top_n=20):
    """Ranks the pictures of the database at `path` against one reference hash.

    The reference hash is the one stored under `ord_id`, or else `file_hash`; an empty
    string is the same as None. Returns the `top_n` best matches as a list of
    {"ord_id": str, "match_sum": int}, highest first; a negative `top_n` returns all of them.
    Raises Failure when the query fails (the reason is on standard error).
    """
    path_bytes = os.fsencode(path)
    if b"\0" in path_bytes:
        raise ValueError("path contains a NUL character")
    ord_id_bytes = _c_string(ord_id, "ord_id")
    file_hash_bytes = _c_string(file_hash, "file_hash")
    top_n = operator.index(top_n)
    if not _INT_MIN <= top_n <= _INT_MAX:
        raise OverflowError(f"top_n {top_n} does not fit a C int")

    query, free = _load()
    block = query(path_bytes, ord_id_bytes, file_hash_bytes, top_n)
    if not block:
        raise Failure(
            f"libkinview could not run the query on {os.fsdecode(path_bytes)!r}"
            " (its failure report is on standard error)"
        )
    try:
        text = ctypes.string_at(block)
    finally:
        free(block)
    return json.loads(text)
