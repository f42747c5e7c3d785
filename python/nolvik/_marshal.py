"""Turning Python values into C arguments and C outputs into Python values.

Every export is bound with the argument and result types of the generated signature
table, so ctypes itself never guesses. Integers are range-checked before they are
passed: ctypes would silently cut 300 to the 44 of an 8-bit argument and send it.
Texts are 8-bit and carried byte for byte, so they travel as Latin-1.
"""

from __future__ import annotations

import ctypes
from numbers import Real
from typing import Any, Callable, Optional

from ._exports import EXPORTS, OPTIONAL_CHARS, SIGNED_READS

CALLBACK = ctypes.CFUNCTYPE(None)

_RANGES = {
    "int32_t": (-(2**31), 2**31 - 1),
    "uint8_t": (0, 2**8 - 1),
    "uint16_t": (0, 2**16 - 1),
    "uint32_t": (0, 2**32 - 1),
}

_SCALARS = {
    "int32_t": ctypes.c_int32,
    "uint8_t": ctypes.c_uint8,
    "uint16_t": ctypes.c_uint16,
    "uint32_t": ctypes.c_uint32,
    "double": ctypes.c_double,
    "char": ctypes.c_char,
}


class ErrorInfoStruct(ctypes.Structure):
    """NolvikErrorInfo; the two texts are blocks the caller releases."""

    _fields_ = [("code", ctypes.c_int32), ("command", ctypes.c_void_p),
                ("description", ctypes.c_void_p)]


class ExchangeStruct(ctypes.Structure):
    """NolvikExchange: one entry of a NolvikExecuteMany batch; reply and description
    are blocks the caller releases."""

    _fields_ = [("node", ctypes.c_uint16), ("command", ctypes.c_char_p),
                ("expected", ctypes.c_char_p), ("result", ctypes.c_int32),
                ("code", ctypes.c_int32), ("reply", ctypes.c_void_p),
                ("description", ctypes.c_void_p)]


class CommandRecordStruct(ctypes.Structure):
    """NolvikCommandRecord: a length and up to 1500 bytes."""

    _fields_ = [("length", ctypes.c_int32), ("data", ctypes.c_uint8 * 1500)]


class ParameterInfoStruct(ctypes.Structure):
    """NolvikParameterInfo; its texts are static in the library."""

    _fields_ = [("name", ctypes.c_char_p), ("code", ctypes.c_char_p), ("type", ctypes.c_int32),
                ("readable", ctypes.c_int32), ("writable", ctypes.c_int32),
                ("indexed", ctypes.c_int32), ("minimum", ctypes.c_double),
                ("maximum", ctypes.c_double)]


class ReadingInfoStruct(ctypes.Structure):
    """NolvikReadingInfo; its texts are static in the library."""

    _fields_ = [("name", ctypes.c_char_p), ("command", ctypes.c_char_p),
                ("prefix", ctypes.c_char_p), ("kind", ctypes.c_int32),
                ("factor", ctypes.c_double), ("unit", ctypes.c_char_p),
                ("export_name", ctypes.c_char_p)]


class BitInfoStruct(ctypes.Structure):
    """NolvikBitInfo; its texts are static in the library."""

    _fields_ = [("word", ctypes.c_char_p), ("mask", ctypes.c_uint32), ("name", ctypes.c_char_p),
                ("text", ctypes.c_char_p), ("query", ctypes.c_char_p)]


class ErrorCodeInfoStruct(ctypes.Structure):
    """NolvikErrorCodeInfo; its texts are static in the library."""

    _fields_ = [("code", ctypes.c_int32), ("name", ctypes.c_char_p), ("text", ctypes.c_char_p)]


_STRUCTS = {
    "NolvikErrorInfo*": ErrorInfoStruct,
    "NolvikCommandRecord*": CommandRecordStruct,
    "NolvikExchange*": ExchangeStruct,
    "NolvikParameterInfo*": ParameterInfoStruct,
    "NolvikReadingInfo*": ReadingInfoStruct,
    "NolvikBitInfo*": BitInfoStruct,
    "NolvikErrorCodeInfo*": ErrorCodeInfoStruct,
}


