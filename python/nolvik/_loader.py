"""Finding libnolvik.so: NOLVIK_LIBRARY, next to the package, or the library path."""

from __future__ import annotations

import ctypes.util
import os
from pathlib import Path
from typing import Optional

ENVIRONMENT_VARIABLE = "NOLVIK_LIBRARY"
_NAMES = ("libnolvik.so", "libnolvik.so.0")


def library_path(explicit: Optional[str] = None) -> str:
    """The path (or bare name for the dynamic loader) of the library to load.

    In order: the explicit argument, $NOLVIK_LIBRARY, a copy next to this package, then
    whatever the dynamic loader finds on the library path.
    """
    if explicit:
        return explicit
    from_environment = os.environ.get(ENVIRONMENT_VARIABLE)
    if from_environment:
        return from_environment
    here = Path(__file__).resolve().parent
    for name in _NAMES:
        if (here / name).is_file():
            return str(here / name)
    return ctypes.util.find_library("nolvik") or _NAMES[0]
