// Friends of a vehicle and watch requests. A friend record lives under the vehicle
// (`vehicles/{vid}/friends/{uid}`) and is written by the friend when they accept an invite the
// cloud addressed to them; a watch request asks a friend to watch some alert categories until a
// deadline. The document rules enforce who may write what; the checks here give the reasons.
import { currentUser } from '../core/auth';
import { cloudCall, recordingFetch, type CloudOptions } from '../core/cloudApi';
import {
  addDocument,
  commitBatch,
  deleteDocument,
  getDocument,
  listCollection,
  NOT_SIGNED_IN,
  queryWhere,
  updateDocument,
  type DocData,
} from '../core/docs';
import { normalizeEmail } from '../core/sharing';
import { getActiveVehicleId } from '../core/VehicleManager';
import { readVerifiedAltEmail } from '../core/verifiedContacts';
import { messagingRequest } from '../crew';
import { cleanCategories, type AlertCategoryKey } from '../notify/notifyEndpoints';
import { readVehicleLocation } from '../position';

/** The only categories a friend may watch. */
export const FRIEND_WATCH_CATEGORIES: readonly AlertCategoryKey[] = Object.freeze([
  'anchor',
  'flood',
  'battery',
  'presence',
]);

export const WATCH_DURATIONS: readonly { label: string; ms: number }[] = Object.freeze([
  { label: '1 hour', ms: 3_600_000 },
  { label: '2 hours', ms: 7_200_000 },
  { label: '6 hours', ms: 21_600_000 },
  { label: '12 hours', ms: 43_200_000 },
  { label: '24 hours', ms: 86_400_000 },
]);

export const DEFAULT_WATCH_MS = 86_400_000;

export const INVITATION_EXPIRED = 'This invitation has expired. Ask them to send a new one.';
export const REQUEST_EXPIRED = 'This request has expired. Ask them to send a new one.';
export const PICK_ONE_ALERT = 'Pick at least one alert to watch.';
export const PICK_A_FRIEND = 'Pick a friend to ask.';
export const CHOOSE_ALERTS = 'Choose at least one alert for them to watch.';
export const NOT_WATCHABLE = 'Those alerts can’t be watched by a friend.';

export function notFriendAddresseeText(friendEmail: string): string {
  return `This invitation was sent to ${friendEmail}, which isn't a confirmed address of this account.`;
}

export type AnswerStatus = 'pending' | 'accepted' | 'declined';

export interface FriendRecord {
  uid: string;
  email: string;
  categories: AlertCategoryKey[];
  categoriesExpireAt: number;
  autoAccept: boolean;
  inviteId: string;
  addedAt: number;
  watchAskId?: string;
}

export interface FriendInvite {
  id: string;
  vehicleId: string;
  vehicleName: string;
  invitedBy: string;
  friendEmail: string;
  status: AnswerStatus;
  expiresAt: number;
  acceptedBy?: string;
  acceptedAt?: number;
}

export interface WatchAsk {
  id: string;
  vehicleId: string;
  vehicleName: string;
  askedBy: string;
  friendUid: string;
  friendEmail: string;
  categories: AlertCategoryKey[];
  status: AnswerStatus;
  createdAt: number;
  expiresAt: number;
  acceptedAt?: number;
  acceptedCategories?: AlertCategoryKey[];
}

export interface FriendVehicle {
  vehicleId: string;
  vehicleName: string;
}

export interface VesselResult {
  id: string;
  name: string;
  distanceMeters: number | null;
  token: string;
}

export interface FriendRequestResult {
  ok: boolean;
  invited?: boolean;
  error?: string;
  /** A refusal whose reply named no error of its own (the card words those itself). */
  unexplained?: boolean;
}

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const categoriesOf = (v: unknown): AlertCategoryKey[] =>
  Array.isArray(v) ? cleanCategories(v) : [];
const statusOf = (v: unknown): AnswerStatus =>
  v === 'accepted' || v === 'declined' ? v : 'pending';

export function friendFrom(id: string, data: Readonly<DocData>): FriendRecord {
  const out: FriendRecord = {
    uid: text(data.uid) || id,
    email: text(data.email),
    categories: categoriesOf(data.categories),
    categoriesExpireAt: num(data.categoriesExpireAt),
    autoAccept: data.autoAccept === true,
    inviteId: text(data.inviteId),
    addedAt: num(data.addedAt),
  };
  if (typeof data.watchAskId === 'string') out.watchAskId = data.watchAskId;
  return out;
}

