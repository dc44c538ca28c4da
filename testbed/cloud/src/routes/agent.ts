// The router agent's calls: position and modem reports (GET /api/agent, with a device token),
// relay batches (POST /api/agent/batch) and the router's management key (GET
// /api/agent/mgmt-key). Each report and batch is recorded as the agent sent it and answered with
// the next reply a test queued for that device, carrying the router's queued commands until an
// acknowledgement (`ack`) names them. The app's side: POST /api/agent/command queues a verb for
// a router, and the management key road also answers a signed-in user; both need a member of the
// vehicle allowed to control its devices.
import { randomBytes } from 'node:crypto';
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
const replies = new Map<string, unknown[]>();
const reports: AgentReport[] = [];
const batches: AgentBatch[] = [];
const taken = new Set<string>();
const commands = new Map<string, AgentCommand[]>();
const mgmtKeys = new Map<string, string>();
const keyAnswers = new Map<string, KeyAnswer>();
let commandSeq = 0;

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

// The reply with the router's unacknowledged commands after any it already carries.
function withCommands(vid: string, device: string, body: unknown): unknown {
  const queued = commands.get(routerOf(vid, device)) ?? [];
  if (queued.length === 0 || !body || typeof body !== 'object' || Array.isArray(body)) return body;
  const b = body as Record<string, unknown>;
  const own: unknown[] = Array.isArray(b.commands) ? b.commands : [];
  return { ...b, commands: [...own, ...queued.map((c) => ({ id: c.id, cmd: c.cmd }))] };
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

// The device a token was minted for; anything else is a 401.
function deviceOf(ctx: BaseContext): { vid: string; device: string } {
  const vid = ctx.query.get('vid') ?? '';
  const device = ctx.query.get('device') ?? '';
  const owner = tokens.get(ctx.query.get('t') ?? '');
  if (!owner || owner.vid !== vid || owner.deviceId !== device)
    throw new HttpError(401, 'unauthorized');
  return { vid, device };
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
    commandSeq = 0;
  });

  api.route('GET', '/api/agent', { auth: 'none' }, (ctx) => {
    deviceOf(ctx);
    return recordReport('agent', ctx);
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

  api.controlRoute('GET', 'agent/reports', () => ({ reports }));
  api.controlRoute('GET', 'agent/batches', () => ({ batches }));
}
