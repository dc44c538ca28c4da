// How the app reaches a router agent: the commands it offers, the router's LAN management door
// first (aboard, a command runs at once) and the cloud's command queue otherwise (it runs at the
// agent's next report), the door's management keys, and the probe for the port a router's
// hub-lite listener answers on.
import { canReachLocalNetwork } from '../bridge/buildTarget';
import { nativeErrorText } from '../bridge/nativeErrors';
import { routedFetch } from '../bridge/nativeFetch';
import type { RoutedResponse } from '../bridge/types';
import { cloudCall } from '../core/cloudApi';
import { getItem, removeItem, setItem } from '../core/profileStorage';
import { getActiveVehicleId } from '../core/VehicleManager';
import { refusalDetail } from '../hub/hubClient';
import { DOOR_PORT } from '../hub/hubLitePort';

export type AgentVerb =
  | 'report_now'
  | 'local_admin_off'
  | 'local_admin_on'
  | 'lockdown_on'
  | 'lockdown_off'
  | 'reboot'
  | 'reboot_modem'
  | 'gps_on'
  | 'reset_data'
  | 'self_update'
  | 'rollback_agent';

export interface AgentCommandInfo {
  cmd: AgentVerb;
  label: string;
  /** Shown before sending; null for a command that needs no warning. */
  consequence: string | null;
}

/** The agent's verbs the app offers, in menu order (the interval verbs go with the schedule). */
export const AGENT_COMMANDS: readonly AgentCommandInfo[] = Object.freeze([
  { cmd: 'report_now', label: 'Report now', consequence: null },
  {
    cmd: 'local_admin_off',
    label: 'Turn off local administration',
    consequence:
      'Disables SSH and the router’s own web interface. Nobody can log into the router on site — including you. Management continues through this app. Recovering local access without the app means a factory reset, which erases the router’s settings.',
  },
  {
    cmd: 'local_admin_on',
    label: 'Turn local administration back on',
    consequence:
      'Re-enables SSH and the router’s web interface, so anyone with physical access and the password can log in on site.',
  },
  {
    cmd: 'lockdown_on',
    label: 'Lock down traffic (cloud only)',
    consequence:
      'Blocks every device on the vehicle network from reaching the internet directly. Sensors keep reporting through the hub, and management through this app keeps working. Devices that talk to their own clouds will stop until you release the lockdown.',
  },
  {
    cmd: 'lockdown_off',
    label: 'Release traffic lockdown',
    consequence: 'Restores normal internet access for devices on the vehicle network.',
  },
  {
    cmd: 'reboot',
    label: 'Reboot router',
    consequence: 'Takes the whole vehicle network down for a minute or two.',
  },
  {
    cmd: 'reboot_modem',
    label: 'Restart modem',
    consequence: 'Drops cellular for about 30 seconds.',
  },
  { cmd: 'gps_on', label: 'Turn GPS on', consequence: null },
  {
    cmd: 'reset_data',
    label: 'Reset data counter',
    consequence: 'Zeroes the router’s byte counter — use it when your plan cycle rolls over.',
  },
  {
    cmd: 'self_update',
    label: 'Update the reporting agent',
    consequence:
      'The router installs the newest signed version and restarts the agent. If the new one fails to start, it puts the previous one back by itself.',
  },
  {
    cmd: 'rollback_agent',
    label: 'Roll back the reporting agent',
    consequence: 'Restores the version that was running before the last update.',
  },
]);

/** The router record fields this client reads. */
export interface AgentRouter {
  id: string;
  netHost?: unknown;
  netAgentEnrolled?: unknown;
}

// The port probe lives with the hub client, so enrolment (a service) can drop its cache.
export { DOOR_PORT, forgetHubPort, HUB_LITE_PORT, resolveHubPort } from '../hub/hubLitePort';

