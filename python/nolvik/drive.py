"""One drive of the drive list, addressed by its node ID."""

from __future__ import annotations

import difflib
import enum
import re
import time
from typing import TYPE_CHECKING, Any

from . import _marshal
from ._exports import BIT_QUERIES, EXPORTS, DriveExports

if TYPE_CHECKING:
    from .library import Library


def _flag_name(export: str) -> str:
    return re.sub(r"([a-z0-9])([A-Z])", r"\1_\2", export.removeprefix("Is")).upper()


class _Word(enum.IntFlag):
    """A word of named bits that prints as its names ("ENABLED|IN_POSITION").

    Python 3.11 made an IntFlag print as its number; a word shown to a person should say
    which bits are set. Bits without a name print in hexadecimal, a clear word as "0"."""

    def __str__(self) -> str:
        names = [flag.name for flag in type(self) if flag.name and self & flag == flag]
        unnamed = int(self) & ~sum(flag.value for flag in type(self))
        if unnamed:
            names.append(hex(unnamed))
        return "|".join(names) or "0"

    def __format__(self, fmt: str) -> str:
        # A numeric format ("04x", "d") formats the number, any other the names.
        if fmt and fmt[-1] in "bcdoxXn":
            return format(int(self), fmt)
        return format(str(self), fmt)


#: The status word ("SC") bits, named after their queries (IsMoving -> MOVING).
Status = _Word("Status", {
    _flag_name(name): mask for name, (reader, _, mask) in BIT_QUERIES.items()
    if reader == "ReadStatusCode"
})

#: The main alarm word ("AL") bits (IsInAlarmOverTemp -> IN_ALARM_OVER_TEMP).
Alarm = _Word("Alarm", {
    _flag_name(name): mask for name, (reader, _, mask) in BIT_QUERIES.items()
    if reader == "ReadAlarmCode"
})


def _settable(cls: type) -> list:
    return [n for n in dir(cls) if isinstance(getattr(cls, n), property)
            and getattr(cls, n).fset is not None]


def _readable(cls: type) -> list:
    return [n for n in dir(cls) if not n.startswith("_")]


def _with_suggestion(message: str, name: str, names: list) -> str:
    close = difflib.get_close_matches(name, names, n=1)
    return message + (f"; did you mean {close[0]!r}?" if close else "")


def _unknown(cls: type, name: str) -> str:
    """Why `name` cannot be read from a drive, with the closest name that can."""
    return _with_suggestion(f"drive has no attribute {name!r}", name, _readable(cls))


def _refusal(cls: type, name: str, member: Any) -> str:
    """Why `name` cannot be set on a drive, with the closest name that can."""
    if isinstance(member, property):
        return f"{name} is read-only"
    if name in ("library", "node"):
        return f"{name} is fixed when the drive is added"
    if callable(getattr(cls, f"write_{name}", None)):
        return f"{name} is a command, not a parameter: call write_{name}(...)"
    return _with_suggestion(f"drive has no parameter {name!r}", name, _settable(cls))