export function friendInviteFrom(id: string, data: Readonly<DocData>): FriendInvite {
  const out: FriendInvite = {
    id,
    vehicleId: text(data.vehicleId),
    vehicleName: text(data.vehicleName),
    invitedBy: text(data.invitedBy),
    friendEmail: text(data.friendEmail),
    status: statusOf(data.status),
    expiresAt: num(data.expiresAt),
  };
  if (typeof data.acceptedBy === 'string') out.acceptedBy = data.acceptedBy;
  if (typeof data.acceptedAt === 'number') out.acceptedAt = data.acceptedAt;
  return out;
}

export function normalizeWatchAsk(id: string, data: Readonly<DocData>): WatchAsk {
  const out: WatchAsk = {
    id,
    vehicleId: text(data.vehicleId),
    vehicleName: text(data.vehicleName),
    askedBy: text(data.askedBy),
    friendUid: text(data.friendUid),
    friendEmail: text(data.friendEmail),
    categories: categoriesOf(data.categories),
    status: statusOf(data.status),
    createdAt: num(data.createdAt),
    expiresAt: num(data.expiresAt),
  };
  if (typeof data.acceptedAt === 'number') out.acceptedAt = data.acceptedAt;
  if (Array.isArray(data.acceptedCategories))
    out.acceptedCategories = categoriesOf(data.acceptedCategories);
  return out;
}

function notExpired(expiresAt: number, now: number): boolean {
  return now < expiresAt;
}

export function isWatching(record: Pick<FriendRecord, 'categoriesExpireAt'>, now = Date.now()) {
  return (
    typeof record.categoriesExpireAt === 'number' && notExpired(record.categoriesExpireAt, now)
  );
}

/** One of the five windows; anything else is 24 hours. */
export function watchWindow(ms: number): number {
  return WATCH_DURATIONS.some((d) => d.ms === ms) ? ms : DEFAULT_WATCH_MS;
}

export function validateWatchAsk(
  categories: readonly string[],
  friend: { uid: string } | null | undefined,
): string | null {
  if (!friend) return PICK_A_FRIEND;
  if (categories.length === 0) return CHOOSE_ALERTS;
  if (categories.some((c) => !(FRIEND_WATCH_CATEGORIES as readonly string[]).includes(c)))
    return NOT_WATCHABLE;
  return null;
}

function requireSignedIn() {
  const user = currentUser();
  if (!user) throw new Error(NOT_SIGNED_IN);
  return user;
}

/** The account's address, only once it is confirmed ("" otherwise). */
function confirmedEmail(): string {
  const user = currentUser();
  return user?.emailVerified ? normalizeEmail(user.email) : '';
}

export async function listFriends(vid: string): Promise<FriendRecord[]> {
  requireSignedIn();
  const rows = await listCollection(['vehicles', vid, 'friends']);
  return rows.map((r) => friendFrom(r.id, r.data));
}

export async function removeFriend(vid: string, uid: string): Promise<void> {
  await deleteDocument(['vehicles', vid, 'friends', uid]);
}

export async function getMyFriendRecord(vid: string): Promise<FriendRecord | null> {
  const user = currentUser();
  if (!user || !vid) return null;
  try {
    const data = await getDocument(['vehicles', vid, 'friends', user.uid]);
    return data ? friendFrom(user.uid, data) : null;
  } catch {
    return null;
  }
}

export async function setWatchAutoAccept(vid: string, on: boolean): Promise<void> {
  const user = requireSignedIn();
  await updateDocument(['vehicles', vid, 'friends', user.uid], { autoAccept: on });
}

/**
 * Invites addressed to the account's address. While that address is unconfirmed there are none:
 * such an account cannot accept them anyway, so nothing is asked of the store.
 */
async function invitesToMe(status: AnswerStatus): Promise<FriendInvite[]> {
  const email = confirmedEmail();
  if (email === '') return [];
  const rows = await queryWhere(['friendInvites'], { friendEmail: email, status });
  return rows.map((r) => friendInviteFrom(r.id, r.data));
}

