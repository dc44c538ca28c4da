// The Cradlepoint driver: the router's local REST API under /api/status, with HTTP Basic
// authentication on every request. Each answer is {success, data?, reason?}.
import { utf8ToBase64 } from '../bridge/base64';
import { numberOf as num, parseCradlepointGps, type Fix } from '../position';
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

export const REJECTED_TEXT = 'The router rejected the sign-in — check the admin password.';
export const NO_MODEM_TEXT = 'This Cradlepoint reports no cellular modem.';
export const NO_FIX_TEXT =
  'Router reachable, but no GPS fix reported — check the antenna and that GPS is enabled in NCOS (System → Administration → GPS).';

/** What the driver hands its callers after sign-in. Never persisted or logged. */
export interface CradlepointSession {
  base: string;
  /** Base64 of the UTF-8 bytes of "user:password". */
  auth: string;
}

/** "http://host[:port]" (port 80 when absent), https only for port 443. */
export function cradlepointBaseUrl(
  host: string | undefined | null,
  port?: number | string | null,
): string {
  return baseUrl(host, port, 80, (p) => (p === 443 ? 'https' : 'http'));
}

// Every answer, a 401 included: the answer object, or the failure's text.
function check(answer: RouterAnswer): Obj {
  if (answer.status === 401) throw new RouterError(REJECTED_TEXT);
  const o = jsonObject(answer.body);
  if (!o) throw new RouterError(NOT_JSON_TEXT);
  if (o.success === false) {
    throw new RouterError(text(o.reason) ?? text(o.data) ?? REFUSED_TEXT);
  }
  if (o.success !== true && o.data === undefined) throw new RouterError(UNEXPECTED_TEXT);
  return o;
}

async function getAnswer(session: CradlepointSession, path: string): Promise<Obj> {
  return check(
    await routerRequest(`${session.base}${path}`, {
      headers: { Authorization: `Basic ${session.auth}` },
    }),
  );
}

// The payload: the answer's `data` when present, else the answer itself.
async function get(session: CradlepointSession, path: string): Promise<unknown> {
  const answer = await getAnswer(session, path);
  return answer.data === undefined ? answer : answer.data;
}

/** One authenticated read of the product information, as a check of the password. */
export async function login(
  device: RouterDevice,
  credentials: RouterCredentials,
): Promise<CradlepointSession> {
  const base = cradlepointBaseUrl(device.netHost, device.netPort);
  const session = {
    base,
    auth: utf8ToBase64(`${credentials.username || 'admin'}:${credentials.password}`),
  };
  await get(session, '/api/status/product_info');
  return session;
}

function firmwareOf(payload: unknown): string | undefined {
  if (typeof payload === 'string') return text(payload);
  if (!isObj(payload)) return undefined;
  const major = num(payload.major_version);
  if (major === undefined) return undefined;
  return [major, num(payload.minor_version), num(payload.patch_version)]
    .filter((v) => v !== undefined)
    .join('.');
}

export async function probe(session: CradlepointSession): Promise<RouterIdentity> {
  const [product, firmware] = await Promise.all([
    get(session, '/api/status/product_info'),
    // Older firmware has no fw_info, and its failure must not hide the model.
    get(session, '/api/status/fw_info').then(firmwareOf, () => undefined),
  ]);
  const model =
    typeof product === 'string'
      ? text(product)
      : isObj(product)
        ? text(product.product_name)
        : undefined;
  if (model === undefined && firmware === undefined) throw new RouterError(NO_IDENTITY_TEXT);
  const out: RouterIdentity = {};
  if (model !== undefined) out.model = model;
  if (firmware !== undefined) out.firmware = firmware;
  const mac = isObj(product) ? text(product.mac0) : undefined;
  if (mac !== undefined) out.mac = mac;
  return out;
}

