// Location shares of a vehicle and its live position. A friend share is stored under the
// friend's uid, a public link under an id the cloud picks; while one is live the app keeps
// `livePosition/current` up to date, and the document rules let exactly the shared-with friends
// read it. The mark `lt_location_share_until` tells the publisher whether anything is live.
import { shareLinkHost } from '../bridge/deployment';
import { currentUser } from '../core/auth';
import { cloudCall, recordingFetch, type CloudOptions } from '../core/cloudApi';
import {
  deleteDocument,
  getDocument,
  listCollection,
  NOT_SIGNED_IN,
  setDocument,
  type DocData,
} from '../core/docs';
import { getItem, removeItem, setItem } from '../core/profileStorage';

export type ShareKind = 'friend' | 'public';

export interface LocationShare {
  id: string;
  kind: ShareKind;
  startedAt: number;
  /** null: until turned off. */
  expiresAt: number | null;
  createdBy?: string;
  email?: string;
  token?: string;
}

export interface LivePosition {
  lat: number;
  lon: number;
  ts: number;
}

export const SHARE_UNTIL_KEY = 'lt_location_share_until';
const INDEFINITE = 'indefinite';

export const MIN_SHARE_MS = 3_600_000;
export const MAX_SHARE_MS = 31_536_000_000;
export const DEFAULT_SHARE_MS = 86_400_000;

/** The durations offered; `ms` null is "until I turn it off". */
export const SHARE_DURATIONS: readonly { label: string; ms: number | null }[] = Object.freeze([
  { label: '1 hour', ms: 3_600_000 },
  { label: '2 hours', ms: 7_200_000 },
  { label: '6 hours', ms: 21_600_000 },
  { label: '24 hours', ms: 86_400_000 },
  { label: '2 days', ms: 172_800_000 },
  { label: '1 week', ms: 604_800_000 },
  { label: '1 month', ms: 2_592_000_000 },
  { label: '3 months', ms: 7_776_000_000 },
  { label: '1 year', ms: 31_536_000_000 },
  { label: 'Until I turn it off', ms: null },
]);

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const num = (v: unknown): number => (finite(v) ? v : 0);

const sharesPath = (vid: string) => ['vehicles', vid, 'locationShares'];
const livePath = (vid: string) => ['vehicles', vid, 'livePosition', 'current'];

/** The end of a share started now for `duration` (null: until turned off), within the bounds. */
export function shareExpiry(duration: unknown, now = Date.now()): number | null {
  if (duration === null) return null;
  if (!finite(duration)) return now + DEFAULT_SHARE_MS;
  return now + Math.min(MAX_SHARE_MS, Math.max(MIN_SHARE_MS, Math.floor(duration)));
}

export function shareFrom(id: string, data: Readonly<DocData>): LocationShare {
  const out: LocationShare = {
    id,
    kind: data.kind === 'public' ? 'public' : 'friend',
    startedAt: num(data.startedAt),
    expiresAt: data.expiresAt === null ? null : num(data.expiresAt),
  };
  if (typeof data.createdBy === 'string') out.createdBy = data.createdBy;
  if (typeof data.email === 'string') out.email = data.email;
  if (typeof data.token === 'string') out.token = data.token;
  return out;
}

/** The shares as rows of the store give them, newest first. */
export function sharesFrom(rows: readonly { id: string; data: DocData }[]): LocationShare[] {
  return rows.map((r) => shareFrom(r.id, r.data)).sort((a, b) => b.startedAt - a.startedAt);
}

export function isShareLive(share: Pick<LocationShare, 'expiresAt'>, now = Date.now()): boolean {
  return share.expiresAt === null || share.expiresAt > now;
}

/** null as soon as one share is indefinite; else the latest end still ahead, or 0. */
export function latestShareEnd(
  shares: readonly Pick<LocationShare, 'expiresAt'>[],
  now = Date.now(),
): number | null {
  let latest = 0;
  for (const s of shares) {
    if (s.expiresAt === null) return null;
    if (finite(s.expiresAt) && s.expiresAt > now && s.expiresAt > latest) latest = s.expiresAt;
  }
  return latest;
}

/** null for "indefinite", a positive number, or 0 for nothing shared. */
export function readShareUntil(): number | null {
  let raw: string | null = null;
  try {
    raw = getItem(SHARE_UNTIL_KEY);
  } catch {
    return 0;
  }
  if (raw === INDEFINITE) return null;
  const n = raw === null || raw.trim() === '' ? NaN : Number(raw);
  return Number.isFinite(n) && n > 0 ? n : 0;
}

export function writeShareUntil(until: number | null): void {
  if (until === null) setItem(SHARE_UNTIL_KEY, INDEFINITE);
  else if (finite(until) && until > 0) setItem(SHARE_UNTIL_KEY, String(Math.floor(until)));
  else removeItem(SHARE_UNTIL_KEY);
}

export function isSharingNow(until: number | null, now = Date.now()): boolean {
  return until === null || (finite(until) && until > 0 && until > now);
}

/** "until you turn it off", "expired", or the time left to the nearest minute, hour or day. */
export function shareTimeLeftText(end: number | null, now = Date.now()): string {
  if (end === null) return 'until you turn it off';
  const left = end - now;
  if (!(left > 0)) return 'expired';
  const m = Math.round(left / 60_000);
  if (m < 60) return `${m} min left`;
  const h = Math.round(left / 3_600_000);
  if (h < 48) return `${h} h left`;
  return `${Math.round(left / 86_400_000)} d left`;
}

