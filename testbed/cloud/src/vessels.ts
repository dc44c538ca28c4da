// The cloud's directory of vessels: per vehicle its public name, visibility and position, and its
// pairing code. The vessel profile calls fill it; until then the control calls do.
import { HttpError } from './http.js';

export type Visibility = 'public' | 'nearby' | 'private';

export interface VesselEntry {
  publicName: string;
  visibility: Visibility;
  lat: number | null;
  lon: number | null;
}

export interface PairingCode {
  code: string;
  expiresAt: number;
}

const VISIBILITIES: readonly string[] = ['public', 'nearby', 'private'];

const entries = new Map<string, VesselEntry>();
const codes = new Map<string, PairingCode>();

export function clearVessels(): void {
  entries.clear();
  codes.clear();
}

function coordinate(v: unknown, limit: number): number | null {
  return typeof v === 'number' && Number.isFinite(v) && Math.abs(v) <= limit ? v : null;
}

export function setVessel(vid: string, raw: Record<string, unknown>): VesselEntry {
  if (typeof raw.publicName !== 'string') throw new HttpError(400, 'publicName required');
  const visibility = raw.visibility;
  if (typeof visibility !== 'string' || !VISIBILITIES.includes(visibility))
    throw new HttpError(400, 'visibility must be public, nearby or private');
  const entry: VesselEntry = {
    publicName: raw.publicName.trim(),
    visibility: visibility as Visibility,
    lat: coordinate(raw.lat, 90),
    lon: coordinate(raw.lon, 180),
  };
  entries.set(vid, entry);
  return entry;
}

export function vessel(vid: string): VesselEntry | null {
  return entries.get(vid) ?? null;
}

export function allVessels(): [string, VesselEntry][] {
  return [...entries.entries()];
}

/** Codes are kept trimmed and upper-cased, as they are compared. */
export function normalizeCode(v: unknown): string {
  return typeof v === 'string' ? v.trim().toUpperCase() : '';
}

export function setPairingCode(vid: string, code: unknown, expiresAt: unknown): void {
  const c = normalizeCode(code);
  if (c === '') throw new HttpError(400, 'code required');
  if (typeof expiresAt !== 'number' || !Number.isFinite(expiresAt))
    throw new HttpError(400, 'expiresAt must be a number');
  codes.set(vid, { code: c, expiresAt });
}

export function pairingCodes(): [string, PairingCode][] {
  return [...codes.entries()];
}
