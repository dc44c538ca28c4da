// What the router console shows of the vehicle's network: the router's clients matched to the
// vehicle's devices, their data use, the devices that should be there and are not, fixed
// addresses and port forwards, and the router's upkeep (admin password, firmware, a ping run
// from the router). Plain functions; the sections that use them live beside this module.
import type { DeviceRecord } from '../core/VehicleManager';
import { isBatteryPowered } from '../devices';
import type { ClientLink, FirmwareCheck, FirmwareProgress, RouterClient } from './routerTypes';

/** Where the internet test pings from the router. */
export const PING_TARGET = '1.1.1.1';

/**
 * Admin passwords refused as the router's new one: the maker's factory default, the two words
 * and eight ascending digits. A deny-list only, compared case-insensitively; never a sign-in.
 */
export const FACTORY_ADMIN_PASSWORDS: readonly string[] = Object.freeze([
  'goodlife',
  'password',
  'admin',
  '12345678',
]);

/** A router client, with the vehicle's device at its address when there is one. */
export interface LanClient extends RouterClient {
  deviceId?: string;
  deviceName?: string;
}

const textOf = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');

/** A device's address on the router's network: `netHost` for a router, `localIp` otherwise. */
function lanAddress(device: DeviceRecord): string {
  return textOf(device.type === 'network_device' ? device.netHost : device.localIp);
}

export function annotateClients(
  clients: readonly RouterClient[],
  devices: readonly DeviceRecord[],
): LanClient[] {
  const byAddress = new Map<string, DeviceRecord>();
  for (const device of devices) {
    const address = lanAddress(device);
    // The first record with an address keeps it.
    if (address && !byAddress.has(address)) byAddress.set(address, device);
  }
  return clients.map((client) => {
    const device = client.ip ? byAddress.get(client.ip.trim()) : undefined;
    if (!device) return { ...client };
    const deviceName = textOf(device.name) || textOf(device.role);
    return deviceName
      ? { ...client, deviceId: device.id, deviceName }
      : { ...client, deviceId: device.id };
  });
}

/**
 * Matched clients first, then online before offline, then by label in the page's locale (the
 * default of `localeCompare` when `locale` is absent).
 */
export function sortClients(clients: readonly LanClient[], locale?: string): LanClient[] {
  const label = (c: LanClient) => c.deviceName || c.name || c.ip || c.mac;
  return [...clients].sort(
    (a, b) =>
      Number(b.deviceId !== undefined) - Number(a.deviceId !== undefined) ||
      Number(b.online) - Number(a.online) ||
      label(a).localeCompare(label(b), locale),
  );
}

/** A client's name on screen: its device's name, else its own, else its MAC. */
export function clientLabel(client: LanClient): string {
  return client.deviceName || client.name || client.mac;
}

export interface MissingDevice {
  id: string;
  name: string;
  ip: string;
}

/**
 * The vehicle's devices that should be on the network and are not: every enabled, mains-powered
 * device with an address (routers aside) that no online client holds. A sensor that sleeps on its
 * battery is off the network most of the time, so it is never missing.
 */
export function missingDevices(
  clients: readonly RouterClient[],
  devices: readonly DeviceRecord[],
  routerId: string,
): MissingDevice[] {
  const online = new Set(
    clients.filter((c) => c.online && c.ip).map((c) => (c.ip as string).trim()),
  );
  const out: MissingDevice[] = [];
  for (const device of devices) {
    if (device.id === routerId || device.type === 'network_device') continue;
    if (device.enabled === false || isBatteryPowered(device)) continue;
    const ip = textOf(device.localIp);
    if (!ip || online.has(ip)) continue;
    out.push({ id: device.id, name: textOf(device.name) || textOf(device.role) || 'Device', ip });
  }
  return out;
}

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'] as const;

/** "1.5 KB", "10 KB", "1023 B"; null for anything but a positive number. */
export function formatBytes(bytes: unknown): string | null {
  if (typeof bytes !== 'number' || !Number.isFinite(bytes) || bytes <= 0) return null;
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const shown = unit === 0 || value >= 10 ? String(Math.round(value)) : value.toFixed(1);
  return `${shown} ${UNITS[unit]}`;
}

export interface DataUseRow {
  mac: string;
  label: string;
  /** The label is a device's name. */
  known: boolean;
  sessionKb: number;
  lifetimeKb: number;
  /** Percent of all the rows' session use. */
  share: number;
  perDayKb: number | null;
}

const HOUR_MS = 3_600_000;
const DAY_MS = 24 * HOUR_MS;