// The WAN devices by key ("ethernet-wan", "mdm-…", "wwan-…"), in the answer's order.
async function devices(session: CradlepointSession): Promise<[string, Obj][]> {
  const payload = await get(session, '/api/status/wan/devices');
  const list = isObj(payload)
    ? Object.entries(payload).filter((e): e is [string, Obj] => isObj(e[1]))
    : [];
  if (list.length === 0) throw new RouterError(NO_WAN_TEXT);
  return list;
}

const statusOf = (device: Obj): Obj => (isObj(device.status) ? device.status : {});

const isConnected = (device: Obj): boolean => {
  const state = statusOf(device).connection_state;
  return typeof state === 'string' && state.toLowerCase() === 'connected';
};

const ipOf = (device: Obj): string | undefined => {
  const ipinfo = statusOf(device).ipinfo;
  return isObj(ipinfo) ? text(ipinfo.ip_address) : undefined;
};

export async function readWan(session: CradlepointSession): Promise<WanStatus> {
  const found = (await devices(session)).find(([, device]) => isConnected(device));
  if (!found) return { wan: 'none', up: false };
  const [key, device] = found;
  const wan = key.startsWith('mdm') ? 'lte' : key.startsWith('wwan') ? 'repeater' : 'wired';
  const ip = ipOf(device);
  return ip === undefined ? { wan, up: true } : { wan, up: true, ip };
}

const MODEM_KEYS = ['CARRID', 'RSRP', 'HOMECARRID', 'MDN'];

const SIM: Record<string, ModemStatus['sim']> = {
  ready: 'ok',
  ok: 'ok',
  'sim absent': 'missing',
  absent: 'missing',
  missing: 'missing',
  nosim: 'missing',
  locked: 'locked',
  'pin locked': 'locked',
  'sim locked': 'locked',
};

const trimmed = (v: unknown): string | undefined =>
  typeof v === 'string' ? text(v.trim()) : undefined;

export async function readModem(session: CradlepointSession): Promise<ModemStatus> {
  const modems = (await devices(session))
    .map(([, device]) => device)
    .filter(
      (d) => isObj(d.diagnostics) && MODEM_KEYS.some((k) => Object.hasOwn(d.diagnostics as Obj, k)),
    );
  const modem = modems.find(isConnected) ?? modems[0];
  if (!modem) throw new RouterError(NO_MODEM_TEXT);
  const diag = modem.diagnostics as Obj;
  const sim = text(diag.PIN_STATUS) ?? text(diag.SIM) ?? text(diag.SIM_STATUS);
  const out: ModemStatus = { sim: (sim && SIM[sim.trim().toLowerCase()]) || 'unknown' };
  const carrier = trimmed(diag.CARRID) ?? trimmed(diag.HOMECARRID);
  const mode = text(diag.SERDIS) ?? text(diag.MODEMSYSMODE) ?? text(diag.SRVC_TYPE);
  if (carrier !== undefined) out.carrier = carrier;
  if (mode !== undefined) out.mode = mode;
  const values: ['rssi' | 'rsrp' | 'rsrq' | 'sinr', number | undefined][] = [
    ['rssi', num(diag.DBM) ?? num(diag.RSSI)],
    ['rsrp', num(diag.RSRP)],
    ['rsrq', num(diag.RSRQ)],
    ['sinr', num(diag.SINR)],
  ];
  for (const [key, v] of values) if (v !== undefined) out[key] = v;
  // Not connected is no field at all, not false.
  if (isConnected(modem)) out.connected = true;
  const ip = ipOf(modem);
  if (ip !== undefined) out.ip = ip;
  const stats = isObj(modem.stats) ? modem.stats : {};
  const tx = num(stats.out);
  const rx = num(stats.in);
  if (tx !== undefined) out.txBytes = tx;
  if (rx !== undefined) out.rxBytes = rx;
  return out;
}

export async function readGps(session: CradlepointSession): Promise<Fix> {
  const fix = parseCradlepointGps(await getAnswer(session, '/api/status/gps'));
  if (!fix) throw new RouterError(NO_FIX_TEXT);
  return fix;
}
