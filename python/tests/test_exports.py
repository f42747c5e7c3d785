"""The package reaches every export, and its generated table matches the sources."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
import unittest

import support
from nolvik import Drive, Library
from nolvik._exports import EXPORTS
from nolvik.library import EXPORT_MEMBERS

GENERATOR = support.SOURCE_DIR / "python" / "tools" / "generate_exports.py"
MAP = support.SOURCE_DIR / "src" / "nolvik.map"


def snake(name: str) -> str:
    s = re.sub(r"([A-Z]+)([A-Z][a-z])", r"\1_\2", name)
    return re.sub(r"([a-z])([A-Z])", r"\1_\2", s).lower()


class ExportsTest(unittest.TestCase):
    @unittest.skipUnless(MAP.is_file(), "needs the source tree")
    def test_every_exported_name_is_reachable(self) -> None:
        exported = set(re.findall(r"^\s+(\w+);", MAP.read_text(), re.M))
        # The interface's 409 names, and the extensions, which begin with "Nolvik".
        self.assertEqual(len([n for n in exported if not n.startswith("Nolvik")]), 409)
        self.assertEqual(exported, set(EXPORTS))
        lib = Library()
        for name in sorted(exported):
            with self.subTest(name=name):
                if name in EXPORT_MEMBERS:
                    self.assertTrue(hasattr(Library, EXPORT_MEMBERS[name]))
                else:
                    self.assertTrue(hasattr(Drive, snake(name)), snake(name))
                self.assertTrue(callable(getattr(lib.c, name)))

    @unittest.skipUnless(GENERATOR.is_file() and shutil.which(os.environ.get("CXX", "c++")),
                         "needs the source tree and a C++ preprocessor")
    def test_generated_module_is_up_to_date(self) -> None:
        result = subprocess.run([sys.executable, str(GENERATOR), "--check"],
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
