#!/usr/bin/env bash
# The documentation's examples: checks that the README's quick start and the guide's
# lifecycle example are byte for byte the files in examples/, builds both against an
# installed copy of the library and runs them against nolvik-sim (UDP and TCP), each run
# with a private configuration directory; runs the guide's capture commands as written and
# finds what it shows in their output; then runs the README's marked command blocks as
# written (its address replaced by the base address, its install prefix by a temporary one).
# Usage: ci-docs.sh [--base ADDR] [BUILD_DIR]   (default 127.0.19.2, build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
source examples/sim_base.sh
sim_base 127.0.19.2 "$@"
build=${rest_args[0]:-build/default}
work=$(mktemp -d)
sim_pid=""
cleanup() {
  if [[ -n $sim_pid ]]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The fenced block that follows the line "<!-- example: FILE -->" (or "<!-- commands:
# NAME -->") in a Markdown file.
block_after() {
  awk -v example="<!-- example: $2 -->" -v commands="<!-- commands: $2 -->" '
    $0 == example || $0 == commands { found = 1; next }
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

"$prefix/bin/nolvik-sim" --address "$sim_first" --address "$sim_second" --duration 60 >/dev/null &
sim_pid=$!
sleep 0.3

# A fresh private configuration: its port list gives the drives local UDP ports 23100 and
# 23101.
private_config() {
  local config=$work/config-$1
  local key="$config/Kelvara/Nolvik Library/Config"
  mkdir -p "$key"
  printf '%s' "$config/Nolvik Lib.ini" >"$key/INIFilePath"
  printf '[PortList]\n%s=23100\n%s=23101\n' "$sim_key_first" "$sim_key_second" \
    >"$config/Nolvik Lib.ini"
  echo "$config"
}
run() {
  local config
  config=$(private_config "$1")
  shift
  echo "== $*"
  XDG_CONFIG_HOME=$config timeout 30 "$@"
}
run quickstart "$work/quickstart" "$sim_first"
run lifecycle-udp "$work/lifecycle" "$sim_first" "$sim_second"
run lifecycle-tcp "$work/lifecycle" --tcp "$sim_first" "$sim_second"

# The guide's capture sessions, "<!-- commands: NAME -->" before a block of "$ COMMAND" lines
# and the output they print: the commands run as written (the drives' addresses replaced)
# with the installed tools and the dissector in the user's plugin folder, as the guide
# installs it from a source tree; every line of the output the guide shows must be in
# theirs, but for times, ports and addresses. The guide's "XX" is refused on purpose, so
# nolvik may end with 1 (a drive refused).
guide_dir=$work/guide
mkdir -p "$guide_dir/home/.local/lib/wireshark/plugins"
cp tools/wireshark/vexl.lua "$guide_dir/home/.local/lib/wireshark/plugins/"
for name in capture-read capture-detail; do
  echo "== guide commands: $name"
  block=$(block_after docs/guide.md "$name")
  [[ -n $block ]] || { echo "docs/guide.md: no block marked '<!-- commands: $name -->'" >&2; exit 1; }
  output=""
  while IFS= read -r command; do
    command=$(sed "s/127\.0\.0\.2/$sim_first/g; s/127\.0\.0\.3/$sim_second/g" <<<"${command#\$ }")
    rc=0
    output+=$(cd "$guide_dir" && PATH=$prefix/bin:$PATH HOME=$guide_dir/home \
      XDG_CONFIG_HOME=$(private_config "guide-$name") timeout 30 bash -c "$command" 2>&1) || rc=$?
    output+=$'\n'
    if ((rc != 0)) && ! [[ $rc == 1 && $command == nolvik\ * ]]; then
      echo "docs/guide.md: '$command' ended with $rc" >&2
      echo "$output" >&2
      exit 1
    fi
  done < <(grep '^\$ ' <<<"$block")
  # The protocol's own part of each shown line: a summary line from "Vexl" on, a detail
  # line without its times.
  while IFS= read -r shown; do
    part=$(sed -n 's/.* Vexl [0-9]* //p' <<<"$shown")
    [[ -n $part ]] || part=$(sed 's/^ *//' <<<"$shown")
    [[ -z $part || $part == '...' || $part == *seconds* || $part == *' UDP '* ]] && continue
    if ! grep -qF -- "$part" <<<"$output"; then
      echo "docs/guide.md ($name): '$part' is not in the output:" >&2
      echo "$output" >&2
      exit 1
    fi
  done < <(grep -v '^\$ ' <<<"$block")
done
kill "$sim_pid" 2>/dev/null || true
wait "$sim_pid" 2>/dev/null || true
sim_pid=""

# The README's command blocks, "<!-- commands: NAME -->" before a fenced block, run as
# written from the source tree with a private configuration and home.
if [[ $build != build/default ]]; then
  echo "== README commands skipped: they name build/default"
else
  for name in quickstart-build python-offline pkgconfig-runpath; do
    echo "== README commands: $name"
    commands=$(block_after README.md "$name" |
      sed "s/127\.0\.19\.2/$sim_first/g; s|/opt/nolvik|$work/opt-nolvik|g")
    [[ -n $commands ]] || { echo "README.md: no block marked '<!-- commands: $name -->'" >&2; exit 1; }
    XDG_CONFIG_HOME=$(private_config "readme-$name") HOME=$work/home-$name \
      timeout 300 bash -euo pipefail -c "$commands"
  done
  # The run path recorded is the library's directory, with no ".." in it.
  runpath=$(readelf -d build/default/host | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p')
  [[ $runpath == "$work/opt-nolvik/lib" ]] || { echo "README: the run path is '$runpath'" >&2; exit 1; }
  # What the in-tree pip and cc builds leave behind.
  rm -rf python/build python/*.egg-info build/default/host
fi
echo "documentation examples: ok"
