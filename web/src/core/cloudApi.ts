// The one way the front end calls the cloud API: the signed-in user's ID token as a Bearer
// token, the base from resolveWorkerBase, JSON bodies. A call without a token or a base is
// skipped and sends nothing. It never throws: every failure is a result with `ok` false, so
// callers fall back to their empty result.
import { timedSignal } from '../bridge/abort';
import { resolveWorkerBase } from '../bridge/workerBase';
import { getIdToken } from './cloudAuth';

export type FetchFn = (input: string, init?: RequestInit) => Promise<Response>;

/** What every cloud client function accepts in place of its defaults. */
export interface CloudOptions {
  /** Replaces the signed-in user's token source. */
  getToken?: () => Promise<string | null> | string | null;
  fetchFn?: FetchFn;
  /** Replaces the deployment's base; "" means none, so calls are skipped. */
  base?: string | null;
}

export interface CloudAuth {
  token: string;
  base: string;
}

export type QueryValue = string | number | boolean | null | undefined;

export interface CloudCallRequest extends CloudOptions {
  method?: 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE';
  /** Begins with "/". */
  path: string;
  /** Parameters appended to the path; null and undefined ones are left out. */
  query?: Readonly<Record<string, QueryValue>>;
  /** Sent as JSON when present. */
  body?: unknown;
  /** Sent as they are, in place of a JSON body (a picture), labelled `contentType`. */
  bytes?: Blob | ArrayBuffer | Uint8Array<ArrayBuffer>;
  contentType?: string;
  /** Covers the answer's body too. */
  timeoutMs?: number;
  /** Sends no token: for the few calls made before anyone is signed in (a password reset). */
  anonymous?: boolean;
}

export interface CloudResult<T = unknown> {
  /** A 2xx answer with a readable body. */
  ok: boolean;
  /** The HTTP status; 0 when no answer came. */
  status: number;
  /** The parsed body; null when it was empty, unreadable, or no answer came. */
  json: T | null;
}

const DEFAULT_TIMEOUT_MS = 20_000;

/** The cloud API base a call would use; "" when there is none. */
export function cloudBase(options: CloudOptions = {}): string {
  return resolveWorkerBase(options.base);
}

/** The signed-in user's token for a call; null when there is none or its source failed. */
export async function cloudToken(options: CloudOptions = {}): Promise<string | null> {
  let token: string | null;
  try {
    token = options.getToken ? await options.getToken() : await getIdToken();
  } catch {
    return null;
  }
  return typeof token === 'string' && token !== '' ? token : null;
}

/** The header that carries the token to the cloud API. */
export function bearerHeaders(token: string): Record<string, string> {
  return { Authorization: `Bearer ${token}` };
}

/** The token and base a call would use, or null when either is missing. */
export async function getCloudAuth(options: CloudOptions = {}): Promise<CloudAuth | null> {
  const base = cloudBase(options);
  if (base === '') return null;
  const token = await cloudToken(options);
  return token === null ? null : { token, base };
}

function urlOf(base: string, path: string, query: CloudCallRequest['query']): string {
  const params = new URLSearchParams();
  for (const [name, value] of Object.entries(query ?? {})) {
    if (value !== null && value !== undefined) params.append(name, String(value));
  }
  const search = params.toString();
  return `${base}${path}${search === '' ? '' : `?${search}`}`;
}

/** A fetch that remembers why it failed, so a network failure can say what happened. */
export function recordingFetch(base: FetchFn | undefined): {
  fetchFn: FetchFn;
  failure(): unknown;
} {
  let failure: unknown = null;
  const fetchFn: FetchFn = async (input, init) => {
    try {
      return await (base ?? fetch)(input, init);
    } catch (e) {
      failure = e;
      throw e;
    }
  };
  return { fetchFn, failure: () => failure };
}

/** Calls the cloud API; null when skipped (no token or base), otherwise a result record. */
export async function cloudCall<T = unknown>(
  request: CloudCallRequest,
): Promise<CloudResult<T> | null> {
  const auth = request.anonymous
    ? { token: '', base: cloudBase(request) }
    : await getCloudAuth(request);
  if (!auth || auth.base === '') return null;
  const headers: Record<string, string> = auth.token ? bearerHeaders(auth.token) : {};
  const fetchFn: FetchFn = request.fetchFn ?? ((input, options) => fetch(input, options));
  const timeout = timedSignal(request.timeoutMs ?? DEFAULT_TIMEOUT_MS);
  const init: RequestInit = { method: request.method ?? 'GET', headers, signal: timeout.signal };
  let status = 0;
  try {
    if (request.bytes !== undefined) {
      headers['Content-Type'] = request.contentType ?? 'application/octet-stream';
      init.body = request.bytes;
    } else if (request.body !== undefined) {
      headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(request.body);
    }
    const response = await fetchFn(urlOf(auth.base, request.path, request.query), init);
    status = response.status;
    const okStatus = status >= 200 && status < 300;
    const text = await response.text();
    if (text.trim() === '') return { ok: okStatus, status, json: null };
    try {
      return { ok: okStatus, status, json: JSON.parse(text) as T };
    } catch {
      return { ok: false, status, json: null };
    }
  } catch {
    // A body that cannot be sent, no answer, or an answer whose body never arrived.
    return { ok: false, status, json: null };
  } finally {
    timeout.clear();
  }
}
