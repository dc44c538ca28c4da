#!/usr/bin/env python3
"""A cellular modem's AT port on a pseudo-terminal, answering like a Quectel module.

    modem.py --log FILE [--scenario FILE]

Prints the port's device path on its first line of output and keeps the port's far end open
until it is ended (so the port's settings survive the agent closing it). Echo is on (ATE1):
each command comes back before the answer, and every line ends with CR LF.

The scenario is JSON: {"COMMAND": ANSWER, ...}, the command as sent without its CR, an ANSWER
being a text of reply lines (OK follows), {"lines": [...], "delay": SECONDS, "final": "OK"},
{"cme": N} ("+CME ERROR: N"), "ERROR", or null for silence. Unknown commands answer ERROR.

The log gets one line per command received ("AT+QCSQ"), and "FAULT echo: TEXT" when what the
modem wrote comes back to it, which happens when the port was left with echo on.
"""

import argparse
import json
import os
import pty
import signal
import sys
import threading
import time

DEFAULTS = {
    "ATE1": "",
    "AT": "",
    "AT+QCSQ": '+QCSQ: "LTE",-65,-95,150,-10',
    "AT+COPS?": '+COPS: 0,0,"AT&T",7',
    "AT+CPIN?": "+CPIN: READY",
    "AT+QGDCNT?": "+QGDCNT: 1024,2048",
    "AT+QGPSLOC=2": {"cme": 516},
    "AT+CFUN=1,1": "",
    "AT+QGDCNT=0": "",
    'AT+QGPSCFG="autogps",1': "",
    "AT+QGPS=1": "",
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--scenario")
    ap.add_argument("--log", required=True)
    args = ap.parse_args()
    answers = dict(DEFAULTS)
    if args.scenario:
        with open(args.scenario, encoding="utf-8") as f:
            answers.update(json.load(f))

    master, slave = pty.openpty()
    # The port keeps the kernel's defaults (cooked, echo on), as a fresh serial device has; a
    # pseudo-terminal's two ends share one setting, so the far end is left alone too.
    print(os.ttyname(slave), flush=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    log = open(args.log, "a", buffering=1, encoding="utf-8")
    lock = threading.Lock()
    sent = []  # lines this modem wrote; one coming back means the port echoes

    def write(text):
        with lock:
            for line in text.split("\r\n"):
                if line.strip():
                    sent.append(line.strip())
            del sent[:-64]
            os.write(master, text.encode())

    def answer(cmd):
        a = answers.get(cmd, "ERROR")
        if a is None:
            return
        delay = 0
        if isinstance(a, dict):
            delay = a.get("delay", 0)
            if "cme" in a:
                body, final = [], f"+CME ERROR: {a['cme']}"
            else:
                body, final = a.get("lines", []), a.get("final", "OK")
        elif a == "ERROR":
            body, final = [], "ERROR"
        else:
            body, final = ([a] if a else []), "OK"
        if delay:
            time.sleep(delay)
        write("".join(f"\r\n{line}\r\n" for line in body) + f"\r\n{final}\r\n")

    buf = b""
    while True:
        try:
            data = os.read(master, 1024)
        except OSError:
            time.sleep(0.05)
            continue
        write(data.decode("latin-1"))  # ATE1: the characters come straight back
        buf += data
        while True:
            cut = min((i for i in (buf.find(b"\r"), buf.find(b"\n")) if i >= 0), default=-1)
            if cut < 0:
                break
            line, buf = buf[:cut].decode("latin-1").strip(), buf[cut + 1 :]
            if not line:
                continue
            with lock:
                echoed = line in sent
            if echoed and not line.upper().startswith("AT"):
                log.write(f"FAULT echo: {line}\n")
                continue
            if not line.upper().startswith("AT"):
                continue
            log.write(line + "\n")
            threading.Thread(target=answer, args=(line,), daemon=True).start()


if __name__ == "__main__":
    main()
