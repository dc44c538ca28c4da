// Who may message whom, as the cloud decides it: each vessel's switches as a policy, friend
// vessels, blocks between the two sides, and nearness for vessels that take messages only from
// boats around them. Everything is read as owner (past the rules) on every call, so a change made
// a moment ago counts.
import { getDoc, runQuery, type Fields } from '../../lib/firestoreRest.js';
import { HttpError, reply, type Reply } from './http.js';
import {
  distanceMeters,
  METRES_PER_MILE,
  vessel,
  type MessagesFrom,
  type VesselEntry,
} from './vessels.js';

export const POSITION_FRESH_MS = 24 * 3_600_000;

export const BLOCKED = "You can't message this vessel.";
export const OWN_SWITCHES = "Your vessel's messaging settings don't allow this.";
export const NOT_TAKING = "This vessel isn't taking messages.";
export const FRIENDS_ONLY = 'This vessel only takes messages from friends.';
export const NEARBY_ONLY = 'This vessel only takes messages from boats nearby.';

export interface MessagingPolicy {
  crew: boolean;
  vessel: boolean;
  groups: boolean;
  dm: boolean;
  allowFrom: MessagesFrom;
  radiusMiles: number;
}

type Switches = Pick<
  VesselEntry,
  | 'allowMessagesFrom'
  | 'messagingRadiusMiles'
  | 'disableExternalVessel'
  | 'messagingCrewOnly'
  | 'messagingAllOff'
>;

const DEFAULT_SWITCHES: Switches = {
  allowMessagesFrom: 'friends',
  messagingRadiusMiles: 1,
  disableExternalVessel: false,
  messagingCrewOnly: false,
  messagingAllOff: false,
};

export function effectiveMessagingPolicy(s: Switches): MessagingPolicy {
  const radiusMiles = s.messagingRadiusMiles;
  const closed = { vessel: false, groups: false, dm: false, allowFrom: 'nobody' as const };
  if (s.messagingAllOff) return { crew: false, ...closed, radiusMiles };
  if (s.messagingCrewOnly) return { crew: true, ...closed, radiusMiles };
  const open = !s.disableExternalVessel && s.allowMessagesFrom !== 'nobody';
  return {
    crew: true,
    vessel: open,
    groups: true,
    dm: true,
    allowFrom: open ? s.allowMessagesFrom : 'nobody',
    radiusMiles,
  };
}

export const policyOf = (vid: string): MessagingPolicy =>
  effectiveMessagingPolicy(vessel(vid) ?? DEFAULT_SWITCHES);

/** A refusal the program shows as it is: the same text as `error` and `reason`. */
export const refusal = (text: string): Reply => reply(403, { error: text, reason: text });

export class Refused extends Error {
  constructor(readonly text: string) {
    super(text);
  }
}

function storeFailure(status: number): never {
  throw new HttpError(503, `document store unavailable (${status})`);
}

export function usersOf(doc: Fields | null): string[] {
  const a = doc?.allowedUsers;
  return Array.isArray(a) ? a.filter((x): x is string => typeof x === 'string') : [];
}

export async function vehicleDoc(vid: string): Promise<Fields | null> {
  const r = await getDoc(`vehicles/${vid}`, 'owner');
  if (r.status !== 200 && r.status !== 404) storeFailure(r.status);
  return r.exists ? r.data : null;
}

/** The ids of a collection's documents. */
async function idsIn(collection: string): Promise<string[]> {
  const r = await runQuery(collection, [], 'owner');
  if (r.status !== 200) storeFailure(r.status);
  return r.docs.map((d) => d.id);
}

/** Every vehicle the user is a member of. */
export async function vehiclesOfUser(uid: string): Promise<string[]> {
  const r = await runQuery(
    'vehicles',
    [{ field: 'allowedUsers', op: 'ARRAY_CONTAINS', value: uid }],
    'owner',
  );
  if (r.status !== 200) storeFailure(r.status);
  return r.docs.map((d) => d.id);
}

/** A friend record on one vehicle names a member of the other. */
export async function areFriendVessels(a: string, b: string): Promise<boolean> {
  const [docA, docB, friendsOfA, friendsOfB] = await Promise.all([
    vehicleDoc(a),
    vehicleDoc(b),
    idsIn(`vehicles/${a}/friends`),
    idsIn(`vehicles/${b}/friends`),
  ]);
  const usersA = usersOf(docA);
  const usersB = usersOf(docB);
  return friendsOfA.some((u) => usersB.includes(u)) || friendsOfB.some((u) => usersA.includes(u));
}

/** Whether a vehicle of one side has blocked one of the other, in either direction. */
export async function blockedBetween(
  one: readonly string[],
  other: readonly string[],
): Promise<boolean> {
  const all = [...new Set([...one, ...other])];
  const blocks = new Map(
    await Promise.all(
      all.map(async (v) => [v, await idsIn(`vehicles/${v}/messagingBlocks`)] as const),
    ),
  );
  return one.some((a) =>
    other.some(
      (b) => a !== b && ((blocks.get(a) ?? []).includes(b) || (blocks.get(b) ?? []).includes(a)),
    ),
  );
}

function listedAndFresh(
  vid: string,
  now: number,
): (VesselEntry & { lat: number; lon: number }) | null {
  const v = vessel(vid);
  if (!v || v.visibility === 'private' || v.lat === null || v.lon === null) return null;
  if (v.positionAt === null || now - v.positionAt > POSITION_FRESH_MS) return null;
  return v as VesselEntry & { lat: number; lon: number };
}

/**
 * Throws `Refused` unless the caller, on `vid` (and aboard `callerVehicles`), may start a vessel
 * conversation with `target`.
 */
export async function checkVesselReach(
  vid: string,
  callerVehicles: readonly string[],
  target: string,
  now: number,
): Promise<void> {
  if (await blockedBetween([vid, ...callerVehicles], [target])) throw new Refused(BLOCKED);
  if (!policyOf(vid).vessel) throw new Refused(OWN_SWITCHES);
  const theirs = policyOf(target);
  if (!theirs.vessel) throw new Refused(NOT_TAKING);
  switch (theirs.allowFrom) {
    case 'anyone':
      return;
    case 'friends':
      if (!(await areFriendVessels(vid, target))) throw new Refused(FRIENDS_ONLY);
      return;
    case 'radius': {
      const mine = listedAndFresh(vid, now);
      const other = listedAndFresh(target, now);
      const near =
        mine !== null &&
        other !== null &&
        distanceMeters(mine.lat, mine.lon, other.lat, other.lon) <=
          theirs.radiusMiles * METRES_PER_MILE;
      if (!near) throw new Refused(NEARBY_ONLY);
      return;
    }
    default:
      throw new Refused(NOT_TAKING);
  }
}
