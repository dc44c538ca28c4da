// The voyage this computer is recording: its local state (`lt_voyage_active`, on this computer
// only, never part of the vehicle's data), how a fix joins it, and the figures of a track.
import { haversineM } from '../core/geo';
import { getItem, removeItem, setItem } from '../core/profileStorage';
import { randomId } from '../core/secureRandom';

export const ACTIVE_VOYAGE_KEY = 'lt_voyage_active';
export const VOYAGE_ID_PATTERN = /^[0-9]{13}_[a-z0-9]{6}$/;
/** Fixes per chunk document: 1,500 numbers, about 12 KB. */
export const CHUNK_FIXES = 500;
export const MIN_FIX_GAP_MS = 3_000;
export const FLUSH_EVERY_MS = 60_000;
/** Pairs of fixes closer in time than this are left out of the top speed: GPS jitter. */
export const TOP_SPEED_MIN_GAP_MS = 5_000;

export interface VoyageFix {
  ts: number;
  lat: number;
  lon: number;
}

/** A closed chunk whose write failed, kept until a later write gets it to the cloud. */
export interface PendingChunk {
  n: number;
  fixes: VoyageFix[];
}

export interface ActiveVoyage {
  id: string;
  vid: string;
  name: string;
  startedAt: number;
  chunkIndex: number;
  chunkFixes: VoyageFix[];
  priorFixCount: number;
  lastFlushAt: number;
  dirty: boolean;
  /** Time of the last fix taken, across chunks; 0 before the first. */
  lastFixTs: number;
  pendingChunks: PendingChunk[];
}

/** A chunk document to write: its number and its fixes as ts, lat, lon, ts, lat, lon, … */
export interface ChunkWrite {
  n: number;
  fixes: number[];
  /** The write closes the chunk: nothing rewrites it later, so a failure must be kept. */
  closes: boolean;
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export function newVoyageId(now: number): string {
  const ms = Math.max(0, Math.floor(now));
  return `${String(ms).padStart(13, '0')}_${randomId(6)}`;
}

function asFix(v: unknown): VoyageFix | null {
  if (typeof v !== 'object' || v === null) return null;
  const { ts, lat, lon } = v as Record<string, unknown>;
  return finite(ts) && finite(lat) && finite(lon) ? { ts, lat, lon } : null;
}

function fixesOf(v: unknown): VoyageFix[] {
  return Array.isArray(v) ? v.map(asFix).filter((f): f is VoyageFix => f !== null) : [];
}

function pendingOf(v: unknown): PendingChunk[] {
  if (!Array.isArray(v)) return [];
  const out: PendingChunk[] = [];
  for (const item of v) {
    if (typeof item !== 'object' || item === null) continue;
    const { n, fixes } = item as Record<string, unknown>;
    if (finite(n) && Number.isInteger(n) && n >= 0) out.push({ n, fixes: fixesOf(fixes) });
  }
  return out;
}

/** The stored active voyage; null when there is none or it has no text id or numeric start. */
export function readActiveVoyage(): ActiveVoyage | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(getItem(ACTIVE_VOYAGE_KEY) ?? '');
  } catch {
    return null;
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return null;
  const r = parsed as Record<string, unknown>;
  if (typeof r.id !== 'string' || !finite(r.startedAt)) return null;
  const num = (v: unknown) => (finite(v) ? v : 0);
  const chunkFixes = fixesOf(r.chunkFixes);
  return {
    id: r.id,
    vid: typeof r.vid === 'string' ? r.vid : '',
    name: typeof r.name === 'string' ? r.name : '',
    startedAt: r.startedAt,
    chunkIndex: num(r.chunkIndex),
    chunkFixes,
    priorFixCount: num(r.priorFixCount),
    lastFlushAt: num(r.lastFlushAt),
    dirty: r.dirty === true,
    lastFixTs: finite(r.lastFixTs) ? r.lastFixTs : (chunkFixes[chunkFixes.length - 1]?.ts ?? 0),
    pendingChunks: pendingOf(r.pendingChunks),
  };
}

export function saveActiveVoyage(state: ActiveVoyage): void {
  setItem(ACTIVE_VOYAGE_KEY, JSON.stringify(state));
}

export function clearActiveVoyage(): void {
  removeItem(ACTIVE_VOYAGE_KEY);
}

export function flatFixes(fixes: readonly VoyageFix[]): number[] {
  const out: number[] = [];
  for (const f of fixes) out.push(f.ts, f.lat, f.lon);
  return out;
}

/**
 * The state with `fix` taken, and the chunk write it calls for. A fix no later than the last
 * one, or less than 3 s after it, is dropped: the same state object comes back. The last time
 * is kept across chunks, so the saved position is not taken twice when a chunk has just closed.
 */
export function addFix(
  state: ActiveVoyage,
  fix: VoyageFix,
  now: number,
): { next: ActiveVoyage; write: ChunkWrite | null } {
  const dropped = { next: state, write: null };
  if (!finite(fix.ts) || !finite(fix.lat) || !finite(fix.lon)) return dropped;
  const last = state.lastFixTs;
  // A position without a time (0) could never be told apart from itself.
  if (fix.ts <= last || fix.ts <= 0) return dropped;
  if (last > 0 && fix.ts - last < MIN_FIX_GAP_MS) return dropped;
  const chunkFixes = [...state.chunkFixes, { ts: fix.ts, lat: fix.lat, lon: fix.lon }];
  const taken: ActiveVoyage = { ...state, chunkFixes, dirty: true, lastFixTs: fix.ts };
  if (chunkFixes.length >= CHUNK_FIXES) {
    return {
      next: {
        ...taken,
        chunkIndex: state.chunkIndex + 1,
        chunkFixes: [],
        priorFixCount: state.priorFixCount + chunkFixes.length,
        lastFlushAt: now,
        dirty: false,
      },
      write: { n: state.chunkIndex, fixes: flatFixes(chunkFixes), closes: true },
    };
  }
  if (now - state.lastFlushAt >= FLUSH_EVERY_MS) {
    return {
      next: { ...taken, lastFlushAt: now, dirty: false },
      write: { n: state.chunkIndex, fixes: flatFixes(chunkFixes), closes: false },
    };
  }
  return { next: taken, write: null };
}

export interface VoyageStats {
  fixCount: number;
  distanceM: number;
  maxSpeedMps: number;
  avgSpeedMps: number;
  durationMs: number;
}

/** Distance, speeds and duration of a track in time order. */
export function voyageStats(fixes: readonly VoyageFix[]): VoyageStats {
  let distanceM = 0;
  let maxSpeedMps = 0;
  for (let i = 1; i < fixes.length; i++) {
    const a = fixes[i - 1] as VoyageFix;
    const b = fixes[i] as VoyageFix;
    const d = haversineM(a, b);
    distanceM += d;
    const dt = b.ts - a.ts;
    if (dt >= TOP_SPEED_MIN_GAP_MS) maxSpeedMps = Math.max(maxSpeedMps, d / (dt / 1000));
  }
  const first = fixes[0];
  const last = fixes[fixes.length - 1];
  const durationMs = first && last ? last.ts - first.ts : 0;
  return {
    fixCount: fixes.length,
    distanceM,
    maxSpeedMps,
    avgSpeedMps: durationMs > 0 ? distanceM / (durationMs / 1000) : 0,
    durationMs,
  };
}
