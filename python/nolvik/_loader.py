"""Finding libnolvik.so: NOLVIK_LIBRARY, next to the package, or the library path."""

from __future__ import annotations

import ctypes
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


def load(explicit: Optional[str] = None) -> "tuple[ctypes.CDLL, str]":
    """Loads the library from library_path(); an OSError says where it looked and how
    to point the package at the library."""
    path = library_path(explicit)
    try:
        return ctypes.CDLL(path), path
    except OSError as error:
        here = Path(__file__).resolve().parent
        if explicit:
            looked = f"the path given to Library(): {explicit}"
        elif os.environ.get(ENVIRONMENT_VARIABLE):
            looked = f"${ENVIRONMENT_VARIABLE}: {path}"
        else:
            looked = (f"${ENVIRONMENT_VARIABLE} (not set), {here / _NAMES[0]} (no such file) "
                      f"and the dynamic loader's search path ({path})")
        raise OSError(
            f"cannot load the Nolvik library ({error}). Looked in {looked}. Set "
            f"{ENVIRONMENT_VARIABLE} to the library file, for example "
            f"{ENVIRONMENT_VARIABLE}=build/default/libnolvik.so, or pass its path to "
            "Library(path)") from error
