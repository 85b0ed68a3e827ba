# The native module's types, for type checkers (the module itself is compiled).
import os
from typing import Iterator, List, Optional, Union

from kinview._records import IndexLine, Match

# What an ord ID or a file hash may be given as: str, bytes (UTF-8) or int (its decimal text).
Text = Union[str, bytes, int]
PathType = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

__version__: str

class Failure(RuntimeError):
    """A query that the matching core could not run; the message is its failure report."""

class ParseError(Failure, ValueError):
    """A text that could not be read: `line` from 1, `column` in bytes from 1."""

    line: Optional[int]
    column: Optional[int]

def get_matches(
    path: PathType,
    *,
    ord_id: Optional[Text] = None,
    file_hash: Optional[Text] = None,
    top_n: Optional[int] = 20,
) -> List[Match]:
    """Ranks the pictures of the picture database at `path` against one reference hash.

    The reference hash is the one stored under `ord_id`, or else `file_hash`; None or an empty
    value means not given. An ord ID that the database lacks gives []. Returns the `top_n`
    best matches, highest `match_sum` first and ties in ascending byte-wise ord ID order;
    `top_n=None` returns every picture.
    """

def read_result_file(path: PathType) -> Iterator[IndexLine]:
    """The lines of an index result file, each as IndexLine(ord_id, matches)."""
