"""The example script runs against nolvik-sim in both modes."""

from __future__ import annotations

import os
import subprocess
import sys
import unittest
from pathlib import Path

import support
import nolvik

EXAMPLE = support.SOURCE_DIR / "python" / "examples" / "move_and_watch.py"


@unittest.skipUnless(EXAMPLE.is_file(), "needs the source tree")
class ExampleTest(unittest.TestCase):
    def test_example_moves_the_drive(self) -> None:
        address = support.address(35)
        with support.Simulator([address]):
            for mode in ([], ["--tcp"]):
                with self.subTest(mode=mode):
                    # The private configuration of this run travels in the environment,
                    # and the script imports the package these tests import.
                    env = dict(os.environ)
                    env["PYTHONPATH"] = os.pathsep.join(
                        filter(None, [str(Path(nolvik.__file__).parents[1]),
                                      env.get("PYTHONPATH")]))
                    result = subprocess.run([sys.executable, str(EXAMPLE), *mode, address],
                                            capture_output=True, text=True, timeout=60,
                                            env=env)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertIn("in position: True", result.stdout)


if __name__ == "__main__":
    unittest.main()
