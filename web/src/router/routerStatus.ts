// The shared presentation of a router's status: the telemetry record normalised from a sensor-state
// document (or the LAN management door's status), the cellular and WAN views over it, the signal
// classes, and the SIM advice and provenance lines the tiles and panels show.

export interface RouterTelemetry {
  ts: number;
  rsrp?: number;
  rssi?: number;
  sinr?: number;
  mode?: string;
  carrier?: string;
  sim?: string;
  wan?: string;
  up?: unknown;
  dataMb?: number;
  sats?: number;
  agentVersion?: string;
  lockdownReleased?: boolean;
}

type Obj = Record<string, unknown>;

const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);

function numeric(v: unknown): number | undefined {
  if (typeof v === 'number') return Number.isFinite(v) ? v : undefined;
  if (typeof v === 'string' && v.trim() !== '') {
    const n = Number(v);
    return Number.isFinite(n) ? n : undefined;
  }
  return undefined;
}

const textOf = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);

/** Milliseconds from a number or a timestamp object with `toMillis`. */
function timeOf(v: unknown): number | undefined {
  if (isObj(v) && typeof v.toMillis === 'function') {
    const ms = (v.toMillis as () => unknown)();
    return numeric(ms);
  }
  return numeric(v);
}

// The agent names its active uplink by source; one it cannot name stays unknown rather than
// reading as no uplink.
const WAN_OF_SOURCE: Readonly<Record<string, string>> = {
  cellular: 'lte',
  wired: 'wired',
  wifi: 'repeater',
};

const wanOfSource = (v: unknown): string | undefined =>
  typeof v === 'string' && Object.hasOwn(WAN_OF_SOURCE, v) ? WAN_OF_SOURCE[v] : undefined;

function fieldsOf(source: Obj, ts: number): RouterTelemetry | null {
  const rec: RouterTelemetry = { ts };
  const put = <K extends keyof RouterTelemetry>(key: K, value: RouterTelemetry[K] | undefined) => {
    if (value !== undefined) rec[key] = value;
  };
  put('rsrp', numeric(source.rsrp));
  put('rssi', numeric(source.rssi));
  put('sinr', numeric(source.sinr));
  put('mode', textOf(source.mode));
  put('carrier', textOf(source.carrier));
  put('sim', textOf(source.sim));
  put('wan', textOf(source.wan) ?? wanOfSource(source.wanSrc));
  if (source.up !== undefined && source.up !== null) rec.up = source.up;
  put('dataMb', numeric(source.dataMb));
  put('sats', numeric(source.sats));
  if (typeof source.av === 'string' && source.av !== '') rec.agentVersion = source.av;
  if (source.released === '1' || source.released === 1) rec.lockdownReleased = true;
  return Object.keys(rec).length > 1 ? rec : null;
}

/** A sensor-state document of the router as a telemetry record; null when it carries none. */
export function normalizeRouterTelemetry(doc: unknown): RouterTelemetry | null {
  if (!isObj(doc)) return null;
  const source = isObj(doc.extra) ? doc.extra : doc;
  const ts = timeOf(doc.ts) ?? timeOf(doc.updatedAt) ?? timeOf(source.ts) ?? 0;
  return fieldsOf(source, ts);
}

/** The management door's status (its `ts` in seconds); none while it is still pending. */
export function normalizeDoorStatus(
  status: unknown,
  now: number = Date.now(),
): RouterTelemetry | null {
  if (!isObj(status) || status.pending) return null;
  const secs = numeric(status.ts);
  return fieldsOf(status, secs === undefined ? now : secs * 1000);
}

export type SimState = 'ok' | 'missing' | 'locked' | 'unregistered' | 'unknown';

export interface CellularView {
  sim: SimState;
  carrier?: string;
  mode?: string;
  rsrp?: number;
  rssi?: number;
  sinr?: number;
  connected?: boolean;
}

const SIM_STATES: readonly SimState[] = ['ok', 'missing', 'locked', 'unregistered'];