export function shareLinkUrl(token: string, host = shareLinkHost): string {
  return `https://${host}/s/${encodeURIComponent(token)}`;
}

function requireSignedIn() {
  const user = currentUser();
  if (!user) throw new Error(NOT_SIGNED_IN);
  return user;
}

// --- The documents ---

export async function listShares(vid: string): Promise<LocationShare[]> {
  return sharesFrom(await listCollection(sharesPath(vid)));
}

/** The shares, with the mark brought up to date from them. */
export async function loadShares(vid: string, now = Date.now()): Promise<LocationShare[]> {
  const shares = await listShares(vid);
  writeShareUntil(latestShareEnd(shares, now));
  return shares;
}

export async function startFriendShare(
  vid: string,
  friendUid: string,
  email: string,
  expiresAt: number | null,
  /** The clock reading `expiresAt` was reckoned from, so the share lasts exactly its length. */
  startedAt = Date.now(),
): Promise<LocationShare> {
  const user = requireSignedIn();
  const share = {
    kind: 'friend' as const,
    startedAt,
    expiresAt,
    createdBy: user.uid,
    email,
  };
  await setDocument([...sharesPath(vid), friendUid], share);
  return { id: friendUid, ...share };
}

export async function revokeFriendShare(vid: string, id: string): Promise<void> {
  await deleteDocument([...sharesPath(vid), id]);
}

const inRange = (lat: unknown, lon: unknown): boolean =>
  finite(lat) && finite(lon) && Math.abs(lat) <= 90 && Math.abs(lon) <= 180;

/** Writes the live position; false, with nothing written, when it cannot or must not. */
export async function publishLivePosition(
  vid: string,
  lat: number,
  lon: number,
  ts: number,
): Promise<boolean> {
  if (!currentUser() || !vid || !inRange(lat, lon)) return false;
  const now = Date.now();
  await setDocument(livePath(vid), { lat, lon, ts: finite(ts) ? ts : now, updatedAt: now });
  return true;
}

/** Deletes the live position; a failure is ignored (the rules keep it from the friends anyway). */
export async function clearPosition(vid: string): Promise<void> {
  try {
    await deleteDocument(livePath(vid));
  } catch {
    // Nothing to do: the position stays until the next stop.
  }
}

export async function readLivePosition(vid: string): Promise<LivePosition | null> {
  const data = await getDocument(livePath(vid));
  if (!data || !inRange(data.lat, data.lon)) return null;
  return { lat: data.lat as number, lon: data.lon as number, ts: num(data.ts) };
}

// --- The cloud calls ---

export interface PublicLink {
  token: string;
  url: string;
  expiresAt: number | null;
}

export type PublicLinkResult = ({ ok: true } & PublicLink) | { ok: false; error: string };

export interface RevokeResult {
  revoked: boolean;
  error?: string;
}

type Reply = Record<string, unknown>;

async function shareCall(
  path: string,
  body: Record<string, unknown>,
  options: CloudOptions,
): Promise<{ reply: Reply } | { error: string }> {
  const recorder = recordingFetch(options.fetchFn);
  const result = await cloudCall<unknown>({
    ...options,
    fetchFn: recorder.fetchFn,
    method: 'POST',
    path,
    body,
  });
  if (result === null) return { error: 'not signed in' };
  if (result.status === 0) {
    const failure = recorder.failure();
    return {
      error: (failure instanceof Error && failure.message) || 'could not reach the server',
    };
  }
  const json = result.json;
  const reply: Reply =
    json !== null && typeof json === 'object' && !Array.isArray(json) ? (json as Reply) : {};
  if (!result.ok) {
    const error = typeof reply.error === 'string' && reply.error ? reply.error : '';
    return { error: error || `HTTP ${result.status}` };
  }
  return { reply };
}

/** Asks the cloud for a public link; `duration` null is "until I turn it off". */
export async function createPublicLink(
  vid: string,
  duration: number | null,
  options: CloudOptions = {},
): Promise<PublicLinkResult> {
  if (!vid) return { ok: false, error: 'no vid' };
  const body = duration === null ? { vid, indefinite: true } : { vid, durationMs: duration };
  const answer = await shareCall('/api/location/share', body, options);
  if ('error' in answer) return { ok: false, error: answer.error };
  const { reply } = answer;
  return {
    ok: true,
    token: typeof reply.token === 'string' ? reply.token : '',
    url: typeof reply.url === 'string' ? reply.url : '',
    expiresAt: finite(reply.expiresAt) ? reply.expiresAt : null,
  };
}

export async function revokePublicLink(
  vid: string,
  token: string,
  options: CloudOptions = {},
): Promise<RevokeResult> {
  if (!vid || !token) return { revoked: false, error: 'missing vid or token' };
  const answer = await shareCall('/api/location/share/revoke', { vid, token }, options);
  if ('error' in answer) return { revoked: false, error: answer.error };
  const { reply } = answer;
  if (reply.revoked === true) return { revoked: true };
  const out: RevokeResult = { revoked: false };
  if (typeof reply.error === 'string' && reply.error) out.error = reply.error;
  return out;
}
