// The router console's decisions that need no router: which devices a LAN move strands, the data
// plan fields, the uplink scan's order and status line, the APN read-back verdict, what a Wi-Fi
// change touches, and whether LAN values are ones a router can use.
import type { DeviceRecord } from '../../core/VehicleManager';
import { classifyRssi, type RssiClass } from '../../shelly';
import type { LanConfig, UplinkNetwork, UplinkStatus, WifiChange } from '../routerTypes';

// ---- IPv4 texts ----

/** The four numbers of a dotted IPv4 text, or null for any other text. */
export function ipv4Parts(text: unknown): number[] | null {
  if (typeof text !== 'string') return null;
  const parts = text.trim().split('.');
  if (parts.length !== 4 || parts.some((p) => !/^\d{1,3}$/.test(p))) return null;
  const nums = parts.map(Number);
  return nums.some((n) => n > 255) ? null : nums;
}

function ipv4Value(text: unknown): number | null {
  const p = ipv4Parts(text);
  return p ? p.reduce((v, n) => v * 256 + n, 0) : null;
}

/** Whether `ip` lies in the subnet of `net`/`mask`; null when any of the three is no IPv4 text. */
export function inSubnet(ip: unknown, net: unknown, mask: unknown): boolean | null {
  const a = ipv4Value(ip);
  const n = ipv4Value(net);
  const m = ipv4Value(mask);
  if (a === null || n === null || m === null) return null;
  return (a & m) >>> 0 === (n & m) >>> 0;
}

/**
 * A netmask whose one bits all come before its zero bits, leaving room for the router and at
 * least one device (0.0.0.0 and /31, /32 do not).
 */
export function isContiguousMask(text: unknown): boolean {
  const m = ipv4Value(text);
  if (m === null || m === 0) return false;
  const hosts = 2 ** 32 - m;
  return (hosts & (hosts - 1)) === 0 && hosts >= 4;
}

// ---- Network ----

export interface StrandedDevice {
  id: string;
  name: string;
  address: string;
}

function deviceAddress(device: DeviceRecord): unknown {
  switch (device.type) {
    case 'shelly_sensor':
      return device.localIp;
    case 'gps_source':
      return device.gpsHost;
    case 'network_device':
      return device.netHost;
    default:
      return undefined;
  }
}

/**
 * The saved devices other than the router whose address is in the old subnet and not in the
 * new one; a device whose address (or either LAN) is no dotted IPv4 text is left out.
 */
export function strandedDevices(
  devices: readonly DeviceRecord[],
  routerId: string,
  oldLan: Pick<LanConfig, 'ip' | 'netmask'>,
  newLan: Pick<LanConfig, 'ip' | 'netmask'>,
): StrandedDevice[] {
  const out: StrandedDevice[] = [];
  const seen = new Set<string>();
  for (const d of devices) {
    if (d.id === routerId || seen.has(d.id)) continue;
    const address = deviceAddress(d);
    if (typeof address !== 'string') continue;
    const wasIn = inSubnet(address, oldLan.ip, oldLan.netmask);
    const staysIn = inSubnet(address, newLan.ip, newLan.netmask);
    if (wasIn !== true || staysIn !== false) continue;
    seen.add(d.id);
    const label = [d.name, d.role].find((t) => typeof t === 'string' && t.trim() !== '');
    out.push({ id: d.id, name: typeof label === 'string' ? label : d.id, address: address.trim() });
  }
  return out;
}

export const LAN_INVALID_TEXT = 'Enter a valid router IP, netmask and DHCP range.';

/**
 * Whether the edited LAN is one the router can use: a dotted IP, a contiguous netmask, and each
 * given pool end a dotted IP inside the new subnet.
 */
export function lanIsValid(lan: LanConfig): boolean {
  if (!ipv4Parts(lan.ip) || !isContiguousMask(lan.netmask)) return false;
  for (const end of [lan.dhcpStart, lan.dhcpEnd]) {
    if (end === undefined || end.trim() === '') continue;
    if (inSubnet(end, lan.ip, lan.netmask) !== true) return false;
  }
  return true;
}

/** Whether any of the four fields differs from the loaded LAN. */
export function lanChanged(loaded: LanConfig, edited: LanConfig): boolean {
  const t = (v: string | undefined) => (v ?? '').trim();
  return (
    t(loaded.ip) !== t(edited.ip) ||
    t(loaded.netmask) !== t(edited.netmask) ||
    t(loaded.dhcpStart) !== t(edited.dhcpStart) ||
    t(loaded.dhcpEnd) !== t(edited.dhcpEnd)
  );
}

// ---- Cellular ----

export interface DataPlanFields {
  netDataLimitMb?: number;
  netDataCycleDay?: number;
}

function numberOf(text: string): number | null {
  if (text.trim() === '') return null;
  const n = Number(text.trim());
  return Number.isFinite(n) ? n : null;
}

/** The record fields of the data plan inputs; a text that is not a number counts as empty. */
export function dataPlanFields(gbText: string, dayText: string): DataPlanFields {
  const out: DataPlanFields = {};
  const gb = numberOf(gbText);
  // A plan that rounds to no megabyte would warn at once: it counts as none.
  const mb = gb === null ? 0 : Math.round(gb * 1024);
  if (mb > 0) out.netDataLimitMb = mb;
  const day = numberOf(dayText);
  if (day !== null && day >= 1) out.netDataCycleDay = Math.min(28, Math.floor(day));
  return out;
}

