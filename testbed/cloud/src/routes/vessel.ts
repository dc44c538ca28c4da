// The cloud's side of vessel profiles: the profile itself, the opt-in to the shared map, the
// nearby listing, the photo and the private pairing code. Only the vessel's own people read or
// change its profile; a nearby-only vessel is listed only to callers whose own boat has reported
// a position within its chosen distance, wherever they point the map.
import { randomInt } from 'node:crypto';
import { getDoc } from '../../../lib/firestoreRest.js';
import { requireVid, vehicleAccess, type VehicleAccess } from '../access.js';
import { HttpError, objectBody } from '../http.js';
import type { CloudApi, UserContext } from '../server.js';
import {
  allVessels,
  DISCOVERY_RADII_MILES,
  distanceMeters,
  eraseMessagingName,
  holdsMessagingName,
  holdsVessel,
  MESSAGES_FROM,
  messagingNameOf,
  METRES_PER_MILE,
  pairingCodeOf,
  purgeVessel,
  reportPosition,
  setMessagingName,
  setPairingCode,
  vesselEntry,
  type VesselEntry,
} from '../vessels.js';
import { onShellyReport } from './shellyReport.js';

export const MAX_PHOTO_BYTES = 2_097_152;
export const PAIRING_CODE_MS = 604_800_000;
export const POSITION_FRESH_MS = 24 * 3_600_000;
const CODE_ALPHABET = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
const CODE_LENGTH = 8;
const MAX_LISTED = 200;

const NOT_ADMIN = 'Only an admin of this vessel can change its profile.';
const NOT_COOWNER = "Only the vessel's owner or a co-owner can change who can find it.";

// Text fields of the profile and their longest length; the caller's own name is kept per user.
const TEXT_LIMITS = { publicName: 40, homePort: 60, messagingName: 32 } as const;
const SWITCHES = ['disableExternalVessel', 'messagingCrewOnly', 'messagingAllOff'] as const;

async function memberAccess(vid: string, uid: string): Promise<VehicleAccess> {
  const access = await vehicleAccess(vid, uid);
  if (!access.exists) throw new HttpError(404, 'unknown vehicle');
  if (!access.member) throw new HttpError(403, 'forbidden');
  return access;
}

async function allowDmOf(vid: string, uid: string): Promise<boolean> {
  const r = await getDoc(`vehicles/${vid}/messagingPrefs/${uid}`, 'owner');
  if (r.status !== 200 && r.status !== 404) throw new HttpError(503, 'document store unavailable');
  return r.data?.allowDm === true;
}

function profileReply(entry: VesselEntry, uid: string, allowDm: boolean) {
  return {
    publicName: entry.publicName,
    homePort: entry.homePort,
    messagingName: messagingNameOf(uid),
    hasPhoto: entry.photo !== null,
    visibility: entry.visibility,
    radiusMiles: entry.radiusMiles,
    allowMessagesFrom: entry.allowMessagesFrom,
    messagingRadiusMiles: entry.messagingRadiusMiles,
    disableExternalVessel: entry.disableExternalVessel,
    messagingCrewOnly: entry.messagingCrewOnly,
    messagingAllOff: entry.messagingAllOff,
    allowDm,
  };
}

type ProfileChange = Partial<
  Pick<
    VesselEntry,
    | 'publicName'
    | 'homePort'
    | 'allowMessagesFrom'
    | 'messagingRadiusMiles'
    | (typeof SWITCHES)[number]
  >
>;