/** Each client's use since it connected, largest first; `now` is when the list was read. */
export function dataUseRows(clients: readonly LanClient[], now: number): DataUseRow[] {
  const rows = clients.map((c) => {
    const hasSession = c.txSession !== undefined || c.rxSession !== undefined;
    const sessionBytes = (c.txSession ?? 0) + (c.rxSession ?? 0);
    const connectedMs = c.since !== undefined ? now - c.since : 0;
    const sessionKb = Math.round(sessionBytes / 1024);
    return {
      mac: c.mac,
      label: clientLabel(c),
      known: Boolean(c.deviceName),
      sessionKb,
      lifetimeKb: Math.round(((c.txTotal ?? 0) + (c.rxTotal ?? 0)) / 1024),
      share: 0,
      perDayKb:
        hasSession && connectedMs >= HOUR_MS
          ? Math.round(sessionKb / (connectedMs / DAY_MS))
          : null,
    };
  });
  const kept = rows.filter((r) => r.sessionKb > 0);
  const total = kept.reduce((sum, r) => sum + r.sessionKb, 0);
  for (const r of kept) r.share = Math.round((r.sessionKb / total) * 100);
  return kept.sort((a, b) => b.sessionKb - a.sessionKb);
}

/** The sentence about a client that uses most of the traffic; null unless one does. */
export function dominantUserText(rows: readonly DataUseRow[]): string | null {
  const first = rows[0];
  if (!first || rows.length < 2 || first.share < 50) return null;
  const perDay = first.perDayKb !== null ? formatBytes(first.perDayKb * 1024) : null;
  return (
    `${first.label} accounts for ${first.share}% of recent traffic on this network` +
    (perDay ? ` — about ${perDay} a day at that rate` : '') +
    '.'
  );
}

export function blockWarning(client: LanClient): string {
  return client.deviceName
    ? `${client.deviceName} is one of your own devices. Blocking it stops it reaching the internet, so its alerts will not get through until you unblock it.`
    : 'If this turns out to be your own phone or laptop, it will lose internet on this network until you unblock it here.';
}

const LINK_LABELS: Readonly<Record<string, string>> = {
  '2g': '2.4 GHz',
  '5g': '5 GHz',
  wired: 'wired',
  guest2g: 'guest 2.4 GHz',
  guest5g: 'guest 5 GHz',
};

export function linkLabel(link: ClientLink | string | undefined): string {
  return link !== undefined && Object.hasOwn(LINK_LABELS, link)
    ? (LINK_LABELS[link] as string)
    : 'unknown';
}

// ---- the admin password ----

export const PASSWORD_SHORT_TEXT = 'Use at least 8 characters.';
export const PASSWORD_FACTORY_TEXT =
  'That is a factory default password — it is the first thing anyone tries on a shared marina network.';
export const PASSWORD_SAME_TEXT = 'That is the password it already has.';
export const PASSWORD_SPACES_TEXT = 'Leading or trailing spaces are too easy to mistype later.';

export function isFactoryPassword(password: unknown): boolean {
  if (typeof password !== 'string') return false;
  const lower = password.toLowerCase();
  return FACTORY_ADMIN_PASSWORDS.includes(lower);
}

/** What is wrong with a new admin password, or null. */
export function passwordProblem(password: string, current?: string): string | null {
  if (Array.from(password).length < 8) return PASSWORD_SHORT_TEXT;
  if (isFactoryPassword(password)) return PASSWORD_FACTORY_TEXT;
  if (current !== undefined && current !== '' && password === current) return PASSWORD_SAME_TEXT;
  if (password !== password.trim()) return PASSWORD_SPACES_TEXT;
  return null;
}

// ---- firmware ----

export interface FirmwareView {
  ok: boolean;
  title: string;
  detail: string;
  updatable: boolean;
}

export const FIRMWARE_RESETS_TEXT =
  'This update CANNOT keep the router’s settings. Everything on it resets — network name, password, addresses, and the cloud-reporting agent — and all of it has to be set up again afterwards, on site.';

export function firmwareView(check: FirmwareCheck | null | undefined): FirmwareView {
  if (!check) {
    return {
      ok: true,
      title: 'Firmware',
      detail: 'Check the router for a newer version.',
      updatable: false,
    };
  }
  if (!check.available) {
    return {
      ok: true,
      title: `Firmware ${check.current || 'unknown'}`,
      detail: 'This is the newest version the vendor offers for this model.',
      updatable: false,
    };
  }
  const parts = [
    `Version ${check.available} is available (this router is on ${check.current || 'an unknown version'}).`,
  ];
  if (!check.keepsConfig) parts.push(FIRMWARE_RESETS_TEXT);
  if (check.notes) parts.push(check.notes);
  return {
    ok: check.keepsConfig,
    title: 'Firmware update available',
    detail: parts.join(' '),
    updatable: true,
  };
}

