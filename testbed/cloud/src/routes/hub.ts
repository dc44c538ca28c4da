// The cloud's side of the hub: one hub key per member and vehicle, made on first ask and handed
// to the vehicle's registered hub stand-in at once; the push of every member's key after a
// membership change (asked by a member, or by one who has just left and still holds a key); and
// the relay, which carries a request to the vehicle's hub with the caller's key and passes the
// hub's answer back unchanged.
//
// Control calls (`/__testbed/hub/...`): `register` {vid, control} names the hub stand-in's
// control API for a vehicle (loopback or harness addresses only), `unregister` {vid},
// `settings` {holdSync?, relayTimeoutMs?}, `rotate` {vid, uid} gives that member a new key,
// `GET /__testbed/hub` shows the registrations and which keys exist (never their values).
import { randomBytes } from 'node:crypto';
import { requireVid, vehicleAccess, type VehicleAccess } from '../access.js';
import { HttpError, objectBody, rawReply } from '../http.js';
import type { CloudApi } from '../server.js';

const RELAY_TIMEOUT_MS = 18_000;
const PUSH_TIMEOUT_MS = 3_000;
const HUB_PATH = '/api/hub/';

function allowedControl(v: unknown): string {
  if (typeof v !== 'string') throw new HttpError(400, 'control must be an http URL');
  let url: URL;
  try {
    url = new URL(v);
  } catch {
    throw new HttpError(400, 'control must be an http URL');
  }
  const h = url.hostname;
  const m = /^(\d{1,3})\.(\d{1,3})\.\d{1,3}\.\d{1,3}$/.exec(h);
  const test =
    h === 'localhost' || (m !== null && (m[1] === '127' || (m[1] === '10' && m[2] === '213')));
  if (url.protocol !== 'http:' || !test || url.pathname !== '/' || url.search !== '') {
    throw new HttpError(400, 'a hub is registered at a loopback or harness http address only');
  }
  return url.origin;
}

