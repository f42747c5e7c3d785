"""The loaded library's version, the warning for an older one, and the library a wheel
carries inside the package."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import unittest.mock
import warnings
from pathlib import Path

import support  # noqa: F401  (the private configuration, the built library)
import nolvik
from nolvik import Library, library


class VersionTest(unittest.TestCase):
    def test_library_reports_the_package_version(self) -> None:
        lib = Library()
        self.assertEqual(lib.version, nolvik.__version__)
        self.assertEqual(lib.c.NolvikGetVersion().decode(), lib.version)

    def test_an_older_library_warns(self) -> None:
        cases = [("0.0.9", True), (None, True), ("garbage", True), ("0.1", False),
                 ("0.1.0", False), ("0.1.1", False), ("1.0.0", False), ("0.10.0", False)]
        for version, warns in cases:
            with self.subTest(version=version), warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                with unittest.mock.patch.object(library, "__version__", "0.1.0"):
                    library._warn_if_older("/x/libnolvik.so", version)
                self.assertEqual(len(caught), int(warns), [str(w.message) for w in caught])
                if warns:
                    self.assertIs(caught[0].category, RuntimeWarning)
                    self.assertIn("older than the nolvik package 0.1.0", str(caught[0].message))


@unittest.skipUnless(Path(os.environ["NOLVIK_LIBRARY"]).is_file(), "needs the built library")
class BundledLibraryTest(unittest.TestCase):
    """A copy of the package with the library inside it, as the wheel installs it."""

    def setUp(self) -> None:
        self.root = Path(tempfile.mkdtemp(prefix="nolvik-bundle-"))
        self.addCleanup(shutil.rmtree, self.root, True)
        package = self.root / "nolvik"
        shutil.copytree(Path(nolvik.__file__).parent, package,
                        ignore=shutil.ignore_patterns("__pycache__", "*.so"))
        shutil.copy(os.environ["NOLVIK_LIBRARY"], package / "libnolvik.so")
        self.bundled = str((package / "libnolvik.so").resolve())

    def loaded_path(self, environment_library: str | None) -> str:
        env = {k: v for k, v in os.environ.items() if k != "NOLVIK_LIBRARY"}
        if environment_library:
            env["NOLVIK_LIBRARY"] = environment_library
        env["PYTHONPATH"] = str(self.root)
        result = subprocess.run(
            [sys.executable, "-W", "error", "-c", "import nolvik; print(nolvik.Library().path)"],
            capture_output=True, text=True, timeout=60, env=env, cwd=self.root)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.strip()

    def test_found_without_the_environment_variable(self) -> None:
        self.assertEqual(self.loaded_path(None), self.bundled)

    def test_the_environment_variable_still_wins(self) -> None:
        self.assertEqual(self.loaded_path(os.environ["NOLVIK_LIBRARY"]),
                         os.environ["NOLVIK_LIBRARY"])


if __name__ == "__main__":
    unittest.main()
