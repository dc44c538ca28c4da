// The vehicle's position record and what reads, shows and reports it: the store
// (`lt_vehicle_location`), the position sources of the device list, the fix decider of a live
// feed, the measurement report to the cloud API, and small functions the map, the anchor watch
// and the voyage recorder share.
import { isNativeShell } from '../bridge/linktapHttp';
import { webMapUrl } from '../bridge/deployment';
import { cloudCall, type QueryValue } from '../core/cloudApi';
import { haversineM } from '../core/geo';
import { getItem, setItem } from '../core/profileStorage';
import { randomId } from '../core/secureRandom';
import { getActiveVehicleId, type DeviceRecord } from '../core/VehicleManager';
import { getStoredWebhookSecret } from '../core/webhookSecret';
import { dispatchSettingsUpdated } from '../core/windowEvents';
import type { Fix } from './fix';
import type { GpsSource } from './gpsSources';

// The distance lives in core so workers reach it without this module's storage; the GPS
// modules keep importing it from here.
export { haversineM };

export const LOCATION_KEY = 'lt_vehicle_location';
export const INSTALL_ID_KEY = 'tqm_install_id';

export const POSITION_SOURCE_LABELS = Object.freeze({
  device: 'GPS',
  manual: 'Manual',
  cradlepoint: 'Cradlepoint',
  peplink: 'Peplink',
  glinet: 'GL.iNet',
  nmea: 'NMEA',
  phone: 'Phone GPS',
} as const);

export type PositionSrc = keyof typeof POSITION_SOURCE_LABELS;

/** The vehicle's current position. */
export interface VehicleLocation {
  lat: number;
  lon: number;
  /** Metres, when known. */
  acc?: number;
  /** Milliseconds since the epoch. */
  ts: number;
  src: PositionSrc;
}

const isSrc = (v: unknown): v is PositionSrc =>
  typeof v === 'string' && Object.hasOwn(POSITION_SOURCE_LABELS, v);

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** The stored position, or null when there is none or it is not a position. */
export function readVehicleLocation(): VehicleLocation | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(getItem(LOCATION_KEY) ?? '');
  } catch {
    return null;
  }
  if (typeof parsed !== 'object' || parsed === null) return null;
  const r = parsed as Record<string, unknown>;
  if (!finite(r.lat) || !finite(r.lon) || Math.abs(r.lat) > 90 || Math.abs(r.lon) > 180) {
    return null;
  }
  const out: VehicleLocation = {
    lat: r.lat,
    lon: r.lon,
    ts: finite(r.ts) ? r.ts : 0,
    src: isSrc(r.src) ? r.src : 'device',
  };
  if (finite(r.acc)) out.acc = r.acc;
  return out;
}

/** Stores the position; a local change, so the dispatch is unflagged and the cloud gets it. */
export function writeVehicleLocation(location: VehicleLocation): void {
  setItem(LOCATION_KEY, JSON.stringify(location));
  dispatchSettingsUpdated();
}

/** "33.8568° S, 151.2153° E". */
export function formatLatLon(lat: number, lon: number): string {
  const ns = lat < 0 ? 'S' : 'N';
  const ew = lon < 0 ? 'W' : 'E';
  return `${Math.abs(lat).toFixed(4)}° ${ns}, ${Math.abs(lon).toFixed(4)}° ${ew}`;
}

/** The deployment's public web map at the position. */
export function mapLinkUrl(lat: number, lon: number): string {
  const url = new URL(webMapUrl);
  url.searchParams.set('q', `${lat.toFixed(6)},${lon.toFixed(6)}`);
  return url.toString();
}

/** At most `n` items spread evenly over the list, its first and last kept. */
export function downsample<T>(list: readonly T[], n: number): readonly T[] {
  if (n < 2 || list.length <= n) return list;
  const out: T[] = [];
  const step = (list.length - 1) / (n - 1);
  for (let i = 0; i < n - 1; i++) out.push(list[Math.round(i * step)] as T);
  out.push(list[list.length - 1] as T);
  return out;
}

// ---- sources ----

const ROUTER_VENDORS: ReadonlySet<string> = new Set(['glinet', 'peplink', 'cradlepoint']);

/**
 * The position sources of a device list: its enabled `gps_source` records, then every enabled
 * router marked as the position source, as a polled source of its vendor's kind.
 */
