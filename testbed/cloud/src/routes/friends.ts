// The cloud's side of friend requests: vessel search, a request by search token or by pairing
// code, each turned into a friend invite addressed to the other vessel's owner. Search tokens name
// one vessel for one caller for a short while; wrong pairing codes are counted per caller, so a
// short code cannot be guessed by trying.
import { randomBytes, timingSafeEqual } from 'node:crypto';
import { ownerLookup } from '../../../lib/authEmulator.js';
import { patchDoc, runQuery } from '../../../lib/firestoreRest.js';
import { ownerOf, requireVid, vehicleAccess } from '../access.js';
import { HttpError, objectBody, reply } from '../http.js';
import { normalizeEmail } from '../notifyList.js';
import type { CloudApi, UserContext } from '../server.js';
import {
  allVessels,
  clearVessels,
  distanceMeters as haversine,
  normalizeCode,
  pairingCodes,
  setPairingCode,
  setVessel,
  vessel,
} from '../vessels.js';

export const SEARCH_TOKEN_MS = 15 * 60 * 1000;
export const INVITE_LIFETIME_MS = 7 * 24 * 60 * 60 * 1000;
export const MAX_WRONG_CODES = 10;
export const WRONG_CODE_WINDOW_MS = 60 * 60 * 1000;
const MAX_RESULTS = 20;

const GONE = 'That vessel can no longer be found.';
const OWN = 'That is one of your own vessels.';
const NO_ADDRESSEE = "That vessel can't take friend requests.";
const TOO_MANY = 'Too many tries — wait an hour and try again.';

interface SearchToken {
  vid: string;
  uid: string;
  expiresAt: number;
}

const tokens = new Map<string, SearchToken>();
// Times of each caller's wrong codes within the window.
const wrongCodes = new Map<string, number[]>();

function queryNumber(v: string | null, limit: number): number | null {
  if (v === null || v.trim() === '') return null;
  const n = Number(v);
  return Number.isFinite(n) && Math.abs(n) <= limit ? n : null;
}

function sameText(a: string, b: string): boolean {
  const x = Buffer.from(a);
  const y = Buffer.from(b);
  return x.length === y.length && timingSafeEqual(x, y);
}

/**
 * Sends a friend request from `vid` to the vessel `target`: refused for the caller's own vessels;
 * an open invite to the same address is reused.
 */
async function invite(api: CloudApi, ctx: UserContext, vid: string, target: string) {
  if (target === vid) throw new HttpError(400, OWN);
  const [from, to] = await Promise.all([
    vehicleAccess(vid, ctx.uid),
    vehicleAccess(target, ctx.uid),
  ]);
  if (to.member) throw new HttpError(400, OWN);
  if (!to.exists || !to.doc) throw new HttpError(400, GONE);
  const owner = ownerOf(to.doc);
  const account = owner ? await ownerLookup(owner) : null;
  const friendEmail = normalizeEmail(account?.email);
  if (friendEmail === '') throw new HttpError(409, NO_ADDRESSEE);

  const now = ctx.now();
  const open = await runQuery(
    'friendInvites',
    [
      { field: 'vehicleId', op: 'EQUAL', value: vid },
      { field: 'friendEmail', op: 'EQUAL', value: friendEmail },
      { field: 'status', op: 'EQUAL', value: 'pending' },
    ],
    'owner',
  );
  if (open.status !== 200) throw new HttpError(503, 'document store unavailable');
  const reused = open.docs.some(
    (d) => typeof d.data.expiresAt === 'number' && d.data.expiresAt > now,
  );
  const name = from.doc?.lt_vessel_name;
  const vehicleName = typeof name === 'string' && name.trim() !== '' ? name.trim() : 'Vehicle';
  if (!reused) {
    const id = randomBytes(15).toString('base64url');
    const written = await patchDoc(
      `friendInvites/${id}`,
      {
        vehicleId: vid,
        vehicleName,
        invitedBy: ctx.uid,
        friendEmail,
        status: 'pending',
        createdAt: now,
        expiresAt: now + INVITE_LIFETIME_MS,
      },
      'owner',
      { exists: false },
    );
    if (written.status !== 200) throw new HttpError(503, 'document store unavailable');
  }
  api.outbox.send(now, 'friend-request', friendEmail, { vehicleName });
  return { invited: true };
}

// The caller must be able to add friends on the vehicle the request is sent from.
async function requireAddFriend(vid: string, uid: string): Promise<void> {
  const access = await vehicleAccess(vid, uid);
  if (!access.can('add_friend')) throw new HttpError(403, 'forbidden');
}

