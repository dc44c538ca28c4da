// The security zone: a theft watch around where the vehicle belongs (`lt_security_zone`,
// empty = off), stepped with the anchor watch's ring rule, and the radius kept for the next
// time the crew leaves (`lt_zone_last_radius`).
import { getItem, setItem } from '../core/profileStorage';
import { dispatchSettingsUpdated } from '../core/windowEvents';
import {
  anchorStep,
  isPoint,
  normaliseRadius,
  readJsonRecord,
  type RingFix,
  type RingState,
} from './anchorWatch';

export const SECURITY_ZONE_KEY = 'lt_security_zone';
export const ZONE_LAST_RADIUS_KEY = 'lt_zone_last_radius';

export const ZONE_MIN_M = 25;
export const ZONE_MAX_M = 2000;
export const ZONE_DEFAULT_M = 100;

export interface SecurityZone {
  lat: number;
  lon: number;
  radiusM: number;
  armedTs: number;
  /** The position source of the center. */
  src: string;
}

export type ZoneStatus = 'inside' | 'breached';

export interface ZoneStep {
  state: RingState;
  status: ZoneStatus;
  /** The zone has just been breached. */
  alarm: boolean;
}

export function normaliseZoneRadius(v: unknown): number {
  return normaliseRadius(v, ZONE_MIN_M, ZONE_MAX_M, ZONE_DEFAULT_M);
}

/** The zone a stored (or about to be stored) value stands for, or null for off. */
export function normaliseSecurityZone(value: unknown): SecurityZone | null {
  if (typeof value !== 'object' || value === null) return null;
  const r = value as Record<string, unknown>;
  if (!isPoint(r.lat, r.lon)) return null;
  return {
    lat: r.lat as number,
    lon: r.lon as number,
    radiusM: normaliseZoneRadius(r.radiusM),
    armedTs: typeof r.armedTs === 'number' && Number.isFinite(r.armedTs) ? r.armedTs : 0,
    src: typeof r.src === 'string' ? r.src : 'manual',
  };
}

export function readSecurityZone(): SecurityZone | null {
  return normaliseSecurityZone(readJsonRecord(SECURITY_ZONE_KEY));
}

/** Stores the zone normalised; a zone without a position on the globe is refused (null). */
export function armSecurityZone(zone: SecurityZone): SecurityZone | null {
  const stored = normaliseSecurityZone(zone);
  if (!stored) return null;
  setItem(SECURITY_ZONE_KEY, JSON.stringify(stored));
  dispatchSettingsUpdated();
  return stored;
}

export function disarmSecurityZone(): void {
  setItem(SECURITY_ZONE_KEY, '');
  dispatchSettingsUpdated();
}

/** The radius to arm with on leaving: the last one disarmed on return, else 100. */
export function readLastZoneRadius(): number {
  const text = getItem(ZONE_LAST_RADIUS_KEY);
  const n = text === null || text.trim() === '' ? NaN : Number(text);
  return normaliseZoneRadius(n);
}

export function zoneStep(state: RingState, zone: SecurityZone, fix: RingFix): ZoneStep {
  const step = anchorStep(state, zone, fix);
  return {
    state: step.state,
    status: step.state.status === 'dragging' ? 'breached' : 'inside',
    alarm: step.alarm,
  };
}