// A door answers only once the work is done, so each request waits as long as its work takes:
// a lockdown apply reloads the firewall and then waits 11 s (up to the lockdown's own inactivity
// limit), a verb may reload the firewall (about 10 s) or hold a modem window; reads are quick.
export const DOOR_READ_TIMEOUT_MS = 5_000;
export const DOOR_COMMAND_TIMEOUT_MS = 30_000;
export const DOOR_LOCKDOWN_APPLY_TIMEOUT_MS = 45_000;

// Those bounds are for a router's own CPU. A suite whose fake routers share a loaded machine
// stretches them by the slowness it measured against its own reference (never below 1).
let doorTimeScale = 1;
export function scaleDoorTimeouts(factor: number): void {
  doorTimeScale = Number.isFinite(factor) ? Math.max(1, factor) : 1;
}

const KEY_PREFIX = 'lt_hublite_key_';

export const NO_VEHICLE_TEXT = 'No active vehicle.';
export const KEY_SIGN_IN_TEXT = 'Sign in to manage this router.';
export const NO_KEY_TEXT = 'The server did not return a management key.';
export const COMMAND_SIGN_IN_TEXT = 'Sign in to send a command to this router.';
export const NOT_REPORTING_TEXT =
  'This router is not reporting to the cloud, and it could not be reached on this network.';
export const SEND_FAILED_TEXT = 'Could not send that to the router.';
const DOOR_401_TEXT =
  'This router did not recognise the app’s management key. If it was set up moments ago, give it a few minutes to sync with the cloud.';
const DOOR_404_TEXT =
  'This router’s hub-lite does not offer that — it is running a version older than 0.14.3.';

// --- the cloud queue -----------------------------------------------------------------------

export type QueueResult = { ok: true; pending: number } | { ok: false; error: string };

/** Queues a verb for the router's next report to the cloud. */
export async function queueAgentCommand(deviceId: string, cmd: string): Promise<QueueResult> {
  try {
    const vid = getActiveVehicleId();
    if (!vid) return { ok: false, error: NO_VEHICLE_TEXT };
    const r = await cloudCall<{ pending?: unknown; error?: unknown }>({
      method: 'POST',
      path: '/api/agent/command',
      body: { vid, deviceId, cmd },
    });
    if (r === null) return { ok: false, error: COMMAND_SIGN_IN_TEXT };
    if (!r.ok) {
      const error = r.json?.error;
      if (typeof error === 'string' && error !== '') return { ok: false, error };
      // No answer at all has no status worth showing: the result text says it could not send.
      return { ok: false, error: r.status ? `HTTP ${r.status}` : '' };
    }
    const pending = r.json?.pending;
    return { ok: true, pending: typeof pending === 'number' ? pending : 0 };
  } catch (e) {
    return { ok: false, error: nativeErrorText(e) };
  }
}

// --- management keys -----------------------------------------------------------------------

function keySlot(vid: string, deviceId: string): string {
  return `${KEY_PREFIX}${vid}_${deviceId}`;
}

/** The router's management key: the stored one unless `force`, else a fresh one from the cloud. */
export async function getDoorKey(deviceId: string, force = false): Promise<string> {
  const vid = getActiveVehicleId();
  if (!vid) throw new Error(NO_VEHICLE_TEXT);
  const slot = keySlot(vid, deviceId);
  if (!force) {
    const stored = getItem(slot);
    if (stored) return stored;
  }
  const r = await cloudCall<{ key?: unknown }>({
    method: 'GET',
    path: '/api/agent/mgmt-key',
    query: { vid, device: deviceId },
  });
  if (r === null) throw new Error(KEY_SIGN_IN_TEXT);
  // A 2xx whose body is not the expected one still is an answer without a key.
  if (r.status < 200 || r.status >= 300) {
    throw new Error(`Could not get this router's management key (HTTP ${r.status}).`);
  }
  const key = r.json?.key;
  if (typeof key !== 'string' || key === '') throw new Error(NO_KEY_TEXT);
  setItem(slot, key);
  return key;
}

export function removeDoorKey(vid: string, deviceId: string): void {
  removeItem(keySlot(vid, deviceId));
}

// --- door requests -------------------------------------------------------------------------

