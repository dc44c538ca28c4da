// The router agent's calls: position and modem reports (GET /api/agent, with a device token),
// relay batches (POST /api/agent/batch) and the router's management key (GET
// /api/agent/mgmt-key). Each report and batch is recorded as the agent sent it and answered with
// the next reply a test queued for that device, carrying the router's queued commands until an
// acknowledgement (`ack`) names them. The app's side: POST /api/agent/command queues a verb for
// a router, and the management key road also answers a signed-in user; both need a member of the
// vehicle allowed to control its devices. Enrolment (POST and DELETE /api/agent/enroll) issues
// and revokes a hub's or router's device credential for its owner or a co-owner; the cloud keeps
// only the credential's digest, and a re-issue replaces the old one at once. A router's WAN usage
// (GET /api/wanusage, for a member) is the sum of its reports' `wanKb_*` fields this calendar
// month of the stand-in's clock, unless a test set it outright.
import { randomBytes, timingSafeEqual } from 'node:crypto';
import { digestMark, secretDigest } from '../../../lib/secretMark.js';
import { requireVid, vehicleAccess } from '../access.js';
import { verifyBearer } from '../bearer.js';
import { HttpError, reply } from '../http.js';
import type { BaseContext, CloudApi } from '../server.js';

export interface AgentReport {
  road: 'agent' | 'shelly';
  vid: string;
  device: string;
  event: string;
  params: [string, string][];
  // The parameters as a query string again (form encoding), for comparing with what was sent.
  raw: string;
  ack: string | null;
}

export interface AgentBatch {
  vid: string;
  device: string;
  keys: string[];
  envelope: Record<string, unknown>;
  ack: string | null;
  duplicate: boolean;
}

export interface AgentCommand {
  id: string;
  cmd: string;
}

// How the management key is answered: as minted, or one digit short, one long, upper case.
type KeyAnswer = 'valid' | 'short' | 'long' | 'upper';
const KEY_ANSWERS: KeyAnswer[] = ['valid', 'short', 'long', 'upper'];

const ENVELOPE_KEYS = ['v', 'seq', 'boot', 'kind', 'items', 'ok', 'agent'];
const RESERVED = new Set(['vid', 'device', 'event', 't', 'k', 'ack']);
// The agent runs verbs of these characters only; anything else could never arrive as one.
const VERB = /^[a-z_]{1,32}$/;
const DEVICE_ID = /^[A-Za-z0-9_-]{1,64}$/;

const tokens = new Map<string, { vid: string; deviceId: string }>();
// One credential per vehicle and device, by routerOf(); the value itself is never kept.
interface Enrolment {
  vid: string;
  deviceId: string;
  digest: string;
  revoked: boolean;
}
const enrolments = new Map<string, Enrolment>();
// What the next enrol or revoke calls answer instead, set by the control API.
let enrolFault: { status: number; body: unknown; remaining: number } | null = null;
const ENROL_REFUSED = 'Only the vehicle’s owner or a co-owner can do this.';
const replies = new Map<string, unknown[]>();
const reports: AgentReport[] = [];
const batches: AgentBatch[] = [];
const taken = new Set<string>();
const commands = new Map<string, AgentCommand[]>();
const mgmtKeys = new Map<string, string>();
const keyAnswers = new Map<string, KeyAnswer>();
let commandSeq = 0;

type WanKind = 'cellular' | 'wifi' | 'wired';
const WAN_KINDS: WanKind[] = ['cellular', 'wifi', 'wired'];
// One row per wanKb_* field of an agent report: when, for which router, how many KB.
const wanSamples: { router: string; cycle: string; kind: WanKind; kb: number }[] = [];
// A usage answer set outright by a test, by routerOf(); null answers {"usage": null}.
const wanSet = new Map<string, unknown>();

// The billing cycle of a moment: its calendar month in UTC, "2026-12".
function cycleOf(ms: number): string {
  return new Date(ms).toISOString().slice(0, 7);
}

function recordWanUsage(vid: string, device: string, ctx: BaseContext): void {
  for (const kind of WAN_KINDS) {
    const v = ctx.query.get(`wanKb_${kind}`);
    // The agent sends whole KB above 0; anything else is not counted.
    if (v === null || !/^[0-9]{1,12}$/.test(v)) continue;
    wanSamples.push({
      router: routerOf(vid, device),
      cycle: cycleOf(ctx.now()),
      kind,
      kb: Number(v),
    });
  }
}

