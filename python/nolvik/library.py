"""The loaded library: settings, callbacks, the drive list, Open and Close."""

from __future__ import annotations

import atexit
import ctypes
import threading
import warnings
from typing import Any, Callable, Dict, Iterator, List, Optional

from . import _marshal
from ._exports import EXPORTS
from ._loader import library_path, load
from ._version import __version__
from .callbacks import Callbacks
from .describe import DescribeMembers
from .drive import Drive
from .errors import ErrorInfo, NolvikError
from .parallel import ParallelMembers

#: Exports that are not per-drive, and the Library member that reaches each.
EXPORT_MEMBERS = {
    "SetExecuteTimeOut": "execute_timeout",
    "GetExecuteTimeOut": "execute_timeout",
    "SetExecuteRetryTimes": "retry_times",
    "GetExecuteRetryTimes": "retry_times",
    "SetTriggerSendEvent": "set_trigger_send_event",
    "SetTriggerReceiveEvent": "set_trigger_receive_event",
    "SetTCPAutoReconnect": "set_tcp_auto_reconnect",
    "OnDataSend": "on_data_send",
    "OnDataReceive": "on_data_receive",
    "OnConnect": "on_connect",
    "OnClose": "on_close",
    "DeleteString": "release_text",
    "GetLastErrorInfo": "last_error",
    "AddAxis": "add_axis",
    "ClearAllAxes": "clear_all_axes",
    "GetAxesCount": "axes_count",
    "GetIPAddressListString": "addresses",
    "IsOpen": "is_open",
    "Open": "open",
    "Close": "close",
    "SetCommParam": "set_comm_param",
    "NolvikSetTraceFile": "set_trace_file",
    "NolvikGetTraceState": "trace_state",
    "NolvikSetParallelDrives": "parallel_drives",
    "NolvikGetParallelDrives": "parallel_drives",
    "NolvikExecuteMany": "execute_many",
    "NolvikExecuteManyWithin": "execute_many",
    "NolvikGetThreadErrorInfo": "thread_error",
    "NolvikCallbackNode": "callback_node",
    "NolvikGetVersion": "version",
    "NolvikParameterCount": "parameters",
    "NolvikGetParameterInfo": "parameters",
    "NolvikFindParameter": "parameter_index",
    "NolvikReadingCount": "readings",
    "NolvikGetReadingInfo": "readings",
    "NolvikFindReading": "reading_index",
    "NolvikStatusBitCount": "status_bits",
    "NolvikGetStatusBitInfo": "status_bits",
    "NolvikAlarmBitCount": "alarm_bits",
    "NolvikGetAlarmBitInfo": "alarm_bits",
    "NolvikErrorCodeCount": "error_codes",
    "NolvikGetErrorCodeInfo": "error_codes",
    "NolvikErrorText": "error_text",
    "NolvikConvertReading": "convert_reading",
    "NolvikConvertParameter": "convert_parameter",
}


class _Functions:
    """Every export of one loaded library, bound with its C types (`Library.c`).

    An older library lacks the exports added since; those are left out."""

    def __init__(self, cdll: ctypes.CDLL) -> None:
        for name in EXPORTS:
            if hasattr(cdll, name):
                setattr(self, name, _marshal.bind(cdll, name))


def _version_tuple(text: str) -> tuple:
    """(major, minor, patch) of "MAJOR.MINOR.PATCH"; missing or odd parts count as 0."""
    parts = [int(p) if p.isdigit() else 0 for p in text.split(".")[:3]]
    return tuple(parts + [0] * (3 - len(parts)))


def _warn_if_older(path: str, version: Optional[str]) -> None:
    if version is not None and _version_tuple(version) >= _version_tuple(__version__):
        return
    shown = f"version {version}" if version else "a version from before NolvikGetVersion"
    warnings.warn(f"{path} is libnolvik {shown}, older than the nolvik package {__version__}; "
                  "the exports added since are missing", RuntimeWarning, stacklevel=5)


class _Binding:
    """One loaded copy of the library; shared by every Library object on that path."""

    def __init__(self, path: Optional[str]) -> None:
        self.cdll, self.path = load(path)
        self.c = _Functions(self.cdll)
        self.version: Optional[str] = None
        if hasattr(self.c, "NolvikGetVersion"):
            self.version = self.c.NolvikGetVersion().decode("ascii", "replace")
        _warn_if_older(self.path, self.version)
        self.callbacks = Callbacks(lambda export, thunk: getattr(self.c, export)(thunk))
        atexit.register(self._shut_down)

    def _shut_down(self) -> None:
        # The library closes its connections when it is unloaded, after the interpreter
        # is gone; a close callback into Python then would crash. Remove them and close
        # while Python can still run a callback that is already under way.
        self.callbacks.clear()
        self.c.Close()


