// A test mode for the fake shell: `lan_http_request` is handed to the real native command
// through berthlark-ipc, so requests that routedFetch sends really travel to the stand-ins. Only
// loopback targets are let through (and the test harness's own subnet when running inside it).
//
//   const shell = setupFakeShell();
//   beforeEach(() => answerLanHttpNatively(shell));
//
// The binary is $BERTHLARK_IPC, else $BL_BUILD_DIR/tools/ipc/berthlark-ipc, else the default
// build's (build/native/tools/ipc/berthlark-ipc).
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { failWith, type FakeArgs, type FakeShell } from '../../bridge/testing/fakeShell';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../..');
// Headroom over the request's own time-out before the process is given up on.
const SPAWN_MARGIN_MS = 5_000;
const DEFAULT_TIMEOUT_MS = 8_000;

/** Where berthlark-ipc is expected. */
export function ipcBinaryPath(): string {
  if (process.env.BERTHLARK_IPC) return process.env.BERTHLARK_IPC;
  const build = process.env.BL_BUILD_DIR || path.join(REPO, 'build', 'native');
  return path.join(build, 'tools', 'ipc', 'berthlark-ipc');
}

/** The berthlark-ipc binary; throws with what to do when it is not built. */
export function requireIpcBinary(): string {
  const binary = ipcBinaryPath();
  if (!existsSync(binary)) {
    throw new Error(
      `berthlark-ipc is not at ${binary}: build the program (make build) or set BERTHLARK_IPC`,
    );
  }
  return binary;
}

function allowedTarget(url: string): boolean {
  let host: string;
  try {
    host = new URL(url).hostname;
  } catch {
    return false;
  }
  const m = /^(\d{1,3})\.(\d{1,3})\.\d{1,3}\.\d{1,3}$/.exec(host);
  if (!m) return false;
  if (m[1] === '127') return true;
  // Harness addresses, and a device's own set-up access point, only inside a harness namespace.
  if (!process.env.BL_NS) return false;
  return (m[1] === '10' && m[2] === '213') || host === '192.168.33.1';
}

function runNative(binary: string, args: FakeArgs): Promise<unknown> {
  const url = typeof args.url === 'string' ? args.url : '';
  if (!allowedTarget(url)) {
    return Promise.resolve(failWith(`test road: ${url} is not a loopback or harness address`));
  }
  const timeoutMs = typeof args.timeoutMs === 'number' ? args.timeoutMs : DEFAULT_TIMEOUT_MS;
  return new Promise((resolve) => {
    execFile(
      binary,
      ['lan_http_request', JSON.stringify(args)],
      { timeout: timeoutMs + SPAWN_MARGIN_MS, maxBuffer: 16 << 20 },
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

/** Answers the fake shell's `lan_http_request` with the real command. */
export function answerLanHttpNatively(shell: FakeShell, binary = requireIpcBinary()): void {
  shell.answer('lan_http_request', (args) => runNative(binary, args));
}
