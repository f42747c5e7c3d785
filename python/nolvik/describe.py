"""The library's description of itself: its parameters, readings, bits and error codes.

Everything here is read from the loaded library (NolvikGetParameterInfo and its kin), so a
tool built on the package never keeps a copy of the library's tables.
"""

from __future__ import annotations

import ctypes
from dataclasses import dataclass
from typing import Any, Callable, Dict, List, Optional

from . import _marshal
from ._exports import CONSTANTS


def _names(prefix: str) -> Dict[int, str]:
    """Value -> short name of the header's constants with `prefix` ("REAL" of NOLVIK_TYPE_REAL)."""
    return {v: n[len(prefix):] for n, v in CONSTANTS.items() if n.startswith(prefix)}


_TYPE_NAMES = _names("NOLVIK_TYPE_")
_KIND_NAMES = _names("NOLVIK_READING_")


def _text(value: Optional[bytes]) -> str:
    return value.decode("latin-1") if value else ""


@dataclass(frozen=True)
class Parameter:
    """One catalogue parameter (NolvikParameterInfo): Read<name>/Write<name> and its code.

    `type` is the header's NOLVIK_TYPE_ value and `type_name` its short name ("REAL",
    "INT32", "UINT8", ...); `minimum` and `maximum` are the type's range, not the drive's.
    """

    index: int
    name: str
    code: str
    type: int
    readable: bool
    writable: bool
    indexed: bool
    minimum: float
    maximum: float

    @property
    def type_name(self) -> str:
        return _TYPE_NAMES.get(self.type, str(self.type))


@dataclass(frozen=True)
class Reading:
    """One live reading (NolvikReadingInfo): "position", "velocity", "status", ..."""

    index: int
    name: str
    command: str
    prefix: str
    kind: int
    factor: float
    unit: str
    export_name: str

    @property
    def kind_name(self) -> str:
        """"COUNTER", "SCALED" or "WORD"."""
        return _KIND_NAMES.get(self.kind, str(self.kind))


@dataclass(frozen=True)
class Bit:
    """One bit of the status word ("SC") or of an alarm word ("AL", "AL1")."""

    word: str
    mask: int
    name: str
    text: str
    query: str


@dataclass(frozen=True)
class ErrorCode:
    """One error code of the last-error record, with its constant's name and its text."""

    code: int
    name: str
    text: str


def _collect(count: Callable[[], int], get: Callable[[int, Any], int], struct: Any,
             make: Callable[[int, Any], Any]) -> List[Any]:
    items = []
    info = struct()
    for i in range(int(count())):
        if get(i, ctypes.byref(info)) == 1:
            items.append(make(i, info))
    return items


class DescribeMembers:
    """The Library members over the self-description."""

    c: Any

    def _check(self, function: str, result: int) -> None:
        raise NotImplementedError

    @property
    def parameters(self) -> List[Parameter]:
        """Every catalogue parameter, in the library's order."""
        return _collect(self.c.NolvikParameterCount, self.c.NolvikGetParameterInfo,
                        _marshal.ParameterInfoStruct,
                        lambda i, p: Parameter(i, _text(p.name), _text(p.code), p.type,
                                               bool(p.readable), bool(p.writable),
                                               bool(p.indexed), p.minimum, p.maximum))

    @property
    def readings(self) -> List[Reading]:
        """Every live reading: the immediate readings without a channel and the two words."""
        return _collect(self.c.NolvikReadingCount, self.c.NolvikGetReadingInfo,
                        _marshal.ReadingInfoStruct,
                        lambda i, r: Reading(i, _text(r.name), _text(r.command),
                                             _text(r.prefix), r.kind, r.factor, _text(r.unit),
                                             _text(r.export_name)))

    def _bits(self, count: Callable[[], int], get: Callable[[int, Any], int]) -> List[Bit]:
        return _collect(count, get, _marshal.BitInfoStruct,
                        lambda i, b: Bit(_text(b.word), b.mask, _text(b.name), _text(b.text),
                                         _text(b.query)))

    @property
    def status_bits(self) -> List[Bit]:
        """The status word's bits, in bit order."""
        return self._bits(self.c.NolvikStatusBitCount, self.c.NolvikGetStatusBitInfo)

    @property
    def alarm_bits(self) -> List[Bit]:
        """The alarm words' bits: the main word "AL", then the NSeries word "AL1"."""
        return self._bits(self.c.NolvikAlarmBitCount, self.c.NolvikGetAlarmBitInfo)

    @property
    def error_codes(self) -> List[ErrorCode]:
        """Every error code the library sets, in ascending order."""
        return _collect(self.c.NolvikErrorCodeCount, self.c.NolvikGetErrorCodeInfo,
                        _marshal.ErrorCodeInfoStruct,
                        lambda i, e: ErrorCode(e.code, _text(e.name), _text(e.text)))

    def error_text(self, code: int) -> str:
        """The words for an error code ("Port is not open." for 101); "" for 0."""
        return _text(self.c.NolvikErrorText(_marshal.to_scalar(code, "int32_t", "error_text")))

    def parameter_index(self, name: str) -> int:
        """The index of a catalogue parameter by its export stem; KeyError if unknown."""
        index = int(self.c.NolvikFindParameter(_marshal.to_text(name, "parameter_index(name)")))
        if index < 0:
            raise KeyError(f"no catalogue parameter {name!r}")
        return index

    def reading_index(self, name: str) -> int:
        """The index of a reading by its name ("position"); KeyError if unknown."""
        index = int(self.c.NolvikFindReading(_marshal.to_text(name, "reading_index(name)")))
        if index < 0:
            raise KeyError(f"no reading {name!r}")
        return index

    def convert_reading(self, name: str, reply: str) -> float:
        """A reading's reply text ("IP=FFFFFF38") converted as its typed export converts it;
        NolvikError as that export would fail."""
        value = ctypes.c_double()
        text = _marshal.to_text(reply, "convert_reading(reply)")
        self._check("NolvikConvertReading",
                    self.c.NolvikConvertReading(self.reading_index(name), text,
                                                ctypes.byref(value)))
        return value.value

    def convert_parameter(self, name: str, reply: str) -> float:
        """A parameter's reply text ("AC=25.000") converted as its Read export converts it."""
        value = ctypes.c_double()
        text = _marshal.to_text(reply, "convert_parameter(reply)")
        self._check("NolvikConvertParameter",
                    self.c.NolvikConvertParameter(self.parameter_index(name), text,
                                                  ctypes.byref(value)))
        return value.value
