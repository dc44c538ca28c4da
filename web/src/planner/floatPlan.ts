// Float plans: a snapshot of a route that friends of the vehicle read while a share they were
// given lasts. The plan (`vehicles/{vid}/floatPlan/current`) and each share
// (`vehicles/{vid}/floatPlanShares/{friendUid}`) are replaced whole; the document rules let a
// friend read the plan only while their own share is active, so a share ends on its own.
import { currentUser } from '../core/auth';
import {
  deleteDocument,
  getDocument,
  listCollection,
  NOT_SIGNED_IN,
  setDocument,
} from '../core/docs';
import { normalizeRoute, type TripRoute } from './route';

/** The most waypoints a published plan holds. */
export const MAX_PLAN_WAYPOINTS = 500;

export const NO_VEHICLE = 'No vehicle';
export const PLAN_SIZE = `A float plan needs 1 to ${MAX_PLAN_WAYPOINTS} waypoints`;
export const NO_FRIEND = 'No friend';
export const BAD_EXPIRY = 'The share must end at a time in the future';

export interface FloatPlanShare {
  /** The friend's user id (the document's id). */
  friendUid: string;
  startedAt: number;
  expiresAt: number;
  createdBy: string;
  email: string;
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const num = (v: unknown): number => (finite(v) ? v : 0);
const text = (v: unknown): string => (typeof v === 'string' ? v : '');

const planPath = (vid: string) => ['vehicles', vid, 'floatPlan', 'current'];
const sharesPath = (vid: string) => ['vehicles', vid, 'floatPlanShares'];

function requireSignedIn() {
  const user = currentUser();
  if (!user) throw new Error(NOT_SIGNED_IN);
  return user;
}

/** Writes the route as the vehicle's float plan; rejects, with nothing written, when it cannot. */
export async function publishFloatPlan(vid: string, route: TripRoute): Promise<void> {
  requireSignedIn();
  if (!vid) throw new Error(NO_VEHICLE);
  const n = route.waypoints.length;
  if (n < 1 || n > MAX_PLAN_WAYPOINTS) throw new Error(PLAN_SIZE);
  await setDocument(planPath(vid), {
    id: route.id,
    name: route.name,
    waypoints: route.waypoints.map((w) => ({ id: w.id, name: w.name, lat: w.lat, lon: w.lon })),
    plannedSpeedKts: finite(route.plannedSpeedKts) ? route.plannedSpeedKts : null,
    departAt: finite(route.departAt) ? route.departAt : null,
    updatedAt: Date.now(),
  });
}

/** Deletes the float plan; a failure rejects, so nobody is told it is gone when it is not. */
export async function withdrawFloatPlan(vid: string): Promise<void> {
  requireSignedIn();
  if (!vid) throw new Error(NO_VEHICLE);
  await deleteDocument(planPath(vid));
}

/** The published plan as a route, or null (none, unreadable, refused or failed). */
export async function getFloatPlan(vid: string): Promise<TripRoute | null> {
  if (!vid) return null;
  try {
    return normalizeRoute(await getDocument(planPath(vid)));
  } catch {
    return null;
  }
}

export async function shareFloatPlan(
  vid: string,
  friendUid: string,
  email: string,
  expiresAt: number,
): Promise<FloatPlanShare> {
  const user = requireSignedIn();
  if (!vid) throw new Error(NO_VEHICLE);
  if (!friendUid) throw new Error(NO_FRIEND);
  const now = Date.now();
  if (!finite(expiresAt) || expiresAt <= now) throw new Error(BAD_EXPIRY);
  const share = { startedAt: now, expiresAt: Math.floor(expiresAt), createdBy: user.uid, email };
  await setDocument([...sharesPath(vid), friendUid], share);
  return { friendUid, ...share };
}

export async function unshareFloatPlan(vid: string, friendUid: string): Promise<void> {
  await deleteDocument([...sharesPath(vid), friendUid]);
}

export function isShareActive(share: Pick<FloatPlanShare, 'expiresAt'>, now = Date.now()): boolean {
  return finite(share.expiresAt) && share.expiresAt > 0 && share.expiresAt > now;
}

/** Every share, newest first. */
export async function listFloatPlanShares(vid: string): Promise<FloatPlanShare[]> {
  const rows = await listCollection(sharesPath(vid));
  return rows
    .map((r) => ({
      friendUid: r.id,
      startedAt: num(r.data.startedAt),
      expiresAt: num(r.data.expiresAt),
      createdBy: text(r.data.createdBy),
      email: text(r.data.email),
    }))
    .sort((a, b) => b.startedAt - a.startedAt);
}

/** Deletes the shares that are no longer active; failures are ignored (the rules end them anyway). */
export async function pruneFloatPlanShares(vid: string, now = Date.now()): Promise<void> {
  let shares: FloatPlanShare[];
  try {
    shares = await listFloatPlanShares(vid);
  } catch {
    return;
  }
  await Promise.all(
    shares
      .filter((s) => !isShareActive(s, now))
      .map((s) => unshareFloatPlan(vid, s.friendUid).catch(() => undefined)),
  );
}

/** The end of the signed-in user's own share of the vehicle's plan, or null (none, unreadable). */
export async function getMyFloatPlanShareEnd(vid: string): Promise<number | null> {
  const user = currentUser();
  if (!user || !vid) return null;
  try {
    const data = await getDocument([...sharesPath(vid), user.uid]);
    const end = data?.expiresAt;
    return finite(end) && end > 0 ? end : null;
  } catch {
    return null;
  }
}
