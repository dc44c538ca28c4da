// The Peplink driver: the router's local REST API, signed in by a JSON login whose cookie
// every later request carries. Each answer is {stat, message?, response?}.
import { numberOf as num, parsePeplinkGps, type Fix } from '../position';
import {
  baseUrl,
  isObj,
  jsonObject,
  NO_IDENTITY_TEXT,
  NO_WAN_TEXT,
  NOT_JSON_TEXT,
  REFUSED_TEXT,
  routerRequest,
  text,
  UNEXPECTED_TEXT,
  type Obj,
  type RouterAnswer,
} from './routerHttp';
import {
  RouterError,
  type ModemStatus,
  type RouterCredentials,
  type RouterDevice,
  type RouterIdentity,
  type WanStatus,
} from './routerTypes';

export { NO_IDENTITY_TEXT, NO_WAN_TEXT, NOT_JSON_TEXT, REFUSED_TEXT, UNEXPECTED_TEXT };

export const NO_MODEM_TEXT = 'This Peplink model reports no cellular modem.';
export const NO_FIX_TEXT =
  'Router reachable, but no GPS fix reported — some models (e.g. Balance One) have no GPS hardware at all.';
export const signInFailedText = (reason: string) => `Router sign-in failed: ${reason}`;

/** What the driver hands its callers after sign-in. Never persisted or logged. */
export interface PeplinkSession {
  base: string;
  /** The login answer's cookie ("name=value"), or "" when it set none. */
  cookie: string;
}

/** "https://host[:port]" (port 443 when absent), plain http only for port 80. */
export function peplinkBaseUrl(
  host: string | undefined | null,
  port?: number | string | null,
): string {
  return baseUrl(host, port, 443, (p) => (p === 80 ? 'http' : 'https'));
}

// Every answer, the login's included: the answer object, or the failure's text.
function check(answer: RouterAnswer): Obj {
  const o = jsonObject(answer.body);
  if (!o) throw new RouterError(NOT_JSON_TEXT);
  if (o.stat === 'fail') throw new RouterError(text(o.message) ?? REFUSED_TEXT);
  if (o.stat !== 'ok') throw new RouterError(UNEXPECTED_TEXT);
  return o;
}

async function get(session: PeplinkSession, path: string): Promise<Obj> {
  const headers: Record<string, string> = session.cookie ? { Cookie: session.cookie } : {};
  return check(await routerRequest(`${session.base}${path}`, { headers }));
}

export async function login(
  device: RouterDevice,
  credentials: RouterCredentials,
): Promise<PeplinkSession> {
  const base = peplinkBaseUrl(device.netHost, device.netPort);
  const answer = await routerRequest(`${base}/api/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({
      username: credentials.username || 'admin',
      password: credentials.password,
    }),
  });
  try {
    check(answer);
  } catch (e) {
    throw new RouterError(signInFailedText((e as Error).message));
  }
  // A router that sets no cookie still gives a session; its own check refuses what follows.
  const cookie = (answer.header('set-cookie') ?? '').split(';')[0]?.trim() ?? '';
  return { base, cookie };
}

const responseOf = (answer: Obj): Obj => (isObj(answer.response) ? answer.response : answer);

export async function probe(session: PeplinkSession): Promise<RouterIdentity> {
  const info = responseOf(await get(session, '/api/status.system.info'));
  const out: RouterIdentity = {};
  const model = text(info.productName) ?? text(info.model);
  const firmware = text(info.firmwareVersion) ?? text(info.firmware);
  const mac = text(info.mac);
  if (model !== undefined) out.model = model;
  if (firmware !== undefined) out.firmware = firmware;
  if (mac !== undefined) out.mac = mac;
  if (Object.keys(out).length === 0) throw new RouterError(NO_IDENTITY_TEXT);
  return out;
}

// The connections: the object-valued entries of `response`, `order` (the priority list) aside.
async function connections(session: PeplinkSession): Promise<Obj[]> {
  const answer = await get(session, '/api/status.wan.connection');
  const response = isObj(answer.response) ? answer.response : {};
  const list = Object.entries(response)
    .filter(([key, value]) => key !== 'order' && isObj(value))
    .map(([, value]) => value as Obj);
  if (list.length === 0) throw new RouterError(NO_WAN_TEXT);
  return list;
}

const isUp = (c: Obj): boolean =>
  c.statusLed === 'green' || (typeof c.message === 'string' && /^connected/i.test(c.message));

export async function readWan(session: PeplinkSession): Promise<WanStatus> {
  const up = (await connections(session)).find(isUp);
  if (!up) return { wan: 'none', up: false };
  const type = typeof up.type === 'string' ? up.type.toLowerCase() : '';
  const wan = /cellular|modem/.test(type) ? 'lte' : type.includes('wifi') ? 'repeater' : 'wired';
  const ip = text(up.ip);
  return ip === undefined ? { wan, up: true } : { wan, up: true, ip };
}

const SIM: Record<string, ModemStatus['sim']> = {
  'sim card is ready': 'ok',
  ready: 'ok',
  'no sim card detected': 'missing',
  'no sim': 'missing',
  'sim card is locked': 'locked',
  locked: 'locked',
};

export async function readModem(session: PeplinkSession): Promise<ModemStatus> {
  const connection = (await connections(session)).find((c) => isObj(c.cellular));
  if (!connection) throw new RouterError(NO_MODEM_TEXT);
  const cellular = connection.cellular as Obj;
  const sim = text(cellular.simStatus) ?? text(cellular.sim);
  const out: ModemStatus = { sim: (sim && SIM[sim.trim().toLowerCase()]) || 'unknown' };
  const carrier = text(cellular.carrier) ?? text(cellular.operator);
  const mode = text(cellular.dataTechnology) ?? text(cellular.network);
  if (carrier !== undefined) out.carrier = carrier;
  if (mode !== undefined) out.mode = mode;
  // The signal object (`signal`, else `signalLevel`); each value missing there falls back to
  // the same field on `cellular`.
  const signal = [cellular.signal, cellular.signalLevel].find(isObj) ?? {};
  for (const key of ['rssi', 'rsrp', 'rsrq', 'sinr'] as const) {
    const v = num(signal[key]) ?? num(cellular[key]);
    if (v !== undefined) out[key] = v;
  }
  out.connected = isUp(connection);
  const ip = text(connection.ip);
  if (ip !== undefined) out.ip = ip;
  return out;
}

export async function readGps(session: PeplinkSession): Promise<Fix> {
  const fix = parsePeplinkGps(await get(session, '/api/info.location'));
  if (!fix) throw new RouterError(NO_FIX_TEXT);
  return fix;
}