def c_type(ctype: str) -> Any:
    """The ctypes type of one C type text of the signature table."""
    if ctype in _SCALARS:
        return _SCALARS[ctype]
    if ctype == "void":
        return None
    if ctype == "NolvikCallback":
        return CALLBACK
    if ctype == "const char*":
        return ctypes.c_char_p
    # A block handed back for release (DeleteString).
    if ctype == "char*":
        return ctypes.c_void_p
    # Text outputs stay raw addresses: the block must be released after copying.
    if ctype == "char**":
        return ctypes.POINTER(ctypes.c_void_p)
    if ctype in _STRUCTS:
        return ctypes.POINTER(_STRUCTS[ctype])
    if ctype.endswith("*"):
        return ctypes.POINTER(_SCALARS[ctype.removeprefix("const ")[:-1]])
    raise TypeError(f"no ctypes type for {ctype}")


def bind(cdll: ctypes.CDLL, name: str) -> Callable[..., Any]:
    """The export `name` with its argument and result types set."""
    ret, args = EXPORTS[name]
    function = getattr(cdll, name)
    function.restype = c_type(ret)
    function.argtypes = [c_type(t) for _, t in args]
    return function


def is_output(ctype: str) -> bool:
    """Non-const pointers are the export's outputs."""
    return ctype.endswith("*") and not ctype.startswith("const ")


def to_text(value: Any, what: str) -> bytes:
    """A text argument as zero-terminated 8-bit bytes."""
    if isinstance(value, str):
        try:
            value = value.encode("latin-1")
        except UnicodeEncodeError:
            raise ValueError(f"{what}: only 8-bit characters can be sent") from None
    if not isinstance(value, (bytes, bytearray)):
        raise TypeError(f"{what}: expected str or bytes, got {type(value).__name__}")
    if b"\0" in value:
        raise ValueError(f"{what}: a text cannot hold a NUL character")
    return bytes(value)


def to_scalar(value: Any, ctype: str, what: str) -> Any:
    """One checked scalar argument."""
    if ctype == "double":
        if isinstance(value, bool) or not isinstance(value, Real):
            raise TypeError(f"{what}: expected a number, got {type(value).__name__}")
        return float(value)
    if ctype == "char":
        text = to_text(value, what)
        if len(text) != 1:
            raise ValueError(f"{what}: expected one character, got {value!r}")
        return text
    if not isinstance(value, int):
        raise TypeError(f"{what}: expected an integer, got {type(value).__name__}")
    low, high = _RANGES[ctype]
    if not low <= value <= high:
        raise ValueError(f"{what}: {value} is outside {ctype} ({low} to {high})")
    return value


def to_argument(name: str, arg: str, ctype: str, value: Any) -> Any:
    """The C argument for one input of export `name`."""
    what = f"{name}({arg})"
    if ctype == "const char*" and name in OPTIONAL_CHARS:
        if value is None:
            return None
        return ctypes.c_char_p(to_scalar(value, "char", what))
    if ctype == "const char*":
        return to_text(value, what)
    if ctype.startswith("const ") and ctype.endswith("*"):
        if value is None:
            return None
        pointee = ctype[6:-1]
        return ctypes.byref(_SCALARS[pointee](to_scalar(value, pointee, what)))
    return to_scalar(value, ctype, what)


def text_at(address: Optional[int]) -> str:
    """The zero-terminated text at a library block (empty for none)."""
    return ctypes.string_at(address).decode("latin-1") if address else ""


class Outputs:
    """The output cells of one call, and their conversion to Python values."""

    def __init__(self, name: str) -> None:
        self.name = name
        self.cells: list[tuple[str, Any]] = []

    def cell(self, ctype: str) -> Any:
        """A new output cell for `ctype`, as the pointer argument to pass."""
        if ctype == "char**":
            cell: Any = ctypes.c_void_p()
        elif ctype == "NolvikCommandRecord*":
            cell = CommandRecordStruct()
        else:
            cell = _SCALARS[ctype[:-1]]()
        self.cells.append((ctype, cell))
        return ctypes.byref(cell)

    def take_texts(self, release: Callable[[int], None]) -> list[str]:
        """Copies every text block handed out, releases it, and clears the cell."""
        texts = []
        for ctype, cell in self.cells:
            if ctype == "char**":
                texts.append(text_at(cell.value))
                if cell.value:
                    release(cell.value)
                    cell.value = None
        return texts

    def values(self, texts: list[str]) -> list[Any]:
        """The outputs in argument order, typed for Python."""
        result: list[Any] = []
        text_iter = iter(texts)
        for ctype, cell in self.cells:
            if ctype == "char**":
                result.append(next(text_iter))
            elif ctype == "NolvikCommandRecord*":
                result.append(bytes(cell.data[: max(0, min(cell.length, 1500))]))
            else:
                value = cell.value
                if self.name in SIGNED_READS and ctype == "uint32_t*" and value >= 2**31:
                    value -= 2**32
                result.append(value)
        return result
