#!/usr/bin/env python3
"""Generates nolvik/_exports.py from the public header and the drive tables.

Signatures (names, argument names and C types, one-line docs) come from
include/nolvik.h, which the compiler holds the table-made definitions to. The drive
tables (src/api/catalogue, src/api/motion, src/api/status *.def) are expanded with the C
preprocessor through python_rows.h into Python tuples; they tell which exports take an
optional character and give the word and mask of each bit query. The output holds the
signature table and a mixin class with one typed method per drive export.

    generate_exports.py            rewrite python/nolvik/_exports.py
    generate_exports.py --check    exit 1 when the committed file is out of date
"""

from __future__ import annotations

import argparse
import ast
import os
import re
import shlex
import subprocess
import sys
from pathlib import Path
from typing import NamedTuple

PYTHON_DIR = Path(__file__).resolve().parent.parent
SOURCE_DIR = PYTHON_DIR.parent
HEADER = SOURCE_DIR / "include" / "nolvik.h"
TABLE_DIRS = ("api/catalogue", "api/motion", "api/status")
OUTPUT = PYTHON_DIR / "nolvik" / "_exports.py"

# C types as the header spells them, and what a Python caller passes or gets.
PY_TYPES = {
    "int32_t": "int",
    "uint8_t": "int",
    "uint16_t": "int",
    "uint32_t": "int",
    "double": "float",
    "char": "str",
    "const char*": "str",
    "char**": "str",
    "NolvikCommandRecord*": "bytes",
}

# The word each bit query reads: export and its leading arguments.
WORD_READERS = {"SC": ("ReadStatusCode", ()), "AL": ("ReadAlarmCode", ())}

DECLARATION = re.compile(
    r"/\*\*(?P<doc>(?:(?!\*/).)*)\*/\s*NOLVIK_API\s+(?P<ret>[\w ]+?\**)\s*\b(?P<name>\w+)"
    r"\((?P<args>[^)]*)\);",
    re.S,
)


class Export(NamedTuple):
    name: str
    ret: str
    args: tuple[tuple[str, str], ...]
    doc: str


CONSTANT = re.compile(r"^#define (NOLVIK_(?:TYPE|READING|E)_\w+) (\d+)$", re.M)


def parse_constants(text: str) -> dict[str, int]:
    """The header's value constants of the self-description: types, reading kinds, codes."""
    return {m[1]: int(m[2]) for m in CONSTANT.finditer(text)}


def parse_header(text: str) -> list[Export]:
    """Every NOLVIK_API declaration with its doc comment, in header order."""
    exports = []
    for m in DECLARATION.finditer(text):
        args: list[tuple[str, str]] = []
        arg_text = " ".join(m["args"].split())
        if arg_text not in ("", "void"):
            for part in arg_text.split(","):
                part = part.strip()
                am = re.fullmatch(r"(?P<type>.*?[\s*])(?P<name>\w+)", part)
                if not am:
                    raise SystemExit(f"cannot read argument {part!r} of {m['name']}")
                ctype = re.sub(r"\s*\*", "*", am["type"].strip())
                args.append((am["name"], ctype))
        doc = " ".join(line.strip().lstrip("*").strip() for line in m["doc"].splitlines())
        # Doxygen's escapes (\<name\>) are for the reference, not for docstrings.
        doc = re.sub(r"\\([<>&])", r"\1", doc)
        # The summary only: the @param/@return blocks describe C pointers, not the method.
        doc = re.split(r"\s?@(?:param|return)\b", doc, maxsplit=1)[0]
        exports.append(Export(m["name"], m["ret"].strip(), tuple(args), " ".join(doc.split())))
    return exports


def table_rows(compiler: list[str]) -> list[tuple]:
    """Every row of every drive table, expanded by the preprocessor."""
    tables = sorted(p for d in TABLE_DIRS for p in (SOURCE_DIR / "src" / d).glob("*.def"))
    source = "".join(
        f'#include "python_rows.h"\n#include "{p.relative_to(SOURCE_DIR / "src")}"\n'
        for p in tables
    )
    out = subprocess.run(
        [*compiler, "-E", "-P", "-x", "c++", "-I", str(SOURCE_DIR / "src"),
         "-I", str(Path(__file__).parent), "-"],
        input=source, capture_output=True, text=True, check=True,
    ).stdout
    return list(ast.literal_eval("[" + out + "]"))


