"""The library's self-description through the package, and its calls on a simulated drive."""

from __future__ import annotations

import unittest

import support
from nolvik import Alarm, Library, NolvikError, Status
from nolvik._exports import CONSTANTS, EXPORTS


class DescriptionTest(unittest.TestCase):
    def setUp(self) -> None:
        self.lib = Library()

    def test_parameters_name_their_exports(self) -> None:
        params = {p.name: p for p in self.lib.parameters}
        self.assertEqual(len(params), len(self.lib.parameters))
        ac = params["AccelerationRate"]
        self.assertEqual((ac.code, ac.type_name, ac.readable, ac.writable, ac.indexed),
                         ("AC", "REAL", True, True, False))
        self.assertEqual((params["JogMode"].minimum, params["JogMode"].maximum), (0, 255))
        self.assertTrue(params["HomingVelocity"].indexed)
        self.assertFalse(params["Protocol"].writable)
        for p in params.values():
            self.assertIn("Read" + p.name, EXPORTS)
            # WriteSetDirection takes a number and a letter, not the value read.
            if p.writable:
                self.assertIn("Write" + p.name, EXPORTS)
            self.assertEqual(self.lib.parameter_index(p.name), p.index)
        with self.assertRaises(KeyError):
            self.lib.parameter_index("NoSuchThing")

    def test_readings_bits_and_codes(self) -> None:
        readings = {r.name: r for r in self.lib.readings}
        self.assertEqual((readings["velocity"].command, readings["velocity"].prefix,
                          readings["velocity"].unit, readings["velocity"].kind_name),
                         ("IV0", "IV=", "rev/s", "SCALED"))
        self.assertEqual(readings["status"].export_name, "ReadStatusCode")
        # The package's flag enums, made from the tables at build time, agree.
        self.assertEqual({b.mask for b in self.lib.status_bits}, {int(s) for s in Status})
        main = [b for b in self.lib.alarm_bits if b.word == "AL"]
        self.assertEqual({b.mask for b in main}, {int(a) for a in Alarm})
        self.assertIn("ccw-limit", {b.name for b in main})
        codes = {c.name: c.code for c in self.lib.error_codes}
        self.assertEqual(codes, {n: v for n, v in CONSTANTS.items() if n.startswith("NOLVIK_E_")})
        self.assertEqual(self.lib.error_text(101), "Port is not open.")
        self.assertEqual(self.lib.error_text(0), "")

    def test_conversion_as_the_typed_exports(self) -> None:
        self.assertEqual(self.lib.convert_reading("position", "IP=FFFFFF38"), -200)
        self.assertEqual(self.lib.convert_reading("temperature", "IT=01F4"), 50.0)
        self.assertEqual(self.lib.convert_parameter("ChangeDistance", "DC=4294967096"), -200)
        for reply, code in (("*", 112), ("?4", 103), ("", 102), ("IP=", 102)):
            with self.subTest(reply=reply):
                with self.assertRaises(NolvikError) as caught:
                    self.lib.convert_reading("position", reply)
                self.assertEqual(caught.exception.code, code)


class DriveDescriptionTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls) -> None:
        cls.answering, cls.silent = support.address(26), support.address(27)
        cls.sim = support.Simulator([cls.answering])
        cls.lib = Library()
        cls.lib.close()
        cls.lib.clear_all_axes()
        cls.drive = cls.lib.add_axis(cls.answering)
        cls.silent_drive = cls.lib.add_axis(cls.silent)
        cls.lib.open(allow_partial=True)
        cls.lib.execute_timeout = 200

    @classmethod
    def tearDownClass(cls) -> None:
        cls.lib.execute_timeout = 30
        cls.lib.close()
        cls.lib.clear_all_axes()
        cls.sim.stop()

    def test_read_write_and_refusal(self) -> None:
        self.drive.write_parameter("AccelerationRate", 12.5)
        self.assertEqual(self.drive.read_parameter("AccelerationRate"), 12.5)
        self.drive.write_parameter("ChangeDistance", -200)
        self.assertEqual(self.drive.read_parameter("ChangeDistance"), -200)
        self.assertEqual(self.drive.acceleration_rate, 12.5)
        with self.assertRaises(NolvikError) as caught:
            self.drive.write_parameter("JogMode", 256)
        self.assertEqual(caught.exception.code, 116)
        self.assertIsInstance(self.drive.read_reading("position"), float)

    def test_prepare_fails_only_the_silent_drive(self) -> None:
        self.drive.prepare()
        with self.assertRaises(NolvikError) as caught:
            self.silent_drive.prepare()
        self.assertIn(caught.exception.code, (101, 102))
        self.drive.prepare()


if __name__ == "__main__":
    unittest.main()
