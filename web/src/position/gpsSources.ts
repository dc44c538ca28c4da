// Position sources: the kinds a source can be, the device record of one, and the router sign-in
// a source keeps on this computer.
import type { DeviceRecord } from '../core/VehicleManager';
import {
  getRouterCredentials,
  readCredentialRecord,
  storeCredentialRecord,
  type RouterCredentials,
} from '../core/vehicleSecretsClient';

export type GpsSourceKindId = 'phone' | 'peplink' | 'cradlepoint' | 'nmea' | 'glinet';

export interface GpsSourceKind {
  kind: GpsSourceKindId;
  label: string;
  icon: string;
  /** `any`: no network; `lan`: a router's HTTP API; `socket`: a raw TCP or UDP feed. */
  transport: 'any' | 'lan' | 'socket';
  needsHost: boolean;
  needsCredentials: boolean;
  /** The port a source of this kind uses when its own is absent; null for none. */
  defaultPort: number | null;
  text: string;
}

export const GPS_SOURCE_KINDS: readonly GpsSourceKind[] = Object.freeze([
  {
    kind: 'phone',
    label: 'This phone / device',
    icon: '📱',
    transport: 'any',
    needsHost: false,
    needsCredentials: false,
    defaultPort: null,
    text: "Uses this device's own GPS — no extra hardware. Only while the app is open and the screen is on: locking the phone stops position updates, and the anchor watch with them.",
  },
  {
    kind: 'peplink',
    label: 'Peplink router GPS',
    icon: '🛰️',
    transport: 'lan',
    needsHost: true,
    needsCredentials: true,
    defaultPort: 443,
    text: 'Peplink / Pepwave MAX routers, read from the local router API.',
  },
  {
    kind: 'cradlepoint',
    label: 'Cradlepoint router GPS',
    icon: '📡',
    transport: 'lan',
    needsHost: true,
    needsCredentials: true,
    defaultPort: 80,
    text: 'Cradlepoint (Ericsson) NCOS routers, read from the local status API.',
  },
  {
    kind: 'nmea',
    label: 'NMEA 0183 over TCP/UDP',
    icon: '⚓',
    transport: 'socket',
    needsHost: true,
    needsCredentials: false,
    defaultPort: 10110,
    text: 'Any chartplotter, AIS, gpsd or router that forwards NMEA sentences on the network.',
  },
  {
    kind: 'glinet',
    label: 'GL.iNet router GPS',
    icon: '📶',
    transport: 'lan',
    needsHost: true,
    needsCredentials: true,
    defaultPort: 80,
    text: 'GL.iNet cellular router GPS, polled on your LAN.',
  },
] satisfies GpsSourceKind[]);

const GLINET = GPS_SOURCE_KINDS.find((k) => k.kind === 'glinet') as GpsSourceKind;

/** The entry of a kind; a kind not in the list reads as GL.iNet's. */
export function gpsSourceKind(kind: unknown): GpsSourceKind {
  return GPS_SOURCE_KINDS.find((k) => k.kind === kind) ?? GLINET;
}

/** A position source's device record (`type` `gps_source`, id `tqm_gps_` and 9 characters). */
export interface GpsSource extends DeviceRecord {
  id: string;
  type?: 'gps_source' | string;
  gpsSource?: GpsSourceKindId | string;
  gpsHost?: string;
  gpsPort?: number | string | null;
  /** NMEA only. */
  gpsProtocol?: 'tcp' | 'udp' | string;
  /** Seconds between polls, at least 30 (120 when absent). */
  gpsPollSec?: number;
  gpsMode?: 'poll' | 'listen';
  /** Phone sources only: the installation that owns the source. */
  gpsInstallId?: string;
}

/** A source's router sign-in; either field may be missing. */
export type GpsCredentials = RouterCredentials;

const CRED_PREFIX = 'gps_cred_';

/**
 * The sign-in a source uses: its own record on this computer, else the router credentials of
 * the device with the same id (a router marked as the position source).
 */
export async function getSourceCredentials(id: string): Promise<GpsCredentials> {
  const own = id ? readCredentialRecord(CRED_PREFIX + id) : undefined;
  return own ?? getRouterCredentials(id);
}

/** Keeps the record when a user name or password is set; otherwise removes it. */
export function setSourceCredentials(id: string, creds: GpsCredentials): void {
  if (!id) return;
  storeCredentialRecord(CRED_PREFIX + id, creds);
}
