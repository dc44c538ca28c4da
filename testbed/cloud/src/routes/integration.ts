// A vehicle's integrations as the cloud sees them: the read-API token (kept only as its hash and
// its first characters), the small read API that tools call with it, and the outgoing webhook
// that the cloud calls when an alert fires and clears.
import { createHash, randomBytes, timingSafeEqual } from 'node:crypto';
import { lookup } from 'node:dns/promises';
import https from 'node:https';
import net from 'node:net';
import tls from 'node:tls';
import { getDoc } from '../../../lib/firestoreRest.js';
import { requireVid, vehicleAccess } from '../access.js';
import { HttpError, objectBody } from '../http.js';
import { CATEGORY_KEYS, parseDestination, type Destination } from '../notifyList.js';
import type { CloudApi } from '../server.js';
import { LIST_KEY } from './notify.js';

export const SCOPES = ['read', 'safe', 'control'] as const;
export type Scope = (typeof SCOPES)[number];

const TOKEN_PREFIX = 'blk_';
const PREFIX_LENGTH = 9;
const MAX_OPEN_MINUTES = 60;
const DELIVERY_TIMEOUT_MS = 10_000;

interface StoredToken {
  scope: Scope;
  createdAt: number;
  hash: Buffer;
  tokenPrefix: string;
}

// Per vehicle; a new token replaces the old one.
const tokens = new Map<string, StoredToken>();

interface HostMapping {
  host: string;
  port: number;
  ca: string;
}

// Test receivers: a public-looking name delivered to a loopback port, trusting the receiver's
// own test authority for that name only.
const hostTable = new Map<string, HostMapping>();

export interface Delivery {
  address: string;
  category: string;
  state: string;
  status: number;
  error: string | null;
}

const deliveries: Delivery[] = [];

function hashOf(token: string): Buffer {
  return createHash('sha256').update(token, 'utf8').digest();
}

function isScope(v: unknown): v is Scope {
  return typeof v === 'string' && (SCOPES as readonly string[]).includes(v);
}

function publicState(t: StoredToken | undefined) {
  return {
    token: null,
    scope: t?.scope ?? null,
    createdAt: t?.createdAt ?? null,
    tokenPrefix: t?.tokenPrefix ?? null,
  };
}

async function requireManager(vid: string, uid: string): Promise<void> {
  const access = await vehicleAccess(vid, uid);
  if (!access.can('manage_members')) throw new HttpError(403, 'forbidden');
}

// The vehicle a presented read-API token belongs to, checked against `vid`: 401 for a token the
// cloud does not know, 403 for one of another vehicle.
function tokenFor(vid: string, authorization: string | undefined): StoredToken {
  const m = /^Bearer (\S+)$/.exec(authorization ?? '');
  if (!m) throw new HttpError(401, 'unauthorized');
  const presented = hashOf(m[1] ?? '');
  const own = tokens.get(vid);
  if (own && timingSafeEqual(presented, own.hash)) return own;
  for (const [other, t] of tokens)
    if (other !== vid && timingSafeEqual(presented, t.hash)) throw new HttpError(403, 'forbidden');
  throw new HttpError(401, 'unauthorized');
}

// --- outgoing webhooks ---------------------------------------------------------------------

// Public unicast addresses only: the cloud must never be made to call its own network.
function isPublicIpv6(ip: string): boolean {
  const block = new net.BlockList();
  block.addSubnet('2001:db8::', 32, 'ipv6');
  block.addSubnet('2001::', 23, 'ipv6');
  block.addSubnet('2002::', 16, 'ipv6');
  const global = new net.BlockList();
  global.addSubnet('2000::', 3, 'ipv6');
  return global.check(ip, 'ipv6') && !block.check(ip, 'ipv6');
}

function isPublicIpv4(ip: string): boolean {
  // The address rules of the list already know every reserved IPv4 range.
  return parseDestination({ channel: 'webhook', address: `https://${ip}/` }) !== null;
}

export function isPublicAddress(ip: string): boolean {
  if (net.isIPv4(ip)) return isPublicIpv4(ip);
  if (net.isIPv6(ip)) {
    const mapped = /^::ffff:(\d+\.\d+\.\d+\.\d+)$/i.exec(ip);
    return mapped ? isPublicIpv4(mapped[1] ?? '') : isPublicIpv6(ip);
  }
  return false;
}

interface Target {
  ip: string;
  port: number;
  ca?: string;
}

// Where a delivery may go: a test mapping, else every address the name resolves to must be
// public, and the connection goes to the address that was checked (no second lookup).
async function resolveTarget(url: URL): Promise<Target | string> {
  const host = url.hostname.toLowerCase();
  const mapped = hostTable.get(host);
  if (mapped) return { ip: mapped.host, port: mapped.port, ca: mapped.ca };
  let addresses: { address: string }[];
  try {
    addresses = await lookup(host, { all: true });
  } catch (e) {
    return `lookup failed: ${e instanceof Error ? e.message : String(e)}`;
  }
  if (addresses.length === 0 || !addresses.every((a) => isPublicAddress(a.address)))
    return 'refused: private address';
  return { ip: addresses[0]?.address ?? '', port: Number(url.port || 443) };
}

