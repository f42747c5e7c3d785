"""The exception raised for failed calls, and the last-error record it carries."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Optional


@dataclass(frozen=True)
class ErrorInfo:
    """A copy of the library's last-error record (GetLastErrorInfo).

    `code` is 0 while nothing has failed since the library was loaded, else 100 to 116;
    `command` is the Vexl command concerned (often empty).
    """

    code: int
    command: str
    description: str


class NolvikError(Exception):
    """A call into the library returned 0.

    Carries the last-error record as it was right after the failed call, and the name
    of the export that failed. The record is process-wide: when several threads fail at
    the same moment, the record may describe another thread's failure.
    """

    def __init__(self, function: str, info: ErrorInfo, reply: Optional[str] = None) -> None:
        self.function = function
        self.code = info.code
        self.command = info.command
        self.description = info.description
        #: The drive's reply text, when the call hands one out even on failure.
        self.reply = reply
        where = f" [{info.command}]" if info.command else ""
        super().__init__(f"{function} failed: {info.code}{where} {info.description}")

    @property
    def info(self) -> ErrorInfo:
        """The record as an ErrorInfo."""
        return ErrorInfo(self.code, self.command, self.description)
