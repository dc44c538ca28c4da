// What the GPS source wizard and editor share: the schedule and mode choices, the port rule, the
// texts of a test's outcome, and the record a filled-in form becomes.
import { newDeviceId, type DeviceRecord } from '../core/VehicleManager';
import type { Fix } from './fix';
import { canListen, formatLatLon, getInstallId } from './gpsSmart';
import { gpsSourceKind, type GpsSource, type GpsSourceKindId } from './gpsSources';

export const DEFAULT_POLL_SEC = 120;
const MIN_POLL_SEC = 30;

export const SCHEDULE_CHOICES: readonly { sec: number; label: string }[] = Object.freeze([
  { sec: 30, label: '30 seconds' },
  { sec: 60, label: '1 minute' },
  { sec: 120, label: '2 minutes' },
  { sec: 300, label: '5 minutes' },
  { sec: 900, label: '15 minutes' },
]);

export type GpsMode = 'poll' | 'listen';

export const MODE_LABELS: Readonly<Record<GpsMode, string>> = Object.freeze({
  poll: 'On a schedule (battery-friendly)',
  listen: 'Live — continuous feed',
});

export const scheduleLabel = (mode: GpsMode) =>
  mode === 'listen' ? 'Cloud update while stationary' : 'Update every';

export const PORT_RANGE_TEXT = 'Enter a port from 1 to 65535.';
export const ADDRESS_REQUIRED_TEXT = 'Enter the address of the source.';
export const TEST_FAILED_TEXT = 'Test failed.';

/**
 * A typed port: null when empty (the kind's default applies), the number for a whole number
 * from 1 to 65535, else 'invalid' — a stored 70000 or "abc" would only fail every later read.
 */
export function parsePort(text: string): number | null | 'invalid' {
  const t = text.trim();
  if (t === '') return null;
  if (!/^\d+$/.test(t)) return 'invalid';
  const n = Number(t);
  return n >= 1 && n <= 65535 ? n : 'invalid';
}

/** The interval stored for a chosen schedule: at least 30 s, 120 when none was chosen. */
export function pollSec(chosen: number | null | undefined): number {
  return Math.max(MIN_POLL_SEC, chosen || DEFAULT_POLL_SEC);
}

/** "Fix acquired: <position>", with " (±<acc> m)" when the accuracy is known. */
export function fixAcquiredText(fix: Fix): string {
  const acc = typeof fix.acc === 'number' ? ` (±${Math.round(fix.acc)} m)` : '';
  return `Fix acquired: ${formatLatLon(fix.lat, fix.lon)}${acc}`;
}

/** The one text a failed read shows. */
export function failureText(e: unknown): string {
  const text = e instanceof Error ? e.message : typeof e === 'string' ? e : '';
  return text || TEST_FAILED_TEXT;
}

/** The wizard's form, as typed. */
export interface GpsSourceForm {
  kind: GpsSourceKindId;
  name: string;
  host: string;
  port: string;
  protocol: 'tcp' | 'udp';
  mode: GpsMode;
  pollSec: number;
}

/** The source a form reads as, for a test and for the stored record alike (without its id). */
export function formSource(form: GpsSourceForm, id: string): GpsSource {
  const kind = gpsSourceKind(form.kind);
  const source: GpsSource = {
    id,
    type: 'gps_source',
    role: 'GPS',
    name: form.name.trim() || kind.label,
    gpsSource: kind.kind,
  };
  const host = form.host.trim();
  if (kind.needsHost && host) source.gpsHost = host;
  const port = parsePort(form.port);
  if (kind.needsHost && typeof port === 'number') source.gpsPort = port;
  if (kind.kind === 'nmea') source.gpsProtocol = form.protocol;
  source.gpsPollSec = pollSec(form.pollSec);
  source.gpsMode = canListen(kind.kind) ? form.mode : 'poll';
  if (kind.kind === 'phone') source.gpsInstallId = getInstallId();
  return source;
}

/** A new source's record: `tqm_gps_` and 9 random characters, enabled. */
export function newGpsSourceRecord(form: GpsSourceForm): DeviceRecord {
  return { ...formSource(form, newDeviceId('tqm_gps_')), enabled: true };
}
