// Where a router's data went this billing cycle, as the cloud counts it from the agent's reports:
// the request, and the rows, bar and summary the view shows.
import { cloudCall, type CloudOptions } from '../core/cloudApi';
import { getActiveVehicleId } from '../core/VehicleManager';

export interface WanUsage {
  cycle: string;
  cellular: number;
  wifi: number;
  wired: number;
}

export type WanKind = 'cellular' | 'wifi' | 'wired';

export interface UsageRow {
  kind: WanKind;
  label: string;
  /** "uses your plan" for cellular. */
  note: string | null;
  kb: number;
  amount: string;
  /** The row's part of the bar, 0..1. */
  share: number;
}

export interface UsageSummary {
  total: number;
  rows: UsageRow[];
  /** Wi-Fi and wired over the total, as a whole percent; 0 with no usage. */
  avoidedPercent: number;
  summary: string;
  footer: string;
}

const LABELS: Record<WanKind, string> = { cellular: 'Cellular', wifi: 'Wi‑Fi', wired: 'Wired' };
const KINDS: readonly WanKind[] = ['cellular', 'wifi', 'wired'];

/** A KB amount as received: anything but a number ≥ 0 reads 0. */
function kbOf(v: unknown): number {
  return typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0;
}

/** The router's usage this cycle; null without a vehicle, a sign-in, an answer or a cycle. */
export async function fetchWanUsage(
  deviceId: string,
  options: CloudOptions & { vid?: string } = {},
): Promise<WanUsage | null> {
  const vid = options.vid || getActiveVehicleId();
  if (!vid || !deviceId) return null;
  const r = await cloudCall<{ usage?: unknown }>({
    ...options,
    method: 'GET',
    path: '/api/wanusage',
    query: { vid, device: deviceId },
  });
  if (!r?.ok) return null;
  const u = r.json?.usage;
  if (typeof u !== 'object' || u === null || Array.isArray(u)) return null;
  const record = u as Record<string, unknown>;
  if (typeof record.cycle !== 'string' || record.cycle === '') return null;
  return {
    cycle: record.cycle,
    cellular: kbOf(record.cellular),
    wifi: kbOf(record.wifi),
    wired: kbOf(record.wired),
  };
}

/** KB as the view shows it: KB under 1024, then MB, then GB. */
export function formatUsageKb(kb: unknown): string {
  const v = kbOf(kb);
  if (v === 0) return '0 MB';
  if (v < 1024) return `${Math.round(v)} KB`;
  const mb = v / 1024;
  if (mb < 1024) return mb < 10 ? `${mb.toFixed(1)} MB` : `${Math.round(mb)} MB`;
  const gb = mb / 1024;
  return gb < 10 ? `${gb.toFixed(2)} GB` : `${gb.toFixed(1)} GB`;
}

export function usageSummary(usage: WanUsage): UsageSummary {
  const kb = { cellular: kbOf(usage.cellular), wifi: kbOf(usage.wifi), wired: kbOf(usage.wired) };
  const total = kb.cellular + kb.wifi + kb.wired;
  const rows = KINDS.filter((k) => kb[k] > 0)
    .map((kind) => ({
      kind,
      label: LABELS[kind],
      note: kind === 'cellular' ? 'uses your plan' : null,
      kb: kb[kind],
      amount: formatUsageKb(kb[kind]),
      share: kb[kind] / total,
    }))
    .sort((a, b) => b.kb - a.kb);
  const avoided = kb.wifi + kb.wired;
  const avoidedPercent = total > 0 ? Math.round((avoided / total) * 100) : 0;
  let summary: string;
  if (total === 0) summary = 'No usage recorded yet this billing cycle.';
  else if (avoidedPercent === 0)
    summary = `All ${formatUsageKb(kb.cellular)} went over cellular this cycle — nothing avoided the data plan.`;
  else if (avoidedPercent === 100)
    summary = `All ${formatUsageKb(avoided)} avoided the data plan this cycle.`;
  else
    summary = `${formatUsageKb(avoided)} of ${formatUsageKb(total)} (${avoidedPercent}%) avoided the data plan this cycle.`;
  return {
    total,
    rows,
    avoidedPercent,
    summary,
    footer: `Billing cycle ${usage.cycle}. Counted by the router, so it includes every device on this network — not just Berthlark.`,
  };
}
