"""Parallel drives: the per-drive mode, batches of commands and each thread's own record."""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import Any, Callable, Dict, Iterable, List, Optional, Sequence, Tuple, Union

from . import _marshal
from .errors import ErrorInfo, NolvikError

#: Converts a reply text of a query command to its value: (command, reply) -> number.
Converter = Callable[[str, str], Union[int, float]]


@dataclass(frozen=True)
class Exchange:
    """The outcome of one batch entry.

    `ok` is True when the drive acknowledged or answered; otherwise `code` and
    `description` give the entry's own failure (101, 102, 103, 105, 112 or 116).
    `reply` is the drive's reply text, also for a busy "*" or a refusal "?...";
    `address` is the node's address in the drive list ("" when it is not listed).
    """

    node: int
    command: str
    expected: str
    ok: bool
    code: int
    reply: str
    description: str
    address: str = ""
    _converter: Optional[Converter] = field(default=None, repr=False, compare=False)

    @property
    def error(self) -> Optional[NolvikError]:
        """The entry's failure as a NolvikError, or None when it succeeded."""
        if self.ok:
            return None
        info = ErrorInfo(self.code, self.command, self.description)
        return NolvikError("NolvikExecuteMany", info, self.reply, thread_info=info,
                           node=self.node, address=self.address or None)

    def number(self) -> Union[int, float]:
        """The reply's value converted by the library as the typed export converts it:
        a reading's query ("IP", "IV0", "SC") through NolvikConvertReading, a catalogue
        parameter's ("AC") through NolvikConvertParameter; an int where the export gives
        one. Raises the entry's NolvikError when it failed, NolvikError when the text does
        not convert, and ValueError for a command that is neither query."""
        error = self.error
        if error:
            raise error
        if self._converter is None:
            raise ValueError("this exchange was not made by a Library")
        return self._converter(self.command, self.reply)

    def value(self) -> str:
        """The reply text after the expected prefix ("25.000" of "AC=25.000"); raises
        the entry's NolvikError when it failed."""
        error = self.error
        if error:
            raise error
        if self.expected and self.reply.startswith(self.expected):
            return self.reply[len(self.expected):]
        return self.reply


#: One batch entry: (node or Drive, command) or (node or Drive, command, expected text).
Entry = Union[Tuple[Any, str], Tuple[Any, str, Optional[str]]]


def _node_of(target: Any) -> int:
    return target.node if hasattr(target, "node") else target


