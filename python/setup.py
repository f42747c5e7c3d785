"""Build hook: a wheel that carries libnolvik.so (./dev wheel) is a platform wheel, tagged
for the platform it was built on and any Python 3; without the library the package stays
pure Python."""

from pathlib import Path

from setuptools import Distribution, setup

options = {}
if (Path(__file__).resolve().parent / "nolvik" / "libnolvik.so").is_file():
    from wheel.bdist_wheel import bdist_wheel

    class LibraryDistribution(Distribution):
        def has_ext_modules(self) -> bool:
            return True  # the bundled library is machine code

    class PlatformWheel(bdist_wheel):
        def get_tag(self) -> tuple:
            return "py3", "none", super().get_tag()[2]  # ctypes only: any CPython 3

    options = {"distclass": LibraryDistribution, "cmdclass": {"bdist_wheel": PlatformWheel}}

setup(**options)