/** The fields sent, each checked as the program reads it back; a bad one is a 400 naming it. */
function readProfileFields(body: Record<string, unknown>): {
  vessel: ProfileChange;
  messagingName?: string;
} {
  const vessel: ProfileChange = {};
  let messagingName: string | undefined;
  for (const [field, limit] of Object.entries(TEXT_LIMITS)) {
    const v = body[field];
    if (v === undefined) continue;
    if (typeof v !== 'string') throw new HttpError(400, `${field} must be text`);
    const text = v.trim();
    if (text.length > limit) throw new HttpError(400, `${field} is longer than ${limit}`);
    if (field === 'messagingName') messagingName = text;
    else vessel[field as 'publicName' | 'homePort'] = text;
  }
  if (body.allowMessagesFrom !== undefined) {
    if (!MESSAGES_FROM.includes(body.allowMessagesFrom as never))
      throw new HttpError(400, 'allowMessagesFrom must be anyone, radius, friends or nobody');
    vessel.allowMessagesFrom = body.allowMessagesFrom as VesselEntry['allowMessagesFrom'];
  }
  if (body.messagingRadiusMiles !== undefined) {
    if (!DISCOVERY_RADII_MILES.includes(body.messagingRadiusMiles as number))
      throw new HttpError(400, 'messagingRadiusMiles must be one of the radii');
    vessel.messagingRadiusMiles = body.messagingRadiusMiles as number;
  }
  for (const field of SWITCHES) {
    const v = body[field];
    if (v === undefined) continue;
    if (typeof v !== 'boolean') throw new HttpError(400, `${field} must be true or false`);
    vessel[field] = v;
  }
  return { vessel, messagingName };
}

function queryNumber(v: string | null, limit: number): number | null {
  if (v === null || v.trim() === '') return null;
  const n = Number(v);
  return Number.isFinite(n) && Math.abs(n) <= limit ? n : null;
}

function newCode(): string {
  let code = '';
  for (let i = 0; i < CODE_LENGTH; i++) code += CODE_ALPHABET[randomInt(CODE_ALPHABET.length)];
  return code;
}

function fresh(
  entry: VesselEntry,
  now: number,
): entry is VesselEntry & { lat: number; lon: number } {
  return (
    entry.positionAt !== null &&
    entry.lat !== null &&
    entry.lon !== null &&
    now - entry.positionAt <= POSITION_FRESH_MS
  );
}

async function nearby(ctx: UserContext) {
  const lat = queryNumber(ctx.query.get('lat'), 90);
  const lon = queryNumber(ctx.query.get('lon'), 180);
  const miles = Number(ctx.query.get('miles'));
  if (lat === null || lon === null) throw new HttpError(400, 'lat and lon required');
  if (!DISCOVERY_RADII_MILES.includes(miles))
    throw new HttpError(400, 'miles must be one of the radii');
  const now = ctx.now();
  const placed = allVessels().filter(([, v]) => fresh(v, now)) as [
    string,
    VesselEntry & { lat: number; lon: number },
  ][];
  const access = await Promise.all(placed.map(([vid]) => vehicleAccess(vid, ctx.uid)));
  const mine = placed.filter((_, i) => access[i]?.member).map(([, v]) => v);
  const others = placed.filter((_, i) => !access[i]?.member);
  const boats = others
    .map(([vid, v]) => ({ vid, v, d: distanceMeters(lat, lon, v.lat, v.lon) }))
    .filter(({ v, d }) => {
      if (v.visibility === 'private' || d > miles * METRES_PER_MILE) return false;
      if (v.visibility === 'public') return true;
      // Nearby only: measured from where the caller's own boats are, not from the centre asked.
      return mine.some(
        (m) => distanceMeters(m.lat, m.lon, v.lat, v.lon) <= v.radiusMiles * METRES_PER_MILE,
      );
    })
    .sort((a, b) => a.d - b.d)
    .slice(0, MAX_LISTED);
  return {
    boats: boats.map(({ vid, v }) => ({
      id: vid,
      name: v.publicName,
      lat: v.lat,
      lon: v.lon,
      visibility: v.visibility,
    })),
  };
}