function recentWrong(uid: string, now: number): number[] {
  const kept = (wrongCodes.get(uid) ?? []).filter((t) => now - t < WRONG_CODE_WINDOW_MS);
  wrongCodes.set(uid, kept);
  return kept;
}

export default function register(api: CloudApi): void {
  api.onReset(() => {
    clearVessels();
    tokens.clear();
    wrongCodes.clear();
  });
  const tokensOf = (uid: string) => [...tokens].filter(([, t]) => t.uid === uid).map(([k]) => k);
  const vehicleTokens = (vid: string) =>
    [...tokens].filter(([, t]) => t.vid === vid).map(([k]) => k);
  api.vehicleData('friendSearch', {
    holds: (vid) => vehicleTokens(vid).length > 0,
    purge: (vid) => {
      for (const k of vehicleTokens(vid)) tokens.delete(k);
    },
  });
  api.userData('friendSearch', {
    holds: (uid) => tokensOf(uid).length > 0 || wrongCodes.has(uid),
    erase: (uid) => {
      for (const k of tokensOf(uid)) tokens.delete(k);
      wrongCodes.delete(uid);
    },
  });

  api.controlRoute('POST', 'vessels', (body) => {
    setVessel(requireVid(body.vid), body, api.clock.now());
    return { ok: true };
  });

  api.controlRoute('POST', 'pairing', (body) => {
    setPairingCode(requireVid(body.vid), body.code, body.expiresAt);
    return { ok: true };
  });

  api.route('GET', '/api/vessel/search', { auth: 'user' }, async (ctx) => {
    const q = (ctx.query.get('q') ?? '').trim().toLowerCase();
    if (q.length < 3) return { vessels: [] };
    const lat = queryNumber(ctx.query.get('lat'), 90);
    const lon = queryNumber(ctx.query.get('lon'), 180);
    const now = ctx.now();
    const found = allVessels().filter(
      ([, v]) => v.visibility === 'public' && v.publicName.toLowerCase().includes(q),
    );
    const access = await Promise.all(found.map(([vid]) => vehicleAccess(vid, ctx.uid)));
    const listed = found
      .filter((_, i) => !access[i]?.member)
      .map(([vid, v]) => ({
        vid,
        name: v.publicName,
        distanceMeters:
          lat !== null && lon !== null && v.lat !== null && v.lon !== null
            ? haversine(lat, lon, v.lat, v.lon)
            : null,
      }))
      .sort((a, b) => {
        const da = a.distanceMeters ?? Infinity;
        const db = b.distanceMeters ?? Infinity;
        if (da !== db) return da < db ? -1 : 1;
        return a.name.localeCompare(b.name);
      })
      .slice(0, MAX_RESULTS);
    for (const [t, entry] of tokens) if (entry.expiresAt <= now) tokens.delete(t);
    return {
      vessels: listed.map(({ vid, name, distanceMeters }) => {
        const token = randomBytes(24).toString('base64url');
        tokens.set(token, { vid, uid: ctx.uid, expiresAt: now + SEARCH_TOKEN_MS });
        return { id: vid, name, distanceMeters, token };
      }),
    };
  });

  api.route('POST', '/api/friends/invite', { auth: 'user' }, async (ctx) => {
    const body = objectBody(ctx.body);
    const vid = requireVid(body.vid);
    await requireAddFriend(vid, ctx.uid);
    const entry = typeof body.token === 'string' ? tokens.get(body.token) : undefined;
    if (!entry || entry.uid !== ctx.uid || entry.expiresAt <= ctx.now())
      throw new HttpError(400, GONE);
    if (vessel(entry.vid)?.visibility !== 'public') throw new HttpError(400, GONE);
    return invite(api, ctx, vid, entry.vid);
  });

  api.route('POST', '/api/friends/pair', { auth: 'user' }, async (ctx) => {
    const body = objectBody(ctx.body);
    const vid = requireVid(body.vid);
    await requireAddFriend(vid, ctx.uid);
    const now = ctx.now();
    const wrong = recentWrong(ctx.uid, now);
    if (wrong.length >= MAX_WRONG_CODES) throw new HttpError(429, TOO_MANY);
    const code = normalizeCode(body.code);
    // Every code is compared, so the time taken does not tell which vessel came close.
    let target: string | null = null;
    for (const [codeVid, c] of pairingCodes()) {
      if (sameText(c.code, code) && c.expiresAt > now && code !== '') target = codeVid;
    }
    if (target === null) {
      wrong.push(now);
      return reply(404, {});
    }
    return invite(api, ctx, vid, target);
  });
}
