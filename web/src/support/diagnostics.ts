// The diagnostic bundle: build, account, vehicle, device and event-log facts as plain text for a
// support ticket. It never holds a password, key, token or position: device records are copied
// through an allow-list, and the finished text is scrubbed of URL credentials and queries, of
// every secret value the profile and the session hold, and of coordinates in event lines.
import { getBuildTarget } from '../bridge/buildTarget';
import { privacyPortalUrl } from '../bridge/deployment';
import { shellArch } from '../bridge/osArch';
import { deviceLogId, readDeviceLog } from '../alarms/eventLog';
import { getIdToken } from '../core/cloudAuth';
import { getItem, keys } from '../core/profileStorage';
import { isSecretKey } from '../core/secretKeys';
import { getComputerTimeZone } from '../core/vehicleLocation';
import { getActiveVehicleId, getDevices, type DeviceRecord } from '../core/VehicleManager';
import { INSTALL_ID_KEY } from '../position';
import { buildCommit, getAppVersion } from '../updates';

export const BUNDLE_TITLE = 'Berthlark — diagnostic bundle';
export const REDACTED = '[redacted]';
export const POSITION = '[position]';

/** What the bundle holds, for the notes beside the attach box and the copy button. */
export const BUNDLE_CONTENTS =
  'app version and build, architecture, time zone, your user id, the active vehicle, your devices (names, types, roles, addresses and firmware) and their latest events';

const EVENTS_PER_DEVICE = 10;
// A token-like value shorter than this is too common a string to replace safely.
const SECRET_MIN_CHARS = 6;
// Keys whose values are secrets although the secret store does not hold them.
const EXTRA_SECRET_KEYS = ['sh_api_tokens'];
// Held in the secret store only to travel with the Device Password: its value is the vehicle's
// id, which the bundle names anyway.
const NOT_SECRET_VALUES = ['sh_local_password_vid'];

export interface BundleInput {
  uid: string | null;
  arch: string | null;
  now: number | Date | null;
}

function isoTime(t: number | Date | null): string | null {
  if (t === null) return null;
  const d = new Date(t);
  return Number.isFinite(d.getTime()) ? d.toISOString() : null;
}

function setText(v: unknown): string | null {
  if (typeof v === 'string') return v.trim() === '' ? null : v;
  if (typeof v === 'number' && Number.isFinite(v)) return String(v);
  return null;
}

// Only these record fields ever reach the bundle, in this order.
const EXTRA_FIELDS: readonly [label: string, read: (d: DeviceRecord) => string | null][] = [
  ['netVendor', (d) => setText(d.netVendor)],
  ['netHost', (d) => setText(d.netHost)],
  ['netModel', (d) => setText(d.netModel)],
  ['netFirmware', (d) => setText(d.netFirmware)],
  ['netProvidesGps', (d) => (d.netProvidesGps === true ? 'true' : null)],
  ['hubRole', (d) => (d.hubRole === true ? 'true' : null)],
  ['gpsSource', (d) => setText(d.gpsSource)],
  ['gpsMode', (d) => setText(d.gpsMode)],
  ['gpsKind', (d) => setText(d.netGpsKind)],
  ['linktapGatewayId', (d) => setText(d.linktapGatewayId)],
  ['shellyDeviceId', (d) => setText(d.shellyDeviceId)],
  ['localIp', (d) => setText(d.localIp)],
  ['mdnsHost', (d) => setText(d.mdnsHost)],
  ['webhookCloudBase', (d) => setText(d.webhookCloudBase)],
  ['fwVersion', (d) => setText(d.fwVersion)],
  ['batteryPowered', (d) => (d.batteryPowered === true ? 'true' : null)],
  ['enabled', (d) => (d.enabled === false ? 'false' : null)],
];

function deviceLines(d: DeviceRecord): string[] {
  const name = setText(d.name) ?? '(unnamed)';
  const type = setText(d.type) ?? '(no type)';
  const role = setText(d.role) ?? '(no role)';
  const lines = [`• ${name} — ${type} / ${role} [${d.id}]`];
  const extras = EXTRA_FIELDS.flatMap(([label, read]) => {
    const v = read(d);
    return v === null ? [] : [`${label}=${v}`];
  });
  if (extras.length > 0) lines.push(`  ${extras.join(' ')}`);
  return lines;
}

// Two decimals of four or more places each, signed, separated by a comma and/or spaces.
const COORDINATE_PAIR = /[-+]?\d{1,3}\.\d{4,}(?:\s*,\s*|\s+)[-+]?\d{1,3}\.\d{4,}/g;

export function hidePositions(text: string): string {
  return text.replace(COORDINATE_PAIR, POSITION);
}

function eventLines(devices: readonly DeviceRecord[]): string[] {
  const out: string[] = [];
  for (const d of devices) {
    const entries = readDeviceLog(deviceLogId(d)).slice(0, EVENTS_PER_DEVICE);
    if (entries.length === 0) continue;
    out.push(`${setText(d.name) ?? d.id}:`);
    for (const raw of entries) {
      const e = (typeof raw === 'object' && raw !== null ? raw : {}) as Record<string, unknown>;
      const time = typeof e.ts === 'number' ? (isoTime(e.ts) ?? '?') : '?';
      const type = typeof e.type === 'string' ? e.type : 'info';
      const message = typeof e.message === 'string' ? e.message : '';
      out.push(hidePositions(`  ${time}  ${type}  ${message}`));
    }
  }
  return out.length > 0 ? out : ['(no entries)'];
}

