"""Python interface to the Nolvik drive-control library (libnolvik.so).

    from nolvik import Library

    lib = Library()                      # $NOLVIK_LIBRARY, next to the package, or ld path
    print(lib.version)                   # the loaded library's version, "0.3.0"
    drive = lib.add_axis("127.0.18.2")
    with lib.open(tcp=False):
        drive.velocity = 10.0
        drive.rel_move(2000)
        drive.wait_while_moving(timeout=5.0)
"""

from ._version import __version__
from .describe import Bit, ErrorCode, Parameter, Reading
from .drive import Alarm, Drive, Status
from .errors import ErrorInfo, NolvikError
from .library import Library
from .parallel import Exchange

__all__ = ["Alarm", "Bit", "Drive", "ErrorCode", "ErrorInfo", "Exchange", "Library",
           "NolvikError", "Parameter", "Reading", "Status", "__version__"]
