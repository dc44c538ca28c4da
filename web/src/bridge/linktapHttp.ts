// How features reach the native side: recognising the shell, commands, native events, and the
// LinkTap gateway's POST road.
import { timedSignal } from './abort';
import { canReachLocalNetwork, LOCAL_NETWORK_BROWSER_TEXT } from './buildTarget';
import { SHELL_UNAVAILABLE_TEXT, shellFlag, shellIpc, type ShellEvent } from './shell/ipc';
import type { FetchLikeResponse } from './types';

export type NativeEvent<T = unknown> = ShellEvent<T>;
export type Unlisten = () => void;

const PAGE_FETCH_TIMEOUT_MS = 5000;

/** The one test by which features choose native paths. */
export function isNativeShell(): boolean {
  return shellIpc() !== undefined || shellFlag();
}

/**
 * Runs a native command with camelCase arguments. Rejects with the command's error text, a
 * plain string; outside the shell it rejects with an Error and calls nothing.
 */
export function invokeNative<T = unknown>(
  command: string,
  args?: Record<string, unknown>,
): Promise<T> {
  if (!isNativeShell()) return Promise.reject(new Error(SHELL_UNAVAILABLE_TEXT));
  const ipc = shellIpc();
  if (!ipc) return Promise.reject(new Error(SHELL_UNAVAILABLE_TEXT));
  try {
    return ipc.invoke(command, args ?? {}) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

/** Subscribes to a native event; outside the shell nothing is subscribed. */
export async function listenNative<T = unknown>(
  event: string,
  handler: (event: NativeEvent<T>) => void,
): Promise<Unlisten> {
  const ipc = isNativeShell() ? shellIpc() : undefined;
  if (!ipc) return () => undefined;
  const unlisten = await ipc.listen(event, handler as (event: ShellEvent) => void);
  let done = false;
  return () => {
    if (done) return;
    done = true;
    void Promise.resolve(unlisten()).catch(() => undefined);
  };
}

function textResult(reply: unknown): FetchLikeResponse {
  const text = typeof reply === 'string' ? reply : JSON.stringify(reply);
  return {
    ok: true,
    status: 200,
    text: async () => text,
    json: async <T>() => JSON.parse(text) as T,
  };
}

function gatewayPayload(body: RequestInit['body']): string {
  if (body === undefined || body === null) return '';
  if (typeof body === 'string') return body;
  throw new TypeError('The gateway road sends text bodies only');
}

/**
 * Fetch for the LinkTap gateway. Inside the shell an http POST becomes `raw_linktap_post`
 * (the path and headers are not used on that road); everything else is the page's fetch with
 * a 5 s time-out.
 */
export async function unifiedFetch(url: string, init?: RequestInit): Promise<FetchLikeResponse> {
  const https = url.startsWith('https://');
  if (!https && !canReachLocalNetwork()) throw new Error(LOCAL_NETWORK_BROWSER_TEXT);

  if (isNativeShell() && init?.method === 'POST' && !https) {
    const at = url.indexOf('http://');
    const rest = at < 0 ? url : url.slice(at + 'http://'.length);
    const slash = rest.indexOf('/');
    const ip = slash < 0 ? rest : rest.slice(0, slash);
    const payload = gatewayPayload(init.body);
    return textResult(await invokeNative('raw_linktap_post', { ip, payload }));
  }

  const timeout = timedSignal(PAGE_FETCH_TIMEOUT_MS, init?.signal);
  try {
    return await fetch(url, { ...init, signal: timeout.signal });
  } finally {
    timeout.clear();
  }
}

/**
 * A gateway reply wrapped in an HTML page ("<html" or "<body" in it) gives the stretch from
 * its first "{" to its last "}"; any other text, or a page without braces, comes back unchanged.
 */
export function extractJsonFromMaybeHtml(text: string): string {
  if (!text.includes('<html') && !text.includes('<body')) return text;
  const start = text.indexOf('{');
  const end = text.lastIndexOf('}');
  return start >= 0 && end > start ? text.slice(start, end + 1) : text;
}

/** Gateways write `is_watering` as true, 1, "true" or "1"; anything else is not watering. */
export function coerceWateringBool(value: unknown): boolean {
  return value === true || value === 1 || value === 'true' || value === '1';
}
