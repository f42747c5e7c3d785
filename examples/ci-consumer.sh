#!/usr/bin/env bash
# Installs the library into a temporary prefix, builds examples/host.c against it through
# find_package and through pkg-config (with the run path the README gives), and runs both
# builds against nolvik-sim without any LD_LIBRARY_PATH.
# Usage: ci-consumer.sh [--base ADDR] [BUILD_DIR]   (default 127.0.11.2, build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
source examples/sim_base.sh
sim_base 127.0.11.2 "$@"
build=${rest_args[0]:-build/default}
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
# The installed nolvik.pc names the prefix in plain paths.
flags=$(pkg-config --cflags --libs nolvik | xargs)
if [[ $flags != "-I$prefix/include -L$libdir -lnolvik" || $(pkg-config --variable=libdir nolvik) != "$libdir" ]]; then
  echo "nolvik.pc under $prefix gives: $flags" >&2
  exit 1
fi
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wextra -o "$work/host-pkgconfig" examples/host.c $(pkg-config --cflags --libs nolvik) \
  -Wl,-rpath,"$(pkg-config --variable=libdir nolvik)"
runpath=$(readelf -d "$work/host-pkgconfig" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p')
[[ $runpath == "$libdir" ]] || { echo "the run path recorded is '$runpath', not $libdir" >&2; exit 1; }

echo "== run against nolvik-sim"
"$prefix/bin/nolvik-sim" --address "$sim_first" --address "$sim_second" --duration 30 >/dev/null &
sim_pid=$!
sleep 0.3
# The examples get a private configuration with their own local ports.
export XDG_CONFIG_HOME=$work/config
key="$XDG_CONFIG_HOME/Kelvara/Nolvik Library/Config"
mkdir -p "$key"
printf '%s' "$work/Nolvik Lib.ini" >"$key/INIFilePath"
printf '[PortList]\n' >"$work/Nolvik Lib.ini"
# The programs find the library through their run paths alone.
unset LD_LIBRARY_PATH
timeout 20 "$work/cmake-build/nolvik-example" "$sim_first" "$sim_second"
timeout 20 "$work/host-pkgconfig" "$sim_first" "$sim_second"
echo "== installed CLI"
timeout 20 "$prefix/bin/nolvik" --drive "$sim_first" --timeout 100 exec VE
echo "consumer build: ok"