const PROGRESS_TEXTS: Readonly<Partial<Record<FirmwareProgress['status'], string>>> = {
  'download-failed':
    'Download failed — the router could not fetch the firmware. Check its internet connection.',
  downloaded: 'Downloaded, verifying…',
  verified: 'Verified — installing. Do not power the router off.',
  'verify-failed': 'The downloaded firmware failed verification and was not installed.',
  upgrading: 'Installing — the router will reboot on its own. Do not power it off.',
  'upgrade-failed': 'The update failed. The router should still be running its previous firmware.',
  untrusted:
    'STOPPED: the firmware failed GL.iNet’s signature check — it was not published by them. Nothing was installed. Do not retry until you know where that file came from.',
};

export function firmwareProgressText(progress: FirmwareProgress | null | undefined): string | null {
  if (!progress) return null;
  if (progress.status === 'downloading') {
    return progress.percent === undefined ? 'Downloading…' : `Downloading — ${progress.percent}%`;
  }
  return PROGRESS_TEXTS[progress.status] ?? (progress.message || null);
}

// ---- the internet test ----

export interface PingResult {
  reachable: boolean;
  sent?: number;
  received?: number;
  lossPct?: number;
  avgMs?: number;
}

const COUNTS = /(\d+)\s+packets\s+transmitted,\s*(\d+)\s+(?:packets\s+)?received/i;
const LOSS = /(\d+(?:\.\d+)?)\s*%\s+packet\s+loss/i;
const ROUND_TRIP = /=\s*(\d+(?:\.\d+)?)\/(\d+(?:\.\d+)?)\/(\d+(?:\.\d+)?)/;

/** What a ping's output says: whether it got through, the counts, the loss and the average. */
export function parsePing(text: string): PingResult {
  const out: PingResult = { reachable: false };
  const counts = COUNTS.exec(text);
  if (counts) {
    out.sent = Number(counts[1]);
    out.received = Number(counts[2]);
  }
  const loss = LOSS.exec(text);
  if (loss) out.lossPct = Number(loss[1]);
  else if (out.sent !== undefined && out.sent > 0 && out.received !== undefined) {
    out.lossPct = Math.round(((out.sent - out.received) / out.sent) * 100);
  }
  const rtt = ROUND_TRIP.exec(text);
  if (rtt) out.avgMs = Number(rtt[2]);
  out.reachable = out.received !== undefined ? out.received > 0 : /bytes from/i.test(text);
  return out;
}

export function pingVerdict(address: string, parsed: PingResult): { ok: boolean; text: string } {
  if (!parsed.reachable) {
    return {
      ok: false,
      text: `The router could not reach ${address}. Its own internet connection is down — this is not a problem with your phone or the app.`,
    };
  }
  const reached =
    `The router reached ${address}` +
    (parsed.avgMs !== undefined ? ` in ${Math.round(parsed.avgMs)} ms` : '');
  if (parsed.lossPct !== undefined && parsed.lossPct > 0) {
    return {
      ok: false,
      text: `${reached}, but lost ${parsed.lossPct}% of packets — the link is up and unreliable, which looks like everything working until it doesn’t.`,
    };
  }
  return { ok: true, text: `${reached} — the router's internet connection is working.` };
}

// ---- fixed addresses and port forwards ----

export const MAC_PROBLEM_TEXT = 'That MAC address does not look right (aa:bb:cc:dd:ee:ff).';
export const FORWARD_IP_TEXT = 'Enter the device’s IP address on this network.';
export const FORWARD_PORT_TEXT = 'Enter a port number (or a range like 8000-8010).';
export const FORWARD_RANGE_TEXT = 'Port numbers run from 1 to 65535.';
export const FORWARD_ORDER_TEXT = 'A port range runs from the lower port to the higher one.';

const MAC = /^[0-9a-f]{2}(?::[0-9a-f]{2}){5}$/i;

export function isMacAddress(text: string): boolean {
  return MAC.test(text.trim());
}

const IPV4 = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/;
const PORTS = /^(\d{1,5})(?:-(\d{1,5}))?$/;

export interface PortForwardEntry {
  destIp: string;
  srcPort?: string;
  destPort?: string;
}

/** What keeps a port forward from being sent, or null. */
export function portForwardProblem(entry: PortForwardEntry): string | null {
  const ip = IPV4.exec(entry.destIp.trim());
  // Each group is a byte: 300.1.1.1 is no address on any network.
  if (!ip || ip.slice(1).some((g) => Number(g) > 255)) return FORWARD_IP_TEXT;
  const port = (entry.srcPort?.trim() || entry.destPort?.trim()) ?? '';
  const ports = PORTS.exec(port);
  if (!ports) return FORWARD_PORT_TEXT;
  // A range is checked at both ends: the router would refuse, or misread, one that runs past
  // the last port or backwards.
  const numbers = [ports[1], ports[2]].filter((p) => p !== undefined).map(Number);
  if (numbers.some((n) => n < 1 || n > 65535)) return FORWARD_RANGE_TEXT;
  if (numbers.length === 2 && (numbers[1] as number) < (numbers[0] as number)) {
    return FORWARD_ORDER_TEXT;
  }
  return null;
}
