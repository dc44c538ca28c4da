// The GL.iNet driver: the 4.x JSON-RPC transport at "<base>/rpc", the challenge sign-in as root,
// a per-page session cache by base address, the modem's AT port (GPS), and the monitoring and
// first-time set-up calls. Every request goes through routedFetch.
import { numberOf as num, toFix, type Fix } from '../position';
import { challengeAnswer, crypt, cryptRounds } from './routerHash';
import {
  baseUrl,
  isObj,
  jsonObject,
  NO_ADDRESS_TEXT,
  ROUTER_TIMEOUT_MS,
  routerRequest,
  text,
  type Obj,
} from './routerHttp';
import {
  RouterError,
  type GpsHealth,
  type ModemStatus,
  type RouterCredentials,
  type RouterDevice,
  type RouterGpsSource,
  type RouterIdentity,
  type WanStatus,
} from './routerTypes';

export { NO_ADDRESS_TEXT };
export const NO_RPC_404_TEXT = 'No 4.x RPC endpoint (HTTP 404).';
export const NOT_JSON_RPC_TEXT = 'The router did not answer with JSON-RPC.';
export const NO_CHALLENGE_TEXT = 'No 4.x challenge in the response.';
export const SIGN_IN_FAILED_TEXT =
  'Router sign-in failed — check the admin password (4.x signs in as root with the web-UI password).';
export const NO_MODEM_TEXT = 'Router reachable, but no cellular modem was found on it.';
export const NO_AT_PORT_TEXT =
  "The router's modem exposes no AT command port — GPS can't be read on this model.";
export const GPS_ACQUIRING_TEXT =
  "Router reachable — the modem's GPS is on but still acquiring a fix. If this persists, check the GPS antenna.";
export const GNSS_OFF_TEXT =
  "The router's modem has GPS switched off — use “Enable GPS” to turn it on (it stays on across reboots).";
export const GPS_UNREADABLE_TEXT = 'Router reachable, but the GPS response could not be read.';
export const NO_MODEM_STATUS_TEXT = 'Router reachable, but no modem status was returned.';
export const NO_IDENTITY_TEXT = 'Router responded, but its model/firmware could not be read.';
export const SETUP_REFUSED_TEXT = 'The router refused first-time setup.';

export const challengeRefusedText = (message: string) =>
  `Router refused the sign-in challenge: ${message}`;
export const gpsEnableRefusedText = (code: number) =>
  `The router's modem refused the GPS enable command (CME error ${code}).`;

/**
 * The most hash rounds a challenge may ask for. The crypt runs on the page's one thread, flood
 * alarm included; a challenge comes from whatever answers at the router's address.
 */
export const MAX_CHALLENGE_ROUNDS = 100_000;
export const tooManyRoundsText = (rounds: number) =>
  `The router's sign-in challenge asks for ${rounds} hash rounds; this app accepts at most ${MAX_CHALLENGE_ROUNDS}.`;

const RPC_TIMEOUT_MS = ROUTER_TIMEOUT_MS;
const AT_TIMEOUT_MS = 15000;
const INIT_TIMEOUT_MS = 20000;
const ACCESS_DENIED = -32000;
const USER = 'root';

/** What the driver hands its callers after sign-in. Never persisted or logged. */
export interface GlinetSession {
  base: string;
  password: string;
}

/** An answer of the router that is an RPC error: its code and message. */
export class GlinetRpcError extends RouterError {
  constructor(
    readonly code: number,
    message: string,
    /** Whether the router gave the message (else it is the default). */
    readonly messageGiven: boolean,
    /** Whether it came as a `result.err_code` (else as an `error` object). */
    readonly inResult = false,
  ) {
    super(message);
    this.name = 'GlinetRpcError';
  }
}

/** The base address of a router: "http://host[:port]", "https://host" for port 443. */
export function glinetBaseUrl(
  host: string | undefined | null,
  port?: number | string | null,
): string {
  return baseUrl(host, port, 80, (p) => (p === 443 ? 'https' : 'http'));
}