export default function register(api: CloudApi): void {
  api.vehicleData('vessels', { holds: holdsVessel, purge: purgeVessel });
  api.userData('messagingNames', { holds: holdsMessagingName, erase: eraseMessagingName });
  onShellyReport((report, now) => {
    if (report.event !== 'gps.measurement') return;
    const field = (name: string) => report.params.find(([n]) => n === name)?.[1] ?? null;
    const lat = queryNumber(field('lat'), 90);
    const lon = queryNumber(field('lon'), 180);
    if (lat !== null && lon !== null) reportPosition(report.vid, lat, lon, now);
  });

  api.route('GET', '/api/vessel/profile', { auth: 'user' }, async (ctx) => {
    const vid = requireVid(ctx.query.get('vid'));
    await memberAccess(vid, ctx.uid);
    return profileReply(vesselEntry(vid), ctx.uid, await allowDmOf(vid, ctx.uid));
  });

  api.route('POST', '/api/vessel/profile', { auth: 'user' }, async (ctx) => {
    const body = objectBody(ctx.body);
    const vid = requireVid(body.vid);
    const access = await memberAccess(vid, ctx.uid);
    const { vessel, messagingName } = readProfileFields(body);
    const entry = vesselEntry(vid);
    const changed = Object.entries(vessel).some(
      ([field, value]) => entry[field as keyof ProfileChange] !== value,
    );
    if (changed && !access.can('change_settings')) throw new HttpError(403, NOT_ADMIN);
    Object.assign(entry, vessel);
    if (messagingName !== undefined) setMessagingName(ctx.uid, messagingName);
    return { ok: true };
  });

  api.route('POST', '/api/location/discovery/opt-in', { auth: 'user' }, async (ctx) => {
    const body = objectBody(ctx.body);
    const vid = requireVid(body.vid);
    const access = await memberAccess(vid, ctx.uid);
    if (!access.can('add_friend')) throw new HttpError(403, NOT_COOWNER);
    if (typeof body.discoverable !== 'boolean')
      throw new HttpError(400, 'discoverable must be true or false');
    const entry = vesselEntry(vid);
    if (!body.discoverable) {
      entry.visibility = 'private';
      return { ok: true, visibility: entry.visibility };
    }
    if (body.visibility !== 'radius' && body.visibility !== 'public')
      throw new HttpError(400, 'visibility must be radius or public');
    if (!DISCOVERY_RADII_MILES.includes(body.radiusMiles as number))
      throw new HttpError(400, 'radiusMiles must be one of the radii');
    entry.visibility = body.visibility;
    entry.radiusMiles = body.radiusMiles as number;
    return { ok: true, visibility: entry.visibility, radiusMiles: entry.radiusMiles };
  });

  api.route('GET', '/api/location/discovery/nearby', { auth: 'user' }, nearby);

  api.route(
    'POST',
    '/api/vessel/photo',
    { auth: 'user', body: 'raw', maxBody: MAX_PHOTO_BYTES },
    async (ctx) => {
      const vid = requireVid(ctx.query.get('vid'));
      const access = await memberAccess(vid, ctx.uid);
      if (!access.can('change_settings')) throw new HttpError(403, NOT_ADMIN);
      const type = String(ctx.headers['content-type'] ?? '')
        .split(';')[0]
        ?.trim()
        .toLowerCase();
      if (type !== 'image/jpeg') throw new HttpError(415, 'image/jpeg expected');
      const bytes = ctx.raw ?? Buffer.alloc(0);
      if (bytes.length < 3 || bytes[0] !== 0xff || bytes[1] !== 0xd8 || bytes[2] !== 0xff)
        throw new HttpError(400, 'not a JPEG image');
      vesselEntry(vid).photo = Buffer.from(bytes);
      return { ok: true };
    },
  );

  api.route('POST', '/api/friends/pairing-code', { auth: 'user' }, async (ctx) => {
    const body = objectBody(ctx.body);
    const vid = requireVid(body.vid);
    const access = await memberAccess(vid, ctx.uid);
    if (!access.can('add_friend')) throw new HttpError(403, NOT_COOWNER);
    const now = ctx.now();
    const held = pairingCodeOf(vid);
    if (held && held.expiresAt > now && body.rotate !== true) return { ...held };
    // A new code replaces the old one in the directory, so the old one stops working at once.
    setPairingCode(vid, newCode(), now + PAIRING_CODE_MS);
    return { ...pairingCodeOf(vid) };
  });
}