def snake(name: str) -> str:
    """ReadAccelerationRate -> read_acceleration_rate; P2PMove -> p2p_move."""
    s = re.sub(r"([A-Z]+)([A-Z][a-z])", r"\1_\2", name)
    s = re.sub(r"([a-z])([A-Z])", r"\1_\2", s)
    return s.lower()


def is_drive_export(e: Export) -> bool:
    return bool(e.args) and e.args[0][0] == "node"


def is_output(ctype: str) -> bool:
    return ctype.endswith("*") and not ctype.startswith("const ")


def signed_reads(by_name: dict[str, Export]) -> set[str]:
    """Reads of signed values that the library hands over as unsigned bit patterns.

    A Read<X> with a uint32_t output whose Write<X> takes an int32_t in the same place
    reads a signed parameter; Python gives the signed number back.
    """
    result = set()
    for e in by_name.values():
        if not e.name.startswith("Read"):
            continue
        w = by_name.get("Write" + e.name[4:])
        if w is None:
            continue
        for i, (_, ctype) in enumerate(e.args):
            if ctype == "uint32_t*" and i < len(w.args) and w.args[i][1] == "int32_t":
                result.add(e.name)
    return result


def optional_chars(rows: list[tuple]) -> set[str]:
    """Exports whose const char* argument is an optional single character, not a text."""
    return {r[1] for r in rows if r[0] == "MOTION_OPTIONAL_IO_COMMAND"}


def py_arg_type(ctype: str, optional_char: bool) -> str:
    if ctype == "const char*" and optional_char:
        return "Optional[str]"
    if ctype.startswith("const ") and ctype.endswith("*") and ctype != "const char*":
        return f"Optional[{PY_TYPES[ctype[6:-1]]}]"
    return PY_TYPES[ctype]


def py_out_type(ctype: str) -> str:
    return PY_TYPES.get(ctype) or PY_TYPES[ctype[:-1]]


def method_source(e: Export, opt_chars: set[str]) -> list[str]:
    inputs = [(n, t) for n, t in e.args[1:] if not is_output(t)]
    outputs = [t for _, t in e.args[1:] if is_output(t)]
    params = ["self"]
    # Optional pointers take a default of None when nothing required follows them.
    optional = [py_arg_type(t, e.name in opt_chars).startswith("Optional") for _, t in inputs]
    trailing = len(optional)
    while trailing and optional[trailing - 1]:
        trailing -= 1
    for i, (n, t) in enumerate(inputs):
        hint = py_arg_type(t, e.name in opt_chars)
        params.append(f"{n}: {hint}" + (" = None" if i >= trailing else ""))
    if e.name.startswith("Is"):
        ret = "bool"
    elif not outputs:
        ret = "None"
    elif len(outputs) == 1:
        ret = py_out_type(outputs[0])
    else:
        ret = "Tuple[" + ", ".join(py_out_type(t) for t in outputs) + "]"
    call_args = "".join(f", {n}" for n, _ in inputs)
    doc = e.doc.replace("\\", "\\\\").replace('"""', "'''")
    return [
        f"    def {snake(e.name)}({', '.join(params)}) -> {ret}:",
        f'        """{doc} ({e.name})"""',
        f"        return self._call({e.name!r}{call_args})",
        "",
    ]