function rpcError(answer: Obj): GlinetRpcError | undefined {
  const error = answer.error;
  if (isObj(error)) {
    const code = typeof error.code === 'number' ? error.code : 0;
    const message = text(error.message);
    return new GlinetRpcError(code, message ?? 'RPC error', message !== undefined);
  }
  const result = answer.result;
  if (isObj(result) && typeof result.err_code === 'number' && result.err_code !== 0) {
    const message = text(result.err_msg);
    return new GlinetRpcError(
      result.err_code,
      message ?? `err_code ${result.err_code}`,
      message !== undefined,
      true,
    );
  }
  return undefined;
}

/**
 * One JSON-RPC request to "<base>/rpc"; resolves with its `result`. Fails with the transport's
 * text, a no-4.x error (404, not JSON-RPC), or a `GlinetRpcError`.
 */
export async function glinetRpc(
  base: string,
  method: string,
  params: unknown,
  timeoutMs: number = RPC_TIMEOUT_MS,
): Promise<unknown> {
  const { status, body } = await routerRequest(`${base}/rpc`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ jsonrpc: '2.0', method, params, id: 0 }),
    timeoutMs,
  });
  if (status === 404) throw new RouterError(NO_RPC_404_TEXT, 'no-4x');
  const answer = jsonObject(body);
  if (!answer) throw new RouterError(NOT_JSON_RPC_TEXT, 'no-4x');
  const error = rpcError(answer);
  if (error) throw error;
  return answer.result;
}

export interface GlinetChallenge {
  alg: 1 | 5 | 6;
  salt: string;
  nonce: string;
  hashMethod?: string;
}

/** A challenge result's parts, or undefined when it is no valid challenge. */
export function readChallenge(result: unknown): GlinetChallenge | undefined {
  if (!isObj(result)) return undefined;
  const { alg, salt, nonce } = result;
  if (alg !== 1 && alg !== 5 && alg !== 6) return undefined;
  if (typeof salt !== 'string' || nonce === undefined || nonce === null) return undefined;
  const challenge: GlinetChallenge = { alg, salt, nonce: String(nonce) };
  const method = result['hash-method'] ?? result.hash_method;
  if (typeof method === 'string') challenge.hashMethod = method;
  return challenge;
}

// ---- sign-in and the session cache ----

interface Entry {
  sid: string;
  saltSpec: string;
  crypt: string;
  password: string;
  bus?: string;
  atPort?: string;
}

// Per base address, for the life of the page.
const sessions = new Map<string, Entry>();
// One sign-in in flight per base address; callers with the same password share it.
const signingIn = new Map<string, { password: string; done: Promise<Entry> }>();

/** Forgets the session of a router (after its LAN, admin password or uptime changed). */
export function clearGlinetSession(base: string): void {
  sessions.delete(base);
}

async function signInNow(base: string, password: string): Promise<Entry> {
  let result: unknown;
  try {
    result = await glinetRpc(base, 'challenge', { username: USER });
  } catch (e) {
    if (e instanceof GlinetRpcError) throw new RouterError(challengeRefusedText(e.message));
    throw e;
  }
  const challenge = readChallenge(result);
  if (!challenge) throw new RouterError(NO_CHALLENGE_TEXT, 'no-4x');
  const saltSpec = `$${challenge.alg}$${challenge.salt}`;
  const rounds = cryptRounds(saltSpec);
  if (rounds > MAX_CHALLENGE_ROUNDS) throw new RouterError(tooManyRoundsText(rounds));
  const previous = sessions.get(base);
  const cryptString =
    previous && previous.saltSpec === saltSpec && previous.password === password
      ? previous.crypt
      : crypt(password, saltSpec);
  const hash = challengeAnswer(USER, cryptString, challenge.nonce, challenge.hashMethod);
  let sid: string | undefined;
  try {
    const answer = await glinetRpc(base, 'login', { username: USER, hash });
    sid = isObj(answer) ? text(answer.sid) : undefined;
  } catch (e) {
    if (!(e instanceof GlinetRpcError)) throw e;
  }
  if (!sid) throw new RouterError(SIGN_IN_FAILED_TEXT);
  // The modem stays what it was: a new session id does not move it.
  const current = sessions.get(base) ?? previous;
  const entry: Entry = { sid, saltSpec, crypt: cryptString, password };
  if (current?.bus !== undefined) entry.bus = current.bus;
  if (current?.atPort !== undefined) entry.atPort = current.atPort;
  sessions.set(base, entry);
  return entry;
}

