"""Test support: a private configuration, the built library and simulated drives.

Importing this module points XDG_CONFIG_HOME at a fresh directory holding a port list
for every test address (the Python tests' loopback block in tests/support/loopback.def),
so the user's own configuration is never read or changed; it must be imported before a
Library is made.
"""

from __future__ import annotations

import atexit
import os
import re
import select
import shutil
import socket
import struct
import subprocess
import tempfile
import time
from pathlib import Path
from typing import List, Optional

SOURCE_DIR = Path(__file__).resolve().parents[2]
BUILD_DIR = Path(os.environ.get("NOLVIK_BUILD_DIR", SOURCE_DIR / "build" / "default"))
SIMULATOR = Path(os.environ.get("NOLVIK_SIM", BUILD_DIR / "tools" / "nolvik-sim"))



def _loopback_block(owner: str) -> List[int]:
    """First and last net, first and last port of `owner`'s row in the loopback table."""
    table = (SOURCE_DIR / "tests" / "support" / "loopback.def").read_text()
    row = re.search(rf"^NOLVIK_LOOPBACK\({owner}, (\d+), (\d+), (\d+), (\d+)\)$", table, re.M)
    assert row, f"no loopback block for {owner}"
    return [int(g) for g in row.groups()]


_NET, _, FIRST_PORT, _LAST_PORT = _loopback_block("python")
PREFIX = f"127.0.{_NET}."
FIRST_HOST = 2
HOSTS = 45
assert FIRST_PORT + HOSTS - 1 <= _LAST_PORT

os.environ.setdefault("NOLVIK_LIBRARY", str(BUILD_DIR / "libnolvik.so"))


def address(i: int) -> str:
    """The i-th test address (0-based): PREFIX + "2", PREFIX + "3", ..."""
    assert 0 <= i < HOSTS
    return f"{PREFIX}{FIRST_HOST + i}"


def _seed_private_configuration() -> Path:
    home = Path(tempfile.mkdtemp(prefix="nolvik-python-"))
    atexit.register(shutil.rmtree, home, True)
    key = home / "Kelvara" / "Nolvik Library" / "Config"
    key.mkdir(parents=True)
    ini = home / "Nolvik Lib.ini"
    (key / "INIFilePath").write_text(str(ini))
    # Each entry is keyed by the address bytes in memory order read as a signed number.
    lines = ["[PortList]"]
    for i in range(HOSTS):
        value = struct.unpack("<i", socket.inet_aton(address(i)))[0]
        lines.append(f"{value}={FIRST_PORT + i}")
    ini.write_text("\n".join(lines) + "\n")
    os.environ["XDG_CONFIG_HOME"] = str(home)
    return home


CONFIG_HOME = _seed_private_configuration()


class Simulator:
    """nolvik-sim serving `addresses` for at most `duration` seconds (it stops itself)."""

    def __init__(self, addresses: List[str], duration: float = 120.0,
                 extra: Optional[List[str]] = None) -> None:
        for a in addresses:
            assert a.startswith("127."), a  # loopback only
        args = [str(SIMULATOR), "--duration", str(duration)]
        for a in addresses:
            args += ["--address", a]
        self.process = subprocess.Popen(args + (extra or []), stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
        self._wait_ready(10.0)

    def _wait_ready(self, timeout: float) -> None:
        assert self.process.stdout is not None
        ready, _, _ = select.select([self.process.stdout], [], [], timeout)
        line = self.process.stdout.readline() if ready else b""
        if not line.startswith(b"nolvik-sim:"):
            self.stop()
            raise RuntimeError(f"nolvik-sim did not start: {line!r}")

    def stop(self) -> None:
        """Stops the simulator and waits for it (bounded)."""
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=5)
        for stream in (self.process.stdout, self.process.stderr):
            if stream:
                stream.close()

    def __enter__(self) -> "Simulator":
        return self

    def __exit__(self, *exc: object) -> None:
        self.stop()


def wait_for(predicate, timeout: float = 2.0, poll: float = 0.005) -> bool:
    """Polls `predicate` until it is true or `timeout` seconds have passed."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(poll)
    return bool(predicate())
