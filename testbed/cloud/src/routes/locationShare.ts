// The cloud's side of public location links: a member creates one (a public share document with
// a random token, written past the rules: clients cannot), revokes it, and anyone holding the
// token reads the vehicle's live position at "/s/<token>" while the share is live. The link
// never says which vehicle it names, and an unknown, ended or revoked token is one plain 404.
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { deleteDoc, getDoc, patchDoc, runQuery } from '../../../lib/firestoreRest.js';
import { requireVid, vehicleAccess } from '../access.js';
import { HttpError, objectBody, reply } from '../http.js';
import type { CloudApi } from '../server.js';

const HOUR = 3_600_000;
export const MIN_SHARE_MS = HOUR;
export const MAX_SHARE_MS = 365 * 24 * HOUR;
export const DEFAULT_SHARE_MS = 24 * HOUR;

// The local deployment's host, unless the environment names another.
function shareHost(): string {
  const fromEnv = process.env.BERTHLARK_SHARE_HOST;
  if (fromEnv) return fromEnv;
  const config = JSON.parse(
    readFileSync(new URL('../../../../config/local.json', import.meta.url), 'utf8'),
  ) as { share_link_host?: unknown };
  if (typeof config.share_link_host !== 'string') throw new Error('no share_link_host in config');
  return config.share_link_host;
}

/** The share's length as the app bounds it: 24 h for anything not a number, then 1 h..365 d. */
export function boundedDuration(v: unknown): number {
  if (typeof v !== 'number' || !Number.isFinite(v)) return DEFAULT_SHARE_MS;
  return Math.min(MAX_SHARE_MS, Math.max(MIN_SHARE_MS, Math.floor(v)));
}

const sharesPath = (vid: string) => `vehicles/${vid}/locationShares`;

async function requireMember(vid: string, uid: string): Promise<void> {
  const access = await vehicleAccess(vid, uid);
  if (!access.exists) throw new HttpError(404, 'vehicle not found');
  if (!access.member) throw new HttpError(403, 'not a member of this vehicle');
}

async function publicShares(vid: string, token: string) {
  const found = await runQuery(
    sharesPath(vid),
    [
      { field: 'kind', op: 'EQUAL', value: 'public' },
      { field: 'token', op: 'EQUAL', value: token },
    ],
    'owner',
  );
  if (found.status !== 200) throw new HttpError(503, 'document store unavailable');
  return found.docs;
}

export default function locationShare(api: CloudApi): void {
  // Which vehicle a token belongs to; the share document itself says whether it still holds.
  const vehicleOfToken = new Map<string, string>();
  api.onReset(() => vehicleOfToken.clear());
  api.vehicleData('shareTokens', {
    holds: (vid) => [...vehicleOfToken.values()].includes(vid),
    purge: (vid) => {
      for (const [token, v] of vehicleOfToken) if (v === vid) vehicleOfToken.delete(token);
    },
  });

  api.route('POST', '/api/location/share', { auth: 'user' }, async (ctx) => {
    const body = objectBody(ctx.body);
    const vid = requireVid(body.vid);
    await requireMember(vid, ctx.uid);
    const now = ctx.now();
    const expiresAt = body.indefinite === true ? null : now + boundedDuration(body.durationMs);
    const token = randomBytes(32).toString('base64url');
    const id = randomBytes(15).toString('base64url');
    const written = await patchDoc(
      `${sharesPath(vid)}/${id}`,
      { kind: 'public', token, startedAt: now, expiresAt, createdBy: ctx.uid },
      'owner',
      { exists: false },
    );
    if (written.status !== 200) throw new HttpError(503, 'document store unavailable');
    vehicleOfToken.set(token, vid);
    return { token, url: `https://${shareHost()}/s/${token}`, expiresAt };
  });

  api.route('POST', '/api/location/share/revoke', { auth: 'user' }, async (ctx) => {
    const body = objectBody(ctx.body);
    if (!body.vid || typeof body.token !== 'string' || body.token === '')
      throw new HttpError(400, 'missing vid or token');
    const vid = requireVid(body.vid);
    await requireMember(vid, ctx.uid);
    const docs = await publicShares(vid, body.token);
    if (docs.length === 0) return { revoked: false, error: 'not found' };
    for (const d of docs) {
      const r = await deleteDoc(d.path, 'owner');
      if (r.status !== 200) throw new HttpError(503, 'document store unavailable');
    }
    vehicleOfToken.delete(body.token);
    return { revoked: true };
  });

  api.route('GET', '/s/*', { auth: 'none' }, async (ctx) => {
    const notFound = reply(404, {});
    let token: string;
    try {
      token = decodeURIComponent(ctx.path.slice('/s/'.length));
    } catch {
      return notFound;
    }
    const vid = vehicleOfToken.get(token);
    if (!token || !vid) return notFound;
    const [share] = await publicShares(vid, token);
    const end = share?.data.expiresAt;
    if (!share || !(end === null || (typeof end === 'number' && end > ctx.now()))) return notFound;
    const live = await getDoc(`vehicles/${vid}/livePosition/current`, 'owner');
    const { lat, lon, ts } = live.data ?? {};
    if (live.status !== 200 || typeof lat !== 'number' || typeof lon !== 'number') return notFound;
    return { lat, lon, ts: typeof ts === 'number' ? ts : 0 };
  });
}