_bindings: Dict[str, _Binding] = {}
_bindings_lock = threading.Lock()


def _binding(path: Optional[str]) -> _Binding:
    resolved = library_path(path)
    with _bindings_lock:
        if resolved not in _bindings:
            _bindings[resolved] = _Binding(path)
        return _bindings[resolved]


class Library(ParallelMembers, DescribeMembers):
    """The Nolvik library loaded into this process.

    The library has one drive list, one set of settings and one last-error record per
    process, so every Library object on the same file shares them. Failed calls raise
    NolvikError. Use it as a context manager to close the connections at the end::

        lib = Library()
        drive = lib.add_axis("127.0.18.2")
        with lib.open():
            drive.acceleration_rate = 25.0
    """

    def __init__(self, path: Optional[str] = None) -> None:
        """Loads the library: `path`, else $NOLVIK_LIBRARY, next to the package, or
        the library path."""
        self._binding = _binding(path)
        #: Every export as a ctypes function with its C types set.
        self.c: Any = self._binding.c

    @property
    def path(self) -> str:
        """The file (or loader name) the library was loaded from."""
        return self._binding.path

    @property
    def version(self) -> Optional[str]:
        """The loaded library's version, "MAJOR.MINOR.PATCH" (NolvikGetVersion); None for
        a library from before the query existed."""
        return self._binding.version

    # ---- errors and texts

    def last_error(self) -> ErrorInfo:
        """A copy of the last-error record (GetLastErrorInfo)."""
        return self._error_info(self.c.GetLastErrorInfo)

    def _error_info(self, fill: Callable[[Any], None]) -> ErrorInfo:
        """Fills a NolvikErrorInfo with `fill`, copies it and releases its two texts."""
        info = _marshal.ErrorInfoStruct()
        fill(ctypes.byref(info))
        try:
            return ErrorInfo(info.code, _marshal.text_at(info.command),
                             _marshal.text_at(info.description))
        finally:
            self.release_text(info.command)
            self.release_text(info.description)

    def release_text(self, address: Optional[int]) -> None:
        """Returns a text block the library handed out (DeleteString). The package
        does this itself; it is only needed for blocks from `c` calls."""
        if address:
            self.c.DeleteString(address)

    def error(self, function: str, reply: Optional[str] = None,
              node: Optional[int] = None) -> NolvikError:
        """A NolvikError for the failed export `function`, from this thread's record and
        the process-wide one as they are; `node` names the drive it was for."""
        info, own = self.last_error(), self.thread_error()
        return NolvikError(function, info, reply, thread_info=own, node=node,
                           address=None if node is None else self.address_of(node))

    def address_of(self, node: int) -> Optional[str]:
        """The address of node ID `node` in the drive list; None when it is not listed."""
        addresses = self.addresses
        return addresses[node - 1] if isinstance(node, int) and 1 <= node <= len(addresses) \
            else None

    def _check(self, function: str, result: int) -> None:
        if not result:
            raise self.error(function)

    # ---- settings

    @property
    def execute_timeout(self) -> int:
        """How long a command waits for its reply, in milliseconds (default 30)."""
        return int(self.c.GetExecuteTimeOut())

    @execute_timeout.setter
    def execute_timeout(self, milliseconds: int) -> None:
        self.c.SetExecuteTimeOut(_marshal.to_scalar(milliseconds, "int32_t", "execute_timeout"))

    @property
    def retry_times(self) -> int:
        """Attempts per command, 1 to 10 (default 1)."""
        return int(self.c.GetExecuteRetryTimes())

    @retry_times.setter
    def retry_times(self, count: int) -> None:
        # The library ignores other counts; say so instead of keeping the old one silently.
        if not isinstance(count, int) or not 1 <= count <= 10:
            raise ValueError(f"retry_times must be 1 to 10, got {count!r}")
        self.c.SetExecuteRetryTimes(count)

    def set_trigger_send_event(self, on: bool) -> None:
        """Lets the data-sent callback fire (off by default)."""
        self.c.SetTriggerSendEvent(1 if on else 0)

    def set_trigger_receive_event(self, on: bool) -> None:
        """Lets the data-received callback fire (off by default)."""
        self.c.SetTriggerReceiveEvent(1 if on else 0)

    def set_tcp_auto_reconnect(self, on: bool) -> None:
        """Reconnects a dropped TCP drive at its next command (on by default)."""
        self.c.SetTCPAutoReconnect(1 if on else 0)

    # ---- traffic capture

    def set_trace_file(self, path: Optional[str]) -> None:
        """Captures the traffic into a pcapng file for Wireshark ("%p" becomes the process
        ID); None or "" stops the capture. Raises NolvikError when the file cannot be opened."""
        text = _marshal.to_text(path or "", "set_trace_file(path)")
        self._check("NolvikSetTraceFile", self.c.NolvikSetTraceFile(text))

    @property
    def trace_state(self) -> int:
        """0 off, 1 capturing, -1 stopped because writing the capture file failed."""
        return int(self.c.NolvikGetTraceState())

    # ---- callbacks

    def on_connect(self, callback: Optional[Callable[[], Any]]) -> None:
        """Calls `callback()` when a TCP connection comes up (on a library thread);
        None removes it."""
        self._binding.callbacks.set("connect", callback)

    def on_close(self, callback: Optional[Callable[[], Any]]) -> None:
        """Calls `callback()` when a connection goes down (on a library thread)."""
        self._binding.callbacks.set("close", callback)

    def on_data_send(self, callback: Optional[Callable[[], Any]]) -> None:
        """Calls `callback()` after each send, on the sending thread, while
        set_trigger_send_event(True)."""
        self._binding.callbacks.set("data_send", callback)

    def on_data_receive(self, callback: Optional[Callable[[], Any]]) -> None:
        """Calls `callback()` after each UDP receipt, on a library thread, while
        set_trigger_receive_event(True)."""
        self._binding.callbacks.set("data_receive", callback)

    @property
    def callback_errors(self) -> List[Any]:
        """(kind, exception) for each exception a callback raised, oldest first."""
        return list(self._binding.callbacks.errors)

    # ---- the drive list

    def add_axis(self, address: str) -> Drive:
        """Appends a drive address to the drive list and returns its Drive."""
        self._check("AddAxis", self.c.AddAxis(_marshal.to_text(address, "AddAxis(address)")))
        return Drive(self, self.axes_count)

    def clear_all_axes(self) -> None:
        """Empties the drive list."""
        self.c.ClearAllAxes()

    def callback_node(self) -> int:
        """Inside a callback, the node ID of the drive its event is for; elsewhere 0."""
        return int(self.c.NolvikCallbackNode())

    @property
    def axes_count(self) -> int:
        """The number of listed drives."""
        return int(self.c.GetAxesCount())

    def __len__(self) -> int:
        return self.axes_count

    @property
    def addresses(self) -> List[str]:
        """The listed addresses in node order."""
        count = ctypes.c_uint16()
        text = ctypes.c_void_p()
        self.c.GetIPAddressListString(ctypes.byref(count), ctypes.byref(text))
        try:
            joined = _marshal.text_at(text.value)
        finally:
            self.release_text(text.value)
        return joined.split("|") if count.value else []

    def drive(self, node: int) -> Drive:
        """The Drive of node ID `node` (1 is the first address added)."""
        return Drive(self, node)

    def __getitem__(self, node: int) -> Drive:
        return self.drive(node)

    def drives(self) -> Iterator[Drive]:
        """Every listed drive in node order."""
        return (Drive(self, n) for n in range(1, self.axes_count + 1))

    # ---- connections

    @property
    def is_open(self) -> bool:
        """True when drives are listed and every one is connected."""
        return bool(self.c.IsOpen())

    def open(self, tcp: bool = False, allow_partial: bool = False) -> "Library":
        """Connects every listed drive over UDP, or TCP when `tcp`.

        When a drive does not come up, the error names it. Unless `allow_partial`, the
        drives that did connect are closed again before NolvikError is raised; with it,
        they stay usable and the call returns normally. Returns the library, so that
        ``with lib.open():`` closes at the end.
        """
        if self.c.Open(1 if tcp else 0):
            return self
        error = self.error("Open")
        if allow_partial and error.code == 100 and self.axes_count:
            return self
        self.close()
        raise error

    def close(self) -> None:
        """Closes every connection."""
        self.c.Close()

    def __enter__(self) -> "Library":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def set_comm_param(self, save: bool = False) -> None:
        """Brings every drive into the reply format the readers expect; `save` also
        makes the drives save their parameters."""
        self._check("SetCommParam", self.c.SetCommParam(1 if save else 0))
