#!/usr/bin/env bash
# The Debian packages and the wheel as users install them: lintian on the packages, then
# dpkg -i on this machine (removed again with dpkg -r when the script ends, however it
# ends), examples/host.c built against the installed files with pkg-config and with CMake
# from a directory outside the tree, both run against the packaged nolvik-sim on
# 127.0.70.x, the manual pages looked up with man, no file left after dpkg -r; the wheel in
# a fresh virtual environment, installed with --no-index, reading from the simulator with
# no NOLVIK_LIBRARY set. The server's package: its unit verified, its configuration checked
# by the installed nolvikd, which then serves the packaged drives on 127.0.117.x and its
# web files from /usr/share; after --purge no unit link or state of it is left. Expects
# ./dev package and ./dev wheel to have run.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
packages=(libnolvik0 libnolvik-dev nolvik-tools nolvik-server)
debs=()
for p in "${packages[@]}"; do debs+=(build/package/packages/"${p}"_*.deb); done
wheel=$(ls build/package/dist/nolvik-*.whl)
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
work=$(mktemp -d)
sim_pid=""
server_pid=""
installed=0

# dpkg, waiting (up to ten minutes) while apt or another dpkg holds the lock.
dpkg_waiting() {
  local out
  for _ in $(seq 120); do
    if out=$($sudo dpkg "$@" 2>&1); then return 0; fi
    grep -q 'lock' <<<"$out" || { echo "$out" >&2; return 1; }
    sleep 5
  done
  echo "$out" >&2
  return 1
}
stop_sim() {
  if [[ -n $sim_pid ]]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  sim_pid=""
}
stop_server() {
  if [[ -n $server_pid ]]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  server_pid=""
}
cleanup() {
  stop_server
  stop_sim
  if ((installed)); then
    dpkg_waiting -r "${packages[@]}" >/dev/null || true
    dpkg_waiting --purge "${packages[@]}" >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== lintian"
lintian --fail-on error "${debs[@]}" | tee "$work/lintian"
# The library's package runs ldconfig through its trigger alone.
if grep -E 'maintscript-calls-ldconfig|maintainer-script-empty' "$work/lintian"; then exit 1; fi
if dpkg-deb --ctrl-tarfile build/package/packages/libnolvik0_*.deb | tar -t | grep -E 'post(inst|rm)$'; then
  echo "libnolvik0 has maintainer scripts: its ldconfig trigger is all it needs" >&2
  exit 1
fi

echo "== dpkg -i"
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'installed'; then
    echo "$p is installed already; this check installs and removes its own copy" >&2
    exit 1
  fi
done
# Every path the packages hold, and those of them that exist before (shared directories).
for deb in "${debs[@]}"; do dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||'; done |
  grep -v '^/*$' | sort -u >"$work/owned"
while read -r path; do if [[ -e $path ]]; then echo "$path"; fi; done <"$work/owned" >"$work/before"
installed=1
dpkg_waiting -i "${debs[@]}"

echo "== manual pages"
man -w nolvik
man -w nolvik-sim
man -w 3 ReadAccelerationRate
man -w 8 nolvikd
for generic in close status open settings code; do
  if grep -iE "/man/man[0-9]/${generic}\.[^/]*$" "$work/owned"; then
    echo "a page named $generic was installed" >&2
    exit 1
  fi
done

echo "== host.c against the installed files"
mkdir -p "$work/consumer"
cp examples/CMakeLists.txt examples/host.c "$work/consumer/"
cd "$work"
# Under /usr, pkg-config leaves out the system directories.
flags=$(pkg-config --cflags --libs nolvik | xargs)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
if [[ $flags != "-lnolvik" || $(pkg-config --variable=libdir nolvik) != "/usr/lib/$multiarch" ]]; then
  echo "the packaged nolvik.pc gives: $flags" >&2
  exit 1
fi
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wextra -Werror -o host-pkgconfig consumer/host.c $(pkg-config --cflags --libs nolvik)
cmake -S consumer -B cmake-build -G Ninja >/dev/null
cmake --build cmake-build >/dev/null

echo "== against the packaged nolvik-sim"
/usr/bin/nolvik-sim --version
/usr/bin/nolvik-sim --address 127.0.70.2 --address 127.0.70.3 --duration 120 >sim.log &
sim_pid=$!
for _ in $(seq 100); do grep -q 'Ctrl-C stops' sim.log && break; sleep 0.05; done
export XDG_CONFIG_HOME=$work/config
key="$XDG_CONFIG_HOME/Kelvara/Nolvik Library/Config"
mkdir -p "$key"
printf '%s' "$work/Nolvik Lib.ini" >"$key/INIFilePath"
printf '[PortList]\n%d=23700\n%d=23701\n' $(((2 << 24) | (70 << 16) | 127)) \
  $(((3 << 24) | (70 << 16) | 127)) >"$work/Nolvik Lib.ini"
unset LD_LIBRARY_PATH NOLVIK_LIBRARY
timeout 30 ./cmake-build/nolvik-example 127.0.70.2 127.0.70.3
timeout 30 ./host-pkgconfig 127.0.70.2 127.0.70.3
/usr/bin/nolvik --version
timeout 20 /usr/bin/nolvik --drive 127.0.70.2 --timeout 100 exec VE

echo "== the packaged server"
dpkg-query --control-show nolvik-server conffiles | grep -qx /etc/nolvik/nolvikd.toml
if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify /lib/systemd/system/nolvikd.service
fi
/usr/sbin/nolvikd --version
/usr/sbin/nolvikd --check-config /etc/nolvik/nolvikd.toml
[[ ! -e /var/lib/nolvikd/token ]] || { echo "--check-config created the token file" >&2; exit 1; }
/usr/bin/nolvik-sim --address 127.0.117.2 --address 127.0.117.3 --duration 120 >server-sim.log &
sim_pid=$!
for _ in $(seq 100); do grep -q 'Ctrl-C stops' server-sim.log && break; sleep 0.05; done
cat >nolvikd.toml <<TOML
[server]
listen = "127.0.117.1:18117"
token_file = "$work/token"
[[drive]]
name = "a"
address = "127.0.117.2"
[[drive]]
name = "b"
address = "127.0.117.3"
TOML
/usr/sbin/nolvikd --config nolvikd.toml >server.log 2>&1 &
server_pid=$!
timeout 30 /usr/bin/python3 - <<'PYTHON'
import json, time, urllib.request

base = "http://127.0.117.1:18117"
deadline = time.monotonic() + 20
while True:
    try:
        drives = json.load(urllib.request.urlopen(base + "/api/v1/drives", timeout=2))
        if len(drives) == 2 and all(d["state"] == "ok" for d in drives):
            break
    except OSError:
        pass
    if time.monotonic() > deadline:
        raise SystemExit("the packaged nolvikd did not serve its two drives")
    time.sleep(0.1)
page = urllib.request.urlopen(base + "/", timeout=2)
assert page.status == 200, page.status
print("nolvikd: drives", [d["name"] for d in drives], "and its page from /usr/share/nolvikd/web")
PYTHON
[[ $(stat -c %a "$work/token") == 600 ]]
stop_server
stop_sim

echo "== the wheel in a fresh virtual environment"
/usr/bin/python3 -m venv venv
venv/bin/python -m pip install --quiet --no-index "$source_dir/$wheel"
timeout 60 venv/bin/python -W error::RuntimeWarning - <<'PYTHON'
import os
import nolvik

assert "NOLVIK_LIBRARY" not in os.environ
lib = nolvik.Library()
assert "/venv/" in lib.path, lib.path
assert lib.version == nolvik.__version__, (lib.version, nolvik.__version__)
drive = lib.add_axis("127.0.70.3")
lib.execute_timeout = 100
with lib.open():
    print(f"wheel: libnolvik {lib.version} from {lib.path}: VE = {drive.read_velocity()}")
PYTHON
stop_sim

echo "== dpkg -r leaves nothing behind but the conffiles, --purge nothing at all"
cd "$source_dir"
for deb in "${debs[@]}"; do dpkg-deb -I "$deb" conffiles 2>/dev/null || true; done >"$work/conffiles"
# Paths of the packages still there, apart from those that existed before; with "conffiles",
# a conffile and the directories above it are expected.
left_behind() {
  while read -r path; do
    [[ -e $path || -L $path ]] || continue
    grep -qxF "$path" "$work/before" && continue
    if [[ ${1:-} == conffiles ]] && { grep -qxF "$path" "$work/conffiles" || grep -q "^$path/" "$work/conffiles"; }; then
      continue
    fi
    echo "$path"
  done <"$work/owned"
}
dpkg_waiting -r "${packages[@]}"
left=$(left_behind conffiles)
if [[ -n $left ]]; then
  echo "left behind after dpkg -r:" >&2
  echo "$left" >&2
  exit 1
fi
# The server's conffile keeps its package known to dpkg until purged.
dpkg_waiting --purge "${packages[@]}"
installed=0
if dpkg-query -W "${packages[@]}" >/dev/null 2>&1; then
  echo "dpkg still lists a package after --purge" >&2
  exit 1
fi
left=$(left_behind)
if [[ -n $left ]]; then
  echo "left behind after dpkg --purge:" >&2
  echo "$left" >&2
  exit 1
fi
left=$(find /etc/systemd /var/lib/systemd /etc/nolvik /var/lib/nolvikd /var/lib/private/nolvikd \
  -name '*nolvikd*' 2>/dev/null || true)
if [[ -n $left ]]; then
  echo "the server's unit links or state are left after --purge:" >&2
  echo "$left" >&2
  exit 1
fi
echo "packages and wheel: ok"
