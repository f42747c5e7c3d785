#!/usr/bin/env python3
"""Counts the library's files that one ReadAccelerationRate enters.

Runs nolvik-read-path under callgrind against nolvik-sim on loopback and lists every file of
ours whose code ran during that one read, on any thread: a header and its source count as
two, an inline accessor's header counts. Usage:
  read_path.py [--build build/default] [--mode tcp|udp] [--max N [--runs R]]
"""
import argparse
import os
import re
import select
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ADDRESS = "127.0.140.2"  # this tool's row of tests/support/loopback.def


def entered_files(out_file):
    """Files with a cost line in a callgrind output file (fl=, fi= and fe= switch files)."""
    names = {}
    current = None
    entered = set()
    file_line = re.compile(r"^(c?fl|c?fi|c?fe)=\((\d+)\)(?: (.*))?$")
    with open(out_file, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            m = file_line.match(line)
            if m:
                key, ident, name = m.groups()
                if name:
                    names[ident] = name
                if not key.startswith("c"):  # cfi= names the callee's file, costs stay here
                    current = names.get(ident)
                continue
            if line[:1].isdigit() or line[:1] in "+-*":
                if current:
                    entered.add(current)
    return entered


def ours(path):
    path = os.path.normpath(os.path.join(ROOT, path)) if not os.path.isabs(path) else path
    rel = os.path.relpath(path, ROOT)
    mine = rel.startswith(("src" + os.sep, "include" + os.sep)) and os.path.isfile(path)
    return rel if mine else None  # a relative name of a system header resolves to nothing here


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "default"))
    ap.add_argument("--mode", choices=["tcp", "udp"], default="tcp")
    ap.add_argument("--max", type=int, default=0, help="fail when more files are entered")
    ap.add_argument("--runs", type=int, default=1,
                    help="with --max: up to this many runs, the fewest files counting")
    args = ap.parse_args()
    program = os.path.join(args.build, "tools", "nolvik-read-path")
    sim = os.path.join(args.build, "tools", "nolvik-sim")
    fewest = None
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, XDG_CONFIG_HOME=tmp, HOME=tmp)
        server = subprocess.Popen([sim, "--address", ADDRESS, "--duration", "120"],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            # The simulator names its drive once it serves it.
            ready, _, _ = select.select([server.stdout], [], [], 20)
            if not ready or not server.stdout.readline():
                sys.stderr.write("nolvik-sim did not start\n")
                return 1
            out = os.path.join(tmp, "callgrind.out")
            for _ in range(max(1, args.runs)):
                run = subprocess.run(["valgrind", "--tool=callgrind", "--instr-atstart=no",
                                      "--callgrind-out-file=" + out, program, ADDRESS,
                                      args.mode],
                                     env=env, capture_output=True, text=True, timeout=120)
                if run.returncode != 0:
                    sys.stderr.write(run.stderr)
                    continue
                files = sorted({f for f in map(ours, entered_files(out)) if f})
                if fewest is not None and len(files) >= len(fewest):
                    continue
                if fewest is not None or (args.max and len(files) > args.max):
                    # Shown, so that a run the machine's load lengthened says what it added.
                    sys.stderr.write(f"a run entered {len(files)} files: {' '.join(files)}\n")
                fewest = files
                if not args.max or len(files) <= args.max:
                    break
        finally:
            server.terminate()
            server.wait(timeout=10)
    if fewest is None:
        return 1
    for f in fewest:
        print(f)
    print(f"{len(fewest)} files entered by one ReadAccelerationRate over {args.mode}")
    if args.max and len(fewest) > args.max:
        print(f"more than {args.max}", file=sys.stderr)
        return 1
    return 0

if __name__ == "__main__":
    sys.exit(main())