export async function listMyPendingFriendInvites(now = Date.now()): Promise<FriendInvite[]> {
  return (await invitesToMe('pending')).filter((i) => notExpired(i.expiresAt, now));
}

export async function listFriendOfVehicles(): Promise<FriendVehicle[]> {
  const out: FriendVehicle[] = [];
  for (const invite of await invitesToMe('accepted')) {
    if (invite.vehicleId === '' || out.some((v) => v.vehicleId === invite.vehicleId)) continue;
    out.push({ vehicleId: invite.vehicleId, vehicleName: invite.vehicleName });
  }
  return out;
}

export async function listAutoAcceptVehicles(): Promise<FriendVehicle[]> {
  const vehicles = await listFriendOfVehicles();
  const records = await Promise.all(vehicles.map((v) => getMyFriendRecord(v.vehicleId)));
  return vehicles.filter((_, i) => records[i]?.autoAccept === true);
}

export async function listSentFriendInvites(vid: string): Promise<FriendInvite[]> {
  const user = requireSignedIn();
  const rows = await queryWhere(['friendInvites'], { vehicleId: vid, invitedBy: user.uid });
  return rows.map((r) => friendInviteFrom(r.id, r.data));
}

/**
 * Becomes a friend of the inviting vehicle. Refused, with nothing written, once the invite has
 * expired or unless it is addressed to a confirmed address of this account. The record and the
 * invite's move to accepted are one batch, so an invite is used once.
 */
export async function acceptFriendInvite(
  invite: FriendInvite,
  options: CloudOptions = {},
): Promise<void> {
  const user = requireSignedIn();
  const now = Date.now();
  if (!notExpired(invite.expiresAt, now)) throw new Error(INVITATION_EXPIRED);
  const addressee = normalizeEmail(invite.friendEmail);
  const confirmed =
    addressee !== '' &&
    ((user.emailVerified && addressee === normalizeEmail(user.email)) ||
      addressee === (await readVerifiedAltEmail(user.uid)));
  if (!confirmed) throw new Error(notFriendAddresseeText(invite.friendEmail));

  await commitBatch([
    {
      kind: 'set',
      path: ['vehicles', invite.vehicleId, 'friends', user.uid],
      data: {
        uid: user.uid,
        email: addressee,
        categories: [],
        categoriesExpireAt: 0,
        autoAccept: false,
        inviteId: invite.id,
        addedAt: now,
      },
    },
    {
      kind: 'update',
      path: ['friendInvites', invite.id],
      data: { status: 'accepted', acceptedBy: user.uid, acceptedAt: now },
    },
  ]);
  const vid = getActiveVehicleId();
  if (vid) {
    void messagingRequest('friend-accepted', {
      ...options,
      method: 'POST',
      body: { vid, friendVehicleId: invite.vehicleId },
    });
  }
}

export async function declineFriendInvite(id: string): Promise<void> {
  await updateDocument(['friendInvites', id], { status: 'declined' });
}

export async function createWatchAsk(
  vid: string,
  vehicleName: string,
  friend: { uid: string; email: string },
  categories: readonly AlertCategoryKey[],
  windowMs: number,
): Promise<WatchAsk> {
  const user = requireSignedIn();
  const createdAt = Date.now();
  const fields = {
    vehicleId: vid,
    vehicleName,
    askedBy: user.uid,
    friendUid: friend.uid,
    friendEmail: friend.email,
    categories: cleanCategories(categories),
    status: 'pending' as const,
    createdAt,
    expiresAt: createdAt + watchWindow(windowMs),
  };
  const id = await addDocument(['friendWatchAsks'], fields);
  return { id, ...fields };
}

export async function listWatchAsks(vid: string): Promise<WatchAsk[]> {
  const rows = await queryWhere(['friendWatchAsks'], { vehicleId: vid });
  return rows.map((r) => normalizeWatchAsk(r.id, r.data));
}

export async function listMyPendingWatchAsks(): Promise<WatchAsk[]> {
  const user = requireSignedIn();
  const rows = await queryWhere(['friendWatchAsks'], { friendUid: user.uid, status: 'pending' });
  return rows.map((r) => normalizeWatchAsk(r.id, r.data));
}

