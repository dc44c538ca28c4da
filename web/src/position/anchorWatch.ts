// The anchor watch: its record (`lt_anchor_watch`, empty = off), the ring state that both the
// anchor watch and the security zone step through, and the small texts the cards show.
import { getItem, setItem } from '../core/profileStorage';
import { dispatchSettingsUpdated } from '../core/windowEvents';
import { haversineM, type VehicleLocation } from './gpsSmart';

export const ANCHOR_WATCH_KEY = 'lt_anchor_watch';

/** No fix for this long, since the later of the last fix and the arming, is a lost feed. */
export const FEED_LOST_MS = 300_000;

export const RADIUS_MIN_M = 10;
export const RADIUS_MAX_M = 500;
export const RADIUS_DEFAULT_M = 30;
/** The warning ring stays at least this far inside the alarm ring. */
const WARN_GAP_M = 5;

export interface AnchorWatch {
  lat: number;
  lon: number;
  /** The alarm ring, metres. */
  radiusM: number;
  /** The warning ring, metres; absent when there is none. */
  warnRadiusM?: number;
  armedTs: number;
  /** The position source of the anchor point. */
  src: string;
}

/** A circle a ring state is evaluated against. */
export interface Ring {
  lat: number;
  lon: number;
  radiusM: number;
}

export type RingStatus = 'holding' | 'dragging';

export interface RingState {
  status: RingStatus;
  /** Whole metres from the ring's center at the last evaluated fix. */
  distanceM: number;
  outsideCount: number;
  insideCount: number;
  /** The `ts` of the last evaluated fix. */
  lastFixTs: number;
}

export interface RingStep {
  state: RingState;
  /** The ring has just started dragging. */
  alarm: boolean;
}

/** A position as a ring evaluates it. */
export type RingFix = Pick<VehicleLocation, 'lat' | 'lon' | 'acc' | 'ts'>;

const isNumber = (v: unknown): v is number => typeof v === 'number' && !Number.isNaN(v);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** A whole number of metres held to lo..hi; anything but a number is the fallback. */
export function normaliseRadius(v: unknown, lo: number, hi: number, fallback: number): number {
  return isNumber(v) ? clamp(Math.round(v), lo, hi) : fallback;
}

/** The warning ring for an alarm ring of `radiusM`, or undefined for none. */
export function normaliseWarnRadius(v: unknown, radiusM: number): number | undefined {
  if (!isNumber(v) || v <= 0) return undefined;
  const max = radiusM - WARN_GAP_M;
  if (max < RADIUS_MIN_M) return undefined;
  return clamp(Math.round(v), RADIUS_MIN_M, max);
}

/** Whether a point is a position on the globe. */
export function isPoint(lat: unknown, lon: unknown): boolean {
  return finite(lat) && finite(lon) && Math.abs(lat) <= 90 && Math.abs(lon) <= 180;
}

/** The watch a stored (or about to be stored) value stands for, or null for off. */
export function normaliseAnchorWatch(value: unknown): AnchorWatch | null {
  if (typeof value !== 'object' || value === null) return null;
  const r = value as Record<string, unknown>;
  if (!isPoint(r.lat, r.lon)) return null;
  const radiusM = normaliseRadius(r.radiusM, RADIUS_MIN_M, RADIUS_MAX_M, RADIUS_DEFAULT_M);
  const watch: AnchorWatch = {
    lat: r.lat as number,
    lon: r.lon as number,
    radiusM,
    armedTs: finite(r.armedTs) ? r.armedTs : 0,
    src: typeof r.src === 'string' ? r.src : 'device',
  };
  const warn = normaliseWarnRadius(r.warnRadiusM, radiusM);
  if (warn !== undefined) watch.warnRadiusM = warn;
  return watch;
}

/** The stored JSON of a watch, or null when there is no (readable) record. */
export function readJsonRecord(key: string): unknown {
  const text = getItem(key) ?? '';
  if (text.trim() === '') return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

export function getAnchorWatch(): AnchorWatch | null {
  return normaliseAnchorWatch(readJsonRecord(ANCHOR_WATCH_KEY));
}

/**
 * Stores the watch normalised. A watch without a position on the globe is not stored (it would
 * read back as off while the user believes it armed): null, and nothing changes.
 */
export function armAnchorWatch(watch: AnchorWatch): AnchorWatch | null {
  const stored = normaliseAnchorWatch(watch);
  if (!stored) return null;
  setItem(ANCHOR_WATCH_KEY, JSON.stringify(stored));
  dispatchSettingsUpdated();
  return stored;
}

export function disarmAnchorWatch(): void {
  setItem(ANCHOR_WATCH_KEY, '');
  dispatchSettingsUpdated();
}

/** A position that can move: a manual pin (or an unnamed source) cannot be watched. */
export function isLiveSource(location: Pick<VehicleLocation, 'src'> | null | undefined): boolean {
  return !!location && location.src !== 'manual' && location.src !== 'device';
}

export function initialRingState(): RingState {
  return { status: 'holding', distanceM: 0, outsideCount: 0, insideCount: 0, lastFixTs: 0 };
}

export function isInitialRingState(state: RingState): boolean {
  return (
    state.status === 'holding' &&
    state.distanceM === 0 &&
    state.outsideCount === 0 &&
    state.insideCount === 0 &&
    state.lastFixTs === 0
  );
}

/**
 * One fix against a ring. A drag starts on one fix beyond the ring by more than its accuracy
 * or on two outside in a row; it ends on one fix inside by more than its accuracy or on two
 * inside in a row. A fix already evaluated (same `ts`) changes nothing.
 */
export function anchorStep(state: RingState, ring: Ring, fix: RingFix): RingStep {
  if (fix.ts === state.lastFixTs) return { state, alarm: false };
  const d = Math.round(haversineM(ring, fix));
  const a = finite(fix.acc) ? fix.acc : 0;
  const outside = d > ring.radiusM;
  const outsideCount = outside ? state.outsideCount + 1 : 0;
  const insideCount = outside ? 0 : state.insideCount + 1;
  let status = state.status;
  if (status === 'holding') {
    if ((outside && d - a > ring.radiusM) || outsideCount >= 2) status = 'dragging';
  } else if ((!outside && d + a <= ring.radiusM) || insideCount >= 2) {
    status = 'holding';
  }
  return {
    state: { status, distanceM: d, outsideCount, insideCount, lastFixTs: fix.ts },
    alarm: status === 'dragging' && state.status !== 'dragging',
  };
}

/** No fix for over five minutes since the later of the last fix and the arming. */
export function isFeedLost(state: RingState, watch: { armedTs: number }, now: number): boolean {
  return now - Math.max(state.lastFixTs, watch.armedTs) > FEED_LOST_MS;
}

/** "30 m (98 ft)" below a kilometre, "1.2 km" from there. */
export function formatRingDistance(metres: number): string {
  const m = Math.round(metres);
  if (m >= 1000) return `${(metres / 1000).toFixed(1)} km`;
  return `${m} m (${Math.round(m * 3.28084)} ft)`;
}
