"""The package's version: that of the library it was written for (include/nolvik.h)."""

__version__ = "0.3.0"
