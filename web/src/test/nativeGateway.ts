// A test mode for the fake shell: `raw_linktap_post` is handed to the real native command
// through berthlark-ipc, so a gateway POST really travels to the gateway stand-in. The command
// always dials port 80, so only loopback targets are let through, and suites that use this run
// inside a network namespace of the test harness, where port 80 on loopback is their own.
//
//   const shell = setupFakeShell();
//   beforeEach(() => answerGatewayNatively(shell));
import { execFile } from 'node:child_process';
import { failWith, type FakeArgs, type FakeShell } from '../bridge/testing/fakeShell';
import { requireIpcBinary } from '../hub/testing/nativeLanHttp';

// The command's own worst case is 3 s to connect and 5 s per stalled read or write.
const SPAWN_TIMEOUT_MS = 20_000;

function runNative(binary: string, args: FakeArgs): Promise<unknown> {
  const ip = typeof args.ip === 'string' ? args.ip : '';
  if (!/^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(ip)) {
    return Promise.resolve(failWith(`test road: ${ip} is not a loopback address`));
  }
  return new Promise((resolve) => {
    execFile(
      binary,
      ['raw_linktap_post', JSON.stringify(args)],
      { timeout: SPAWN_TIMEOUT_MS, maxBuffer: 4 << 20 },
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

/** Answers the fake shell's `raw_linktap_post` with the real command. */
export function answerGatewayNatively(shell: FakeShell, binary = requireIpcBinary()): void {
  shell.answer('raw_linktap_post', (args) => runNative(binary, args));
}

/** Refuses to go on outside a harness namespace, where port 80 on loopback is not ours. */
export function requireHarnessNamespace(): void {
  if (!process.env.BL_NS) {
    throw new Error(
      'this suite listens on port 80 of loopback: run it inside the test network harness (scripts/netns run -- ...)',
    );
  }
}