function wanUsageOf(vid: string, device: string, now: number): unknown {
  const key = routerOf(vid, device);
  if (wanSet.has(key)) return wanSet.get(key);
  const cycle = cycleOf(now);
  const mine = wanSamples.filter((s) => s.router === key && s.cycle === cycle);
  if (mine.length === 0) return null;
  const usage: Record<string, unknown> = { cycle, cellular: 0, wifi: 0, wired: 0 };
  for (const s of mine) usage[s.kind] = (usage[s.kind] as number) + s.kb;
  return usage;
}

function routerOf(vid: string, device: string): string {
  return `${vid} ${device}`;
}

// The ids a request acknowledges leave the router's queue.
function takeAcks(vid: string, device: string, ack: string | null): void {
  if (!ack) return;
  const ids = new Set(ack.split(','));
  const key = routerOf(vid, device);
  commands.set(
    key,
    (commands.get(key) ?? []).filter((c) => !ids.has(c.id)),
  );
}

// The agent reads at most this many commands of one reply; the queue hands out no more, oldest
// first, and the rest wait for a later reply (they stay queued until acknowledged).
const COMMANDS_PER_REPLY = 64;

// The reply with the router's unacknowledged commands after any it already carries (a reply a
// test queued keeps its own list as it is, however long: that is a misbehaving cloud).
function withCommands(vid: string, device: string, body: unknown): unknown {
  const queued = commands.get(routerOf(vid, device)) ?? [];
  if (queued.length === 0 || !body || typeof body !== 'object' || Array.isArray(body)) return body;
  const b = body as Record<string, unknown>;
  const own: unknown[] = Array.isArray(b.commands) ? b.commands : [];
  const room = Math.max(0, COMMANDS_PER_REPLY - own.length);
  const handed = queued.slice(0, room).map((c) => ({ id: c.id, cmd: c.cmd }));
  return { ...b, commands: [...own, ...handed] };
}

function mgmtKeyOf(vid: string, device: string): string {
  const key = routerOf(vid, device);
  let k = mgmtKeys.get(key);
  if (!k) {
    k = randomBytes(32).toString('hex');
    mgmtKeys.set(key, k);
  }
  return k;
}

function answerKey(k: string, how: KeyAnswer): string {
  if (how === 'short') return k.slice(0, 63);
  if (how === 'long') return `${k}0`;
  // A key of digits only would read the same in upper case.
  if (how === 'upper') return (/[a-f]/.test(k) ? k : `a${k.slice(1)}`).toUpperCase();
  return k;
}

function text(v: unknown, name: string): string {
  if (typeof v !== 'string' || v === '') throw new HttpError(400, `${name} must be a string`);
  return v;
}

function nextReply(device: string, road: 'report' | 'batch'): unknown {
  const queue = replies.get(`${road} ${device}`);
  return queue?.shift() ?? {};
}

function sameDigest(a: string, b: string): boolean {
  const x = Buffer.from(a, 'hex');
  const y = Buffer.from(b, 'hex');
  return x.length === y.length && timingSafeEqual(x, y);
}

// Whether `t` is the live enrolled credential of that device.
function enrolled(vid: string, device: string, t: string): boolean {
  const e = enrolments.get(routerOf(vid, device));
  return e !== undefined && !e.revoked && t !== '' && sameDigest(e.digest, secretDigest(t));
}

// The device a token was minted or enrolled for; anything else is a 401.
function deviceOf(ctx: BaseContext): { vid: string; device: string } {
  const vid = ctx.query.get('vid') ?? '';
  const device = ctx.query.get('device') ?? '';
  const t = ctx.query.get('t') ?? '';
  const owner = tokens.get(t);
  const minted = owner !== undefined && owner.vid === vid && owner.deviceId === device;
  if (!minted && !enrolled(vid, device, t)) throw new HttpError(401, 'unauthorized');
  return { vid, device };
}

