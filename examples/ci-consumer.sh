#!/usr/bin/env bash
# Installs the library into a temporary prefix, builds examples/host.c against it through
# find_package and through pkg-config, and runs both builds against nolvik-sim.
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

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(find "$prefix" -name 'libnolvik.so' -printf '%h\n' | head -n1)

echo "== consumer build with find_package"
cmake -S examples -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null

echo "== consumer build with pkg-config"
export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wextra -o "$work/host-pkgconfig" examples/host.c $(pkg-config --cflags --libs nolvik)

echo "== run against nolvik-sim"
"$prefix/bin/nolvik-sim" --address 127.0.11.2 --address 127.0.11.3 --duration 30 >/dev/null &
sim_pid=$!
sleep 0.3
# The examples get a private configuration with their own local ports.
export XDG_CONFIG_HOME=$work/config
key="$XDG_CONFIG_HOME/Kelvara/Nolvik Library/Config"
mkdir -p "$key"
printf '%s' "$work/Nolvik Lib.ini" >"$key/INIFilePath"
printf '[PortList]\n' >"$work/Nolvik Lib.ini"
export LD_LIBRARY_PATH=$libdir
timeout 20 "$work/cmake-build/nolvik-example" 127.0.11.2 127.0.11.3
timeout 20 "$work/host-pkgconfig" 127.0.11.2 127.0.11.3
echo "== installed CLI"
timeout 20 "$prefix/bin/nolvik" --drive 127.0.11.2 --timeout 100 exec VE
echo "consumer build: ok"
