// Alert set-up for a sensor that sleeps between events: wait for it to wake (the user presses its
// button), find it on the LAN by its identity, write its flood hooks and read them back. Progress
// texts name hosts only, never a hook URL: those carry the vehicle's webhook secret.
import { invokeNative } from '../bridge/linktapHttp';
import { routedFetch } from '../bridge/nativeFetch';
import { resolveWorkerBase } from '../bridge/workerBase';
import { getActiveVehicleId } from '../core/VehicleManager';
import { getHubHost, getHubPort } from '../hub/hubClient';
import { scanPrefixes } from '../hub/hubDiscovery';
import { isDeviceHost, shellyLanCall, type ShellyCall } from './shellyRpc';
import { HUB_REPORT_PATH, REPORT_PATH, shellyReportUrl } from './webhookProvisioning';

export const SETUP_WINDOW_MS = 300_000;
export const IDENTIFY_TIMEOUT_MS = 1200;
const SWEEP_PAUSE_MS = 1000;
const HOOK_NAME = 'zorv';

export const WAITING_TEXT = 'Waiting for the sensor to wake — press its button now.';
export const ONE_PER_HOOK_TEXT =
  'This sensor only accepts one destination per hook — adding the rest separately.';
export const VERIFIED_TEXT = 'Verified on the sensor: it will report to the hub and to the cloud.';
export const NOT_WOKEN_TEXT =
  'The sensor did not wake within the setup window. Press its button and try again.';
export const foundText = (host: string) => `Found it at ${host} — writing its alert destinations.`;
export const partialText = (missing: number) =>
  `The sensor accepted some destinations but not all (${missing} missing). Its hook slots may be full.`;

export interface DesiredHook {
  event: string;
  urls: string[];
}

const FLOOD_EVENTS = ['flood.alarm', 'flood.alarm_off'] as const;

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

/** A flood sensor by its role or its Shelly id. */
function isFloodSensor(shellyId: string, role: string): boolean {
  return /flood|leak/i.test(role) || shellyId.toLowerCase().startsWith('shellyflood');
}

/**
 * The hooks a flood sensor should hold: each flood event to the hub on this network (when one is
 * configured away from this computer) and to the cloud. Other sensors get none.
 */
export function desiredFloodHooks(shellyId: string, role: string, secret: string): DesiredHook[] {
  const id = text(shellyId);
  if (!isFloodSensor(id, text(role))) return [];
  const vid = getActiveVehicleId();
  const hubHost = getHubHost().toLowerCase();
  const hubBase =
    hubHost === '127.0.0.1' || hubHost === 'localhost'
      ? null
      : `http://${getHubHost()}:${getHubPort()}`;
  const cloudBase = resolveWorkerBase();
  return FLOOD_EVENTS.map((event) => ({
    event,
    urls: [
      ...(hubBase ? [shellyReportUrl(hubBase, HUB_REPORT_PATH, vid, id, event, secret)] : []),
      shellyReportUrl(cloudBase, REPORT_PATH, vid, id, event, secret),
    ],
  }));
}

/**
 * Where to look for the sensor: the record's address first, then every host of each distinct /24
 * of this computer's addresses, each once.
 */
export function candidateHosts(
  localIp: string | null | undefined,
  ipv4s: readonly unknown[],
): string[] {
  const out: string[] = [];
  const seen = new Set<string>();
  const add = (host: string) => {
    if (seen.has(host)) return;
    seen.add(host);
    out.push(host);
  };
  const own = text(localIp);
  if (own !== '' && own !== '0.0.0.0' && isDeviceHost(own)) add(own);
  for (const prefix of scanPrefixes(ipv4s)) {
    for (let n = 1; n <= 254; n++) add(`${prefix}.${n}`);
  }
  return out;
}

/** The candidates from this computer's own addresses (the shell's `local_ipv4s`). */
export async function lanCandidateHosts(localIp?: string | null): Promise<string[]> {
  let ipv4s: unknown = [];
  try {
    ipv4s = await invokeNative<unknown>('local_ipv4s');
  } catch {
    ipv4s = [];
  }
  return candidateHosts(localIp, Array.isArray(ipv4s) ? ipv4s : []);
}

/** The device's identity ("GET /shelly"), or null when nothing usable answers in time. */
export async function identifyShelly(host: string): Promise<unknown> {
  if (!isDeviceHost(host)) return null;
  try {
    const response = await routedFetch(`http://${host}/shelly`, {
      method: 'GET',
      timeoutMs: IDENTIFY_TIMEOUT_MS,
    });
    if (!response.ok) return null;
    return JSON.parse(await response.text()) as unknown;
  } catch {
    return null;
  }
}

export interface WaitOptions {
  /** The candidates, or how to find them; this computer's networks by default. */
  hosts?: readonly string[] | (() => Promise<readonly string[]>);
  identify?: (host: string) => Promise<unknown>;
  /** The call function of the device at a host. */
  rpc?: (host: string) => ShellyCall;
  onProgress?: (text: string) => void;
  now?: () => number;
  sleep?: (ms: number) => Promise<void>;
}

