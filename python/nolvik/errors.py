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

    Carries the failing thread's own record (NolvikGetThreadErrorInfo) as it was right
    after the failed call, and the name of the export that failed; `process_info` is the
    process-wide last-error record, which may describe another thread's failure when
    several threads fail at the same moment.
    """

    def __init__(self, function: str, info: ErrorInfo, reply: Optional[str] = None,
                 thread_info: Optional[ErrorInfo] = None, node: Optional[int] = None,
                 address: Optional[str] = None) -> None:
        own = thread_info if thread_info is not None else info
        self.function = function
        self.code = own.code
        self.command = own.command
        self.description = own.description
        #: The process-wide last-error record (GetLastErrorInfo) right after the call.
        self.process_info = info
        #: The drive's reply text, when the call hands one out even on failure.
        self.reply = reply
        #: The node ID of the drive the call was for; None for a call to no one drive.
        self.node = node
        #: That node's address in the drive list; None when the node is not listed.
        self.address = address
        where = f" [{own.command}]" if own.command else ""
        drive = ""
        if node is not None:
            drive = f" on node {node}" + (f" ({address})" if address else "")
        super().__init__(f"{function} failed{drive}: {own.code}{where} {own.description}")

    @property
    def info(self) -> ErrorInfo:
        """The failing thread's record as an ErrorInfo."""
        return ErrorInfo(self.code, self.command, self.description)
