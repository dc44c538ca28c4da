#!/usr/bin/env python3
"""Runs COMMAND on a terminal of its own, as `make run` runs in one, and types Ctrl-C once the
program prints MARKER. Prints what the terminal showed, then one line "pair: APP LAN" (the
namespaces that were up, from $MAKE_RUN_DIR/pair.env) and one line "pids: ..." (the stand-ins'
pids, from its testbed folder), and exits with COMMAND's status.

    interrupt.py MARKER COMMAND ...
"""
import os
import pty
import re
import select
import sys
import time

marker, cmd = sys.argv[1].encode(), sys.argv[2:]
pid, fd = pty.fork()
if pid == 0:
    os.execvp(cmd[0], cmd)
seen, pair, pids, typed = b"", "", [], False
deadline = time.time() + 600
while time.time() < deadline:
    ready, _, _ = select.select([fd], [], [], 0.5)
    if ready:
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
    if not typed and marker in seen:
        with open(os.path.join(os.environ["MAKE_RUN_DIR"], "pair.env")) as f:
            names = dict(re.findall(r"(BL_NS_APP|BL_NS_LAN)=(\S+)", f.read()))
        pair = f"{names.get('BL_NS_APP', '')} {names.get('BL_NS_LAN', '')}"
        run_dir = os.path.join(os.environ["MAKE_RUN_DIR"], "testbed")
        for name in sorted(os.listdir(run_dir)):
            if name.endswith(".pid"):
                with open(os.path.join(run_dir, name)) as f:
                    pids.append(f.read().strip())
        time.sleep(1)
        os.write(fd, b"\x03")
        typed = True
_, status = os.waitpid(pid, 0)
sys.stdout.write(seen.decode(errors="replace").replace("\r\n", "\n"))
print(f"\npair: {pair}")
print(f"pids: {' '.join(pids)}")
sys.exit(os.waitstatus_to_exitcode(status))
