// Finding hubs on the LAN: this computer first, then every host of its private /24s, and the
// locator that re-finds the vehicle's own hub when its address changed. Nothing here throws:
// unreachable hosts, bad answers and failing native calls count as nothing found.
import { isNativeBuild } from '../bridge/buildTarget';
import { invokeNative } from '../bridge/linktapHttp';
import { routedFetch } from '../bridge/nativeFetch';
import {
  getActiveVehicleId,
  getDevices,
  isHubDevice,
  type DeviceRecord,
} from '../core/VehicleManager';
import { getHubPort, HUB_PORT, probeHubAt, setHubHost, type HubFetch } from './hubClient';

export const PING_TIMEOUT_MS = 1_200;
export const SCAN_BATCH = 32;
export const LOCATOR_INTERVAL_MS = 600_000;
const IDENTITY_TIMEOUT_MS = 3_000;
const THIS_COMPUTER = '127.0.0.1';

/** A hub's answer to the key-less ping. */
export interface HubPing {
  host: string;
  port: number;
  version: string;
  registered: boolean;
  adoptable: boolean;
  configDamaged: boolean;
}

export interface PingOptions {
  port?: number;
  timeoutMs?: number;
  fetchFn?: HubFetch;
}

export interface DiscoverOptions {
  port?: number;
  fetchFn?: HubFetch;
  /** This computer's addresses in place of `local_ipv4s`. */
  localIps?: readonly string[];
}

export interface LocateOptions extends DiscoverOptions {
  vid?: string | null;
  /** The clock (Date.now unless given). */
  now?: () => number;
  /** The vehicle's device list (the stored one unless given). */
  devices?: readonly DeviceRecord[];
}

export type HubTier = 'none' | 'hub-lite' | 'hub';

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** The hub's ping record at `host`, or null for any failure or an answer that is not a hub's. */
export async function pingHub(host: string, options: PingOptions = {}): Promise<HubPing | null> {
  const port = options.port ?? HUB_PORT;
  try {
    const res = await (options.fetchFn ?? routedFetch)(`http://${host}:${port}/api/hub/ping`, {
      method: 'GET',
      timeoutMs: options.timeoutMs ?? PING_TIMEOUT_MS,
    });
    if (res.status < 200 || res.status >= 300) return null;
    const answer: unknown = JSON.parse(await res.text());
    if (!isObject(answer) || answer.ok !== true) return null;
    if (typeof answer.version !== 'string' || answer.version === '') return null;
    return {
      host,
      port,
      version: answer.version,
      registered: answer.registered === true,
      adoptable: answer.adoptable === true,
      configDamaged: answer.configDamaged === true,
    };
  } catch {
    return null;
  }
}

const OCTET = /^\d{1,3}$/;

/** The distinct /24 prefixes ("a.b.c") of the IPv4 texts, in order, loopback and 0/8 left out. */
export function scanPrefixes(addresses: readonly unknown[]): string[] {
  const out: string[] = [];
  for (const address of addresses) {
    if (typeof address !== 'string') continue;
    const parts = address.split('.');
    if (parts.length !== 4 || !parts.every((p) => OCTET.test(p) && Number(p) <= 255)) continue;
    if (parts[0] === '127' || parts[0] === '0') continue;
    const prefix = parts.slice(0, 3).join('.');
    if (!out.includes(prefix)) out.push(prefix);
  }
  return out;
}

function rank(r: HubPing): number {
  if (r.adoptable) return 0;
  if (r.configDamaged) return 1;
  return r.registered ? 3 : 2;
}

/** Hubs to adopt first, then damaged ones, then free ones, then those already set up. */
export function sortHubs(records: readonly HubPing[]): HubPing[] {
  return [...records].sort((a, b) => rank(a) - rank(b) || a.host.localeCompare(b.host));
}

async function ownAddresses(options: DiscoverOptions): Promise<string[]> {
  if (options.localIps) return [...options.localIps];
  try {
    const ips = await invokeNative<unknown>('local_ipv4s');
    return Array.isArray(ips) ? ips.filter((ip): ip is string => typeof ip === 'string') : [];
  } catch {
    return [];
  }
}