export interface DoorInit {
  method?: 'GET' | 'POST';
  /** Sent as text/plain. */
  body?: string;
  /** How long this request may take; reads take the default. */
  timeoutMs?: number;
}

/** The door's answer, or its refusal with the text to show. */
export type DoorResult =
  { ok: true; answer: Record<string, unknown> } | { ok: false; status: number; error: string };

/** The text a door's refusal is shown as. */
export function doorErrorText(status: number, body: string | null | undefined): string {
  if (status === 401) return DOOR_401_TEXT;
  if (status === 404) return DOOR_404_TEXT;
  const detail = refusalDetail(body);
  return detail
    ? `The router refused: ${detail} (HTTP ${status})`
    : `The router refused the request (HTTP ${status}).`;
}

function hostOf(router: AgentRouter): string {
  return typeof router.netHost === 'string' ? router.netHost.trim() : '';
}

async function bodyText(res: RoutedResponse): Promise<string | null> {
  try {
    return await res.text();
  } catch {
    return null;
  }
}

/**
 * How one door request ended: its JSON answer, its refusal, not sent or never heard (a browser
 * build, no address, no key, connection refused, 503), or sent and then never answered (a
 * time-out or a connection closed before the answer), when the work may well have been done.
 */
export type DoorExchange =
  | { kind: 'answered'; answer: Record<string, unknown> }
  | { kind: 'refused'; status: number; error: string }
  | { kind: 'unreached' }
  | { kind: 'unanswered' };

// The LAN command's texts for a request that reached the door and then lost its answer.
const LOST_ANSWER = /timed out|connection closed|connection reset|end of stream|aborted/i;

function failedExchange(e: unknown): DoorExchange {
  return LOST_ANSWER.test(nativeErrorText(e)) ? { kind: 'unanswered' } : { kind: 'unreached' };
}

async function doorExchange(
  router: AgentRouter,
  query: string,
  init: DoorInit = {},
): Promise<DoorExchange> {
  if (!canReachLocalNetwork()) return { kind: 'unreached' };
  const host = hostOf(router);
  if (host === '') return { kind: 'unreached' };
  let key: string;
  try {
    key = await getDoorKey(router.id);
  } catch {
    return { kind: 'unreached' };
  }
  const url = `http://${host}:${DOOR_PORT}/cgi-bin/mgmt?${query}`;
  const send = (k: string): Promise<RoutedResponse> => {
    const headers: Record<string, string> = { Authorization: `Bearer ${k}` };
    if (init.body !== undefined) headers['Content-Type'] = 'text/plain';
    return routedFetch(url, {
      method: init.method ?? 'GET',
      headers,
      body: init.body ?? null,
      timeoutMs: Math.round((init.timeoutMs ?? DOOR_READ_TIMEOUT_MS) * doorTimeScale),
    });
  };
  let res: RoutedResponse;
  try {
    res = await send(key);
    if (res.status === 401) {
      let fresh: string | null = null;
      try {
        fresh = await getDoorKey(router.id, true);
      } catch {
        fresh = null;
      }
      if (fresh !== null) {
        await bodyText(res);
        res = await send(fresh);
      }
    }
  } catch (e) {
    return failedExchange(e);
  }
  if (res.status === 503) return { kind: 'unreached' };
  const text = await bodyText(res);
  if (res.status < 200 || res.status >= 300) {
    return { kind: 'refused', status: res.status, error: doorErrorText(res.status, text) };
  }
  // The answer's body went missing with the connection: the door did not answer after all.
  if (text === null) return { kind: 'unanswered' };
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    parsed = null;
  }
  const answer =
    typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed)
      ? (parsed as Record<string, unknown>)
      : {};
  return { kind: 'answered', answer };
}

/**
 * One request to the router's management door: its JSON answer, its refusal, or null when the
 * door cannot be used (a browser build, no address, no key, no answer, or no key on the router
 * yet), so the caller takes its other road.
 */
