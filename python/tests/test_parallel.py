"""Parallel drives from Python: the mode, batches with per-entry results, and errors that
carry the failing thread's own record."""

from __future__ import annotations

import threading
import time
import unittest

import support
from nolvik import Exchange, Library, NolvikError

ANSWERING = [support.address(40), support.address(41), support.address(42)]
SILENT = support.address(43)
DELAY_MS = 40


class ParallelTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls) -> None:
        cls.sim = support.Simulator(ANSWERING, extra=["--reply-delay-us", str(DELAY_MS * 1000)])
        cls.silent = support.Simulator([SILENT], extra=["--loss", "1"])

    @classmethod
    def tearDownClass(cls) -> None:
        cls.sim.stop()
        cls.silent.stop()

    def setUp(self) -> None:
        self.lib = Library()
        self.lib.close()
        self.lib.clear_all_axes()
        self.drives = [self.lib.add_axis(a) for a in ANSWERING + [SILENT]]
        self.lib.execute_timeout = 150
        self.lib.open(tcp=False)
        self.addCleanup(self.lib.clear_all_axes)
        self.addCleanup(self.lib.close)
        self.addCleanup(setattr, self.lib, "execute_timeout", 30)
        self.addCleanup(setattr, self.lib, "parallel_drives", False)

    def test_mode_round_trips_and_refuses_other_values(self) -> None:
        self.assertFalse(self.lib.parallel_drives)
        self.lib.parallel_drives = True
        self.assertTrue(self.lib.parallel_drives)
        for bad in (2, -1, "yes", None):
            with self.subTest(bad=bad), self.assertRaises(ValueError):
                self.lib.parallel_drives = bad
        self.assertTrue(self.lib.parallel_drives)

    def test_batch_gives_each_entry_its_own_result(self) -> None:
        results = self.lib.execute_many([
            (1, "AC", "AC="),
            (self.drives[1], "VE"),
            (4, "AC"),    # silent
            (99, "AC"),   # not listed
            (3, ""),      # empty
        ])
        self.assertTrue(all(isinstance(r, Exchange) for r in results))
        self.assertEqual([r.ok for r in results], [True, True, False, False, False])
        self.assertEqual([r.code for r in results], [0, 0, 102, 101, 105])
        self.assertTrue(results[0].reply.startswith("AC="))
        self.assertEqual(results[0].value(), results[0].reply[3:])
        self.assertEqual(results[2].description, "Drive did not respond.")
        self.assertIsNone(results[0].error)
        with self.assertRaises(NolvikError) as caught:
            results[3].value()
        self.assertEqual((caught.exception.code, caught.exception.command), (101, "AC"))
        self.assertEqual((caught.exception.node, caught.exception.address), (99, None))
        silent = results[2].error
        self.assertEqual((silent.node, silent.address), (4, SILENT))
        self.assertIn(f"on node 4 ({SILENT}): 102 [AC]", str(silent))
        # The batch's record is the lowest failed entry's, in this thread's record too.
        self.assertEqual(self.lib.thread_error().code, 102)
        self.assertEqual(self.lib.last_error().code, 102)
        self.assertEqual(self.lib.execute_many([]), [])
        with self.assertRaises(ValueError):
            self.lib.execute_many([(1,)])

    def test_a_silence_limit_ends_a_silent_drives_entries_early(self) -> None:
        # Drive 1 answers after DELAY_MS, within the limit; the silent drive would hold the
        # batch for its execute time-out and retries without it.
        self.lib.execute_timeout = 1000
        start = time.monotonic()
        results = self.lib.execute_many([(1, "AC", "AC="), (4, "AC"), (4, "VE")],
                                        within_ms=4 * DELAY_MS)
        self.assertEqual([r.code for r in results], [0, 102, 102])
        self.assertLess(time.monotonic() - start, 1.0, "less than one execute time-out")
        for bad in (0, -5, 1.5, True, "20"):
            with self.subTest(bad=bad), self.assertRaises(ValueError):
                self.lib.execute_many([(1, "AC")], within_ms=bad)

    def test_number_is_the_librarys_conversion_beside_the_text(self) -> None:
        drive = self.drives[0]
        drive.write_motor_enable()
        drive.write_set_position(-200)
        drive.acceleration_rate = 25.0
        drive.jog_mode = 2
        results = self.lib.execute_many([(1, c, c[:2] + "=") for c in
                                         ("AC", "JM", "IP", "IV0", "SC")]
                                        + [(1, "AC30"), (1, "VE", "VE="), (4, "AC", "AC=")])
        # (command, number, its type): a signed count, a word, a scaled reading, a real
        # and an integer parameter, each as its typed export gives it.
        cases = [(0, 25.0, float), (1, 2, int), (2, -200, int), (3, 0.0, float)]
        for index, number, kind in cases:
            with self.subTest(command=results[index].command):
                self.assertEqual(results[index].number(), number)
                self.assertIs(type(results[index].number()), kind)
        self.assertEqual(results[0].value(), "25.000", "the text is kept")
        status = results[4].number()
        self.assertEqual(status, drive.read_status_code())
        self.assertIs(type(status), int)
        with self.assertRaises(ValueError):
            results[5].number()     # a write: no value to convert
        # Refused by the drive before any conversion: the entry's own failure.
        with self.assertRaises(NolvikError) as caught:
            results[7].number()
        self.assertEqual((caught.exception.code, caught.exception.node), (102, 4))
        # A reply the library's conversion refuses raises its record, as the export would.
        odd = Exchange(1, "AC", "AC=", True, 0, "AC=", "", ANSWERING[0],
                       results[0]._converter)
        with self.assertRaises(NolvikError) as caught:
            odd.number()
        self.assertEqual(caught.exception.code, 102)

    def test_query_all_overlaps_the_drives(self) -> None:
        self.lib.clear_all_axes()
        self.lib.close()
        for a in ANSWERING:
            self.lib.add_axis(a)
        self.lib.open()
        start = time.monotonic()
        results = self.lib.query_all("AC")
        elapsed = time.monotonic() - start
        self.assertEqual([r.ok for r in results], [True] * len(ANSWERING))
        self.assertTrue(all(r.value() for r in results))
        # One after the other would take three delays.
        self.assertLess(elapsed, 2.5 * DELAY_MS / 1000)

    def test_errors_carry_the_failing_threads_own_record(self) -> None:
        self.lib.parallel_drives = True
        mismatched: list = []

        def fail(command: str) -> None:
            for _ in range(20):
                try:
                    self.lib.drive(99).execute(command)
                except NolvikError as e:
                    if (e.code, e.command) != (101, command):
                        mismatched.append((command, e.code, e.command))

        threads = [threading.Thread(target=fail, args=(f"T{k}",)) for k in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(timeout=30)
        self.assertEqual(mismatched, [])
        fresh: list = []
        t = threading.Thread(target=lambda: fresh.append(self.lib.thread_error()))
        t.start()
        t.join(timeout=30)
        self.assertEqual(fresh[0].code, 0)


if __name__ == "__main__":
    unittest.main()
