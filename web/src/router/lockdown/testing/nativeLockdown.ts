// A test mode for the fake shell: `read_lockdown` and `apply_lockdown` are handed to the real
// native commands through berthlark-ipc, with a host-key record of their own (a temporary
// XDG_DATA_HOME per test), so the SSH road really signs in to a stand-in router. Loopback
// targets only.
//
//   const { shell } = setupProfile();
//   setupNativeLockdown(shell);          // before each test, with a fresh host-key record
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterEach, beforeEach } from 'vitest';
import { failWith, type FakeArgs, type FakeShell } from '../../../bridge/testing/fakeShell';
import { requireIpcBinary } from '../../../hub/testing/nativeLanHttp';

// The apply's own limits (15 s connect, 45 s silence) with headroom for a busy machine.
const SPAWN_TIMEOUT_MS = 120_000;

function run(binary: string, cmd: string, args: FakeArgs, home: string): Promise<unknown> {
  if (typeof args.host !== 'string' || !/^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(args.host)) {
    return Promise.resolve(failWith(`test road: ${String(args.host)} is not a loopback address`));
  }
  return new Promise((resolve) => {
    execFile(
      binary,
      [cmd, JSON.stringify(args)],
      {
        timeout: SPAWN_TIMEOUT_MS,
        maxBuffer: 16 << 20,
        env: { ...process.env, XDG_DATA_HOME: home },
      },
      (error, stdout, stderr) => {
        if (!error) {
          resolve(JSON.parse(stdout) as unknown);
          return;
        }
        // Exit status 1: the command's own failure text, as the shell would reject with it.
        resolve(failWith(stderr.trim() || error.message));
      },
    );
  });
}

/**
 * Answers the fake shell's lockdown commands with the real ones, for every test of the file,
 * each test with a host-key record of its own (every fake router has new host keys).
 */
export function setupNativeLockdown(shell: FakeShell): void {
  let home = '';
  beforeEach(() => {
    const binary = requireIpcBinary();
    home = mkdtempSync(path.join(tmpdir(), 'bl-lockdown-xdg-'));
    const own = home;
    for (const cmd of ['read_lockdown', 'apply_lockdown']) {
      shell.answer(cmd, (args) => run(binary, cmd, args, own));
    }
  });
  afterEach(() => rmSync(home, { recursive: true, force: true }));
}
