#!/usr/bin/env python3
"""A USB NMEA receiver on a pseudo-terminal.

    nmea_serial.py [--fixture FILE] [--rate HZ] [--noise]

Prints the device path on its first line of output, then writes the fixture's lines (CR LF
ended) over and over at RATE lines a second; with --noise, binary junk and other sentences
between them. Without a fixture it stays silent. Runs until it is ended.
"""

import argparse
import os
import pty
import signal
import sys
import time

NOISE = [
    b"\x00\xff\x13garbage\xfe",
    b"$GPGSV,3,1,11,03,03,111,00,04,15,270,00*74",
    b"$GPGGA,,,,,,0,00,,,M,,M,,*66",
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--fixture")
    ap.add_argument("--rate", type=float, default=5.0)
    ap.add_argument("--noise", action="store_true")
    args = ap.parse_args()
    master, slave = pty.openpty()
    # The port keeps the kernel's defaults (cooked, echo on), as a fresh serial device has; a
    # pseudo-terminal's two ends share one setting, so the far end is left alone too.
    os.set_blocking(master, False)
    print(os.ttyname(slave), flush=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    lines = []
    if args.fixture:
        with open(args.fixture, "rb") as f:
            lines = [line.rstrip(b"\r\n") for line in f if line.strip()]
    if not lines:
        signal.pause()
    n = 0
    while True:
        out = lines[n % len(lines)]
        if args.noise:
            out = NOISE[n % len(NOISE)] + b"\r\n" + out
        try:
            os.write(master, out + b"\r\n")
        except OSError:
            pass
        # The port's echo comes back here: drop it so nothing fills up.
        try:
            while os.read(master, 4096):
                pass
        except (BlockingIOError, OSError):
            pass
        n += 1
        time.sleep(1 / args.rate)


if __name__ == "__main__":
    main()