export async function doorRequest(
  router: AgentRouter,
  query: string,
  init: DoorInit = {},
): Promise<DoorResult | null> {
  const r = await doorExchange(router, query, init);
  if (r.kind === 'answered') return { ok: true, answer: r.answer };
  if (r.kind === 'refused') return { ok: false, status: r.status, error: r.error };
  return null;
}

/** The agent's last status as the door serves it; null when the door gives none. */
export async function readDoorStatus(router: AgentRouter): Promise<Record<string, unknown> | null> {
  const r = await doorRequest(router, 'action=status');
  return r?.ok ? r.answer : null;
}

function rawOf(r: DoorResult | null): string | null {
  if (!r?.ok) return null;
  return typeof r.answer.raw === 'string' ? r.answer.raw : null;
}

/** The router's lockdown rules as its firewall dump; null when the door gives none. */
export async function readDoorLockdown(router: AgentRouter): Promise<string | null> {
  return rawOf(await doorRequest(router, 'action=lockdown'));
}

export interface DoorLockdownRequest {
  catchAll: boolean;
  allowMacs: readonly string[];
}

/** How a door lockdown apply ended; `answered` carries the dump after it. */
export type DoorLockdownOutcome =
  | { kind: 'answered'; raw: string }
  | { kind: 'refused'; status: number; error: string }
  | { kind: 'unreached' }
  | { kind: 'unanswered' };

/**
 * Applies a lockdown through the door. `unanswered` means the request went out and its answer
 * was lost: the rules may be in force already, so the caller reads back before applying again.
 */
export async function applyDoorLockdownOutcome(
  router: AgentRouter,
  request: DoorLockdownRequest,
): Promise<DoorLockdownOutcome> {
  const r = await doorExchange(router, `action=lockdown&catch=${request.catchAll ? 1 : 0}`, {
    method: 'POST',
    body: request.allowMacs.join('\n'),
    timeoutMs: DOOR_LOCKDOWN_APPLY_TIMEOUT_MS,
  });
  if (r.kind !== 'answered') return r;
  // An answer without its dump says nothing of what is in force.
  return typeof r.answer.raw === 'string'
    ? { kind: 'answered', raw: r.answer.raw }
    : { kind: 'unanswered' };
}

/** Applies a lockdown through the door; the dump after it, or null when the door gives none. */
export async function applyDoorLockdown(
  router: AgentRouter,
  request: DoorLockdownRequest,
): Promise<string | null> {
  const r = await applyDoorLockdownOutcome(router, request);
  return r.kind === 'answered' ? r.raw : null;
}

// --- sending a command ---------------------------------------------------------------------

export interface AgentCommandResult {
  ok: boolean;
  door: 'lan' | 'cloud' | 'none';
  pending?: number;
  error?: string;
}

/** A verb through the door when it answers, else through the cloud queue for an enrolled router. */
export async function sendAgentCommand(
  router: AgentRouter,
  cmd: string,
): Promise<AgentCommandResult> {
  const r = await doorRequest(router, `action=command&cmd=${encodeURIComponent(cmd)}`, {
    method: 'POST',
    timeoutMs: DOOR_COMMAND_TIMEOUT_MS,
  });
  if (r) return r.ok ? { ok: true, door: 'lan' } : { ok: false, door: 'lan', error: r.error };
  if (router.netAgentEnrolled !== true)
    return { ok: false, door: 'none', error: NOT_REPORTING_TEXT };
  const q = await queueAgentCommand(router.id, cmd);
  return q.ok
    ? { ok: true, door: 'cloud', pending: q.pending }
    : { ok: false, door: 'cloud', error: q.error };
}

/** The line shown after a command, with the command's label. */
export function agentCommandResultText(result: AgentCommandResult, label: string): string {
  const what = label.toLowerCase();
  if (result.ok && result.door === 'lan') return `Done — ${what} ran on the router just now.`;
  if (result.ok) {
    return `Queued — ${what} will run when the router next checks in (usually within a few minutes).`;
  }
  return result.error || SEND_FAILED_TEXT;
}
