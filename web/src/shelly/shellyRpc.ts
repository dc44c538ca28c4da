// The client for a Shelly device's own JSON-RPC interface over the LAN: one POST to the
// device's "/rpc" path, and for a protected device one retry answering its SHA-256 digest
// challenge as user "admin". Nothing is carried between calls, so every call to a protected
// device costs two requests.
import { canReachLocalNetwork, LOCAL_NETWORK_BROWSER_TEXT } from '../bridge/buildTarget';
import { routedFetch } from '../bridge/nativeFetch';
import { randomInt } from '../core/secureRandom';

export type RpcParams = Readonly<Record<string, unknown>>;

/** One RPC call bound to a device and a transport: the operations run over LAN or BLE alike. */
export type ShellyCall = (method: string, params?: RpcParams) => Promise<unknown>;

export const NEEDS_PASSWORD_TEXT =
  'This Shelly requires a password (set it in the vehicle settings).';
export const CHALLENGE_NOT_UNDERSTOOD_TEXT =
  'Shelly auth challenge not understood (no realm/nonce in body or WWW-Authenticate)';
export const AUTH_FAILED_TEXT = 'Shelly auth failed (wrong device password?)';

const USER = 'admin';
// The device checks a fixed ha2, whatever the method.
const HA2_TEXT = 'dummy_method:dummy_uri';

/** Lower-case hex SHA-256 of the UTF-8 bytes of `text`. */
export async function sha256Hex(text: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
}

/** An unsigned 32-bit number of four random bytes; multiplied, as shifts would turn b0 ≥ 128 negative. */
export function randomCnonce(): number {
  const b0 = randomInt(256);
  const b1 = randomInt(256);
  const b2 = randomInt(256);
  const b3 = randomInt(256);
  return b0 * 16777216 + b1 * 65536 + b2 * 256 + b3;
}

// A host name or IPv4 text, and an optional port: anything else in a record or typed input
// ("/", "?", "#", "@", blanks) would choose another path or host.
const HOST_PATTERN = /^[A-Za-z0-9._-]+(?::(\d{1,5}))?$/;

/** Whether `host` is a plain host text (a name or IPv4 text, an optional port) to put in a URL. */
export function isDeviceHost(host: string): boolean {
  const m = HOST_PATTERN.exec(host);
  const port = m?.[1];
  return m !== null && (port === undefined || (Number(port) >= 1 && Number(port) <= 65535));
}

function checkHost(host: string): void {
  if (!isDeviceHost(host)) throw new Error(`Invalid device address: ${host}`);
}

interface RawAnswer {
  status: number;
  data: unknown;
  wwwAuth: string;
}

async function post(host: string, frame: Record<string, unknown>): Promise<RawAnswer> {
  const response = await routedFetch(`http://${host}/rpc`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(frame),
  });
  const text = await response.text();
  let data: unknown = null;
  try {
    data = JSON.parse(text);
  } catch {
    data = null;
  }
  return {
    status: typeof response.status === 'number' && response.status > 0 ? response.status : 200,
    data,
    wwwAuth: response.getHeader('www-authenticate') ?? '',
  };
}

function member(value: unknown, key: string): unknown {
  return typeof value === 'object' && value !== null
    ? (value as Record<string, unknown>)[key]
    : undefined;
}

function hasError(data: unknown): boolean {
  return member(data, 'error') !== undefined;
}

function errorMessage(data: unknown, fallback: string): string {
  const message = member(member(data, 'error'), 'message');
  return typeof message === 'string' && message !== '' ? message : fallback;
}

function resultOf(data: unknown): unknown {
  const result = member(data, 'result');
  return result !== undefined ? result : data;
}

function asksForAuth(answer: RawAnswer): boolean {
  return answer.status === 401 || member(member(answer.data, 'error'), 'code') === 401;
}

/** An error status without a JSON `error` is a failure, not an empty success. */
function failsByStatus(answer: RawAnswer): boolean {
  return (answer.status < 200 || answer.status > 299) && !hasError(answer.data);
}

interface Challenge {
  realm: string;
  nonce: number | string;
}

function headerParam(header: string, name: string): string | null {
  // A word boundary first, so "nonce" is not found inside "cnonce".
  const m = new RegExp(`\\b${name}\\s*=\\s*"?([^",]*)`, 'i').exec(header);
  return m ? (m[1] ?? '') : null;
}

function findChallenge(answer: RawAnswer): Challenge {
  const message = member(member(answer.data, 'error'), 'message');
  if (typeof message === 'string') {
    try {
      const body: unknown = JSON.parse(message);
      const realm = member(body, 'realm');
      const nonce = member(body, 'nonce');
      if (realm !== undefined && realm !== null && nonce !== undefined && nonce !== null) {
        return { realm: String(realm), nonce: nonce as number | string };
      }
    } catch {
      // Not a JSON challenge: the header may carry it.
    }
  }
  const realm = headerParam(answer.wwwAuth, 'realm');
  const nonce = headerParam(answer.wwwAuth, 'nonce');
  if (realm !== null && nonce !== null) {
    return { realm, nonce: /^\d+$/.test(nonce) ? Number(nonce) : nonce };
  }
  throw new Error(CHALLENGE_NOT_UNDERSTOOD_TEXT);
}

async function digestAuth(challenge: Challenge, password: string) {
  const ha1 = await sha256Hex(`${USER}:${challenge.realm}:${password}`);
  const ha2 = await sha256Hex(HA2_TEXT);
  const cnonce = randomCnonce();
  const response = await sha256Hex(
    `${ha1}:${String(challenge.nonce)}:1:${String(cnonce)}:auth:${ha2}`,
  );
  return {
    realm: challenge.realm,
    username: USER,
    nonce: challenge.nonce,
    cnonce,
    response,
    algorithm: 'SHA-256',
  };
}

/** Calls `method` on the device at `host` (an IPv4 text or host name, optionally with a port). */
export async function shellyRpc(
  host: string,
  method: string,
  params: RpcParams = {},
  password?: string | null,
): Promise<unknown> {
  if (!canReachLocalNetwork()) throw new Error(LOCAL_NETWORK_BROWSER_TEXT);
  checkHost(host);
  const first = await post(host, { id: 1, method, params });
  if (!asksForAuth(first)) {
    if (hasError(first.data)) throw new Error(errorMessage(first.data, 'Shelly RPC error'));
    if (failsByStatus(first)) throw new Error(`Shelly RPC error (HTTP ${first.status})`);
    return resultOf(first.data);
  }
  if (password === undefined || password === null || password === '') {
    throw new Error(NEEDS_PASSWORD_TEXT);
  }
  const auth = await digestAuth(findChallenge(first), password);
  const retry = await post(host, { id: 2, method, params, auth });
  // A body-form device refuses a wrong answer with another challenge in the body.
  if (asksForAuth(retry)) throw new Error(AUTH_FAILED_TEXT);
  if (hasError(retry.data)) throw new Error(errorMessage(retry.data, 'Shelly RPC auth error'));
  if (failsByStatus(retry)) throw new Error(`Shelly RPC error (HTTP ${retry.status})`);
  return resultOf(retry.data);
}

/** The call function of one device over the LAN. */
export function shellyLanCall(host: string, password?: string | null): ShellyCall {
  return (method, params = {}) => shellyRpc(host, method, params, password);
}