export function routerCellularView(rec: RouterTelemetry): CellularView {
  const sim = SIM_STATES.find((s) => s === rec.sim) ?? 'unknown';
  const view: CellularView = { sim };
  if (rec.carrier !== undefined) view.carrier = rec.carrier;
  if (rec.mode !== undefined) view.mode = rec.mode;
  if (rec.rsrp !== undefined) view.rsrp = rec.rsrp;
  if (rec.rssi !== undefined) view.rssi = rec.rssi;
  if (rec.sinr !== undefined) view.sinr = rec.sinr;
  if (rec.up !== undefined) view.connected = String(rec.up) === '1';
  return view;
}

export type WanKind = 'lte' | 'wired' | 'repeater' | 'none';

export interface WanView {
  wan: WanKind;
  up: boolean;
}

const WAN_KINDS: readonly WanKind[] = ['lte', 'wired', 'repeater', 'none'];

export function routerWanView(rec: RouterTelemetry): WanView | null {
  if (rec.wan === undefined) return null;
  const wan = WAN_KINDS.find((k) => k === rec.wan) ?? 'none';
  const up = rec.up === undefined ? wan !== 'none' : String(rec.up) === '1';
  return { wan, up };
}

export function wanLabel(kind: unknown): string {
  switch (kind) {
    case 'wired':
      return 'wired';
    case 'repeater':
      return 'Wi‑Fi';
    case 'lte':
      return 'cellular';
    default:
      return 'none';
  }
}

export interface SignalClass {
  level: 'excellent' | 'good' | 'fair' | 'poor' | 'bad';
  label: string;
}

export function signalClass(rsrp: number): SignalClass {
  if (rsrp >= -80) return { level: 'excellent', label: 'excellent' };
  if (rsrp >= -90) return { level: 'good', label: 'good' };
  if (rsrp >= -100) return { level: 'fair', label: 'fair' };
  if (rsrp >= -110) return { level: 'poor', label: 'poor' };
  return { level: 'bad', label: 'very weak' };
}

export interface SimAdvice {
  ok: boolean;
  icon: string;
  title: string;
  detail: string;
}

export function simAdvice(
  status: Pick<CellularView, 'sim' | 'carrier' | 'mode' | 'rsrp' | 'connected'>,
): SimAdvice {
  switch (status.sim) {
    case 'missing':
      return {
        ok: false,
        icon: '⚠️',
        title: 'No SIM detected',
        detail: 'insert an activated SIM to use cellular',
      };
    case 'locked':
      return {
        ok: false,
        icon: '🔒',
        title: 'SIM locked',
        detail: 'the SIM needs its PIN before the modem can connect',
      };
    case 'unregistered':
      return {
        ok: false,
        icon: '⚠️',
        title: 'Not registered',
        detail: "the SIM isn't registered on a network — check activation and coverage",
      };
  }
  if (status.connected === false) {
    return {
      ok: false,
      icon: '⚠️',
      title: 'No data connection',
      detail: 'registered but not connected — check the APN settings',
    };
  }
  const title = [status.carrier, status.mode].filter((s) => s).join(' · ') || 'Connected';
  const detail =
    typeof status.rsrp === 'number'
      ? `signal ${signalClass(status.rsrp).label} (${status.rsrp} dBm)`
      : 'connected';
  return { ok: true, icon: '✅', title, detail };
}

export const ROUTER_STALE_MS = 2_700_000;

export interface RouterProvenance {
  source: 'live' | 'cloud' | 'none';
  provenance: string;
  stale: boolean;
}

function ageText(ms: number): string {
  const m = Math.floor(Math.max(0, ms) / 60_000);
  if (m < 60) return `${m} min`;
  const h = Math.floor(m / 60);
  if (h < 48) return `${h} h`;
  return `${Math.floor(h / 24)} d`;
}

export function routerProvenance(
  live: boolean,
  rec: RouterTelemetry | null,
  now: number = Date.now(),
): RouterProvenance {
  if (live) return { source: 'live', provenance: 'Read from the router just now', stale: false };
  if (!rec) return { source: 'none', provenance: '', stale: false };
  if (!rec.ts) return { source: 'cloud', provenance: 'Last reported by the router', stale: false };
  return {
    source: 'cloud',
    provenance: `Reported by the router ${ageText(now - rec.ts)} ago`,
    stale: now - rec.ts > ROUTER_STALE_MS,
  };
}