function payload(
  d: Destination,
  vid: string,
  alert: { category: string; state: string; title: string; message: string },
  at: string,
): unknown {
  const event = alert.state === 'fired' ? 'alert.fired' : 'alert.cleared';
  const text = alert.message === '' ? alert.title : `${alert.title}: ${alert.message}`;
  switch (d.template) {
    case 'discord':
      return { content: text };
    case 'slack':
      return { text };
    case 'ifttt':
      return { value1: alert.title, value2: alert.message, value3: alert.state };
    default:
      return {
        event,
        vid,
        category: alert.category,
        title: alert.title,
        message: alert.message,
        at,
      };
  }
}

function post(url: URL, target: Target, body: string): Promise<number> {
  return new Promise((resolve, reject) => {
    const req = https.request(
      {
        host: target.ip,
        port: target.port,
        servername: url.hostname,
        method: 'POST',
        path: `${url.pathname}${url.search}`,
        headers: {
          Host: url.host,
          'Content-Type': 'application/json',
          'Content-Length': Buffer.byteLength(body),
          'User-Agent': 'Berthlark-Cloud-Webhook',
        },
        // The certificate is checked against the name in the address, not the address called.
        checkServerIdentity: (_h, cert) => tls.checkServerIdentity(url.hostname, cert),
        ...(target.ca ? { ca: target.ca } : {}),
        timeout: DELIVERY_TIMEOUT_MS,
        agent: false,
      },
      (res) => {
        // Redirects are answers like any other: never followed.
        res.resume();
        res.on('end', () => resolve(res.statusCode ?? 0));
        res.on('error', reject);
      },
    );
    const limit = setTimeout(() => req.destroy(new Error('timed out')), DELIVERY_TIMEOUT_MS);
    req.on('close', () => clearTimeout(limit));
    req.on('timeout', () => req.destroy(new Error('timed out')));
    req.on('error', reject);
    req.end(body);
  });
}

async function deliver(
  d: Destination,
  vid: string,
  alert: { category: string; state: string; title: string; message: string },
  at: string,
): Promise<Delivery> {
  const base = { address: d.address, category: alert.category, state: alert.state };
  const url = new URL(d.address);
  const target = await resolveTarget(url);
  if (typeof target === 'string') return { ...base, status: 0, error: target };
  try {
    const status = await post(url, target, JSON.stringify(payload(d, vid, alert, at)));
    return { ...base, status, error: null };
  } catch (e) {
    return { ...base, status: 0, error: e instanceof Error ? e.message : String(e) };
  }
}

function rawList(text: unknown): unknown[] {
  if (typeof text !== 'string') return [];
  try {
    const v: unknown = JSON.parse(text);
    return Array.isArray(v) ? v : [];
  } catch {
    return [];
  }
}

function text(v: unknown, name: string): string {
  if (v === undefined) return '';
  if (typeof v !== 'string') throw new HttpError(400, `${name} must be text`);
  return v;
}

async function playAlert(api: CloudApi, body: Record<string, unknown>): Promise<Delivery[]> {
  const vid = requireVid(body.vid);
  const category = body.category;
  if (!(CATEGORY_KEYS as readonly unknown[]).includes(category))
    throw new HttpError(400, 'unknown category');
  if (body.state !== 'fired' && body.state !== 'cleared')
    throw new HttpError(400, 'state must be fired or cleared');
  const alert = {
    category: category as string,
    state: body.state,
    title: text(body.title, 'title'),
    message: text(body.message, 'message'),
  };
  const read = await getDoc(`vehicles/${vid}`, 'owner');
  if (read.status === 404) throw new HttpError(404, 'unknown vehicle');
  if (read.status !== 200 || !read.data) throw new HttpError(503, 'document store unavailable');
  const at = new Date(api.clock.now()).toISOString();
  const out: Delivery[] = [];
  // The stored text as it is, not only what the program would have let through: a list written
  // past the program's checks must still not make the cloud call a private address.
  for (const raw of rawList(read.data[LIST_KEY])) {
    if (!raw || typeof raw !== 'object') continue;
    const item = raw as Record<string, unknown>;
    if (item.channel !== 'webhook' || typeof item.address !== 'string') continue;
    if (!Array.isArray(item.categories) || !item.categories.includes(category)) continue;
    const d = parseDestination(item);
    if (!d) {
      let https = false;
      try {
        https = new URL(item.address.trim()).protocol === 'https:';
      } catch {
        // not a URL at all
      }
      out.push({
        address: item.address,
        category: alert.category,
        state: alert.state,
        status: 0,
        error: https ? 'refused: private address' : 'refused: not an https address',
      });
      continue;
    }
    out.push(await deliver(d, vid, alert, at));
  }
  deliveries.push(...out);
  return out;
}

