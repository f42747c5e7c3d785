"""Callbacks from the library's threads into Python."""

from __future__ import annotations

import threading
import unittest

import support
from nolvik import Library


class Recorder:
    """Counts calls and notes the threads they came on."""

    def __init__(self) -> None:
        self.lock = threading.Lock()
        self.threads: list[int] = []

    def __call__(self) -> None:
        with self.lock:
            self.threads.append(threading.get_ident())

    @property
    def count(self) -> int:
        with self.lock:
            return len(self.threads)


class CallbackTest(unittest.TestCase):
    def setUp(self) -> None:
        self.lib = Library()
        self.lib.close()
        self.lib.clear_all_axes()
        self.address = support.address(30)
        self.sim = support.Simulator([self.address])
        self.addCleanup(self.sim.stop)
        self.drive = self.lib.add_axis(self.address)
        self.addCleanup(self.lib.clear_all_axes)
        self.addCleanup(self.lib.close)
        for register in (self.lib.on_connect, self.lib.on_close, self.lib.on_data_send,
                         self.lib.on_data_receive):
            self.addCleanup(register, None)
        self.addCleanup(self.lib.set_trigger_send_event, False)
        self.addCleanup(self.lib.set_trigger_receive_event, False)

    def test_tcp_connect_and_close_arrive_on_a_library_thread(self) -> None:
        connected, closed = Recorder(), Recorder()
        self.lib.on_connect(connected)
        self.lib.on_close(closed)
        self.lib.open(tcp=True)
        self.assertTrue(support.wait_for(lambda: connected.count == 1))
        self.assertNotEqual(connected.threads[0], threading.get_ident())
        self.lib.close()
        self.assertTrue(support.wait_for(lambda: closed.count == 1))
        self.assertEqual(connected.count, 1)

    def test_traffic_callbacks_follow_their_triggers(self) -> None:
        sent, received = Recorder(), Recorder()
        self.lib.on_data_send(sent)
        self.lib.on_data_receive(received)
        self.lib.open()
        self.drive.execute("VE")
        self.assertEqual((sent.count, received.count), (0, 0))
        self.lib.set_trigger_send_event(True)
        self.lib.set_trigger_receive_event(True)
        self.drive.execute("VE")
        self.assertEqual(sent.threads, [threading.get_ident()])
        self.assertTrue(support.wait_for(lambda: received.count == 1))
        self.assertNotEqual(received.threads[0], threading.get_ident())
        self.lib.on_data_send(None)
        self.drive.execute("VE")
        self.assertEqual(sent.count, 1)

    def test_an_exception_in_a_callback_stays_in_python(self) -> None:
        def broken() -> None:
            raise RuntimeError("callback fault")

        before = len(self.lib.callback_errors)
        self.lib.on_data_send(broken)
        self.lib.set_trigger_send_event(True)
        self.lib.open()
        self.assertEqual(self.drive.execute("VE")[:3], "VE=")
        errors = self.lib.callback_errors[before:]
        self.assertEqual([(kind, str(exc)) for kind, exc in errors],
                         [("data_send", "callback fault")])


if __name__ == "__main__":
    unittest.main()
