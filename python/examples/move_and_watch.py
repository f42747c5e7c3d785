#!/usr/bin/env python3
"""Opens drives, sets a motion profile, moves each one and polls its status.

Against simulated drives, from the repository root after a build:

    build/default/tools/nolvik-sim --address 127.0.18.2 &
    NOLVIK_LIBRARY=build/default/libnolvik.so python3 python/examples/move_and_watch.py 127.0.18.2

Add --tcp for TCP. Real drives move their motors: use this only where that is safe.
"""

from __future__ import annotations

import argparse
import sys

from nolvik import Library, NolvikError, Status


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("addresses", nargs="+", help="drive addresses (node 1 first)")
    parser.add_argument("--tcp", action="store_true", help="connect over TCP")
    parser.add_argument("--distance", type=int, default=4000, help="steps to move")
    options = parser.parse_args()

    lib = Library()
    lib.retry_times = 3
    lib.on_close(lambda: None)  # runs on a library thread; keep callbacks short
    drives = [lib.add_axis(a) for a in options.addresses]
    try:
        with lib.open(tcp=options.tcp):
            lib.set_comm_param()
            for drive in drives:
                drive.write_alarm_reset(1)
                drive.write_motor_enable()
                drive.acceleration_rate = 50.0
                drive.deceleration_rate = 50.0
                drive.velocity = 5.0
                print(f"node {drive.node} {drive.address}: model {drive.read_model_revision()}, "
                      f"velocity {drive.velocity} rev/s")
                drive.rel_move(options.distance)
                status = drive.wait_while_moving(timeout=30.0)
                print(f"  moved {options.distance} steps, at {drive.read_immediate_position()}, "
                      f"in position: {bool(status & Status.IN_POSITION)}")
    except NolvikError as error:
        print(f"{error.function}: error {error.code} {error.description!r}"
              f" (command {error.command!r})", file=sys.stderr)
        return 1
    except TimeoutError as error:
        print(error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
