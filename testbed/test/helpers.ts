// Shared by the suites: running the testbed's scripts, and checking what a set leaves behind.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { mkdtemp, readdir, rm } from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';

export const TESTBED = fileURLToPath(new URL('..', import.meta.url));
export const REPO = path.resolve(TESTBED, '..');
// The cloud set's ports and those of the stand-ins `make run` starts too (hub, NMEA, maps, places).
export const PORTS = [8080, 9099, 4400, 4500, 8787, 8722, 8723, 10110, 8790, 8446, 8447];

// The sets this test file starts (itself or through scripts/run-local) are recorded as its own,
// so that if it is killed at its time limit the next testbed/start or testbed/stop stops them.
process.env.TESTBED_OWNER = String(process.pid);

export interface Run {
  code: number | null;
  signal: NodeJS.Signals | null;
  stdout: string;
  stderr: string;
}

// Runs a command to its end (killed after `timeoutMs`), with `env` added to this environment.
export function run(
  cmd: string,
  args: string[],
  env: Record<string, string> = {},
  timeoutMs = 300_000,
): Promise<Run> {
  return new Promise((resolve, reject) => {
    const child = spawn(cmd, args, {
      cwd: REPO,
      env: { ...process.env, ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
    child.on('error', reject);
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stdout, stderr });
    });
  });
}

export async function tempRunDir(): Promise<string> {
  return mkdtemp(path.join(os.tmpdir(), 'testbed-run-'));
}

function bindable(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.once('error', () => resolve(false));
    s.listen({ host: '127.0.0.1', port, exclusive: true }, () => s.close(() => resolve(true)));
  });
}

// The stand-in ports that cannot be bound right now.
export async function takenPorts(): Promise<number[]> {
  const out: number[] = [];
  for (const p of PORTS) if (!(await bindable(p))) out.push(p);
  return out;
}

// Running, that is: an exited process waiting to be reaped holds no port and counts as ended,
// but a zombie first thread whose other threads still run (the JVM exiting) does not.
export function alive(pid: number): boolean {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !/^\d+ \(.*\) [ZX] /s.test(stat) || readdirSync(`/proc/${pid}/task`).length > 1;
  } catch {
    return false;
  }
}

export async function pidFiles(runDir: string): Promise<string[]> {
  try {
    return (await readdir(runDir)).filter((f) => f.endsWith('.pid'));
  } catch {
    return [];
  }
}

// A listener on one stand-in port, held by the test.
export function holdPort(port: number): Promise<net.Server> {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen({ host: '127.0.0.1', port, exclusive: true }, () => resolve(s));
  });
}

export function closeServer(s: net.Server): Promise<void> {
  return new Promise((resolve) => s.close(() => resolve()));
}

// The payload of a JWT, for checks on claims.
export function jwtPayload(token: string): Record<string, unknown> {
  return JSON.parse(Buffer.from(token.split('.')[1] ?? '', 'base64url').toString('utf8')) as Record<
    string,
    unknown
  >;
}

// Suites that need the shared set call this first: a clear failure instead of a pile of refused
// connections when no set is running.
export async function requireSet(): Promise<void> {
  const { CLOUD_BASE } = await import('../lib/endpoints.js');
  try {
    const r = await fetch(`${CLOUD_BASE}/__testbed/health`, { signal: AbortSignal.timeout(3000) });
    if (r.ok) return;
  } catch {
    // reported below
  }
  throw new Error(
    `no stand-in set answers at ${CLOUD_BASE}: run testbed/start first (scripts/test-testbed does)`,
  );
}

/** Stops the sets of this checkout whose owner has ended (a test file that was killed). */
export async function reapOrphans(): Promise<Run> {
  const r = await run(path.join(TESTBED, 'stop'), ['--orphans']);
  assert.equal(r.code, 0, r.stderr);
  return r;
}

/**
 * For a suite that starts whole sets: call it inside the suite. The stand-in ports must be
 * free before it runs; each call of the returned function gives a fresh run folder, whose set
 * is stopped and folder removed after the suite.
 */
export function suiteRunDirs(): () => Promise<string> {
  const dirs: string[] = [];
  before(async () => {
    await reapOrphans();
    assert.deepEqual(
      await takenPorts(),
      [],
      'these suites need the stand-in ports free (is a set still running?)',
    );
  });
  after(async () => {
    for (const d of dirs) {
      await run(path.join(TESTBED, 'stop'), [], { TESTBED_RUN_DIR: d });
      await rm(d, { recursive: true, force: true });
    }
  });
  return async () => {
    const d = await tempRunDir();
    dirs.push(d);
    return d;
  };
}