/** "Data since the modem last reset" in MB, or null when neither counter is known. */
export function modemDataMb(status: { txBytes?: number; rxBytes?: number } | null): number | null {
  if (!status) return null;
  const tx = typeof status.txBytes === 'number' ? status.txBytes : null;
  const rx = typeof status.rxBytes === 'number' ? status.rxBytes : null;
  if (tx === null && rx === null) return null;
  return Math.round(((tx ?? 0) + (rx ?? 0)) / 1048576);
}

export interface ReadBackVerdict {
  text: string;
  ok: boolean;
}

/** The message after an APN apply, from the name sent and the one read back (null: no read). */
export function apnReadBackText(sent: string, read: string | null | undefined): ReadBackVerdict {
  if (read === null || read === undefined) {
    return {
      text: 'Applied — the modem is reconnecting; reload the APN in a moment to verify.',
      ok: true,
    };
  }
  if (read === sent) return { text: `Applied — the router reports APN “${read}”.`, ok: true };
  return {
    text: `The router reports APN “${read}”, not “${sent}” — it may still be reconnecting; reload in a moment.`,
    ok: false,
  };
}

// ---- Wi-Fi ----

/** What a name/password change touches, in the confirmation's words. */
export function wifiChangeWords(change: Pick<WifiChange, 'ssid' | 'key'>): string {
  const name = change.ssid !== undefined;
  const key = change.key !== undefined;
  if (name && key) return 'name and password';
  return name ? 'name' : 'password';
}

/**
 * Whether a write may cut this app off the router: switching a main network on or off, or
 * renaming or re-keying one. The hidden flag, a channel and guest networks never do.
 */
export function mayCutOff(change: WifiChange, guest: boolean): boolean {
  if (guest || change.iface === undefined) return false;
  return change.enabled !== undefined || change.ssid !== undefined || change.key !== undefined;
}

export const WIFI_KEY_SHORT_TEXT = 'Wi-Fi passwords must be at least 8 characters.';

// ---- Internet source ----

const SIGNAL_MISSING = -999;
const BAND_RANK: Readonly<Record<string, number>> = { '5g': 0, '2g': 1 };
const signalOf = (n: UplinkNetwork) => (typeof n.signal === 'number' ? n.signal : SIGNAL_MISSING);

/**
 * The scan as shown: named networks, one per name and band (the strongest wins), 5 GHz first,
 * then 2.4 GHz, then unknown; within a band saved ones first, then strongest first.
 */
export function sortUplinkScan(scan: readonly UplinkNetwork[]): UplinkNetwork[] {
  const best = new Map<string, UplinkNetwork>();
  for (const n of scan) {
    if (typeof n.ssid !== 'string' || n.ssid.trim() === '') continue;
    const key = `${n.band}\u0000${n.ssid}`;
    const held = best.get(key);
    if (!held || signalOf(n) > signalOf(held)) best.set(key, n);
  }
  const rank = (n: UplinkNetwork) => BAND_RANK[n.band] ?? 2;
  return [...best.values()].sort(
    (a, b) => rank(a) - rank(b) || Number(b.saved) - Number(a.saved) || signalOf(b) - signalOf(a),
  );
}

export function bandLabel(band: string | undefined): string {
  if (band === '5g') return '5 GHz';
  if (band === '2g') return '2.4 GHz';
  return 'unknown band';
}

const SIGNAL_LABELS: Readonly<Record<RssiClass, string>> = {
  good: 'Good',
  marginal: 'Marginal',
  poor: 'Weak',
};

/** "Good", "Marginal" or "Weak" for a numeric signal, else null. */
export function signalLabel(signal: unknown): string | null {
  return typeof signal === 'number' && Number.isFinite(signal)
    ? SIGNAL_LABELS[classifyRssi(signal)]
    : null;
}

export interface UplinkView {
  icon: string;
  title: string;
  detail: string;
}

/** The Internet source status line. */
export function uplinkStatusView(status: UplinkStatus | null | undefined): UplinkView {
  const name = status?.ssid?.trim() ? status.ssid : null;
  switch (status?.state) {
    case 'connecting':
      return { icon: '🔄', title: 'Connecting…', detail: `Joining ${name ?? 'the network'}.` };
    case 'failed':
      return {
        icon: '⚠️',
        title: 'Wi‑Fi connection failed',
        detail: `The router could not join ${name ?? 'that network'}. The password may be wrong, or the network may need a browser sign-in page the router can’t complete.`,
      };
    case 'connected': {
      const parts: string[] = [];
      if (status.band) parts.push(bandLabel(status.band));
      const cls = signalLabel(status.signal);
      if (cls) parts.push(`${cls.toLowerCase()} signal (${status.signal} dBm)`);
      if (status.ip) parts.push(status.ip);
      return {
        icon: '✅',
        title: `Internet over ${name ?? 'Wi‑Fi'}`,
        detail:
          (parts.length > 0 ? `${parts.join(' • ')}. ` : '') +
          'Cellular data is not being used while this holds.',
      };
    }
    default:
      return {
        icon: '📶',
        title: 'Not using Wi‑Fi for internet',
        detail:
          'The router is on cellular or a wired connection. Connect it to a marina or campground network to stop using your data plan.',
      };
  }
}
