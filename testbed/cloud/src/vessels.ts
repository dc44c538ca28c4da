// The cloud's vessel profiles: per vehicle its public face (name, home port, photo), who may find
// it and message it, its last reported position, and its pairing code; per user their name in
// messages. The profile calls fill it; the control calls set entries directly.
import { HttpError } from './http.js';

export type Visibility = 'public' | 'radius' | 'private';
export type MessagesFrom = 'anyone' | 'radius' | 'friends' | 'nobody';

export const DISCOVERY_RADII_MILES: readonly number[] = Object.freeze([1, 2, 5, 10, 25, 50]);
export const MESSAGES_FROM: readonly MessagesFrom[] = Object.freeze([
  'anyone',
  'radius',
  'friends',
  'nobody',
]);

export interface VesselEntry {
  publicName: string;
  homePort: string;
  visibility: Visibility;
  radiusMiles: number;
  allowMessagesFrom: MessagesFrom;
  messagingRadiusMiles: number;
  disableExternalVessel: boolean;
  messagingCrewOnly: boolean;
  messagingAllOff: boolean;
  photo: Buffer | null;
  lat: number | null;
  lon: number | null;
  /** When the position was reported (the stand-in's clock); null without one. */
  positionAt: number | null;
}

export interface PairingCode {
  code: string;
  expiresAt: number;
}

const entries = new Map<string, VesselEntry>();
const codes = new Map<string, PairingCode>();
const messagingNames = new Map<string, string>();

export function clearVessels(): void {
  entries.clear();
  codes.clear();
  messagingNames.clear();
}

/** True while the vehicle has a profile or a pairing code here. */
export function holdsVessel(vid: string): boolean {
  return entries.has(vid) || codes.has(vid);
}

export function purgeVessel(vid: string): void {
  entries.delete(vid);
  codes.delete(vid);
}

export function holdsMessagingName(uid: string): boolean {
  return messagingNames.has(uid);
}

export function eraseMessagingName(uid: string): void {
  messagingNames.delete(uid);
}

function blank(): VesselEntry {
  return {
    publicName: '',
    homePort: '',
    visibility: 'private',
    radiusMiles: 1,
    allowMessagesFrom: 'friends',
    messagingRadiusMiles: 1,
    disableExternalVessel: false,
    messagingCrewOnly: false,
    messagingAllOff: false,
    photo: null,
    lat: null,
    lon: null,
    positionAt: null,
  };
}

function coordinate(v: unknown, limit: number): number | null {
  return typeof v === 'number' && Number.isFinite(v) && Math.abs(v) <= limit ? v : null;
}

/** The vehicle's entry, made with the defaults on first use. */
export function vesselEntry(vid: string): VesselEntry {
  let entry = entries.get(vid);
  if (!entry) entries.set(vid, (entry = blank()));
  return entry;
}

/**
 * The control call's entry: a name, a visibility ("nearby" is the old word for `radius`) and an
 * optional position, reported at `now`.
 */
export function setVessel(vid: string, raw: Record<string, unknown>, now: number): VesselEntry {
  if (typeof raw.publicName !== 'string') throw new HttpError(400, 'publicName required');
  const visibility = raw.visibility === 'nearby' ? 'radius' : raw.visibility;
  if (visibility !== 'public' && visibility !== 'radius' && visibility !== 'private')
    throw new HttpError(400, 'visibility must be public, radius or private');
  const entry = vesselEntry(vid);
  entry.publicName = raw.publicName.trim();
  entry.visibility = visibility;
  if (raw.radiusMiles !== undefined) {
    if (!DISCOVERY_RADII_MILES.includes(raw.radiusMiles as number))
      throw new HttpError(400, 'radiusMiles must be one of the radii');
    entry.radiusMiles = raw.radiusMiles as number;
  }
  const lat = coordinate(raw.lat, 90);
  const lon = coordinate(raw.lon, 180);
  if (lat !== null && lon !== null) reportPosition(vid, lat, lon, now);
  else Object.assign(entry, { lat: null, lon: null, positionAt: null });
  return entry;
}

const EARTH_RADIUS_M = 6_371_000;
export const METRES_PER_MILE = 1609.344;

/** Great-circle distance in metres. */
export function distanceMeters(aLat: number, aLon: number, bLat: number, bLon: number): number {
  const rad = (d: number) => (d * Math.PI) / 180;
  const dLat = rad(bLat - aLat);
  const dLon = rad(bLon - aLon);
  const h =
    Math.sin(dLat / 2) ** 2 + Math.cos(rad(aLat)) * Math.cos(rad(bLat)) * Math.sin(dLon / 2) ** 2;
  return 2 * EARTH_RADIUS_M * Math.asin(Math.min(1, Math.sqrt(h)));
}

export function reportPosition(vid: string, lat: number, lon: number, now: number): void {
  Object.assign(vesselEntry(vid), { lat, lon, positionAt: now });
}

export function vessel(vid: string): VesselEntry | null {
  return entries.get(vid) ?? null;
}

export function allVessels(): [string, VesselEntry][] {
  return [...entries.entries()];
}

export function messagingNameOf(uid: string): string {
  return messagingNames.get(uid) ?? '';
}

export function setMessagingName(uid: string, name: string): void {
  messagingNames.set(uid, name);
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

export function pairingCodeOf(vid: string): PairingCode | null {
  return codes.get(vid) ?? null;
}

export function pairingCodes(): [string, PairingCode][] {
  return [...codes.entries()];
}