function signIn(base: string, password: string): Promise<Entry> {
  const pending = signingIn.get(base);
  if (pending && pending.password === password) return pending.done;
  const done = signInNow(base, password).finally(() => {
    if (signingIn.get(base)?.done === done) signingIn.delete(base);
  });
  signingIn.set(base, { password, done });
  return done;
}

async function usableEntry(session: GlinetSession): Promise<Entry> {
  const entry = sessions.get(session.base);
  if (entry && entry.password === session.password) return entry;
  return signIn(session.base, session.password);
}

// After access denied: a sign-in, unless another caller has already replaced the refused id.
async function freshEntry(session: GlinetSession, refusedSid: string): Promise<Entry> {
  const entry = sessions.get(session.base);
  if (entry && entry.password === session.password && entry.sid !== refusedSid) return entry;
  return signIn(session.base, session.password);
}

/** An authenticated call; one new sign-in and one repeat after access denied. */
export async function call(
  session: GlinetSession,
  module: string,
  method: string,
  args: Obj = {},
  timeoutMs?: number,
): Promise<unknown> {
  const entry = await usableEntry(session);
  try {
    return await glinetRpc(session.base, 'call', [entry.sid, module, method, args], timeoutMs);
  } catch (e) {
    if (!(e instanceof GlinetRpcError) || e.code !== ACCESS_DENIED) throw e;
  }
  const fresh = await freshEntry(session, entry.sid);
  return glinetRpc(session.base, 'call', [fresh.sid, module, method, args], timeoutMs);
}

/** Signs in as root with the admin password; later calls reuse the cached session. */
export async function login(
  device: RouterDevice,
  credentials: RouterCredentials,
): Promise<GlinetSession> {
  const base = glinetBaseUrl(device.netHost, device.netPort);
  await signIn(base, credentials.password);
  return { base, password: credentials.password };
}

// ---- the modem and its AT port ----

/** The modem's bus and AT port, asked of the router once per session cache entry. */
export async function modemOf(session: GlinetSession): Promise<{ bus: string; atPort?: string }> {
  const known = sessions.get(session.base);
  if (known?.bus !== undefined && known.password === session.password) {
    return known.atPort === undefined
      ? { bus: known.bus }
      : { bus: known.bus, atPort: known.atPort };
  }
  const info = await call(session, 'modem', 'get_info');
  const modems = isObj(info) && Array.isArray(info.modems) ? info.modems.filter(isObj) : [];
  const modem = modems.find((m) => m.type === 0) ?? modems[0];
  const bus = text(modem?.bus);
  if (!bus) throw new RouterError(NO_MODEM_TEXT);
  const atPort = text(modem?.at_port);
  const entry = sessions.get(session.base);
  if (entry) {
    entry.bus = bus;
    if (atPort === undefined) delete entry.atPort;
    else entry.atPort = atPort;
  }
  return atPort === undefined ? { bus } : { bus, atPort };
}

async function sendAt(session: GlinetSession, command: string): Promise<string> {
  const { bus, atPort } = await modemOf(session);
  if (atPort === undefined) throw new RouterError(NO_AT_PORT_TEXT);
  const result = await call(
    session,
    'modem',
    'send_at_command',
    { bus, port: atPort, command },
    AT_TIMEOUT_MS,
  );
  const response = isObj(result) ? result.response : undefined;
  return typeof response === 'string' ? response : '';
}

const cmeCode = (reply: string): number | undefined => {
  const m = /\+CME ERROR:\s*(\d+)/i.exec(reply);
  return m ? Number(m[1]) : undefined;
};

type GpsReading = { fix: Fix } | { acquiring: true } | { off: true } | { unreadable: true };

function readGpsLoc(reply: string): GpsReading {
  const code = cmeCode(reply);
  if (code === 516) return { acquiring: true };
  if (code === 505) return { off: true };
  const at = reply.indexOf('+QGPSLOC:');
  if (at < 0) return { unreadable: true };
  // Fields counted from 1: UTC time, latitude, longitude, horizontal dilution, ...
  const fields = (reply.slice(at + '+QGPSLOC:'.length).split(/\r?\n/)[0] ?? '').split(',');
  const hdop = num(fields[3]);
  const fix = toFix({
    lat: fields[1]?.trim(),
    lon: fields[2]?.trim(),
    acc: hdop !== undefined && hdop > 0 ? hdop * 5 : undefined,
  });
  return fix ? { fix } : { unreadable: true };
}

