#!/usr/bin/env python3
"""Writes the section-3 manual pages from the public header's documentation.

One page per export, NAME.3nolvik.gz, whose synopsis, description, parameters and return
value are the export's declaration and doc comment in include/nolvik.h; and nolvik.3.gz,
the overview from nolvik.3.in with the exports listed by family. Exports whose names other
manual pages already use (man-db matches names without regard to case, and searches
section 3 before 2) get no page of their own: the overview describes them.

    export_pages.py HEADER TEMPLATE OUTDIR --version 0.3.0 --date 2026-01-01
"""

from __future__ import annotations

import argparse
import gzip
import re
import sys
from pathlib import Path
from typing import NamedTuple

# The header's declarations are read as the Python bindings' generator reads them (and the
# source tree is left as it was: no bytecode beside it).
sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "python" / "tools"))
from generate_exports import DECLARATION  # noqa: E402

SECTION = "3nolvik"
# Names of pages in other sections that a page of ours would shadow.
SHADOWING = {"Open", "Close"}

GROUP = re.compile(r"@defgroup\s+\w+\s+(?P<title>[^\n]*)")

class Export(NamedTuple):
    name: str
    ret: str
    args: list[str]
    group: str
    description: str
    params: list[tuple[str, str, str]]  # name, direction ("", "out", "in, out"), text
    returns: str


def doc_text(comment: str) -> str:
    lines = (line.strip() for line in comment.splitlines())
    return "\n".join(line[1:].strip() if line.startswith("*") else line for line in lines)


def parse(header: str) -> list[Export]:
    groups = [(m.start(), m["title"].strip()) for m in GROUP.finditer(header)]
    exports = []
    for m in DECLARATION.finditer(header):
        group = next((t for at, t in reversed(groups) if at < m.start()), "")
        parts = re.split(r"\n?@(param(?:\[[a-z,]+\])?|return)(?=\s)", doc_text(m["doc"]))
        description, params, returns = " ".join(parts[0].split()), [], ""
        for tag, text in zip(parts[1::2], parts[2::2]):
            text = " ".join(text.split())
            if tag == "return":
                returns = text
            else:
                pname, _, ptext = text.partition(" ")
                direction = tag[len("param["):-1].replace(",", ", ") if "[" in tag else ""
                params.append((pname, direction, ptext))
        args = [" ".join(a.split()) for a in m["args"].split(",")]
        if args == ["void"]:
            args = []
        exports.append(Export(m["name"], m["ret"].strip(), args, group, description, params,
                              returns))
    return exports


def roff(text: str) -> str:
    """Text for a roff line: backslashes escaped, no line taken for a request."""
    text = text.replace("\\", "\\e")
    return "\\&" + text if text[:1] in (".", "'") else text


def brief(description: str) -> str:
    m = re.match(r"(.+?\.)(?:\s|$)", description)
    return (m[1] if m else description).rstrip(".")


def synopsis(e: Export) -> str:
    def argument(text: str) -> str:
        m = re.fullmatch(r"(.*?)(\w+)", text)
        return roff(m[1]) + "\\fI" + m[2] + "\\fP" if m else roff(text)

    return (f"{roff(e.ret)} \\fB{e.name}\\fP("
            + (", ".join(argument(a) for a in e.args) or "void") + ");")


def related(e: Export, names: set[str]) -> list[str]:
    """The export's counterpart (ReadX and WriteX) where both exist."""
    for a, b in (("Read", "Write"), ("Write", "Read")):
        if e.name.startswith(a) and b + e.name[len(a):] in names:
            return [b + e.name[len(a):]]
    return []


def page(e: Export, names: set[str], header_line: str) -> str:
    out = [header_line.format(title=e.name, section=SECTION),
           ".SH NAME", f"{e.name} \\- {roff(brief(e.description))}",
           ".SH SYNOPSIS", ".nf", ".B #include <nolvik.h>", ".PP", synopsis(e), ".fi",
           ".SH DESCRIPTION", roff(e.description)]
    if e.group:
        out += [".PP", roff(f"Family: {e.group}.")]
    if e.params:
        out.append(".SH PARAMETERS")
        for pname, direction, text in e.params:
            out += [".TP", f".I {pname}" + (f' " ({direction})"' if direction else ""), roff(text)]
    if e.returns:
        out += [".SH RETURN VALUE", roff(e.returns)]
    see = [f".BR {n} ({SECTION})," for n in related(e, names)] + [".BR nolvik (3)"]
    out += [".SH SEE ALSO"] + see
    return "\n".join(out) + "\n"


def export_list(exports: list[Export]) -> str:
    """The overview's list: every export by family, each with its summary."""
    out, group = [], None
    for e in exports:
        if e.group != group:
            group = e.group
            out += [".SS " + roff(group)]
        if e.name in SHADOWING:
            out += [".TP", f"\\fB{e.name}\\fP", ".nf", synopsis(e), ".fi", ".IP",
                    roff(e.description)]
            out += [".IP", roff("Returns " + e.returns)] if e.returns else []
        else:
            out += [".TP", f"\\fB{e.name}\\fP({SECTION})", roff(brief(e.description) + ".")]
    return "\n".join(out)


def write_gzip(path: Path, text: str) -> None:
    # Maximum compression and no time stamp, as Debian's manual pages are stored.
    path.write_bytes(gzip.compress(text.encode(), compresslevel=9, mtime=0))


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("header", type=Path)
    ap.add_argument("template", type=Path)
    ap.add_argument("outdir", type=Path)
    ap.add_argument("--version", required=True)
    ap.add_argument("--date", required=True)
    args = ap.parse_args()

    exports = parse(args.header.read_text())
    if not exports:
        raise SystemExit(f"{args.header}: no NOLVIK_API declarations")
    names = {e.name for e in exports}
    header_line = ('.TH {title} {section} ' + f'"{args.date}" "Nolvik {args.version}" '
                   '"Nolvik Library Manual"')
    pages = args.outdir / "man3"
    pages.mkdir(parents=True, exist_ok=True)
    for stale in pages.glob(f"*.{SECTION}.gz"):
        stale.unlink()
    for e in exports:
        if e.name not in SHADOWING:
            write_gzip(pages / f"{e.name}.{SECTION}.gz", page(e, names, header_line))
    overview = args.template.read_text()
    overview = overview.replace("@HEADER_LINE@", header_line.format(title="nolvik", section="3"))
    overview = overview.replace("@EXPORT_LIST@", export_list(exports))
    write_gzip(pages / "nolvik.3.gz", overview)


if __name__ == "__main__":
    main()