export function listGpsSources(devices: readonly DeviceRecord[]): GpsSource[] {
  const own = devices.filter((d) => d.type === 'gps_source' && d.enabled !== false);
  const routers: GpsSource[] = devices
    .filter(
      (d) =>
        d.type === 'network_device' &&
        d.netProvidesGps === true &&
        d.enabled !== false &&
        typeof d.netVendor === 'string' &&
        ROUTER_VENDORS.has(d.netVendor),
    )
    .map((d) => ({
      id: d.id,
      name: d.name,
      gpsSource: d.netVendor as string,
      gpsHost: d.netHost as string | undefined,
      gpsPort: d.netPort as GpsSource['gpsPort'],
      gpsPollSec: d.netGpsPollSec as number | undefined,
      gpsMode: 'poll',
    }));
  return [...(own as GpsSource[]), ...routers];
}

/** Whether the vehicle has any position source, a router that provides one included. */
export function hasPositionSource(devices: readonly DeviceRecord[]): boolean {
  return listGpsSources(devices).length > 0;
}

/**
 * The device whose event log a position event of `src` belongs in: the first source of that
 * kind, else the first source, else null.
 */
export function positionLogTarget(
  devices: readonly DeviceRecord[],
  src: string | null | undefined,
): GpsSource | null {
  const sources = listGpsSources(devices);
  return sources.find((s) => s.gpsSource === src) ?? sources[0] ?? null;
}

/** Whether a kind can run as a live feed here: this device's position always, NMEA in the shell. */
export function canListen(kind: string | null | undefined): boolean {
  if (kind === 'phone') return true;
  if (kind === 'nmea') return isNativeShell();
  return false;
}

/** This installation's id, made on first use; it is no vehicle's and no user's data. */
export function getInstallId(): string {
  const stored = getItem(INSTALL_ID_KEY);
  if (stored) return stored;
  const id = `inst_${randomId(12)}`;
  setItem(INSTALL_ID_KEY, id);
  return id;
}

// ---- the fix decider ----

const SAVE_MIN_MS = 5_000;
const SAVE_MOVE_M = 10;
const SAVE_STILL_MS = 60_000;
const REPORT_MIN_MS = 30_000;
const REPORT_MOVE_M = 25;

export interface FixDecision {
  save: boolean;
  report: boolean;
}

export type FixDecider = (fix: Fix, now: number) => FixDecision;

/**
 * What to do with each fix of a live feed: save a move of 10 m (or a minute's stillness) at
 * most every 5 s, report a move of 25 m (or `reportIntervalMs` of stillness) at most every 30 s.
 */
export function createFixDecider(reportIntervalMs: number): FixDecider {
  let saved: { fix: Fix; at: number } | null = null;
  let reported: { fix: Fix; at: number } | null = null;
  return (fix, now) => {
    const save =
      saved === null ||
      (now - saved.at >= SAVE_MIN_MS &&
        (haversineM(saved.fix, fix) >= SAVE_MOVE_M || now - saved.at >= SAVE_STILL_MS));
    const report =
      reported === null ||
      (now - reported.at >= REPORT_MIN_MS &&
        (haversineM(reported.fix, fix) >= REPORT_MOVE_M || now - reported.at >= reportIntervalMs));
    if (save) saved = { fix, at: now };
    if (report) reported = { fix, at: now };
    return { save, report };
  };
}

// ---- reports ----

/**
 * One measurement to the cloud API, signed with the vehicle's webhook secret. True when it was
 * taken (a 2xx status); false without an active vehicle (nothing is sent) or on any failure.
 */
export async function reportMeasurement(
  deviceId: string,
  event: string,
  fields: Readonly<Record<string, QueryValue>> = {},
): Promise<boolean> {
  try {
    const vid = getActiveVehicleId();
    if (!vid) return false;
    const result = await cloudCall({
      method: 'GET',
      path: '/api/shelly',
      query: { vid, device: deviceId, event, k: getStoredWebhookSecret(), ...fields },
      anonymous: true,
    });
    return result !== null && result.status >= 200 && result.status < 300;
  } catch {
    return false;
  }
}

/** The fields of a `gps.measurement`. */
export function measurementFields(fix: Fix): Record<string, string | number | undefined> {
  return {
    lat: fix.lat.toFixed(6),
    lon: fix.lon.toFixed(6),
    acc: fix.acc === undefined ? undefined : Math.round(fix.acc),
  };
}
