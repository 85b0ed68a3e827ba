"""Rank the pictures of a picture database by how closely their hashes agree with one hash.

    >>> import kinview
    >>> kinview.get_matches("pictures.json", ord_id=1, top_n=3)
    [Match(ord_id='1', match_sum=16), Match(ord_id='17', match_sum=16), Match(ord_id='13', match_sum=15)]

`get_matches` runs kinview's matching core in this process (the native module
kinview._kinview, built from the same sources as the kinview program), with the GIL released,
so queries from several threads run at once. `read_result_file` reads the result file of
`kinview --index` back as IndexLine records.

A failed query raises an exception whose message is the core's failure report:
FileNotFoundError, PermissionError, IsADirectoryError or another OSError (with `errno` and
`filename`) when the file cannot be opened or read; ParseError (a ValueError, with `line` and
`column`) when its JSON or UTF-8 is malformed; Failure for the rest; MemoryError when memory
runs out.
"""

from kinview._records import IndexLine, Match
from kinview._kinview import Failure, ParseError, __version__, get_matches, read_result_file

__all__ = [
    "Failure",
    "IndexLine",
    "Match",
    "ParseError",
    "__version__",
    "get_matches",
    "read_result_file",
]
