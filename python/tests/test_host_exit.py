"""A ctypes host that exits without Close while its callbacks are registered: the exit
closes the connections, but calls nothing in the host, whose interpreter is gone by then.
And one that exits while a callback runs, which the interpreter then ends with pthread_exit.
Each host runs in a child process, which must exit cleanly."""

from __future__ import annotations

import os
import socket
import subprocess
import sys
import textwrap
import unittest

import support  # the private configuration, inherited by the child

ADDRESS = support.address(44)

HOST = textwrap.dedent(
    """
    import ctypes, sys, time
    lib = ctypes.CDLL(sys.argv[1])
    CALLBACK = ctypes.CFUNCTYPE(None)
    calls = []
    callback = CALLBACK(lambda: calls.append(1))
    for register in (lib.OnClose, lib.OnConnect, lib.OnDataReceive):
        register(callback)
    lib.SetTriggerReceiveEvent(1)
    lib.AddAxis(sys.argv[2].encode())
    if lib.Open(int(sys.argv[3])) != 1:
        sys.exit(3)
    time.sleep(0.05)
    # No Close: the library's exit hook closes what is open.
    """
)

# The exit's Close waits for the command whose data-sent callback still sleeps; when that
# callback wakes, the finalising interpreter ends its thread inside the library.
HOST_IN_CALLBACK = textwrap.dedent(
    """
    import ctypes, sys, threading, time
    lib = ctypes.CDLL(sys.argv[1])
    CALLBACK = ctypes.CFUNCTYPE(None)
    entered = threading.Event()
    def sent():
        entered.set()
        time.sleep(0.3)
    callback = CALLBACK(sent)
    lib.OnDataSend(callback)
    lib.SetTriggerSendEvent(1)
    lib.AddAxis(sys.argv[2].encode())
    if lib.Open(0) != 1:
        sys.exit(3)
    reply = ctypes.c_char_p()
    threading.Thread(
        target=lambda: lib.ExecuteVexlCommand(1, b"MV", ctypes.byref(reply)), daemon=True
    ).start()
    if not entered.wait(10):
        sys.exit(4)
    """
)


class HostExit(unittest.TestCase):
    def run_host(self, mode: int) -> subprocess.CompletedProcess:
        return subprocess.run(
            [sys.executable, "-c", HOST, os.environ["NOLVIK_LIBRARY"], ADDRESS, str(mode)],
            capture_output=True,
            text=True,
            timeout=60,
        )

    def test_exit_without_close_over_udp(self) -> None:
        done = self.run_host(0)
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_exit_without_close_over_tcp(self) -> None:
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as listener:
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            listener.bind((ADDRESS, 7776))
            listener.listen(4)
            done = self.run_host(1)
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_exit_while_a_callback_runs(self) -> None:
        done = subprocess.run(
            [sys.executable, "-c", HOST_IN_CALLBACK, os.environ["NOLVIK_LIBRARY"], ADDRESS],
            capture_output=True,
            text=True,
            timeout=60,
        )
        self.assertEqual(done.returncode, 0, done.stderr)


if __name__ == "__main__":
    unittest.main()