class Drive(DriveExports):
    """Drive `node` of a Library: one method per export, raising NolvikError on failure.

    Plain parameters are also properties (``drive.velocity = 10.0``; write-only ones such
    as ``drive.alarm_reset = 1`` can be set but not read), and every status and alarm bit
    is a boolean property (``drive.is_moving``). Setting any other attribute raises
    AttributeError with the closest parameter's name. A bit property reads the
    word afresh each time; a failed read raises rather than reading as False.
    """

    def __init__(self, library: "Library", node: int) -> None:
        object.__setattr__(self, "library", library)
        object.__setattr__(self, "node", node)

    def __setattr__(self, name: str, value: Any) -> None:
        # A mistyped parameter must not pass silently: only settable properties (and
        # private names, for subclasses) may be assigned.
        member = getattr(type(self), name, None)
        if isinstance(member, property) and member.fset is not None:
            member.fset(self, value)
            return
        if name.startswith("_"):
            object.__setattr__(self, name, value)
            return
        raise AttributeError(_refusal(type(self), name, member))

    def __getattr__(self, name: str) -> Any:
        # Only reached when the normal look-up failed: a mistyped name, or a property
        # whose getter refused (a write-only parameter), whose own message is kept.
        member = getattr(type(self), name, None)
        if isinstance(member, property) and member.fget is not None:
            return member.fget(self)
        if name.startswith("__"):
            raise AttributeError(name)
        raise AttributeError(_unknown(type(self), name))

    def __repr__(self) -> str:
        return f"Drive(node={self.node})"

    def __eq__(self, other: object) -> bool:
        return (isinstance(other, Drive) and other.node == self.node
                and other.library.path == self.library.path)

    def __hash__(self) -> int:
        return hash((self.library.path, self.node))

    def _call(self, name: str, *args: Any) -> Any:
        ret, signature = EXPORTS[name]
        node_type = signature[0][1]
        c_args = [_marshal.to_scalar(self.node, node_type, f"{name}(node)")]
        outputs = _marshal.Outputs(name)
        inputs = iter(args)
        for arg, ctype in signature[1:]:
            if _marshal.is_output(ctype):
                c_args.append(outputs.cell(ctype))
            else:
                c_args.append(_marshal.to_argument(name, arg, ctype, next(inputs)))
        result = getattr(self.library.c, name)(*c_args)
        texts = outputs.take_texts(self.library.release_text)
        if ret == "void":
            return None
        if name.startswith("Is"):
            return bool(result)
        if not result:
            raise self.library.error(name, texts[0] if texts else None, node=self.node)
        values = outputs.values(texts)
        if not values:
            return None
        return values[0] if len(values) == 1 else tuple(values)

    # ---- by the library's own names (Library.parameters, Library.readings)

    def read_parameter(self, name: str) -> float:
        """A catalogue parameter by its export stem ("AccelerationRate"), through its Read
        export; integers exact, signed ones signed."""
        return self._call("NolvikReadParameter", self.library.parameter_index(name))

    def write_parameter(self, name: str, value: float) -> None:
        """Writes a catalogue parameter by its export stem through its Write export; a value
        its type cannot hold raises NolvikError (116) and sends nothing."""
        self._call("NolvikWriteParameter", self.library.parameter_index(name), value)

    def read_reading(self, name: str) -> float:
        """A live reading by its name ("position", "velocity", "status")."""
        return self._call("NolvikReadReading", self.library.reading_index(name))

    def prepare(self) -> None:
        """Brings this drive into the reply format the readers expect, as SetCommParam does
        for each drive (NolvikPrepareDrive)."""
        self._call("NolvikPrepareDrive")

    def _bit(self, name: str) -> bool:
        reader, lead, mask = BIT_QUERIES[name]
        return self._call(reader, *lead) & mask == mask

    # ---- the drive list and connection

    @property
    def address(self) -> str:
        """The address this node was added with."""
        return self.library.addresses[self.node - 1]

    @property
    def is_open(self) -> bool:
        """True while this drive's connection is up; NolvikError for an invalid node."""
        if self.node > self.library.axes_count or self.node < 1:
            # The export answers 0 for an invalid node too; tell the two apart.
            self.library.c.IsOpenByNodeID(_marshal.to_scalar(self.node, "uint16_t", "node"))
            raise self.library.error("IsOpenByNodeID", node=self.node)
        return self.is_open_by_node_id()

    # ---- raw commands

    def execute(self, command: str) -> str:
        """Executes one Vexl command and returns the drive's reply text.

        A failure raises NolvikError; its `reply` holds whatever the drive answered
        (a busy "*" or a refusal such as "?1")."""
        return self.execute_vexl_command(command)

    def send(self, command: str) -> None:
        """Sends one Vexl command without waiting for the reply."""
        self.send_vexl_command(command)

    def last_sent(self) -> bytes:
        """The last frame sent to the drive, without its two header bytes."""
        return self.get_last_command_sent()

    def last_received(self) -> bytes:
        """The last receipt from the drive, without its two header bytes."""
        return self.get_last_command_received()

    # ---- status

    @property
    def status(self) -> Status:
        """The status word as Status flags (bits 16 and above dropped)."""
        return Status(self.read_status_code() & 0xFFFF)

    @property
    def alarm(self) -> Alarm:
        """The main alarm word as Alarm flags; unnamed bits are dropped."""
        word = self.read_alarm_code()
        return Alarm(word & sum(flag.value for flag in Alarm))

    def wait_while_moving(self, timeout: float, poll: float = 0.01) -> Status:
        """Polls the status word until the drive no longer moves.

        Returns the last status. Raises TimeoutError when it still moves after
        `timeout` seconds, NolvikError when a read fails.
        """
        deadline = time.monotonic() + timeout
        while True:
            status = self.status
            if not status & Status.MOVING:
                return status
            if time.monotonic() >= deadline:
                raise TimeoutError(f"node {self.node} still moving after {timeout} s")
            time.sleep(poll)