function gpsFixOrThrow(reading: GpsReading): Fix {
  if ('fix' in reading) return reading.fix;
  if ('acquiring' in reading) throw new RouterError(GPS_ACQUIRING_TEXT);
  if ('off' in reading) throw new RouterError(GNSS_OFF_TEXT, 'gnss-off');
  throw new RouterError(GPS_UNREADABLE_TEXT);
}

// Satellites in view: the largest count per talker, summed over talkers.
function countSatellites(reply: string): number {
  const best = new Map<string, number>();
  for (const m of reply.matchAll(/\$([A-Z]{2})GSV,([^*\r\n]*)/g)) {
    const [, talker = '', fields = ''] = m;
    const inView = num(fields.split(',')[2]);
    if (inView === undefined || inView < 0) continue;
    best.set(talker, Math.max(best.get(talker) ?? 0, inView));
  }
  let sum = 0;
  for (const n of best.values()) sum += n;
  return sum;
}

// ---- the operations ----

export async function readGps(session: GlinetSession): Promise<Fix> {
  return gpsFixOrThrow(readGpsLoc(await sendAt(session, 'AT+QGPSLOC=2')));
}

export async function readGpsHealth(session: GlinetSession): Promise<GpsHealth> {
  const status = /\+QGPS:\s*(\d+)/.exec(await sendAt(session, 'AT+QGPS?'));
  if (status && Number(status[1]) === 0) return { state: 'off' };
  let reading: GpsReading;
  try {
    reading = readGpsLoc(await sendAt(session, 'AT+QGPSLOC=2'));
  } catch {
    reading = { unreadable: true };
  }
  if ('off' in reading) return { state: 'off' };
  if ('fix' in reading) return { state: 'fix', fix: reading.fix };
  const sats = countSatellites(await sendAt(session, 'AT+QGPSGNMEA="GSV"'));
  return sats > 0 ? { state: 'acquiring', sats } : { state: 'no-signal', sats: 0 };
}

const SIM_STATES: Record<number, ModemStatus['sim']> = { 0: 'ok', 1: 'unregistered', 2: 'locked' };
const MODES: Record<number, string> = { 2: '2G', 3: '3G', 4: 'LTE', 41: 'LTE+', 5: 'NR5G' };

export async function readModem(session: GlinetSession): Promise<ModemStatus> {
  const { bus } = await modemOf(session);
  const status = await call(session, 'modem', 'get_status');
  const modems = isObj(status) && Array.isArray(status.modems) ? status.modems.filter(isObj) : [];
  const modem = modems.find((m) => m.bus === bus) ?? modems[0];
  if (!modem) throw new RouterError(NO_MODEM_STATUS_TEXT);
  const out: ModemStatus = { sim: 'missing' };
  const sim = modem.simcard;
  if (isObj(sim)) {
    const code = num(sim.status);
    out.sim = (code !== undefined && SIM_STATES[code]) || 'unknown';
    const carrier = text(sim.carrier);
    if (carrier !== undefined) out.carrier = carrier;
    const signal = sim.signal;
    if (isObj(signal)) {
      const mode = num(signal.mode);
      if (mode !== undefined) out.mode = MODES[mode] ?? String(mode);
      for (const key of ['rssi', 'rsrp', 'rsrq', 'sinr'] as const) {
        const v = num(signal[key]);
        if (v !== undefined) out[key] = v;
      }
    }
  }
  const network = modem.network;
  if (isObj(network)) {
    out.connected = num(network.status) === 0;
    const ip = isObj(network.ipv4) ? text(network.ipv4.ip) : undefined;
    if (ip !== undefined) out.ip = ip;
    const tx = num(network.tx);
    const rx = num(network.rx);
    if (tx !== undefined) out.txBytes = tx;
    if (rx !== undefined) out.rxBytes = rx;
  }
  return out;
}

const ipOf = (v: Obj): string | undefined => (isObj(v.ipv4) ? text(v.ipv4.ip) : undefined);
const withIp = (status: WanStatus, ip: string | undefined): WanStatus =>
  ip === undefined ? status : { ...status, ip };

