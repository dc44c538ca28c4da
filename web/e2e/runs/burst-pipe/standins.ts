// The driver's view of the stand-ins: their request logs and control calls. The cloud set is
// reached through testbed/lib (its hosts come from the set's environment); the hub, gateway,
// sensor, mDNS responder and notification recorder through the addresses and files run.sh
// gives.
import { readFileSync } from 'node:fs';
import {
  cloud,
  outbox,
  readDoc,
  requests as cloudRequests,
  seedDoc,
  type LoggedRequest as CloudEntry,
} from 'testbed/lib/client.js';
import { ownerLookup, signIn, type Session as AuthSession } from 'testbed/lib/authEmulator.js';
import { patchDoc } from 'testbed/lib/firestoreRest.js';
import { registerHub, type LoggedRequest as HubEntry } from 'testbed/hub/client.js';

export type { CloudEntry, HubEntry };
export {
  cloud,
  cloudRequests,
  outbox,
  ownerLookup,
  readDoc,
  registerHub,
  seedDoc,
  signIn,
  type AuthSession,
};

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function json<T>(url: string, init: RequestInit = {}): Promise<T> {
  const res = await fetch(url, {
    ...init,
    headers: {
      'Content-Type': 'application/json',
      ...(init.headers as Record<string, string> | undefined),
    },
    signal: AbortSignal.timeout(15_000),
  });
  const text = await res.text();
  if (!res.ok)
    throw new Error(`${init.method ?? 'GET'} ${url}: HTTP ${res.status} ${text.slice(0, 300)}`);
  return JSON.parse(text) as T;
}

/** A merge write past the rules, as another computer of the crew would make. */
export async function mergeDoc(path: string, data: Record<string, unknown>): Promise<void> {
  const r = await patchDoc(path, data, 'owner');
  if (r.status !== 200) throw new Error(`merging into ${path}: HTTP ${r.status} ${r.error ?? ''}`);
}

/** The hub stand-in's control API, and a watch that times each request from the outside. */
export class Hub {
  /** seq → when the request was first seen, and when its answer was. */
  readonly seen = new Map<number, { first: number; answered?: number }>();
  private timer: ReturnType<typeof setInterval> | undefined;

  constructor(readonly control: string) {}

  async requests(): Promise<HubEntry[]> {
    return (await json<{ requests: HubEntry[] }>(`${this.control}/__testbed/requests`)).requests;
  }

  async network(lan: 'up' | 'down' | 'off'): Promise<void> {
    await json(`${this.control}/__testbed/network`, {
      method: 'POST',
      body: JSON.stringify({ lan }),
    });
  }

  async valves(): Promise<{
    rev: number;
    valves: { id: string; record?: { watering?: string } }[];
  }> {
    return json(`${this.control}/__testbed/valves`);
  }

  /** Starts noting, every 250 ms, when each request appears and when its answer is logged. */
  watch(): void {
    const tick = async () => {
      const now = Date.now();
      for (const r of await this.requests().catch(() => [])) {
        const s = this.seen.get(r.seq) ?? { first: now };
        if (r.status !== null && s.answered === undefined) s.answered = now;
        this.seen.set(r.seq, s);
      }
    };
    void tick();
    this.timer = setInterval(() => void tick(), 250);
  }

  stop(): void {
    if (this.timer) clearInterval(this.timer);
  }
}

export interface GatewayEntry {
  seq: number;
  gateway: string;
  gwId: string;
  remote: string;
  raw: string;
  command: unknown;
}

function jsonLines<T>(file: string): T[] {
  let text = '';
  try {
    text = readFileSync(file, 'utf8');
  } catch {
    return [];
  }
  return text
    .split('\n')
    .filter((l) => l.trim() !== '')
    .map((l) => JSON.parse(l) as T);
}

/** The gateway stand-in's raw request log (its JSON-lines file, written in the lan namespace). */
export function gatewayLog(file: string): GatewayEntry[] {
  return jsonLines<GatewayEntry>(file);
}

export interface MdnsQuery {
  from: string;
  port: number;
  questions: { name: string; type: string }[];
}

export function mdnsLog(file: string): MdnsQuery[] {
  return jsonLines<MdnsQuery>(file);
}

export interface Notified {
  app: string;
  summary: string;
  body: string;
}

/** What the notification server on the run's bus was sent. */
export function notifications(file: string): Notified[] {
  return jsonLines<Notified>(file);
}

export interface SensorAnswer {
  status: number;
  contentType: string | null;
  body: string;
}

export type SensorSend =
  | { kind: 'shelly'; vid: string; device: string; event: string; k?: string }
  | { kind: 'flood'; k?: string; body?: unknown; method?: 'GET' | 'POST' };

/** The flood sensor stand-in on the lan side: it reports to the app side's listener. */
export class Sensor {
  constructor(
    readonly control: string,
    readonly appIp: string,
  ) {}

  async send(send: SensorSend): Promise<SensorAnswer> {
    const r = await json<SensorAnswer & { error?: string }>(`${this.control}/__testbed/send`, {
      method: 'POST',
      body: JSON.stringify({ to: this.appIp, ...send }),
    });
    if (r.error) throw new Error(`the sensor got no answer from ${this.appIp}:3030: ${r.error}`);
    return r;
  }

  async requests(): Promise<unknown[]> {
    return (await json<{ requests: unknown[] }>(`${this.control}/__testbed/requests`)).requests;
  }
}

export { sleep };
