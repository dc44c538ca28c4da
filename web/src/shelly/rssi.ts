// A Shelly device's Wi-Fi signal: read from its status, classed and explained. A battery-powered
// ("sleepy") device sends each report in one attempt, so it needs more margin than a mains device
// that retries.
import { readingNumber } from './readingNumber';

export type RssiClass = 'good' | 'marginal' | 'poor';

// Outside this range a figure is no measurement: 0 is what a device reports while unassociated.
const RSSI_MIN = -120;
const RSSI_MAX = -1;

/** The RSSI in dBm of `wifi` (newer devices), else `wifi_sta` (older ones); null without one. */
export function readRssi(status: unknown): number | null {
  if (typeof status !== 'object' || status === null) return null;
  const s = status as Record<string, unknown>;
  for (const member of ['wifi', 'wifi_sta']) {
    const wifi = s[member];
    if (typeof wifi !== 'object' || wifi === null) continue;
    const dbm = readingNumber((wifi as Record<string, unknown>).rssi);
    if (dbm === null) continue;
    return dbm >= RSSI_MIN && dbm <= RSSI_MAX ? dbm : null;
  }
  return null;
}

const BOUNDS = {
  mains: { goodAbove: -67, marginalFrom: -75 },
  sleepy: { goodAbove: -60, marginalFrom: -70 },
} as const;

export function classifyRssi(
  dbm: number,
  { sleepy = false }: { sleepy?: boolean } = {},
): RssiClass {
  const b = sleepy ? BOUNDS.sleepy : BOUNDS.mains;
  if (dbm > b.goodAbove) return 'good';
  return dbm >= b.marginalFrom ? 'marginal' : 'poor';
}

const ADVICE_GOOD = 'Comfortable margin for retries.';
const WHY_SLEEPY =
  'This is a battery sensor: it wakes, associates, and pushes its event in one shot, so a marginal link drops reports rather than retrying.';
const WHY_MAINS =
  'The device retries through a marginal link, but reports will be slow or intermittent.';
const FIX_POOR =
  'Move the router/gateway closer or into the open, add a 2.4 GHz antenna, or put an AP/repeater between them.';
const FIX_MARGINAL =
  'Consider relocating the router/gateway — it is usually free and the biggest single improvement.';

export function rssiAdvice(cls: RssiClass, sleepy: boolean): string {
  if (cls === 'good') return ADVICE_GOOD;
  return `${sleepy ? WHY_SLEEPY : WHY_MAINS} ${cls === 'poor' ? FIX_POOR : FIX_MARGINAL}`;
}

const LABELS: Readonly<Record<RssiClass, Readonly<{ text: string; icon: string }>>> = {
  good: { text: 'Good signal', icon: '📶' },
  marginal: { text: 'Marginal signal', icon: '📶' },
  poor: { text: 'Weak signal', icon: '📵' },
};

export function rssiLabel(cls: RssiClass): { text: string; icon: string } {
  return { ...LABELS[cls] };
}

export function rssiText(dbm: number): string {
  return `${Math.round(dbm)} dBm`;
}