/** Takes the watch: what is left of the ask's window, for the chosen categories it asked. */
export async function acceptWatchAsk(
  ask: WatchAsk,
  categories: readonly string[],
  { always = false }: { always?: boolean } = {},
): Promise<void> {
  const user = requireSignedIn();
  const kept = ask.categories.filter((c) => categories.includes(c));
  if (kept.length === 0) throw new Error(PICK_ONE_ALERT);
  const now = Date.now();
  if (!notExpired(ask.expiresAt, now)) throw new Error(REQUEST_EXPIRED);
  await updateDocument(['vehicles', ask.vehicleId, 'friends', user.uid], {
    categories: kept,
    categoriesExpireAt: ask.expiresAt,
    watchAskId: ask.id,
    ...(always ? { autoAccept: true } : {}),
  });
  await updateDocument(['friendWatchAsks', ask.id], {
    status: 'accepted',
    acceptedAt: now,
    acceptedCategories: kept,
  });
}

export async function declineWatchAsk(id: string): Promise<void> {
  await updateDocument(['friendWatchAsks', id], { status: 'declined' });
}

/** Accepts, whole and "always", each open ask of a vehicle whose record says so; the count. */
export async function autoAcceptWatchAsks(
  asks: readonly WatchAsk[],
  now = Date.now(),
): Promise<number> {
  let accepted = 0;
  for (const ask of asks) {
    if (ask.status !== 'pending' || !notExpired(ask.expiresAt, now)) continue;
    const record = await getMyFriendRecord(ask.vehicleId);
    if (!record?.autoAccept) continue;
    try {
      await acceptWatchAsk(ask, ask.categories, { always: true });
      accepted += 1;
    } catch {
      // One that cannot be taken now is asked again by hand.
    }
  }
  return accepted;
}

// --- The cloud calls ---

export async function searchVessels(
  query: string,
  options: CloudOptions = {},
): Promise<VesselResult[]> {
  if (query.trim().length < 3) return [];
  const here = readVehicleLocation();
  const result = await cloudCall<{ vessels?: unknown }>({
    ...options,
    path: '/api/vessel/search',
    query: { q: query, lat: here?.lat, lon: here?.lon },
  });
  if (!result?.ok || !Array.isArray(result.json?.vessels)) return [];
  return result.json.vessels.flatMap((v: unknown): VesselResult[] => {
    if (typeof v !== 'object' || v === null) return [];
    const r = v as Record<string, unknown>;
    if (typeof r.token !== 'string' || r.token === '') return [];
    const d = r.distanceMeters;
    return [
      {
        id: text(r.id),
        name: text(r.name),
        distanceMeters: typeof d === 'number' && Number.isFinite(d) ? d : null,
        token: r.token,
      },
    ];
  });
}

async function friendRequest(
  path: string,
  body: Record<string, string>,
  options: CloudOptions,
): Promise<FriendRequestResult> {
  const recorder = recordingFetch(options.fetchFn);
  const result = await cloudCall<Record<string, unknown>>({
    ...options,
    fetchFn: recorder.fetchFn,
    method: 'POST',
    path,
    body,
  });
  if (result === null) return { ok: false, error: 'Sign in first.' };
  if (result.status === 0) {
    const failure = recorder.failure();
    return {
      ok: false,
      error: (failure instanceof Error && failure.message) || 'Network error',
    };
  }
  const json = result.json;
  const reply = json !== null && typeof json === 'object' && !Array.isArray(json) ? json : {};
  if (result.status >= 200 && result.status < 300)
    return { ok: true, invited: reply.invited === true };
  const error = typeof reply.error === 'string' && reply.error ? reply.error : '';
  if (error) return { ok: false, error };
  return { ok: false, error: `Request failed (${result.status})`, unexplained: true };
}

export function inviteVesselByToken(
  vid: string,
  token: string,
  options: CloudOptions = {},
): Promise<FriendRequestResult> {
  return friendRequest('/api/friends/invite', { vid, token }, options);
}

export function requestFriendByCode(
  vid: string,
  code: string,
  options: CloudOptions = {},
): Promise<FriendRequestResult> {
  return friendRequest('/api/friends/pair', { vid, code }, options);
}
