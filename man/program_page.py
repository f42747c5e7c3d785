#!/usr/bin/env python3
"""Writes the manual page of a program from its --help and --version and an include file.

    program_page.py PROGRAM INCLUDE OUTPUT --section 1 --date 2026-01-01

The help is the command-line parser's layout: a description line, "Usage: ...", then
sections that open with a heading at the margin ("Options:", "Subcommands:", "Exit
codes:"), each entry a term and its text in two columns, continued on more deeply indented
lines; under "Subcommands:" each subcommand's name at the margin with its own description,
"Positionals:" and "Options:" beneath. The include file holds roff sections in the form
"[NAME]", "[DESCRIPTION]", "[EXAMPLES]", "[SEE ALSO]"; its description stands in for the
help's description line, so the page says it once. Only the first line of --version (the
program's name and version) goes into the page's title.
"""

from __future__ import annotations

import argparse
import re
import subprocess
import sys
from dataclasses import dataclass, field
from typing import Dict, List, Optional, Tuple

# The help's headings and the page's sections they become; others are upper-cased.
SECTION_NAMES = {"Options": "OPTIONS", "Subcommands": "SUBCOMMANDS",
                 "Environment": "ENVIRONMENT", "Files": "FILES", "Exit codes": "EXIT STATUS"}
# The page's order; sections not named here follow SUBCOMMANDS in the help's order.
ORDER = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "SUBCOMMANDS", None, "EXIT STATUS",
         "ENVIRONMENT", "FILES", "EXAMPLES", "SEE ALSO"]
COLUMNS = re.compile(r"^(\S.*?)\s{2,}(\S.*)$")


@dataclass
class Node:
    """One line of the help and the more deeply indented lines under it."""

    text: str
    indent: int
    children: List["Node"] = field(default_factory=list)


def roff(text: str) -> str:
    """Help text as roff: backslashes and hyphens escaped, no line taken for a request."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text[:1] in (".", "'") else text


def tree(lines: List[str]) -> List[Node]:
    """The lines as a forest by indentation; blank lines end nothing but paragraphs."""
    roots: List[Node] = []
    stack: List[Node] = []
    for line in lines:
        if not line.strip():
            stack = []  # a blank line: the next line starts a new paragraph
            roots.append(Node("", 0))
            continue
        indent = len(line) - len(line.lstrip(" "))
        node = Node(line.strip(), indent)
        while stack and stack[-1].indent >= indent:
            stack.pop()
        (stack[-1].children if stack else roots).append(node)
        stack.append(node)
    return roots


def body(nodes: List[Node], in_entry: bool = False) -> List[str]:
    """Entries as tagged paragraphs, plain lines as paragraphs, in the help's order; lines
    run together only where they continue one another. Inside an entry (`in_entry`) the
    first paragraph follows the tag and the others keep the entry's indentation."""
    out: List[str] = []
    paragraph: List[str] = []
    first = in_entry

    def flush() -> None:
        nonlocal first
        if paragraph:
            if not first:
                out.append(".IP" if in_entry else ".PP")
            out.append(roff(" ".join(paragraph)))
            paragraph.clear()
            first = False

    for node in nodes:
        if not node.text:
            flush()
            continue
        columns = COLUMNS.match(node.text)
        if columns or (node.children and not node.text.endswith(":") and not paragraph):
            # A term and its text, beside it or on the lines below ("--watch INT" then
            # its text), or a name with what it holds (a file and its lines).
            flush()
            term, text = columns.groups() if columns else (node.text, "")
            out.extend([".TP", "\\fB" + roff(term) + "\\fR"])
            out.extend(body(([Node(text, 0)] if text else []) + node.children, in_entry=True))
            first = False
            continue
        if node.children:
            # The line that introduces a list ("keys in any case:"), perhaps the end of a
            # sentence begun on the lines before, then the list.
            paragraph.append(node.text)
            flush()
            out.extend([".RS"] + body(node.children) + [".RE"])
            continue
        paragraph.append(node.text)
    flush()
    return out


