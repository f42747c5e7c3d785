#!/usr/bin/env bash
# The documentation's examples: checks that the README's quick start and the guide's
# lifecycle example are byte for byte the files in examples/, builds both against an
# installed copy of the library and runs them against nolvik-sim on 127.0.19.x (UDP and
# TCP), each run with a private configuration directory.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
work=$(mktemp -d)
sim_pid=""
cleanup() {
  if [[ -n $sim_pid ]]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The fenced block that follows the line "<!-- example: FILE -->" in a Markdown file.
block_after() {
  awk -v marker="<!-- example: $2 -->" '
    $0 == marker { found = 1; next }
    found == 1 && /^```/ { found = 2; next }
    found == 2 && /^```/ { exit }
    found == 2 { print }' "$1"
}
echo "== documentation blocks match their files"
for pair in README.md:examples/quickstart.c docs/guide.md:examples/lifecycle.c; do
  doc=${pair%%:*} file=${pair#*:}
  if ! diff -u "$file" <(block_after "$doc" "$file"); then
    echo "$doc: the block marked '<!-- example: $file -->' differs from $file" >&2
    exit 1
  fi
done

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(find "$prefix" -name 'libnolvik.so' -printf '%h\n' | head -n1)
export PKG_CONFIG_PATH=$libdir/pkgconfig LD_LIBRARY_PATH=$libdir
for name in quickstart lifecycle; do
  # shellcheck disable=SC2046
  cc -std=c11 -Wall -Wextra -Werror -o "$work/$name" "examples/$name.c" \
    $(pkg-config --cflags --libs nolvik)
done

"$prefix/bin/nolvik-sim" --address 127.0.19.2 --address 127.0.19.3 --duration 60 >/dev/null &
sim_pid=$!
sleep 0.3

# A fresh private configuration per run: its port list gives the drives local UDP ports
# 23100 and 23101 (the key of a.b.c.d is the address's bytes read as a little-endian number).
run() {
  local config=$work/config-$1
  shift
  local key="$config/Kelvara/Nolvik Library/Config"
  mkdir -p "$key"
  printf '%s' "$config/Nolvik Lib.ini" >"$key/INIFilePath"
  {
    echo "[PortList]"
    echo "$(((2 << 24) | (19 << 16) | 127))=23100"
    echo "$(((3 << 24) | (19 << 16) | 127))=23101"
  } >"$config/Nolvik Lib.ini"
  echo "== $*"
  XDG_CONFIG_HOME=$config timeout 30 "$@"
}
run quickstart "$work/quickstart" 127.0.19.2
run lifecycle-udp "$work/lifecycle"
run lifecycle-tcp "$work/lifecycle" --tcp 127.0.19.2 127.0.19.3
echo "documentation examples: ok"
