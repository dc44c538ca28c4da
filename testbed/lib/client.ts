// What every suite uses against a running stand-in set: the cloud API with a token, the control
// API, users with real ID tokens, and documents seeded and read past the rules.
import { randomBytes, randomUUID } from 'node:crypto';
import { readFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { ownerUpdate, refresh, signUp } from './authEmulator.js';
import { CLOUD_BASE } from './endpoints.js';
import { getDoc, loadRules, patchDoc, type Fields } from './firestoreRest.js';
import type { ShellyReport } from '../cloud/src/routes/shellyReport.js';

export interface CloudReply {
  status: number;
  headers: Headers;
  text: string;
  // The parsed JSON answer; undefined when the answer is not JSON. Each caller knows its shape.
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  body: any;
}

export interface CloudRequest {
  method?: string;
  token?: string;
  body?: unknown;
  headers?: Record<string, string>;
  timeoutMs?: number;
}

// A call waits 60 s unless told otherwise: each signed-in call is checked with the Authentication
// emulator, which a loaded machine can hold for many seconds. Cases about hangs pass their own.
export async function cloud(path: string, req: CloudRequest = {}): Promise<CloudReply> {
  const headers: Record<string, string> = { ...req.headers };
  if (req.token) headers.Authorization = `Bearer ${req.token}`;
  if (req.body !== undefined) headers['Content-Type'] ??= 'application/json';
  const res = await fetch(`${CLOUD_BASE}${path}`, {
    method: req.method ?? (req.body === undefined ? 'GET' : 'POST'),
    headers,
    body:
      req.body === undefined
        ? undefined
        : typeof req.body === 'string'
          ? req.body
          : JSON.stringify(req.body),
    signal: AbortSignal.timeout(req.timeoutMs ?? 60_000),
  });
  const text = await res.text();
  let body: unknown;
  try {
    body = text ? JSON.parse(text) : undefined;
  } catch {
    body = undefined;
  }
  return { status: res.status, headers: res.headers, text, body };
}

// The control API's answers, whose shape each caller knows.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
async function control(method: string, path: string, body?: unknown): Promise<any> {
  const r = await cloud(`/__testbed/${path}`, { method, body });
  if (r.status !== 200) throw new Error(`control ${method} ${path}: HTTP ${r.status} ${r.text}`);
  return r.body;
}

// Clears the cloud stand-in (state, log, faults, outbox, clock); with `emulators` also every
// document and account.
export async function reset(opts: { emulators?: boolean } = {}): Promise<void> {
  await control('POST', 'reset', { emulators: opts.emulators === true });
}

export interface Fault {
  match: { method?: string; path: string };
  times?: number;
  respond?: { status: number; body?: unknown; text?: string; contentType?: string };
  close?: boolean;
  delayMs?: number;
  hang?: boolean;
}

export async function addFault(f: Fault): Promise<void> {
  await control('POST', 'faults', f);
}

export async function clearFaults(): Promise<void> {
  await control('DELETE', 'faults');
}

export interface LoggedRequest {
  method: string;
  path: string;
  query: Record<string, string>;
  uid: string | null;
  status: number;
  body: unknown;
  fault?: string;
}

export async function requests(): Promise<LoggedRequest[]> {
  return (await control('GET', 'requests')).requests;
}

// One report taken by GET /api/shelly.
export type { ShellyReport };

export async function shellyReports(): Promise<ShellyReport[]> {
  return (await control('GET', 'shelly/reports')).reports;
}

export interface NotifyRecipient {
  id: string;
  channel: string;
  address: string;
}

// The destinations of a vehicle that the cloud would alert for `category`, in list order.
export async function notifyRecipients(vid: string, category: string): Promise<NotifyRecipient[]> {
  return (await control('POST', 'notify/recipients', { vid, category })).recipients;
}

export interface OutboxMessage {
  id: number;
  at: number;
  kind: string;
  to: string;
  [field: string]: unknown;
}

export async function outbox(): Promise<OutboxMessage[]> {
  return (await control('GET', 'outbox')).messages;
}

export async function advanceClock(ms: number): Promise<void> {
  await control('POST', 'clock', { advanceMs: ms });
}

export interface TestUser {
  uid: string;
  email: string;
  password: string;
  idToken: string;
  refreshToken: string;
}

// A new account with a fresh address; its password is random and stays in the test. With
// `verified` its address is confirmed, and its token says so (`email_verified`).
export async function createUser(
  opts: { email?: string; password?: string; verified?: boolean } = {},
): Promise<TestUser> {
  const email = opts.email ?? `u${randomUUID().slice(0, 12)}@berthlark.test`;
  const password = opts.password ?? randomBytes(12).toString('base64url');
  const s = await signUp(email, password);
  const user = {
    uid: s.uid,
    email: s.email,
    password,
    idToken: s.idToken,
    refreshToken: s.refreshToken,
  };
  if (!opts.verified) return user;
  await ownerUpdate(s.uid, { emailVerified: true });
  return { ...user, ...(await refresh(s.refreshToken)) };
}

// Writes a whole document past the rules.
export async function seedDoc(path: string, data: Fields): Promise<void> {
  const r = await patchDoc(path, data, 'owner', { replace: true });
  if (r.status !== 200) throw new Error(`seeding ${path}: HTTP ${r.status} ${r.error ?? ''}`);
}

// A vehicle's document with its owner and its crew in their roles (the owner among them).
export async function seedCrewVehicle(
  vid: string,
  owner: TestUser,
  crew: [TestUser, string][],
): Promise<void> {
  await seedDoc(`vehicles/${vid}`, {
    owner: owner.uid,
    allowedUsers: crew.map(([u]) => u.uid),
    members: Object.fromEntries(crew.map(([u, role]) => [u.uid, { role }])),
  });
}

// A document as stored, past the rules; null when missing.
export async function readDoc(path: string): Promise<Fields | null> {
  const r = await getDoc(path, 'owner');
  if (r.status !== 200 && r.status !== 404)
    throw new Error(`reading ${path}: HTTP ${r.status} ${r.error ?? ''}`);
  return r.data;
}

export const RULES_FILE = fileURLToPath(new URL('../firestore.rules', import.meta.url));

// Loads rules into the running Firestore emulator: the checked-in file unless given.
export async function reloadRules(content?: string): Promise<void> {
  await loadRules(content ?? (await readFile(RULES_FILE, 'utf8')));
}

// A device credential the cloud issued, shown by its fingerprint only.
export interface AgentEnrolment {
  vid: string;
  deviceId: string;
  token: string;
  revoked: boolean;
}

export async function agentEnrolments(): Promise<AgentEnrolment[]> {
  return (await control('GET', 'agent')).enrolments;
}

// What the next `times` enrol or revoke calls answer instead.
export async function agentEnrolFault(f: {
  status: number;
  body?: unknown;
  times?: number;
}): Promise<void> {
  await control('POST', 'agent/fault', f);
}

// The cloud's vessel directory entry of a vehicle, until the vessel profile calls fill it.
export async function setVessel(entry: {
  vid: string;
  publicName: string;
  visibility: 'public' | 'radius' | 'nearby' | 'private';
  radiusMiles?: number;
  lat?: number | null;
  lon?: number | null;
}): Promise<void> {
  await control('POST', 'vessels', entry);
}

// A vehicle's pairing code (kept trimmed and upper-cased), open until `expiresAt` (ms, the
// stand-in's clock).
export async function setPairingCode(vid: string, code: string, expiresAt: number): Promise<void> {
  await control('POST', 'pairing', { vid, code, expiresAt });
}

// The record `GET /api/vehicle/quota` answers for `vid` (after `ok: true`), until a reset.
export async function setQuota(vid: string, record: Record<string, unknown>): Promise<void> {
  await control('POST', 'quota', { vid, record });
}

// The names of the cloud stand-in's stores still holding anything of the vehicle or the user.
export async function holdings(ids: { vid?: string; uid?: string }): Promise<string[]> {
  return ((await control('POST', 'holdings', ids)) as { stores: string[] }).stores;
}