export interface WaitResult {
  ok: boolean;
  /** Where the sensor answered; null when it never did. */
  host: string | null;
  /** The desired URLs the sensor holds, and those it does not. */
  confirmed: string[];
  missing: string[];
  detail: string;
}

function member(value: unknown, key: string): unknown {
  return typeof value === 'object' && value !== null
    ? (value as Record<string, unknown>)[key]
    : undefined;
}

interface ListedHook {
  id: unknown;
  event: string;
  urls: string[];
}

async function listHooks(call: ShellyCall): Promise<ListedHook[]> {
  let answer: unknown;
  try {
    answer = await call('Webhook.List');
  } catch {
    return [];
  }
  const hooks = member(answer, 'hooks');
  if (!Array.isArray(hooks)) return [];
  return hooks.map((h) => {
    const urls = member(h, 'urls');
    return {
      id: member(h, 'id'),
      event: text(member(h, 'event')),
      urls: Array.isArray(urls) ? urls.filter((u): u is string => typeof u === 'string') : [],
    };
  });
}

/** What identifies a report URL on the device: its host, path and event. */
function urlKey(raw: string): string | null {
  try {
    const u = new URL(raw);
    return `${u.host}|${u.pathname}|${u.searchParams.get('event') ?? ''}`;
  } catch {
    return null;
  }
}

function missingOf(desired: readonly DesiredHook[], hooks: readonly ListedHook[]): DesiredHook[] {
  const held = new Set(hooks.flatMap((h) => h.urls.map(urlKey)));
  held.delete(null);
  return desired
    .map((d) => ({ event: d.event, urls: d.urls.filter((u) => !held.has(urlKey(u))) }))
    .filter((d) => d.urls.length > 0);
}

async function attempt(call: ShellyCall, method: string, params: object): Promise<void> {
  try {
    await call(method, params as Record<string, unknown>);
  } catch {
    // Passed over: the read-back says what the device took.
  }
}

const realSleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Waits for the sensor to wake within `windowMs`, then writes `desired` into its hooks and reads
 * them back. The candidates are asked one after another, never at once; the window is tested
 * before each sweep only, so a sweep begun in time runs to its end.
 */
export async function waitAndWriteHooks(
  shellyId: string,
  desired: readonly DesiredHook[],
  options: WaitOptions = {},
  windowMs = SETUP_WINDOW_MS,
): Promise<WaitResult> {
  const now = options.now ?? Date.now;
  const sleep = options.sleep ?? realSleep;
  const identify = options.identify ?? identifyShelly;
  const progress = options.onProgress ?? (() => {});
  const allUrls = desired.flatMap((d) => d.urls);
  const wanted = text(shellyId).toLowerCase();

  progress(WAITING_TEXT);
  const source = options.hosts ?? (() => lanCandidateHosts(null));
  const hosts = typeof source === 'function' ? await source() : source;
  const start = now();
  let found: string | null = null;
  while (found === null && now() - start < windowMs) {
    for (const host of hosts) {
      let identity: unknown = null;
      try {
        identity = await identify(host);
      } catch {
        identity = null;
      }
      const id = member(identity, 'id');
      if (wanted !== '' && typeof id === 'string' && id.toLowerCase() === wanted) {
        found = host;
        break;
      }
    }
    if (found === null) await sleep(SWEEP_PAUSE_MS);
  }
  if (found === null) {
    return { ok: false, host: null, confirmed: [], missing: allUrls, detail: NOT_WOKEN_TEXT };
  }

  progress(foundText(found));
  const call = (options.rpc ?? ((h: string) => shellyLanCall(h)))(found);
  const existing = await listHooks(call);
  for (const hook of desired) {
    const current = existing.find((h) => h.event === hook.event);
    if (current) {
      const others = current.urls.filter((u) => !hook.urls.includes(u));
      await attempt(call, 'Webhook.Update', {
        id: current.id,
        enable: true,
        event: hook.event,
        urls: [...hook.urls, ...others],
      });
    } else {
      await attempt(call, 'Webhook.Create', {
        cid: 0,
        enable: true,
        event: hook.event,
        name: HOOK_NAME,
        urls: hook.urls,
      });
    }
  }

  let missing = missingOf(desired, await listHooks(call));
  if (missing.length > 0) {
    progress(ONE_PER_HOOK_TEXT);
    for (const hook of missing) {
      for (const url of hook.urls) {
        await attempt(call, 'Webhook.Create', {
          cid: 0,
          enable: true,
          event: hook.event,
          name: HOOK_NAME,
          urls: [url],
        });
      }
    }
    missing = missingOf(desired, await listHooks(call));
  }
  const missingUrls = missing.flatMap((d) => d.urls);
  const confirmed = allUrls.filter((u) => !missingUrls.includes(u));
  return {
    ok: missingUrls.length === 0,
    host: found,
    confirmed,
    missing: missingUrls,
    detail: missingUrls.length === 0 ? VERIFIED_TEXT : partialText(missingUrls.length),
  };
}