export async function readWan(session: GlinetSession): Promise<WanStatus> {
  const [cable, modem, repeater] = await Promise.allSettled([
    call(session, 'cable', 'get_status'),
    call(session, 'modem', 'get_status'),
    call(session, 'repeater', 'get_status'),
  ]);
  // A router that answers none of the three is unreachable, not without uplink.
  if (
    cable.status === 'rejected' &&
    modem.status === 'rejected' &&
    repeater.status === 'rejected'
  ) {
    throw cable.reason;
  }
  const value = (r: PromiseSettledResult<unknown>): Obj | undefined =>
    r.status === 'fulfilled' && isObj(r.value) ? r.value : undefined;
  const c = value(cable);
  if (c && num(c.mode) === 0 && num(c.status) === 1)
    return withIp({ wan: 'wired', up: true }, ipOf(c));
  const r = value(repeater);
  if (r && (num(r.state) === 2 || r.state === 'connected')) {
    return withIp({ wan: 'repeater', up: true }, ipOf(r));
  }
  const m = value(modem);
  const modems = m && Array.isArray(m.modems) ? m.modems.filter(isObj) : [];
  if (modems.some((x) => isObj(x.network) && num(x.network.status) === 0)) {
    return { wan: 'lte', up: true };
  }
  return { wan: 'none', up: false };
}

export async function probe(session: GlinetSession): Promise<RouterIdentity> {
  const info = await call(session, 'system', 'get_info');
  const i = isObj(info) ? info : {};
  const hostname = isObj(i.board_info) ? text(i.board_info.hostname) : undefined;
  const model = hostname ?? text(i.model)?.toUpperCase();
  const firmware = text(i.firmware_version);
  const mac = text(i.mac);
  if (model === undefined && firmware === undefined && mac === undefined) {
    throw new RouterError(NO_IDENTITY_TEXT);
  }
  const out: RouterIdentity = {};
  if (model !== undefined) out.model = model;
  if (firmware !== undefined) out.firmware = firmware;
  if (mac !== undefined) out.mac = mac;
  return out;
}

function sourceSession(source: RouterGpsSource, credentials: RouterCredentials): GlinetSession {
  return { base: glinetBaseUrl(source.gpsHost, source.gpsPort), password: credentials.password };
}

/** The modem's position at a GPS source's address. */
export async function readModemGps(
  source: RouterGpsSource,
  credentials: RouterCredentials,
): Promise<Fix> {
  return readGps(sourceSession(source, credentials));
}

/** Turns the modem's GNSS receiver on, and on at every start. */
export async function enableModemGps(
  source: RouterGpsSource,
  credentials: RouterCredentials,
): Promise<void> {
  const session = sourceSession(source, credentials);
  for (const command of ['AT+QGPSCFG="autogps",1', 'AT+QGPS=1']) {
    const code = cmeCode(await sendAt(session, command));
    // 504: already on.
    if (code !== undefined && code !== 504) throw new RouterError(gpsEnableRefusedText(code));
  }
}

/** Whether an error says the router has no 4.x API (so its older API may answer). */
export function isGlinet4xUnavailable(error: unknown): boolean {
  return error instanceof RouterError && error.mark === 'no-4x';
}

// ---- first-time set-up (no session) ----

export async function check_initialized(
  host: string,
  port?: number | string | null,
): Promise<{ initialized: boolean; model?: string; firmware?: string }> {
  const result = await glinetRpc(glinetBaseUrl(host, port), 'call', [
    '',
    'ui',
    'check_initialized',
  ]);
  const r = isObj(result) ? result : {};
  const out: { initialized: boolean; model?: string; firmware?: string } = {
    initialized: r.initialized !== false,
  };
  const model = text(r.model);
  const firmware = text(r.firmware_version);
  if (model !== undefined) out.model = model;
  if (firmware !== undefined) out.firmware = firmware;
  return out;
}

export async function init(
  host: string,
  port: number | string | null | undefined,
  password: string,
  ssid?: string,
  wifiPassword?: string,
): Promise<void> {
  const args: Obj = { lang: 'auto', username: USER, password };
  if (ssid) {
    args.ssid = ssid;
    if (wifiPassword) args.password_wifi = wifiPassword;
  }
  try {
    await glinetRpc(glinetBaseUrl(host, port), 'call', ['', 'ui', 'init', args], INIT_TIMEOUT_MS);
  } catch (e) {
    if (e instanceof GlinetRpcError && !e.messageGiven) throw new RouterError(SETUP_REFUSED_TEXT);
    throw e;
  }
}