// A signed-in owner or co-owner (the right to add devices) of an existing vehicle. A missing
// field is a 400; everything else that fails is the same 403, so a stranger learns nothing of
// which vehicles exist.
async function enroller(
  vid: unknown,
  deviceId: unknown,
  uid: string,
): Promise<{ vid: string; device: string }> {
  if (vid === undefined || vid === null || vid === '') throw new HttpError(400, 'vid required');
  if (deviceId === undefined || deviceId === null || deviceId === '')
    throw new HttpError(400, 'deviceId required');
  const v = requireVid(vid);
  if (typeof deviceId !== 'string' || !DEVICE_ID.test(deviceId))
    throw new HttpError(400, 'invalid deviceId');
  const access = await vehicleAccess(v, uid);
  if (!access.exists || !access.can('add_device')) throw new HttpError(403, ENROL_REFUSED);
  return { vid: v, device: deviceId };
}

// The injected answer of an enrol or revoke call, while one is set.
function takeEnrolFault(): ReturnType<typeof reply> | null {
  if (!enrolFault || enrolFault.remaining <= 0) return null;
  enrolFault.remaining -= 1;
  const out = reply(enrolFault.status, enrolFault.body);
  if (enrolFault.remaining <= 0) enrolFault = null;
  return out;
}

// A signed-in member who may control the vehicle's devices; the router named must be a plain id.
async function controller(
  vid: unknown,
  deviceId: unknown,
  uid: string,
): Promise<{ vid: string; device: string }> {
  const v = requireVid(vid);
  if (typeof deviceId !== 'string' || !DEVICE_ID.test(deviceId))
    throw new HttpError(400, 'deviceId required');
  const access = await vehicleAccess(v, uid);
  if (!access.exists) throw new HttpError(404, 'unknown vehicle');
  if (!access.can('control_devices')) throw new HttpError(403, 'forbidden');
  return { vid: v, device: deviceId };
}

// Shared with the vehicle key's road (routes/shellyReport.ts).
export function recordReport(road: AgentReport['road'], ctx: BaseContext): unknown {
  const vid = ctx.query.get('vid') ?? '';
  const device = ctx.query.get('device') ?? '';
  const params: [string, string][] = [];
  for (const [k, v] of ctx.query) if (!RESERVED.has(k)) params.push([k, v]);
  reports.push({
    road,
    vid,
    device,
    event: ctx.query.get('event') ?? '',
    params,
    raw: new URLSearchParams(params).toString(),
    ack: ctx.query.get('ack'),
  });
  takeAcks(vid, device, ctx.query.get('ack'));
  return withCommands(vid, device, nextReply(device, 'report'));
}