function parseMapping(body: Record<string, unknown>): [string, HostMapping] {
  const host = typeof body.host === 'string' ? body.host.trim().toLowerCase() : '';
  if (!/^[a-z0-9.-]+$/.test(host)) throw new HttpError(400, 'host must be a name');
  const m = typeof body.to === 'string' ? /^(127\.\d+\.\d+\.\d+):(\d+)$/.exec(body.to) : null;
  // Test receivers live on loopback only.
  if (!m || !net.isIPv4(m[1] ?? '') || Number(m[2]) < 1 || Number(m[2]) > 65535)
    throw new HttpError(400, 'to must be 127.x.x.x:port');
  if (typeof body.caPem !== 'string' || !body.caPem.includes('BEGIN CERTIFICATE'))
    throw new HttpError(400, 'caPem must be a PEM certificate');
  return [host, { host: m[1] ?? '', port: Number(m[2]), ca: body.caPem }];
}

export default function register(api: CloudApi): void {
  api.onReset(() => {
    tokens.clear();
    hostTable.clear();
    deliveries.length = 0;
  });
  api.vehicleData('integrationTokens', {
    holds: (vid) => tokens.has(vid),
    purge: (vid) => void tokens.delete(vid),
  });

  api.route('GET', '/api/integration/token', { auth: 'user' }, async (ctx) => {
    const vid = requireVid(ctx.query.get('vid'));
    await requireManager(vid, ctx.uid);
    return publicState(tokens.get(vid));
  });

  api.route('POST', '/api/integration/token', { auth: 'user' }, async (ctx) => {
    const body = objectBody(ctx.body);
    const vid = requireVid(body.vid);
    const scope = body.scope ?? 'read';
    if (!isScope(scope)) throw new HttpError(400, 'scope must be read, safe or control');
    await requireManager(vid, ctx.uid);
    const token = TOKEN_PREFIX + randomBytes(32).toString('base64url');
    const stored: StoredToken = {
      scope,
      createdAt: ctx.now(),
      hash: hashOf(token),
      tokenPrefix: token.slice(0, PREFIX_LENGTH),
    };
    tokens.set(vid, stored);
    // The only time the token leaves the cloud.
    return { ...publicState(stored), token };
  });

  api.route('DELETE', '/api/integration/token', { auth: 'user' }, async (ctx) => {
    const vid = requireVid(ctx.query.get('vid'));
    await requireManager(vid, ctx.uid);
    tokens.delete(vid);
    return publicState(undefined);
  });

  api.route('GET', '/api/integration/status', { auth: 'none' }, async (ctx) => {
    const vid = requireVid(ctx.query.get('vid'));
    const t = tokenFor(vid, ctx.headers.authorization);
    const read = await getDoc(`vehicles/${vid}`, 'owner');
    if (read.status !== 200 && read.status !== 404)
      throw new HttpError(503, 'document store unavailable');
    const name = read.data?.lt_vessel_name;
    return { vid, scope: t.scope, vesselName: typeof name === 'string' ? name : null };
  });

  api.route('POST', '/api/integration/valve', { auth: 'none' }, (ctx) => {
    const body = objectBody(ctx.body);
    const vid = requireVid(body.vid);
    const t = tokenFor(vid, ctx.headers.authorization);
    if (body.action === 'close') {
      if (t.scope === 'read') throw new HttpError(403, 'this token may not close the valve');
      return { ok: true, vid, action: 'close' };
    }
    if (body.action === 'open') {
      if (t.scope !== 'control') throw new HttpError(403, 'this token may not open the valve');
      const minutes = body.minutes;
      if (typeof minutes !== 'number' || !Number.isFinite(minutes) || minutes <= 0)
        throw new HttpError(400, 'minutes must be a positive number');
      return { ok: true, vid, action: 'open', minutes: Math.min(minutes, MAX_OPEN_MINUTES) };
    }
    throw new HttpError(400, 'action must be close or open');
  });

  api.controlRoute('POST', 'alert', async (body) => ({ deliveries: await playAlert(api, body) }));
  api.controlRoute('GET', 'webhooks', () => ({ deliveries }));
  api.controlRoute('POST', 'webhook-hosts', (body) => {
    const [host, mapping] = parseMapping(body);
    hostTable.set(host, mapping);
    return { ok: true };
  });
  // What the cloud keeps of each token, for suites that check no token text is kept.
  api.controlRoute('GET', 'integration/tokens', () => ({
    tokens: [...tokens].map(([vid, t]) => ({
      vid,
      scope: t.scope,
      createdAt: t.createdAt,
      tokenPrefix: t.tokenPrefix,
      sha256: t.hash.toString('hex'),
    })),
  }));
}