// scheme://[userinfo@]host/path[?query][#fragment]: the user information, the query and the
// fragment go (a report URL carries its key as `k=`).
const URL_PATTERN = /\b([a-z][a-z0-9+.-]*:\/\/)(?:[^\s/?#@]*@)?([^\s?#]*)(?:[?#]\S*)?/gi;

export function stripUrlSecrets(text: string): string {
  return text.replace(URL_PATTERN, '$1$2');
}

/** Every string inside a value: JSON is taken apart, anything else is the text itself. */
function stringsOf(value: string): string[] {
  const out = [value];
  try {
    const walk = (v: unknown): void => {
      if (typeof v === 'string') out.push(v);
      else if (typeof v === 'number') out.push(String(v));
      else if (Array.isArray(v)) v.forEach(walk);
      else if (typeof v === 'object' && v !== null) Object.values(v).forEach(walk);
    };
    walk(JSON.parse(value));
  } catch {
    // Not JSON: the text is the value.
  }
  return out;
}

/** The secret values this profile and session hold, longest first. */
export function secretValues(extra: readonly (string | null)[] = []): string[] {
  const found = new Set<string>();
  const add = (v: string | null) => {
    if (v === null) return;
    for (const s of stringsOf(v)) {
      const t = s.trim();
      if (t.length >= SECRET_MIN_CHARS) found.add(t);
    }
  };
  for (const key of keys()) {
    if (NOT_SECRET_VALUES.includes(key)) continue;
    if (isSecretKey(key) || EXTRA_SECRET_KEYS.includes(key)) add(getItem(key));
  }
  extra.forEach(add);
  return [...found].sort((a, b) => b.length - a.length);
}

export function redactSecrets(text: string, secrets: readonly string[]): string {
  let out = text;
  for (const s of secrets) out = out.split(s).join(REDACTED);
  return out;
}

/** The bundle as it is shown and sent: always produced, already scrubbed. */
export async function buildDiagnosticBundle(input: BundleInput): Promise<string> {
  const [version, token] = await Promise.all([
    getAppVersion().catch(() => 'unknown'),
    getIdToken().catch(() => null),
  ]);
  const agent =
    typeof navigator !== 'undefined' && navigator.userAgent ? navigator.userAgent : null;
  const online = typeof navigator === 'undefined' || navigator.onLine !== false;
  let zone: string | null = null;
  try {
    zone = getComputerTimeZone();
  } catch {
    zone = null;
  }
  const installId = getItem(INSTALL_ID_KEY);
  const vid = getActiveVehicleId();
  const vehicleType = getItem('lt_vehicle_type');
  const devices = getDevices();
  const commit = buildCommit();

  const lines = [
    BUNDLE_TITLE,
    `generated: ${isoTime(input.now) ?? 'unknown'}`,
    '',
    '— Build —',
    `app version: ${version}`,
    `build: ${commit || '(local dev build)'}`,
    `build target: ${getBuildTarget()}`,
    `architecture: ${input.arch ?? '(not reported by this build)'}`,
    `user agent: ${agent ?? 'unknown'}`,
    `time zone: ${zone || 'unknown'}`,
    `network: ${online ? 'online' : 'offline'}`,
    '',
    '— Account —',
    `signed in: ${input.uid ? 'yes' : 'no'}`,
    `uid: ${input.uid ?? '(signed out)'}`,
    `install: ${installId || 'unknown'}`,
    '',
    '— Vehicle —',
    `id: ${vid || '(none)'}`,
    `type: ${vehicleType || '(unset)'}`,
    '',
    `— Devices (${devices.length}) —`,
    ...(devices.length === 0 ? ['(none configured)'] : devices.flatMap(deviceLines)),
    '',
    `— Event log (last ${EVENTS_PER_DEVICE} per device) —`,
    ...eventLines(devices),
    '',
  ];
  return redactSecrets(stripUrlSecrets(lines.join('\n')), secretValues([token]));
}

/** Shares through the platform's sheet (a cancel counts as shared), else copies. */
export async function shareOrCopyText(text: string): Promise<'shared' | 'copied' | 'failed'> {
  const nav = typeof navigator !== 'undefined' ? navigator : undefined;
  if (nav && typeof nav.share === 'function') {
    try {
      await nav.share({ text });
      return 'shared';
    } catch (e) {
      if (e instanceof Error && e.name === 'AbortError') return 'shared';
      // A sheet that refused the text: the clipboard is still there.
    }
  }
  try {
    if (!nav?.clipboard) return 'failed';
    await nav.clipboard.writeText(text);
    return 'copied';
  } catch {
    return 'failed';
  }
}

/** The processor architecture inside the desktop shell, else null. */
export function readOsArch(): Promise<string | null> {
  return shellArch();
}

/** The account portal's support page, with the version and architecture when known. */
export function supportPortalLink(opts: {
  appVersion?: string | null;
  arch?: string | null;
}): string {
  const url = new URL(privacyPortalUrl);
  url.search = '';
  url.hash = '';
  const q = new URLSearchParams({ tab: 'support', src: 'app' });
  if (opts.appVersion) q.set('v', opts.appVersion);
  if (opts.arch) q.set('arch', opts.arch);
  return `${url.toString()}?${q.toString()}`;
}