class ParallelMembers:
    """The Library members over the parallel-drive extensions."""

    c: Any
    # From the Library and its description members.
    addresses: List[str]
    parameters: List[Any]
    readings: List[Any]
    convert_reading: Callable[[str, str], float]
    convert_parameter: Callable[[str, str], float]
    _conversion_table: Dict[str, Tuple[Callable[[str, str], float], str, bool]]

    def release_text(self, address: Optional[int]) -> None:
        raise NotImplementedError

    def _conversions(self) -> Dict[str, Tuple[Callable[[str, str], float], str, bool]]:
        """Query command -> (conversion, its name, whether the value is an integer), from
        the library's own description: its readings first, then every readable parameter
        that has one plain value."""
        table = self.__dict__.get("_conversion_table")
        if table is None:
            table = {}
            for parameter in self.parameters:
                if (parameter.readable and not parameter.indexed
                        and not parameter.type_name.endswith("_PAIR")):
                    table.setdefault(parameter.code, (self.convert_parameter, parameter.name,
                                                      parameter.type_name != "REAL"))
            for reading in self.readings:
                table[reading.command] = (self.convert_reading, reading.name,
                                          reading.kind_name != "SCALED")
            self._conversion_table = table
        return table

    def _convert(self, command: str, reply: str) -> Union[int, float]:
        found = self._conversions().get(command)
        if found is None:
            raise ValueError(f"{command!r} is not the query of a reading or a parameter; "
                             "value() gives the reply's text")
        convert, name, integer = found
        value = convert(name, reply)
        return int(value) if integer else value

    @property
    def parallel_drives(self) -> bool:
        """True while commands run one at a time per drive instead of one at a time in
        the whole process (NolvikSetParallelDrives; off by default). Commands to
        different drives then run at once from several Python threads."""
        return bool(self.c.NolvikGetParallelDrives())

    @parallel_drives.setter
    def parallel_drives(self, on: bool) -> None:
        if not isinstance(on, (bool, int)) or on not in (0, 1):
            raise ValueError(f"parallel_drives must be True or False, got {on!r}")
        self.c.NolvikSetParallelDrives(1 if on else 0)

    def thread_error(self) -> ErrorInfo:
        """A copy of this thread's own last failure (NolvikGetThreadErrorInfo)."""
        return self._error_info(self.c.NolvikGetThreadErrorInfo)

    def execute_many(self, entries: Iterable[Entry],
                     within_ms: Optional[int] = None) -> List[Exchange]:
        """Runs every entry at once (NolvikExecuteMany) and returns one Exchange each.

        An entry is ``(node, command)`` or ``(node, command, expected)``, where node may
        be a Drive and `expected` is the text the reply must contain ("AC=" for "AC").
        Entries for different drives overlap; those for one drive run in order. A failed
        entry does not raise: look at its `ok`, `error` or call its `value()`.
        With `within_ms` (NolvikExecuteManyWithin), a drive that sends nothing for that
        long after a command ends that entry and its later ones unanswered, without
        retries, and a dropped TCP drive not reconnected by then has its entries fail
        as not connected (101) while its reconnect goes on.
        """
        if within_ms is not None and (isinstance(within_ms, bool) or
                                      not isinstance(within_ms, int) or
                                      not 1 <= within_ms <= 0x7FFFFFFF):
            raise ValueError(f"within_ms must be a whole number of milliseconds from 1, "
                             f"got {within_ms!r}")
        rows: List[Tuple[int, str, str]] = []
        for entry in entries:
            if len(entry) not in (2, 3):
                raise ValueError(f"an entry is (node, command[, expected]), got {entry!r}")
            expected = entry[2] if len(entry) == 3 else None
            rows.append((_node_of(entry[0]), entry[1], expected or ""))
        if not rows:
            return []
        batch = (_marshal.ExchangeStruct * len(rows))()
        for cell, (node, command, expected) in zip(batch, rows):
            cell.node = _marshal.to_scalar(node, "uint16_t", "execute_many(node)")
            cell.command = _marshal.to_text(command, "execute_many(command)")
            cell.expected = _marshal.to_text(expected, "execute_many(expected)")
        if within_ms is None:
            self.c.NolvikExecuteMany(batch, len(rows))
        else:
            self.c.NolvikExecuteManyWithin(batch, len(rows), within_ms)
        addresses = self.addresses
        results = []
        for cell, (node, command, expected) in zip(batch, rows):
            reply = _marshal.text_at(cell.reply)
            description = _marshal.text_at(cell.description)
            self.release_text(cell.reply)
            self.release_text(cell.description)
            address = addresses[node - 1] if 1 <= node <= len(addresses) else ""
            results.append(Exchange(node, command, expected, cell.result == 1, cell.code, reply,
                                    description, address, self._convert))
        return results

    def query_all(self, command: str, drives: Optional[Sequence[Any]] = None,
                  expected: Optional[str] = None) -> List[Exchange]:
        """Sends one query to every listed drive (or to `drives`) in one batch.

        The reply must contain `expected`, by default the command and "=" ("AC=" for
        "AC"); ``[r.value() for r in lib.query_all("AC")]`` reads every drive's
        acceleration text.
        """
        targets = list(drives) if drives is not None else list(range(1, self.c.GetAxesCount() + 1))
        prefix = expected if expected is not None else command + "="
        return self.execute_many((t, command, prefix) for t in targets)
