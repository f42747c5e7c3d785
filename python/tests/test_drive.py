"""Drive methods against simulated drives, over UDP and over TCP."""

from __future__ import annotations

import typing
import unittest

import support  # noqa: F401  (private configuration before the library loads)
from nolvik import Library, NolvikError, Status
from nolvik._exports import DriveExports


def _reads_without_arguments() -> list:
    """Every drive query that takes nothing but the node: (method name, return type)."""
    result = []
    for name, attr in vars(DriveExports).items():
        if callable(attr) and not name.startswith("_") and (
                name.startswith("read_") or name.startswith("is_")):
            hints = typing.get_type_hints(attr)
            if list(hints) == ["return"]:
                result.append((name, hints["return"]))
    return result


class DriveTests:
    """Mixed into one TestCase per mode; TCP is set by the subclass."""

    TCP = False
    HOSTS = (0, 1)

    @classmethod
    def setUpClass(cls) -> None:
        cls.addresses = [support.address(i + (10 if cls.TCP else 0)) for i in cls.HOSTS]
        cls.sim = support.Simulator(cls.addresses)
        cls.lib = Library()
        cls.lib.close()
        cls.lib.clear_all_axes()
        cls.drives = [cls.lib.add_axis(a) for a in cls.addresses]
        cls.lib.open(tcp=cls.TCP)

    @classmethod
    def tearDownClass(cls) -> None:
        cls.lib.close()
        cls.lib.clear_all_axes()
        cls.sim.stop()

    def test_opened_drives(self) -> None:
        self.assertTrue(self.lib.is_open)
        self.assertEqual([d.address for d in self.drives], self.addresses)
        self.assertTrue(all(d.is_open for d in self.drives))

    def test_round_trips_give_typed_values(self) -> None:
        d = self.drives[0]
        # (setter, getter, value, expected): signed parameters come back signed, reals
        # with the three decimals that are sent.
        cases = [
            (lambda v: setattr(d, "acceleration_rate", v), lambda: d.acceleration_rate, 25.0, 25.0),
            (lambda v: setattr(d, "velocity", v), lambda: d.velocity, 10.2504, 10.25),
            (lambda v: setattr(d, "set_position", v), lambda: d.set_position, -200, -200),
            (lambda v: setattr(d, "distance_or_position", v), lambda: d.distance_or_position,
             2**31 - 1, 2**31 - 1),
            (lambda v: setattr(d, "jog_mode", v), lambda: d.jog_mode, 2, 2),
            (lambda v: d.write_homing_velocity(2, v), lambda: d.read_homing_velocity(2), 1.5, 1.5),
        ]
        for setter, getter, value, expected in cases:
            with self.subTest(value=value):
                setter(value)
                got = getter()
                self.assertEqual(got, expected)
                self.assertIs(type(got), type(expected))
        self.assertEqual(d.last_sent(), b"HV2\r")

    def test_every_query_gives_its_type_or_raises(self) -> None:
        d = self.drives[0]
        reads = _reads_without_arguments()
        self.assertGreater(len(reads), 100)
        answered = 0
        for name, hint in reads:
            with self.subTest(name=name):
                try:
                    value = getattr(d, name)()
                except NolvikError as e:
                    self.assertIn(e.code, (102, 103, 112))
                    continue
                answered += 1
                origin = typing.get_origin(hint)
                if origin is tuple:
                    self.assertEqual([type(v) for v in value], list(typing.get_args(hint)))
                else:
                    self.assertIs(type(value), hint)
        self.assertGreater(answered, len(reads) // 2)

    def test_nodes_are_separate(self) -> None:
        first, second = self.drives
        first.velocity = 3.0
        second.velocity = 4.0
        self.assertEqual((first.velocity, second.velocity), (3.0, 4.0))

    def test_raw_commands(self) -> None:
        d = self.drives[1]
        self.assertEqual(d.execute("AC30"), "%")
        reply = d.execute("AC")
        self.assertRegex(reply, r"^AC=30(\.0*)?$")
        self.assertEqual(d.last_received(), reply.encode() + b"\r")
        word, hardware = d.ping()
        self.assertIsInstance(word, int)
        self.assertRegex(hardware, r"^([0-9A-F]{2}-){5}[0-9A-F]{2}$")
        self.assertIsInstance(d.read_model_revision(), str)

    def test_move_with_status_polling(self) -> None:
        d = self.drives[0]
        d.write_motor_enable()
        self.assertTrue(d.is_motor_enabled)
        d.distance_or_position = 0
        d.write_set_position(0)
        d.rel_move(4000, velocity=5.0, acceleration=100.0, deceleration=100.0)
        seen = Status(0)
        for _ in range(500):
            status = d.status
            seen |= status
            if not status & Status.MOVING:
                break
            self.assertTrue(d.is_moving or not d.status & Status.MOVING)
        final = d.wait_while_moving(timeout=10.0)
        self.assertIn(Status.MOVING, seen, "the move was never seen under way")
        self.assertFalse(final & Status.MOVING)
        self.assertFalse(d.is_in_alarm)

    def test_refused_command_raises_with_the_record(self) -> None:
        with self.assertRaises(NolvikError) as caught:
            self.drives[0].execute("QQ")
        e = caught.exception
        self.assertEqual((e.function, e.code, e.command), ("ExecuteVexlCommand", 103, "QQ"))
        self.assertEqual(e.reply, "?1")
        self.assertEqual(e.info, self.lib.last_error())
        self.assertEqual((e.node, e.address), (1, self.addresses[0]))
        self.assertIn(f"ExecuteVexlCommand failed on node 1 ({self.addresses[0]}): 103 [QQ]",
                      str(e))

    def test_node_beyond_the_list_raises(self) -> None:
        ghost = self.lib.drive(len(self.drives) + 1)
        # Commands report the failed connection check over the node check's 113.
        cases = [(lambda: ghost.velocity, 101, "VE"), (lambda: ghost.is_moving, 101, "SC"),
                 (lambda: ghost.is_open, 113, "")]
        for call, code, command in cases:
            with self.subTest(code=code, command=command):
                with self.assertRaises(NolvikError) as caught:
                    call()
                self.assertEqual((caught.exception.code, caught.exception.command),
                                 (code, command))
                self.assertEqual((caught.exception.node, caught.exception.address),
                                 (ghost.node, None))
                self.assertIn(f"on node {ghost.node}: ", str(caught.exception))

    def test_values_that_do_not_fit_are_refused_before_sending(self) -> None:
        d = self.drives[0]
        d.execute("VE")
        cases = [
            (lambda: d.write_jog_mode(300), ValueError),
            (lambda: d.write_set_position(2**31), ValueError),
            (lambda: d.write_velocity("fast"), TypeError),
            (lambda: d.write_stop_move("ab"), ValueError),
            (lambda: d.execute("VE\0AC"), ValueError),
            (lambda: self.lib.drive(256).read_immediate_actual_velocity(), ValueError),
        ]
        for call, error in cases:
            with self.subTest(error=error):
                with self.assertRaises(error):
                    call()
        self.assertEqual(d.last_sent(), b"VE\r")

    def test_only_parameters_can_be_set(self) -> None:
        d = self.drives[0]
        d.execute("VE")
        cases = [
            ("velocty", "drive has no parameter 'velocty'; did you mean 'velocity'?"),
            ("accelleration_rate", "did you mean 'acceleration_rate'?"),
            ("status", "status is read-only"),
            ("is_moving", "is_moving is read-only"),
            ("node", "node is fixed"),
            ("feedto_length", "feedto_length is a command, not a parameter: call write_feedto_length"),
            ("xyzzy", "drive has no parameter 'xyzzy'"),
        ]
        for name, message in cases:
            with self.subTest(name=name):
                with self.assertRaises(AttributeError) as caught:
                    setattr(d, name, 12.0)
                self.assertIn(message, str(caught.exception))
                self.assertEqual(vars(d), {"library": self.lib, "node": 1})
        self.assertEqual(d.last_sent(), b"VE\r", "nothing was sent")
        self.assertEqual(d.node, 1)

    def test_mistyped_reads_suggest_the_name(self) -> None:
        d = self.drives[0]
        cases = [
            ("velocty", "drive has no attribute 'velocty'; did you mean 'velocity'?"),
            ("read_velocty", "did you mean 'read_velocity'?"),
            ("is_movng", "did you mean 'is_moving'?"),
            ("xyzzy", "drive has no attribute 'xyzzy'"),
        ]
        for name, message in cases:
            with self.subTest(name=name):
                with self.assertRaises(AttributeError) as caught:
                    getattr(d, name)
                self.assertIn(message, str(caught.exception))
        self.assertFalse(hasattr(d, "__deepcopy__"))
        self.assertEqual(getattr(d, "velocty", "default"), "default")

    def test_status_and_alarm_print_their_bits(self) -> None:
        d = self.drives[0]
        d.write_motor_enable()
        status = d.status
        self.assertIn("MOTOR_ENABLED", str(status).split("|"))
        self.assertEqual(f"{status}", str(status))
        self.assertEqual(f"{status:04X}", f"{int(status):04X}")
        self.assertEqual(str(d.alarm), "0")
        self.assertEqual(str(Status.MOVING | Status.MOTOR_ENABLED), "MOTOR_ENABLED|MOVING")

    def test_write_only_parameters_are_write_only_properties(self) -> None:
        d = self.drives[1]
        for name, value, sent in (("alarm_reset", 1, b"AR\r"), ("alarm_reset", 0, b"AX\r"),
                                  ("stop", 0, b"ST\r")):
            with self.subTest(name=name, value=value):
                setattr(d, name, value)
                self.assertEqual(d.last_sent(), sent)
        with self.assertRaises(AttributeError) as caught:
            d.alarm_reset
        self.assertIn("alarm_reset is write-only", str(caught.exception))

    def test_optional_arguments_select_the_bare_command(self) -> None:
        d = self.drives[1]
        d.write_motor_enable()
        d.write_feedto_length(None)
        self.assertEqual(d.last_sent(), b"FL\r")
        d.wait_while_moving(timeout=10.0)
        d.write_feedto_length(-5)
        self.assertEqual(d.last_sent(), b"FL-5\r")
        d.wait_while_moving(timeout=10.0)


class UdpDriveTest(DriveTests, unittest.TestCase):
    TCP = False


class TcpDriveTest(DriveTests, unittest.TestCase):
    TCP = True


if __name__ == "__main__":
    unittest.main()
