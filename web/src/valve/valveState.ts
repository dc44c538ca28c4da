// The two pictures of a valve the polling loop reads: the hub's LinkTap record and the
// server-observed document the cloud writes from hubs' and router agents' reports.

/** A hub valve record turned into the loop's fields. */
export interface HubValveState {
  is_watering: boolean;
  is_rf_linked: boolean;
  is_broken: boolean;
  is_leak: boolean;
  is_clog: boolean;
  signal: number;
  battery: number;
  remain_duration: number;
  volumeL: number;
  flowLpm: number;
  meters: boolean;
  runCapLitres: number;
}

/** The server-observed valve state, merged snapshot by snapshot. */
export interface ServerValveState {
  event: string;
  at: number;
  isWatering?: boolean;
  flow?: number;
  cycleLitres?: number;
  battery?: number;
  signal?: number;
  workMode?: string;
  alarm?: string;
  kind?: string;
  remainSecs?: number;
  runDurationSecs?: number;
  runCapLitres?: number;
  runMode?: string;
  runProvenance?: string;
}

export const INITIAL_SERVER_STATE: Readonly<ServerValveState> = Object.freeze({ event: '', at: 0 });

/** A number, or a numeric text; an empty or non-numeric value is missing. */
export function numberOf(v: unknown): number | undefined {
  if (typeof v === 'number') return Number.isFinite(v) ? v : undefined;
  if (typeof v === 'string' && v.trim() !== '') {
    const n = Number(v);
    return Number.isFinite(n) ? n : undefined;
  }
  return undefined;
}

const isMissing = (v: unknown) => v === undefined || v === null || v === '';
/** Only the text "1" is true. */
const flag = (v: unknown, whenMissing: boolean) => (isMissing(v) ? whenMissing : v === '1');

export function hubValveToState(rec: Readonly<Record<string, unknown>>): HubValveState {
  return {
    is_watering: flag(rec.watering, false),
    is_rf_linked: flag(rec.rf, true),
    is_broken: flag(rec.broken, false),
    is_leak: flag(rec.leak, false),
    is_clog: flag(rec.clog, false),
    signal: numberOf(rec.signal) ?? 0,
    battery: numberOf(rec.battery) ?? 0,
    remain_duration: numberOf(rec.remain_s) ?? 0,
    volumeL: numberOf(rec.vol_l) ?? 0,
    flowLpm: numberOf(rec.flow_lpm) ?? 0,
    meters: flag(rec.meters, true),
    runCapLitres: numberOf(rec.cap_l) ?? 0,
  };
}

/** The record of `deviceId` among the hub's valves (ids compared trimmed and upper-cased). */
export function findHubValve(valves: unknown, deviceId: string): Record<string, unknown> | null {
  if (!Array.isArray(valves)) return null;
  const want = deviceId.trim().toUpperCase();
  if (want === '') return null;
  for (const v of valves) {
    if (typeof v !== 'object' || v === null) continue;
    const id = (v as Record<string, unknown>).devId;
    if (typeof id === 'string' && id.trim().toUpperCase() === want) {
      return v as Record<string, unknown>;
    }
  }
  return null;
}

export function valveStateDocId(deviceId: string | null | undefined): string {
  const id = typeof deviceId === 'string' && deviceId !== '' ? deviceId : 'unknown';
  return `linktap_${id.replace(/[/#?]/g, '_')}`;
}

const KEPT_NUMBERS = ['flow', 'battery', 'signal'] as const;
const CLEARED_NUMBERS = ['cycleLitres', 'remainSecs', 'runDurationSecs', 'runCapLitres'] as const;
const KEPT_TEXTS = ['workMode', 'alarm', 'kind'] as const;
const CLEARED_TEXTS = ['runMode', 'runProvenance'] as const;

function textOf(v: unknown): string | undefined {
  return typeof v === 'string' ? v : undefined;
}

/** One snapshot's fields merged into the last state: each field kept or cleared by its rule. */
export function mergeServerState(
  last: Readonly<ServerValveState>,
  data: Readonly<Record<string, unknown>> | null,
): ServerValveState {
  const d = data ?? {};
  const next: ServerValveState = { ...last };
  const event = textOf(d.event);
  if (event !== undefined) next.event = event;
  const at = numberOf(d.at);
  if (at !== undefined && at > 0) next.at = at;
  if (!isMissing(d.watering)) next.isWatering = d.watering === '1';
  for (const k of KEPT_NUMBERS) {
    const n = numberOf(d[k]);
    if (n !== undefined) next[k] = n;
  }
  for (const k of CLEARED_NUMBERS) {
    const n = numberOf(d[k]);
    if (n !== undefined) next[k] = n;
    else Reflect.deleteProperty(next, k);
  }
  for (const k of KEPT_TEXTS) {
    const t = textOf(d[k]);
    if (t !== undefined) next[k] = t;
  }
  for (const k of CLEARED_TEXTS) {
    const t = textOf(d[k]);
    if (t !== undefined && t !== '') next[k] = t;
    else Reflect.deleteProperty(next, k);
  }
  return next;
}