def subcommands(nodes: List[Node]) -> List[str]:
    """Each subcommand as a subsection: its description, then its arguments' lists."""
    out: List[str] = []
    for node in nodes:
        if not node.text:
            continue
        out.append(".SS " + roff(node.text))
        for child in node.children:
            if child.text.endswith(":") and child.children:
                out.extend([".PP", roff(child.text), ".RS"] + body(child.children) + [".RE"])
            else:
                out.extend(body([child]))
    return out


def parse_help(text: str) -> Tuple[str, str, Dict[str, List[str]], List[str]]:
    """(description line, usage, page section -> roff lines, sections in the help's order)."""
    lines = text.rstrip("\n").split("\n")
    description = lines[0].strip() if lines and not lines[0].startswith("Usage:") else ""
    usage = next((l[len("Usage:"):].strip() for l in lines if l.startswith("Usage:")), "")
    sections: Dict[str, List[str]] = {}
    order: List[str] = []
    heading: Optional[str] = None
    collected: List[str] = []

    def close() -> None:
        if heading is None:
            return
        name = SECTION_NAMES.get(heading, heading.upper())
        forest = tree(collected)
        sections[name] = subcommands(forest) if name == "SUBCOMMANDS" else body(forest)
        order.append(name)

    start = next((i for i, l in enumerate(lines) if l.startswith("Usage:")), 0) + 1
    for line in lines[start:]:
        if line and not line[0].isspace() and line.endswith(":"):
            close()
            heading, collected = line[:-1], []
        elif heading is not None:
            collected.append(line)
    close()
    return description, usage, sections, order


def parse_include(text: str) -> Dict[str, List[str]]:
    """The include file's "[SECTION]" blocks as roff lines."""
    sections: Dict[str, List[str]] = {}
    current = None
    for line in text.split("\n"):
        match = re.match(r"^\[([^\]]+)\]\s*$", line)
        if match:
            current = match.group(1).strip().upper()
            sections[current] = []
        elif current is not None:
            sections[current].append(line)
    return {k: [l for l in v if l.strip()] for k, v in sections.items()}


def page(program_name: str, section: str, date: str, version_line: str, help_text: str,
         include_text: str) -> str:
    description, usage, help_sections, help_order = parse_help(help_text)
    include = parse_include(include_text)
    sections: Dict[str, List[str]] = {}
    sections["NAME"] = include.pop("NAME", [f"{program_name} \\- {roff(description)}"])
    if usage:
        name, _, rest = usage.partition(" ")
        sections["SYNOPSIS"] = [f".B {roff(name)}", roff(rest)] if rest else [f".B {roff(name)}"]
    sections["DESCRIPTION"] = include.pop("DESCRIPTION", [roff(description)] if description else [])
    for name in help_order:
        sections[name] = include.pop(name, []) + help_sections[name]
    sections.update(include)
    known = [n for n in ORDER if n]
    middle = [n for n in help_order if n not in known]
    rest = [n for n in sections if n not in known and n not in middle]
    names = []
    for n in ORDER:
        names.extend(middle if n is None else [n])
    names.extend(rest)
    title = f'.TH {program_name.upper()} "{section}" "{date}" "{version_line}" "User Commands"'
    out = [f'.\\" Written by program_page.py from {program_name} --help; do not edit.', title]
    for name in names:
        if sections.get(name):
            heading = f'"{name}"' if " " in name else name
            out.append(f".SH {heading}")
            out.extend(sections[name])
    return "\n".join(out) + "\n"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("program")
    parser.add_argument("include")
    parser.add_argument("output")
    parser.add_argument("--section", default="1")
    parser.add_argument("--date", required=True)
    args = parser.parse_args()

    def run(option: str) -> str:
        done = subprocess.run([args.program, option], capture_output=True, text=True,
                              timeout=30, check=True)
        return done.stdout

    version_line = run("--version").split("\n")[0].strip()
    name = version_line.split(" ")[0]
    with open(args.include, encoding="utf-8") as f:
        include_text = f.read()
    text = page(name, args.section, args.date, version_line, run("--help"), include_text)
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