def render(exports: list[Export], rows: list[tuple], constants: dict[str, int]) -> str:
    by_name = {e.name: e for e in exports}
    drive = [e for e in exports if is_drive_export(e)]
    opt_chars = optional_chars(rows)
    bits = {r[1]: r for r in rows if r[0] in ("STATUS_BIT", "ALARM_BIT")}
    lines = [
        '"""Signatures of the exported interface and the typed drive methods.',
        "",
        "Generated by python/tools/generate_exports.py from include/nolvik.h and the drive",
        "tables; do not edit. Regenerate after changing either.",
        '"""',
        "",
        "from typing import Any, Optional, Tuple",
        "",
        "# name: (return type, ((argument name, C type), ...))",
        "EXPORTS = {",
    ]
    for e in exports:
        lines.append(f"    {e.name!r}: ({e.ret!r}, {e.args!r}),")
    lines += ["}", "", "# Reads whose unsigned output carries a signed value.", "SIGNED_READS = frozenset({"]
    lines += [f"    {n!r}," for n in sorted(signed_reads(by_name))]
    lines += ["})", "", "# Exports whose const char* argument is one optional character.",
              "OPTIONAL_CHARS = frozenset({"]
    lines += [f"    {n!r}," for n in sorted(opt_chars)]
    lines += ["})", "", "# The header's constants of the self-description.", "CONSTANTS = {"]
    lines += [f"    {n!r}: {v}," for n, v in constants.items()]
    lines += ["}", "", "# Bit queries: export -> (word reader, its leading arguments, mask).", "BIT_QUERIES = {"]
    for name, r in bits.items():
        command, mask = r[2], r[3]
        m = re.fullmatch(r"([A-Z]+)(\d*)", command)
        reader, lead = WORD_READERS[m[1]]
        if m[2]:
            reader, lead = reader + "WithChannel", (int(m[2]),)
        lines.append(f"    {name!r}: ({reader!r}, {lead!r}, 0x{mask:04X}),")
    lines += ["}", "", "",
              "def _write_only(setter: Any, name: str) -> property:",
              '    """A property that can be set but not read: the drive keeps no value to read."""',
              "",
              "    def refuse(self: Any) -> Any:",
              '        raise AttributeError(f"{name} is write-only: set it, or call {setter.__name__}()")',
              "",
              "    return property(refuse, setter, doc=setter.__doc__)",
              "", "",
              "class DriveExports:",
              '    """One method per drive export; properties for plain parameters and bits."""',
              "",
              "    def _call(self, name: str, *args: Any) -> Any:",
              "        raise NotImplementedError",
              "",
              "    def _bit(self, name: str) -> bool:",
              "        raise NotImplementedError",
              ""]
    members: set[str] = set()

    def claim(member: str) -> str:
        if member in members:
            raise SystemExit(f"two exports map to the Python name {member}")
        members.add(member)
        return member

    for e in drive:
        if e.name in bits:
            continue
        claim(snake(e.name))
        lines += method_source(e, opt_chars)
    # Plain parameters: Read<X>(node, out) and, where there is one, Write<X>(node, value).
    for e in drive:
        if not (e.name.startswith("Read") and len(e.args) == 2 and is_output(e.args[1][1])):
            continue
        stem = e.name[4:]
        w = by_name.get("Write" + stem)
        setter = w is not None and len(w.args) == 2 and not is_output(w.args[1][1])
        setter_ref = f", write_{snake(stem)}" if setter else ""
        lines.append(f"    {claim(snake(stem))} = property(read_{snake(stem)}{setter_ref})")
    # Write-only parameters, Write<X>(node, value) without a Read<X>: the catalogue's and the
    # flag commands' (alarm_reset = 1). Setting works, reading names them write-only. Moves
    # and waits stay methods: an assignment must not start a motion.
    catalogue = {r[1] for r in rows if not r[0].startswith(("MOTION_", "STATUS_", "ALARM_"))}
    flags = {r[1] for r in rows if r[0] == "MOTION_FLAG_COMMAND"}
    for e in drive:
        if not (e.name.startswith("Write") and len(e.args) == 2 and not is_output(e.args[1][1])):
            continue
        stem = e.name[5:]
        if stem not in catalogue and e.name not in flags:
            continue
        # A composite of the same name (HardStopHoming) keeps it as its method.
        if "Read" + stem in by_name or snake(stem) in members:
            continue
        lines.append(f"    {claim(snake(stem))} = _write_only(write_{snake(stem)}, {snake(stem)!r})")
    lines.append("")
    for name, r in bits.items():
        lines += [
            "    @property",
            f"    def {claim(snake(name))}(self) -> bool:",
            f'        """{by_name[name].doc} ({name}; a failed read raises)"""',
            f"        return self._bit({name!r})",
            "",
        ]
    return "\n".join(lines).rstrip() + "\n"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="only compare with the committed file")
    parser.add_argument("--output", type=Path, default=OUTPUT)
    options = parser.parse_args()
    compiler = shlex.split(os.environ.get("CXX", "c++"))
    header = HEADER.read_text(encoding="utf-8")
    text = render(parse_header(header), table_rows(compiler), parse_constants(header))
    if options.check:
        current = options.output.read_text(encoding="utf-8") if options.output.exists() else ""
        if current != text:
            print(f"{options.output} is out of date: run {Path(__file__).name}", file=sys.stderr)
            return 1
        return 0
    options.output.write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