// A relayed path: a hub API path with its query, nothing that could leave /api/hub/.
function relayPath(v: unknown): string {
  if (typeof v !== 'string' || !v.startsWith(HUB_PATH))
    throw new HttpError(400, `path must begin ${HUB_PATH}`);
  // eslint-disable-next-line no-control-regex
  if (/[\u0000-\u0020\\#]/.test(v))
    throw new HttpError(400, 'path holds characters a hub path cannot');
  const pathname = v.split('?')[0] ?? '';
  if (
    pathname.split('/').some((seg) => seg === '..' || seg === '.') ||
    new URL(v, 'http://hub.invalid').pathname !== pathname
  ) {
    throw new HttpError(400, `path must stay under ${HUB_PATH}`);
  }
  return v;
}

function relayMethod(v: unknown): string {
  if (v === undefined) return 'GET';
  if (typeof v !== 'string' || !['GET', 'POST'].includes(v.toUpperCase()))
    throw new HttpError(400, 'method must be GET or POST');
  return v.toUpperCase();
}

async function member(vid: string, uid: string): Promise<VehicleAccess> {
  const access = await vehicleAccess(vid, uid);
  if (!access.exists) throw new HttpError(404, 'unknown vehicle');
  if (!access.member) throw new HttpError(403, 'forbidden');
  return access;
}

function members(access: VehicleAccess): string[] {
  const a = access.doc?.allowedUsers;
  return Array.isArray(a) ? a.filter((x): x is string => typeof x === 'string') : [];
}

export default function register(api: CloudApi): void {
  const keys = new Map<string, string>(); // `${vid} ${uid}` → key
  const hubs = new Map<string, string>(); // vid → the hub stand-in's control origin
  let holdSync = false;
  let relayTimeoutMs = RELAY_TIMEOUT_MS;
  api.onReset(() => {
    keys.clear();
    hubs.clear();
    holdSync = false;
    relayTimeoutMs = RELAY_TIMEOUT_MS;
  });

  const slot = (vid: string, uid: string) => `${vid} ${uid}`;
  const keysWhere = (test: (vid: string, uid: string) => boolean) =>
    [...keys.keys()].filter((k) => {
      const [vid = '', uid = ''] = k.split(' ');
      return test(vid, uid);
    });
  api.vehicleData('hubKeys', {
    holds: (vid) => keysWhere((v) => v === vid).length > 0 || hubs.has(vid),
    purge: (vid) => {
      for (const k of keysWhere((v) => v === vid)) keys.delete(k);
      hubs.delete(vid);
    },
  });
  api.userData('hubKeys', {
    holds: (uid) => keysWhere((_, u) => u === uid).length > 0,
    erase: (uid) => {
      for (const k of keysWhere((_, u) => u === uid)) keys.delete(k);
    },
  });

  // Hands keys to the vehicle's hub; a hub that is down simply misses them.
  async function push(
    vid: string,
    change: { add?: Record<string, string>; replace?: Record<string, string> },
  ): Promise<boolean> {
    const control = hubs.get(vid);
    if (!control) return false;
    try {
      const r = await fetch(`${control}/__testbed/keys`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(change),
        signal: AbortSignal.timeout(PUSH_TIMEOUT_MS),
      });
      await r.text();
      return r.ok;
    } catch {
      console.log(`hub key push for ${vid} missed: no hub answered`);
      return false;
    }
  }

  async function newKey(vid: string, uid: string): Promise<string> {
    const key = randomBytes(32).toString('base64url');
    keys.set(slot(vid, uid), key);
    if (!holdSync) await push(vid, { add: { [uid]: key } });
    return key;
  }

  async function keyOf(vid: string, uid: string): Promise<string> {
    return keys.get(slot(vid, uid)) ?? (await newKey(vid, uid));
  }

  api.route('GET', '/api/hub/key', { auth: 'user' }, async (ctx) => {
    const vid = requireVid(ctx.query.get('vid'));
    await member(vid, ctx.uid);
    return { key: await keyOf(vid, ctx.uid) };
  });

  api.route('POST', '/api/hub/keys/refresh', { auth: 'user' }, async (ctx) => {
    const vid = requireVid(objectBody(ctx.body).vid);
    const access = await vehicleAccess(vid, ctx.uid);
    if (!access.exists) throw new HttpError(404, 'unknown vehicle');
    // One who has just left asks too: their key goes, from here and from the hub.
    if (!access.member) {
      if (!keys.delete(slot(vid, ctx.uid))) throw new HttpError(403, 'forbidden');
    }
    // Every current member's key, and only theirs: a member who left loses the hub.
    const current: Record<string, string> = {};
    for (const uid of members(access)) {
      current[uid] = keys.get(slot(vid, uid)) ?? randomBytes(32).toString('base64url');
      keys.set(slot(vid, uid), current[uid]);
    }
    const pushed = await push(vid, { replace: current });
    return { ok: true, pushed };
  });

  api.route('POST', '/api/hub/relay', { auth: 'user' }, async (ctx) => {
    const body = objectBody(ctx.body);
    const vid = requireVid(body.vid);
    await member(vid, ctx.uid);
    const method = relayMethod(body.method);
    const path = relayPath(body.path);
    const control = hubs.get(vid);
    if (!control) return rawReply(503, '');
    const key = await keyOf(vid, ctx.uid);
    const envelope: Record<string, unknown> = { method, path, key };
    if (Object.hasOwn(body, 'body')) envelope.body = body.body;
    let answer: unknown;
    try {
      const r = await fetch(`${control}/__testbed/relay`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(envelope),
        signal: AbortSignal.timeout(relayTimeoutMs),
      });
      answer = r.ok ? await r.json() : null;
    } catch (e) {
      if (e instanceof DOMException && e.name === 'TimeoutError') return rawReply(504, '');
      // Nothing listens where the hub was: no hub. A hub that dropped the line: a bad gateway.
      const code = (e as { cause?: { code?: string } }).cause?.code;
      return rawReply(code === 'ECONNREFUSED' ? 503 : 502, '');
    }
    if (!answer || typeof answer !== 'object' || (answer as { offline?: unknown }).offline === true)
      return rawReply(503, '');
    const a = answer as { status?: unknown; body?: unknown; contentType?: unknown };
    if (typeof a.status !== 'number' || typeof a.body !== 'string') return rawReply(502, '');
    return rawReply(a.status, a.body, typeof a.contentType === 'string' ? a.contentType : null);
  });

  api.controlRoute('POST', 'hub/register', (b) => {
    const vid = requireVid(b.vid);
    hubs.set(vid, allowedControl(b.control));
    return { ok: true };
  });

  api.controlRoute('POST', 'hub/unregister', (b) => {
    hubs.delete(requireVid(b.vid));
    return { ok: true };
  });

  api.controlRoute('POST', 'hub/settings', (b) => {
    if (b.holdSync !== undefined) {
      if (typeof b.holdSync !== 'boolean')
        throw new HttpError(400, 'holdSync must be true or false');
      holdSync = b.holdSync;
    }
    if (b.relayTimeoutMs !== undefined) {
      const ms = b.relayTimeoutMs;
      if (!Number.isInteger(ms) || (ms as number) < 1 || (ms as number) > 120_000)
        throw new HttpError(400, 'relayTimeoutMs must be 1..120000');
      relayTimeoutMs = ms as number;
    }
    return { ok: true, holdSync, relayTimeoutMs };
  });

  api.controlRoute('POST', 'hub/rotate', async (b) => {
    const vid = requireVid(b.vid);
    if (typeof b.uid !== 'string' || b.uid === '') throw new HttpError(400, 'uid required');
    await newKey(vid, b.uid);
    return { ok: true };
  });

  api.controlRoute('GET', 'hub', () => ({
    hubs: Object.fromEntries(hubs),
    holdSync,
    relayTimeoutMs,
    keys: [...keys.keys()].map((k) => {
      const [vid, uid] = k.split(' ');
      return { vid, uid };
    }),
  }));
}
