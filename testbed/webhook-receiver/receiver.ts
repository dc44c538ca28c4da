// The webhook receiver as the suites use it: started as a child process on its fixed loopback
// ports, mapped into the cloud stand-in's host table, read through its control port.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { cloud } from '../lib/client.js';
import type { ReceivedRequest } from './server.js';

export type { ReceivedRequest };

const TESTBED = fileURLToPath(new URL('..', import.meta.url));
export const RECEIVER_NAME = 'hooks.example.test';
export const RECEIVER_PORT = 8451;
export const RECEIVER_CONTROL_PORT = 8457;

export interface Receiver {
  caPem: string;
  requests(): Promise<ReceivedRequest[]>;
  setStatus(status: number): Promise<void>;
  reset(): Promise<void>;
  /** Enters the receiver in the cloud stand-in's host table (cleared by every reset). */
  mapInCloud(): Promise<void>;
  stop(): Promise<void>;
}

async function control(method: string, p: string, body?: unknown): Promise<unknown> {
  const r = await fetch(`http://127.0.0.1:${RECEIVER_CONTROL_PORT}/__control/${p}`, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(30_000),
  });
  if (r.status !== 200) throw new Error(`receiver ${method} ${p}: HTTP ${r.status}`);
  return r.json();
}

function waitReady(child: ChildProcess, timeoutMs: number): Promise<void> {
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`receiver not ready: ${out}`)), timeoutMs);
    const seen = (d: Buffer) => {
      out += d.toString();
      if (/^ready$/m.test(out)) {
        clearTimeout(timer);
        resolve();
      }
    };
    child.stdout?.on('data', seen);
    child.stderr?.on('data', (d: Buffer) => (out += d.toString()));
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`receiver ended (${code}): ${out}`));
    });
  });
}

/** What the receiver on its fixed control port has logged. */
export async function receivedRequests(): Promise<ReceivedRequest[]> {
  return ((await control('GET', 'requests')) as { requests: ReceivedRequest[] }).requests;
}

/** Enters the receiver in the cloud stand-in's host table (cleared by every reset). */
export async function mapReceiverInCloud(caPem: string): Promise<void> {
  const r = await cloud('/__testbed/webhook-hosts', {
    body: { host: RECEIVER_NAME, to: `127.0.0.1:${RECEIVER_PORT}`, caPem },
  });
  if (r.status !== 200) throw new Error(`webhook-hosts: HTTP ${r.status} ${r.text}`);
}

/** The test CA of a receiver started with `--dir dir`. */
export function receiverCa(dir: string): string {
  const info = JSON.parse(readFileSync(path.join(dir, 'receiver.json'), 'utf8')) as { ca: string };
  return readFileSync(info.ca, 'utf8');
}

export async function startReceiver(dir?: string): Promise<Receiver> {
  const work = dir ?? mkdtempSync(path.join(os.tmpdir(), 'webhook-receiver-'));
  const child = spawn(
    process.execPath,
    ['--import', 'tsx', 'webhook-receiver/server.ts', '--dir', work],
    { cwd: TESTBED, stdio: ['ignore', 'pipe', 'pipe'] },
  );
  await waitReady(child, 60_000);
  const caPem = receiverCa(work);
  return {
    caPem,
    requests: receivedRequests,
    setStatus: async (status) => void (await control('POST', 'status', { status })),
    reset: async () => void (await control('POST', 'reset')),
    mapInCloud: () => mapReceiverInCloud(caPem),
    stop: () =>
      new Promise<void>((resolve) => {
        if (child.exitCode !== null) return resolve();
        child.once('exit', () => resolve());
        child.kill('SIGTERM');
      }),
  };
}

export interface Delivery {
  address: string;
  category: string;
  state: string;
  status: number;
  error: string | null;
}

export interface PlayedAlert {
  vid: string;
  category: string;
  state: 'fired' | 'cleared';
  title?: string;
  message?: string;
}

/** Plays an alert of the cloud; answers the deliveries it made. */
export async function playAlert(alert: PlayedAlert): Promise<Delivery[]> {
  const r = await cloud('/__testbed/alert', { body: alert });
  if (r.status !== 200) throw new Error(`alert: HTTP ${r.status} ${r.text}`);
  return (r.body as { deliveries: Delivery[] }).deliveries;
}

/** Every delivery since the last reset. */
export async function webhookDeliveries(): Promise<Delivery[]> {
  const r = await cloud('/__testbed/webhooks');
  if (r.status !== 200) throw new Error(`webhooks: HTTP ${r.status} ${r.text}`);
  return (r.body as { deliveries: Delivery[] }).deliveries;
}
