// HTTP to LAN devices and routers. In the shell, plain http goes through `lan_http_request`
// (the page's policy allows no plain-http source) and everything else through the shell's
// https fetch; outside the shell it is the page's own fetch.
import { timedSignal } from './abort';
import { invokeNative } from './linktapHttp';
import type { ShellResponse } from './shell/http';
import { shellIpc } from './shell/ipc';
import type { LanHttpResponse, RoutedResponse } from './types';

export interface RoutedFetchInit extends Omit<RequestInit, 'method' | 'headers' | 'body'> {
  method?: string;
  headers?: Record<string, string>;
  body?: string | null;
  /** Total time-out; the LAN command's own default applies when absent. */
  timeoutMs?: number | null;
}

type ShellHttp = typeof import('./shell/http');
let shellHttp: Promise<ShellHttp> | null = null;

function loadShellHttp(): Promise<ShellHttp> {
  shellHttp ??= import('./shell/http');
  return shellHttp;
}

function lanResult(reply: LanHttpResponse): RoutedResponse {
  const headers = new Map<string, string>();
  for (const [name, value] of Object.entries(reply.headers ?? {})) {
    headers.set(name.toLowerCase(), value);
  }
  return {
    ok: reply.status >= 200 && reply.status < 300,
    status: reply.status,
    text: async () => reply.body,
    json: async <T>() => JSON.parse(reply.body) as T,
    getHeader: (name) => headers.get(name.toLowerCase()) ?? null,
  };
}

async function lanFetch(url: string, init: RoutedFetchInit | undefined): Promise<RoutedResponse> {
  const reply = await invokeNative<LanHttpResponse>('lan_http_request', {
    url,
    method: init?.method || 'GET',
    headers: init?.headers ?? null,
    body: init?.body ?? null,
    timeoutMs: init?.timeoutMs ?? null,
  });
  return lanResult(reply);
}

async function shellFetch(url: string, init: RoutedFetchInit | undefined): Promise<RoutedResponse> {
  const { fetch } = await loadShellHttp();
  const timeoutMs = init?.timeoutMs;
  // The time-out covers the body as well, so it stops only once the body is in.
  const timeout =
    timeoutMs === undefined || timeoutMs === null ? null : timedSignal(timeoutMs, init?.signal);
  let response: ShellResponse;
  try {
    response = await fetch(url, {
      method: init?.method,
      headers: init?.headers,
      body: init?.body,
      signal: timeout ? timeout.signal : init?.signal,
      redirect: init?.redirect,
    });
  } catch (e) {
    timeout?.clear();
    throw e;
  }
  const afterBody = <T>(p: Promise<T>): Promise<T> => p.finally(() => timeout?.clear());
  return {
    ok: response.ok,
    status: response.status,
    text: () => afterBody(response.text()),
    json: <T>() => afterBody(response.json<T>()),
    getHeader: (name) => response.headers.get(name),
  };
}

async function pageFetch(url: string, init: RoutedFetchInit | undefined): Promise<RoutedResponse> {
  const response = (await fetch(url, init as RequestInit)) as Response & Partial<RoutedResponse>;
  if (typeof response.getHeader !== 'function') {
    const headers = response.headers;
    Object.defineProperty(response, 'getHeader', {
      value: (name: string) => headers.get(name),
      configurable: true,
    });
  }
  return response as Response & RoutedResponse;
}

export function routedFetch(url: string, init?: RoutedFetchInit): Promise<RoutedResponse> {
  // Only the injected IPC object counts here: the flag alone cannot carry a request.
  if (shellIpc() === undefined) return pageFetch(url, init);
  if (/^http:\/\//i.test(url)) return lanFetch(url, init);
  return shellFetch(url, init);
}
