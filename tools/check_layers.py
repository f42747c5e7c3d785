#!/usr/bin/env python3
"""Checks the library's layering under src/.

Each folder under src/ is a layer; a file includes headers of its own layer and of the
layers below it only. protocol holds pure functions: it includes base and itself, nothing
else of ours. Only the top two layers name the process-wide instance or its accessors, and
the layers a command runs through below them (protocol, drive, exchange) keep no global
state a host could be fetched from: what they need is passed down. No layer below library
but net keeps a mutable global: the library's state belongs to the instance. No .cpp or .h file is
longer than MAX_LINES (.def tables may be).

The server under server/ has layers of its own: core at the bottom, then mqtt and http,
which never include each other, and the composition root (server/main.cpp) on top. It is a
host of the library: it includes the public header, never the library's internals.

    check_layers.py [--root DIR]    exit 1 and list every violation
"""

from __future__ import annotations

import argparse
import re
import sys
from pathlib import Path

# Bottom to top. A new layer is one more name in its place.
LAYERS = ["base", "store", "capture", "net", "protocol", "drive", "exchange", "library", "api"]
# Layers whose files may name the process-wide instance.
INSTANCE_LAYERS = {"library", "api"}
# Layers that may include nothing of ours but base and themselves.
PURE_LAYERS = {"protocol"}
MAX_LINES = 600

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
# The instance, its accessors (the exchange context's among them), the process-wide values
# beside it, and a registration through which the library would install itself below.
INSTANCE_NAMES = re.compile(
    r"\b(?:App|G|Host|Exchange)\(\)|\bSet\w*Host\b|\b(?:LibraryInstance|Globals)\b")
# Layers whose files define no mutable variable at namespace scope (thread-local and
# constant ones aside): every layer below the instance but net, whose kit keeps the threads
# and the queue that every link shares.
GLOBAL_FREE_LAYERS = {"base", "store", "capture", "protocol", "drive", "exchange"}
# A variable defined at namespace scope: a type, a name, then an initialiser or the end.
NAMESPACE_VARIABLE = re.compile(r"^\s*(?:static\s+|inline\s+)*[\w:<>,*&\s]+?[\s*&](\w+)\s*(?:\{[^}]*\}|=[^;]*)?;")
NOT_A_VARIABLE = re.compile(
    r"^\s*(?:const\b|constexpr\b|thread_local\b|static\s+(?:const|constexpr|thread_local)\b|"
    r"inline\s+constexpr\b|using\b|typedef\b|namespace\b|class\b|struct\b|enum\b|"
    r"template\b|friend\b|return\b|extern\s+\"C\")")
SOURCE_SUFFIXES = {".cpp", ".h", ".def"}
# The server's layers by rank; layers of one rank never include each other. Files directly
# in server/ are the composition root, above them all. Tests and web files are no layer.
SERVER_LAYERS = {"core": 0, "mqtt": 1, "http": 1}
SERVER_ROOT_RANK = 2
SERVER_UNLAYERED = {"tests", "web"}


def strip_comments(text: str) -> str:
    """The code without // and /* */ comments, line breaks kept."""
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def namespace_variables(code: str) -> list[tuple[int, str]]:
    """(line, name) of every mutable variable defined at namespace scope."""
    found = []
    scopes: list[bool] = []  # for each open brace: whether it opens a namespace
    pending_namespace = False
    for number, line in enumerate(code.splitlines(), 1):
        at_namespace_scope = all(scopes)
        if at_namespace_scope and not re.search(r"[()]", line) and not NOT_A_VARIABLE.match(line):
            m = NAMESPACE_VARIABLE.match(line)
            if m:
                found.append((number, m.group(1)))
        for token in re.finditer(r"\bnamespace\b|[{};]", line):
            t = token.group(0)
            if t == "namespace":
                pending_namespace = True
            elif t == "{":
                scopes.append(pending_namespace)
                pending_namespace = False
            elif t == "}":
                if scopes:
                    scopes.pop()
            else:
                pending_namespace = False
    return found


def check(root: Path) -> list[str]:
    src = root / "src"
    rank = {name: i for i, name in enumerate(LAYERS)}
    problems = []
    for path in sorted(p for p in src.rglob("*") if p.suffix in SOURCE_SUFFIXES):
        rel = path.relative_to(src)
        layer = rel.parts[0] if len(rel.parts) > 1 else ""
        if layer not in rank:
            problems.append(f"src/{rel}: not in a layer folder ({', '.join(LAYERS)})")
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        if path.suffix != ".def" and text.count("\n") > MAX_LINES:
            problems.append(f"src/{rel}: {text.count(chr(10))} lines, more than {MAX_LINES}")
        code = strip_comments(text)
        for target in INCLUDE.findall(code):
            top = target.split("/")[0] if "/" in target else ""
            if layer in PURE_LAYERS and top not in ("base", layer):
                problems.append(f"src/{rel}: {layer} includes \"{target}\"; only base is allowed")
            elif top in rank and rank[top] > rank[layer]:
                problems.append(f"src/{rel}: {layer} includes \"{target}\" of the higher layer {top}")
        if layer not in INSTANCE_LAYERS:
            for number, line in enumerate(code.splitlines(), 1):
                m = INSTANCE_NAMES.search(line)
                if m:
                    problems.append(
                        f"src/{rel}:{number}: {layer} names the process-wide instance ({m.group(0)})")
        if layer in GLOBAL_FREE_LAYERS:
            for number, name in namespace_variables(code):
                problems.append(f"src/{rel}:{number}: {layer} keeps global state ({name}); "
                                "pass it down instead")
    return problems


def check_server(root: Path) -> list[str]:
    server = root / "server"
    if not server.is_dir():
        return []
    problems = []
    for path in sorted(p for p in server.rglob("*") if p.suffix in SOURCE_SUFFIXES):
        rel = path.relative_to(server)
        layer = rel.parts[0] if len(rel.parts) > 1 else ""
        if layer in SERVER_UNLAYERED:
            continue
        if layer and layer not in SERVER_LAYERS:
            problems.append(f"server/{rel}: not in a layer folder ({', '.join(SERVER_LAYERS)})")
            continue
        rank = SERVER_LAYERS.get(layer, SERVER_ROOT_RANK)
        text = path.read_text(encoding="utf-8", errors="replace")
        if path.suffix != ".def" and text.count("\n") > MAX_LINES:
            problems.append(f"server/{rel}: {text.count(chr(10))} lines, more than {MAX_LINES}")
        for target in INCLUDE.findall(strip_comments(text)):
            top = target.split("/")[0] if "/" in target else ""
            name = layer or "main"
            if top in LAYERS:
                problems.append(f"server/{rel}: {name} includes \"{target}\" of the library's "
                                "internals; use nolvik.h")
            elif top in SERVER_LAYERS and top != layer and SERVER_LAYERS[top] >= rank:
                problems.append(f"server/{rel}: {name} includes \"{target}\" of the layer {top}, "
                                "not below it")
    return problems


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parent.parent)
    args = parser.parse_args()
    if not (args.root / "src").is_dir():
        print(f"check_layers: no src/ under {args.root}", file=sys.stderr)
        return 2
    problems = check(args.root) + check_server(args.root)
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print(f"check_layers: {len(problems)} violation(s)", file=sys.stderr)
        return 1
    print(f"check_layers: src/ keeps its layers ({' < '.join(LAYERS)}); "
          "server/ keeps core < mqtt, http < main")
    return 0


if __name__ == "__main__":
    sys.exit(main())