export default function register(api: CloudApi): void {
  api.onReset(() => {
    tokens.clear();
    replies.clear();
    reports.length = 0;
    batches.length = 0;
    taken.clear();
    commands.clear();
    mgmtKeys.clear();
    keyAnswers.clear();
    enrolments.clear();
    enrolFault = null;
    commandSeq = 0;
    wanSamples.length = 0;
    wanSet.clear();
  });
  // Everything kept per router of the vehicle, and its device tokens.
  const ofVehicle = (vid: string) => ({
    maps: [enrolments, replies, commands, mgmtKeys, keyAnswers, wanSet].map(
      (m: Map<string, unknown>) =>
        [m, [...m.keys()].filter((k) => k.startsWith(`${vid} `))] as const,
    ),
    tokens: [...tokens].filter(([, t]) => t.vid === vid).map(([k]) => k),
  });
  api.vehicleData('routerAgent', {
    holds: (vid) => {
      const held = ofVehicle(vid);
      return (
        held.tokens.length > 0 ||
        held.maps.some(([, keys]) => keys.length > 0) ||
        reports.some((r) => r.vid === vid) ||
        batches.some((b) => b.vid === vid)
      );
    },
    purge: (vid) => {
      const held = ofVehicle(vid);
      for (const k of held.tokens) tokens.delete(k);
      for (const [m, keys] of held.maps) for (const k of keys) m.delete(k);
      const keptReports = reports.filter((r) => r.vid !== vid);
      reports.splice(0, reports.length, ...keptReports);
      const keptBatches = batches.filter((b) => b.vid !== vid);
      batches.splice(0, batches.length, ...keptBatches);
    },
  });

  // A new credential for the device, replacing any earlier one; its value is in this answer only.
  api.route('POST', '/api/agent/enroll', { auth: 'user' }, async (ctx) => {
    const b = (ctx.body ?? {}) as Record<string, unknown>;
    const { vid, device } = await enroller(b.vid, b.deviceId, ctx.uid);
    const fault = takeEnrolFault();
    if (fault) return fault;
    const token = randomBytes(32).toString('base64url');
    enrolments.set(routerOf(vid, device), {
      vid,
      deviceId: device,
      digest: secretDigest(token),
      revoked: false,
    });
    return { token };
  });

  // Revoked at once; a device that never had a credential is revoked all the same.
  api.route('DELETE', '/api/agent/enroll', { auth: 'user' }, async (ctx) => {
    const { vid, device } = await enroller(
      ctx.query.get('vid') ?? '',
      ctx.query.get('device') ?? '',
      ctx.uid,
    );
    const fault = takeEnrolFault();
    if (fault) return fault;
    const e = enrolments.get(routerOf(vid, device));
    if (e) e.revoked = true;
    return { ok: true };
  });

  api.route('GET', '/api/agent', { auth: 'none' }, (ctx) => {
    const { vid, device } = deviceOf(ctx);
    recordWanUsage(vid, device, ctx);
    return recordReport('agent', ctx);
  });

  // A router's usage this cycle, for any member of the vehicle.
  api.route('GET', '/api/wanusage', { auth: 'user' }, async (ctx) => {
    const vid = requireVid(ctx.query.get('vid') ?? '');
    const device = ctx.query.get('device') ?? '';
    if (!DEVICE_ID.test(device)) throw new HttpError(400, 'device required');
    const access = await vehicleAccess(vid, ctx.uid);
    if (!access.exists) throw new HttpError(404, 'unknown vehicle');
    if (!access.member) throw new HttpError(403, 'forbidden');
    return { usage: wanUsageOf(vid, device, ctx.now()) };
  });

  api.route('POST', '/api/agent/batch', { auth: 'none' }, (ctx) => {
    const { vid, device } = deviceOf(ctx);
    const type = String(ctx.headers['content-type'] ?? '')
      .split(';')[0]
      ?.trim();
    if (type !== 'application/json') throw new HttpError(400, 'application/json expected');
    const env = ctx.body;
    if (!env || typeof env !== 'object' || Array.isArray(env))
      throw new HttpError(400, 'batch envelope expected');
    const e = env as Record<string, unknown>;
    const keys = Object.keys(e);
    if (keys.join(',') !== ENVELOPE_KEYS.join(','))
      throw new HttpError(400, `envelope fields must be ${ENVELOPE_KEYS.join(', ')}`);
    if (e.v !== 1 || typeof e.seq !== 'number' || !Number.isInteger(e.seq) || e.seq < 1)
      throw new HttpError(400, 'bad v or seq');
    if (typeof e.boot !== 'string' || !/^[A-Za-z0-9]+$/.test(e.boot))
      throw new HttpError(400, 'bad boot');
    if (e.kind !== 'delta' && e.kind !== 'keyframe') throw new HttpError(400, 'bad kind');
    if (!Array.isArray(e.items) || !Array.isArray(e.ok)) throw new HttpError(400, 'bad items');
    const id = `${vid} ${device} ${e.boot} ${e.seq}`;
    const duplicate = taken.has(id);
    batches.push({ vid, device, keys, envelope: e, ack: ctx.query.get('ack'), duplicate });
    // A duplicate is taken too: the agent clears its acknowledgements on it.
    takeAcks(vid, device, ctx.query.get('ack'));
    if (duplicate) return reply(200, withCommands(vid, device, { duplicate: true }));
    taken.add(id);
    return withCommands(vid, device, nextReply(device, 'batch'));
  });

  // One key per router, minted on its first ask: to the router with its device token, or to a
  // member's app that reaches the router's door with it.
  api.route('GET', '/api/agent/mgmt-key', { auth: 'none' }, async (ctx) => {
    if (ctx.query.has('t')) {
      const { vid, device } = deviceOf(ctx);
      const how = keyAnswers.get(routerOf(vid, device)) ?? 'valid';
      return { key: answerKey(mgmtKeyOf(vid, device), how) };
    }
    // The one route serves both callers, so the Bearer is checked here, not by the framework.
    const caller = await verifyBearer(ctx.headers.authorization, ctx.now());
    if (!caller) throw new HttpError(401, 'unauthorized');
    const { vid, device } = await controller(
      ctx.query.get('vid') ?? '',
      ctx.query.get('device') ?? '',
      caller.uid,
    );
    return { key: mgmtKeyOf(vid, device) };
  });

  // The app's queue for a router: delivered in the agent's replies until acknowledged.
  api.route('POST', '/api/agent/command', { auth: 'user' }, async (ctx) => {
    const b = (ctx.body ?? {}) as Record<string, unknown>;
    const { vid, device } = await controller(b.vid, b.deviceId, ctx.uid);
    if (typeof b.cmd !== 'string' || !VERB.test(b.cmd))
      throw new HttpError(400, 'cmd must be lower-case letters and _');
    const key = routerOf(vid, device);
    const queued = [...(commands.get(key) ?? []), { id: `c${++commandSeq}`, cmd: b.cmd }];
    commands.set(key, queued);
    return { pending: queued.length };
  });

  api.controlRoute('POST', 'agent/tokens', (body) => {
    const vid = text(body.vid, 'vid');
    const deviceId = text(body.deviceId, 'deviceId');
    const token = `dt-${Math.random().toString(36).slice(2)}${Math.random().toString(36).slice(2)}`;
    tokens.set(token, { vid, deviceId });
    return { token };
  });

  api.controlRoute('POST', 'agent/replies', (body) => {
    const device = text(body.device, 'device');
    const road = body.road;
    if (road !== 'report' && road !== 'batch')
      throw new HttpError(400, 'road must be report or batch');
    const key = `${road} ${device}`;
    replies.set(key, [...(replies.get(key) ?? []), body.body ?? {}]);
    return { ok: true };
  });

  // A command for the router, delivered in every reply until acknowledged.
  api.controlRoute('POST', 'agent/commands', (body) => {
    const vid = text(body.vid, 'vid');
    const deviceId = text(body.deviceId, 'deviceId');
    if (typeof body.cmd !== 'string') throw new HttpError(400, 'cmd must be a string');
    const id = body.id === undefined ? `c${++commandSeq}` : text(body.id, 'id');
    const key = routerOf(vid, deviceId);
    commands.set(key, [...(commands.get(key) ?? []), { id, cmd: body.cmd }]);
    return { id };
  });

  // The router's key (minted if it has none yet) and how the route answers it from now on.
  api.controlRoute('POST', 'agent/mgmt-key', (body) => {
    const vid = text(body.vid, 'vid');
    const deviceId = text(body.deviceId, 'deviceId');
    const how = body.answer ?? 'valid';
    if (!KEY_ANSWERS.includes(how as KeyAnswer))
      throw new HttpError(400, `answer must be one of ${KEY_ANSWERS.join(', ')}`);
    keyAnswers.set(routerOf(vid, deviceId), how as KeyAnswer);
    return { key: mgmtKeyOf(vid, deviceId) };
  });

  // Every router's queue, oldest first.
  api.controlRoute('GET', 'agent/commands', () => ({
    commands: [...commands].flatMap(([key, list]) => {
      const [vid, deviceId] = key.split(' ');
      return list.map((c) => ({ vid, deviceId, ...c }));
    }),
  }));

  // Every credential issued, with the fingerprint the hub stand-in shows for the one it holds.
  api.controlRoute('GET', 'agent', () => ({
    enrolments: [...enrolments.values()].map((e) => ({
      vid: e.vid,
      deviceId: e.deviceId,
      token: digestMark(e.digest),
      revoked: e.revoked,
    })),
  }));

  // {status, body?, times? (1)}: what the next enrol or revoke calls answer, after the caller's
  // right is checked.
  api.controlRoute('POST', 'agent/fault', (body) => {
    const status = body.status;
    if (!Number.isInteger(status) || (status as number) < 200 || (status as number) > 599)
      throw new HttpError(400, 'status must be 200..599');
    const times = body.times ?? 1;
    if (!Number.isInteger(times) || (times as number) < 1)
      throw new HttpError(400, 'times must be a positive whole number');
    enrolFault = { status: status as number, body: body.body ?? {}, remaining: times as number };
    return { ok: true };
  });

  // {vid, device, usage}: what GET /api/wanusage answers for that router from now on (any JSON,
  // null for none); until then it sums the router's reports.
  api.controlRoute('POST', 'wanusage', (body) => {
    const vid = text(body.vid, 'vid');
    const device = text(body.device, 'device');
    if (!('usage' in body)) throw new HttpError(400, 'usage required');
    wanSet.set(routerOf(vid, device), body.usage ?? null);
    return { ok: true };
  });

  api.controlRoute('GET', 'agent/reports', () => ({ reports }));
  api.controlRoute('GET', 'agent/batches', () => ({ batches }));
}
