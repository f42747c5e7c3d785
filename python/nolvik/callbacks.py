"""Host callbacks: Python functions the library calls on its own threads.

The connect, close and data-received callbacks run on a library thread, data-sent on
the thread that sent. ctypes takes the GIL for each call. A callback's exception must not
unwind into C, so it is kept in `errors` and logged on the "nolvik" logger instead.
Every C thunk stays referenced after it is replaced: a library thread may still be
running the old one.
"""

from __future__ import annotations

import collections
import logging
import threading
from typing import Any, Callable, Deque, Dict, List, Optional, Tuple

from ._marshal import CALLBACK

logger = logging.getLogger("nolvik")
logger.addHandler(logging.NullHandler())

#: The four callback kinds and the export that registers each.
KINDS = {"connect": "OnConnect", "close": "OnClose", "data_send": "OnDataSend",
         "data_receive": "OnDataReceive"}

_MAX_ERRORS = 100


class Callbacks:
    """The process-wide callback registrations of one loaded library."""

    def __init__(self, register: Callable[[str, Any], None]) -> None:
        self._register = register
        # Reentrant: a callback may itself register callbacks.
        self._lock = threading.RLock()
        self._current: Dict[str, Optional[Callable[[], Any]]] = {k: None for k in KINDS}
        self._thunks: List[Any] = []
        #: (kind, exception) for every exception a callback raised; the oldest drop out.
        self.errors: Deque[Tuple[str, BaseException]] = collections.deque(maxlen=_MAX_ERRORS)

    def set(self, kind: str, function: Optional[Callable[[], Any]]) -> None:
        """Registers `function` (no arguments) for `kind`; None removes the callback."""
        if function is not None and not callable(function):
            raise TypeError(f"callback for {kind} is not callable")
        with self._lock:
            # A CALLBACK() without a function is the null pointer that removes one.
            thunk = CALLBACK() if function is None else CALLBACK(self._guard(kind, function))
            if function is not None:
                self._thunks.append(thunk)
            self._register(KINDS[kind], thunk)
            self._current[kind] = function

    def get(self, kind: str) -> Optional[Callable[[], Any]]:
        """The function registered for `kind`, or None."""
        return self._current[kind]

    def clear(self) -> None:
        """Removes every callback."""
        for kind in KINDS:
            self.set(kind, None)

    def _guard(self, kind: str, function: Callable[[], Any]) -> Callable[[], None]:
        def run() -> None:
            try:
                function()
            except BaseException as exc:  # nothing may unwind into the library
                self.errors.append((kind, exc))
                logger.error("%s callback raised", kind, exc_info=exc)
        return run
