"""Library settings, the drive list, and Open/Close with their failures."""

from __future__ import annotations

import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import support
from nolvik import Library, NolvikError


class LibraryTest(unittest.TestCase):
    def setUp(self) -> None:
        self.lib = Library()
        self.lib.close()
        self.lib.clear_all_axes()
        self.addCleanup(self.lib.clear_all_axes)
        self.addCleanup(self.lib.close)

    def test_settings_round_trip_and_refuse_what_the_library_would_ignore(self) -> None:
        before = self.lib.retry_times
        self.lib.retry_times = 3
        self.assertEqual(self.lib.retry_times, 3)
        for bad in (0, 11, 2.5):
            with self.subTest(bad=bad), self.assertRaises(ValueError):
                self.lib.retry_times = bad
        self.assertEqual(self.lib.retry_times, 3)
        self.lib.retry_times = before
        timeout = self.lib.execute_timeout
        self.lib.execute_timeout = 45
        self.assertEqual(self.lib.execute_timeout, 45)
        self.lib.execute_timeout = timeout

    def test_trace_file_starts_stops_and_raises_116(self) -> None:
        with tempfile.TemporaryDirectory() as tmp:
            self.lib.set_trace_file(os.path.join(tmp, "trace-%p.pcapng"))
            self.addCleanup(self.lib.set_trace_file, None)
            self.assertEqual(self.lib.trace_state, 1)
            self.assertTrue(os.path.exists(os.path.join(tmp, f"trace-{os.getpid()}.pcapng")))
            with self.assertRaises(NolvikError) as caught:
                self.lib.set_trace_file(os.path.join(tmp, "missing", "trace.pcapng"))
            self.assertEqual((caught.exception.code, caught.exception.description),
                             (116, "Cannot open the capture file. Error number: 2."))
            self.assertEqual(self.lib.trace_state, 0)
            self.lib.set_trace_file(None)
            self.assertEqual(self.lib.trace_state, 0)

    def test_drive_list(self) -> None:
        self.assertEqual((self.lib.addresses, len(self.lib), self.lib.is_open), ([], 0, False))
        first = self.lib.add_axis(support.address(20))
        second = self.lib.add_axis(support.address(21))
        self.assertEqual((first.node, second.node), (1, 2))
        self.assertEqual(self.lib.addresses, [support.address(20), support.address(21)])
        with self.assertRaises(NolvikError) as caught:
            self.lib.add_axis(support.address(20))
        self.assertEqual((caught.exception.code, caught.exception.function), (115, "AddAxis"))
        self.assertEqual(list(self.lib.drives()), [first, second])
        self.assertFalse(first.is_open)

    def test_open_without_drives_raises_100(self) -> None:
        with self.assertRaises(NolvikError) as caught:
            self.lib.open()
        self.assertEqual(caught.exception.code, 100)
        self.assertIn("AddAxis", caught.exception.description)

    def test_open_with_a_silent_tcp_drive(self) -> None:
        served, silent = support.address(22), support.address(23)
        with support.Simulator([served]):
            up = self.lib.add_axis(served)
            self.lib.add_axis(silent)
            with self.assertRaises(NolvikError) as caught:
                self.lib.open(tcp=True)
            e = caught.exception
            self.assertEqual(e.code, 100)
            self.assertTrue(e.description.startswith("01 of 02"), e.description)
            self.assertTrue(e.description.endswith("\r\n" + silent), e.description)
            # Without allow_partial the drive that came up is closed again.
            self.assertFalse(up.is_open)
            self.lib.open(tcp=True, allow_partial=True)
            self.assertTrue(up.is_open)
            self.assertEqual(up.execute("VE")[:3], "VE=")

    def test_context_manager_closes(self) -> None:
        with support.Simulator([support.address(24)]):
            drive = self.lib.add_axis(support.address(24))
            with self.lib.open() as opened:
                self.assertIs(opened, self.lib)
                self.assertTrue(self.lib.is_open)
                drive.velocity = 2.0
            self.assertFalse(self.lib.is_open)
            with self.assertRaises(NolvikError) as caught:
                drive.velocity = 2.0
            self.assertEqual(caught.exception.code, 101)


class MissingLibraryTest(unittest.TestCase):
    """Library() without the shared library says where it looked and what to set."""

    def load_in_a_fresh_interpreter(self, environment: dict) -> str:
        package = Path(__import__("nolvik").__file__).resolve().parent.parent
        env = {k: v for k, v in os.environ.items()
               if k not in ("NOLVIK_LIBRARY", "LD_LIBRARY_PATH")}
        env.update(environment, PYTHONPATH=str(package))
        run = subprocess.run(
            [sys.executable, "-c", "import nolvik\ntry:\n    nolvik.Library()\n"
             "except OSError as e:\n    print(e)\nelse:\n    print('loaded')"],
            env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        return run.stdout

    def test_a_wrong_path_in_the_variable(self) -> None:
        message = self.load_in_a_fresh_interpreter({"NOLVIK_LIBRARY": "/nonexistent/libnolvik.so"})
        self.assertIn("cannot load the Nolvik library", message)
        self.assertIn("$NOLVIK_LIBRARY: /nonexistent/libnolvik.so", message)
        self.assertIn("Set NOLVIK_LIBRARY to the library file", message)

    def test_nothing_set_and_nothing_found(self) -> None:
        message = self.load_in_a_fresh_interpreter({})
        if message.strip() == "loaded":
            self.skipTest("a libnolvik.so is installed where the loader finds it")
        self.assertIn("$NOLVIK_LIBRARY (not set)", message)
        self.assertIn("dynamic loader's search path", message)
        self.assertIn("NOLVIK_LIBRARY=build/default/libnolvik.so", message)


if __name__ == "__main__":
    unittest.main()
