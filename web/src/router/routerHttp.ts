// What the drivers share of talking to a router: one request through routedFetch (the browser
// target refused before anything is sent, a transport failure's text passed on unchanged) and
// the reading of loosely typed JSON answers.
import { isNativeBuild, LOCAL_NETWORK_BROWSER_TEXT } from '../bridge/buildTarget';
import { nativeErrorText } from '../bridge/nativeErrors';
import { routedFetch } from '../bridge/nativeFetch';
import { numberOf } from '../position';
import { RouterError } from './routerTypes';

export const ROUTER_TIMEOUT_MS = 8000;
export const NO_ADDRESS_TEXT = 'No router address configured.';
// The REST drivers' shared answer texts.
export const NOT_JSON_TEXT = 'The router did not answer with JSON.';
export const REFUSED_TEXT = 'The router refused the request.';
export const UNEXPECTED_TEXT = 'Unexpected response from the router.';
export const NO_IDENTITY_TEXT = 'Router responded, but its model/firmware could not be read.';
export const NO_WAN_TEXT = 'Router reachable, but no WAN status was returned.';

export type Obj = Record<string, unknown>;

/** A plain object: not an array, not null. */
export const isObj = (v: unknown): v is Obj =>
  typeof v === 'object' && v !== null && !Array.isArray(v);

/** A non-empty text, else undefined. */
export const text = (v: unknown): string | undefined =>
  typeof v === 'string' && v !== '' ? v : undefined;

/** The JSON object a body holds, or undefined (not JSON, or JSON that is no object). */
export function jsonObject(body: string): Obj | undefined {
  try {
    const value: unknown = JSON.parse(body);
    return isObj(value) ? value : undefined;
  } catch {
    return undefined;
  }
}

export interface RouterAnswer {
  status: number;
  body: string;
  header(name: string): string | null;
}

export interface RouterRequestInit {
  method?: string;
  headers?: Record<string, string>;
  body?: string;
  timeoutMs?: number;
}

/** One request to a router; rejects with a `RouterError` holding the transport's own text. */
export async function routerRequest(
  url: string,
  init: RouterRequestInit = {},
): Promise<RouterAnswer> {
  if (!isNativeBuild()) throw new RouterError(LOCAL_NETWORK_BROWSER_TEXT);
  try {
    const response = await routedFetch(url, {
      method: init.method ?? 'GET',
      headers: init.headers ?? {},
      body: init.body ?? null,
      timeoutMs: init.timeoutMs ?? ROUTER_TIMEOUT_MS,
    });
    const body = await response.text();
    return { status: response.status, body, header: (name) => response.getHeader(name) };
  } catch (e) {
    // A refused certificate included: the plug-in's text, unchanged.
    throw new RouterError(nativeErrorText(e));
  }
}

/**
 * A router's base address: the host trimmed (none fails), `defaultPort` when the port is
 * absent, the scheme `schemeOf` picks, and the port written unless it is 80 or 443.
 */
export function baseUrl(
  host: string | undefined | null,
  port: number | string | null | undefined,
  defaultPort: number,
  schemeOf: (port: number) => 'http' | 'https',
): string {
  const h = (host ?? '').trim();
  if (!h) throw new RouterError(NO_ADDRESS_TEXT);
  const p = numberOf(port) ?? defaultPort;
  const scheme = schemeOf(p);
  return p === 80 || p === 443 ? `${scheme}://${h}` : `${scheme}://${h}:${p}`;
}