/** Every hub that answers on this computer or its private /24s, sorted. */
export async function discoverHubs(options: DiscoverOptions = {}): Promise<HubPing[]> {
  if (!isNativeBuild()) return [];
  const ping = (host: string) => pingHub(host, { port: options.port, fetchFn: options.fetchFn });
  const found = new Map<string, HubPing>();
  const local = await ping(THIS_COMPUTER);
  if (local) found.set(THIS_COMPUTER, local);
  const own = await ownAddresses(options);
  // A hub on all interfaces answers here again under this computer's own addresses: one hub.
  const skip = new Set(local ? own : []);
  for (const prefix of scanPrefixes(own)) {
    for (let first = 1; first <= 254; first += SCAN_BATCH) {
      const hosts: string[] = [];
      for (let n = first; n < first + SCAN_BATCH && n <= 254; n++) hosts.push(`${prefix}.${n}`);
      const answers = await Promise.all(hosts.map(ping));
      for (const record of answers) {
        if (record && !skip.has(record.host) && !found.has(record.host))
          found.set(record.host, record);
      }
    }
  }
  return sortHubs([...found.values()]);
}

let lastLocate: { at: number; vid: string } | null = null;

export function resetHubLocator(): void {
  lastLocate = null;
}

// The key-less identity at the port being searched (the stored port may differ from it).
async function identityAt(host: string, port: number, fetchFn: HubFetch): Promise<string | null> {
  try {
    const res = await fetchFn(`http://${host}:${port}/api/hub/identity`, {
      method: 'GET',
      timeoutMs: IDENTITY_TIMEOUT_MS,
    });
    if (res.status < 200 || res.status >= 300) return null;
    const answer: unknown = JSON.parse(await res.text());
    return isObject(answer) && typeof answer.hubId === 'string' && answer.hubId !== ''
      ? answer.hubId
      : null;
  } catch {
    return null;
  }
}

/**
 * The host of a hub signed to the vehicle, found on the LAN and stored as the hub host; null
 * when none is, or when the locator already looked for this vehicle in the last ten minutes.
 * A candidate is given the hub key only once its identity is one of the vehicle's hub records.
 */
export async function locateRegisteredHub(options: LocateOptions = {}): Promise<string | null> {
  try {
    const vid = options.vid ?? getActiveVehicleId();
    if (!vid) return null;
    const now = (options.now ?? Date.now)();
    if (lastLocate && lastLocate.vid === vid && now - lastLocate.at < LOCATOR_INTERVAL_MS)
      return null;
    lastLocate = { at: now, vid };
    const hubIds = new Set(
      (options.devices ?? getDevices()).filter((d) => isHubDevice(d)).map((d) => d.id),
    );
    if (hubIds.size === 0) return null;
    const port = options.port ?? getHubPort();
    const fetchFn = options.fetchFn ?? routedFetch;
    const records = await discoverHubs({ port, fetchFn, localIps: options.localIps });
    const candidates = records.filter((r) => r.registered && !r.configDamaged);
    candidates.sort((a, b) => Number(b.host === THIS_COMPUTER) - Number(a.host === THIS_COMPUTER));
    for (const { host } of candidates) {
      const hubId = await identityAt(host, port, fetchFn);
      if (hubId === null || !hubIds.has(hubId)) continue;
      const probe = await probeHubAt(host, port, { vid, fetchFn });
      if (probe.reachable && probe.status?.vid === vid) {
        setHubHost(host);
        return host;
      }
    }
    return null;
  } catch {
    return null;
  }
}

/** What the vehicle's devices make of it: a hub, a router agent (hub-lite), or neither. */
export function hubTier(devices: readonly DeviceRecord[]): HubTier {
  const live = devices.filter((d) => isObject(d) && d.enabled !== false);
  if (live.some((d) => isHubDevice(d))) return 'hub';
  if (live.some((d) => d.type === 'network_device' && d.netAgentEnrolled === true))
    return 'hub-lite';
  return 'none';
}
