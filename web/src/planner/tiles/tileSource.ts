// How the tile loaders reach their services. The program's own source talks to the built-in
// cloud base and the deployment's ENC host; the routing engine, tests and benchmarks hand in
// their own (a worker proxy, a cache, a scripted one).
import { timedSignal } from '../../bridge/abort';
import { mapServices } from '../../bridge/deployment';
import { routedFetch } from '../../bridge/nativeFetch';
import { DEFAULT_WORKER_URL } from '../../bridge/workerBase';

export interface TextRequest {
  method?: string;
  headers?: Record<string, string>;
  body?: string;
  timeoutMs?: number;
  /** Lets the caller stop the request; never sent across to a worker. */
  signal?: AbortSignal;
}

export interface TileSource {
  /** The cloud API base the tiles come from. */
  base: string;
  /** The ENC map services host. */
  encBase: string;
  /** Rejects on a transport failure; any HTTP answer resolves. */
  fetchText(url: string, init?: TextRequest): Promise<{ status: number; text: string }>;
  fetchBytes(
    url: string,
    init?: { timeoutMs?: number; signal?: AbortSignal },
  ): Promise<{ status: number; bytes: Uint8Array }>;
}

/** The program's own transports: chart bytes by the page's fetch, the rest by `routedFetch`. */
export function defaultTileSource(): TileSource {
  return {
    base: DEFAULT_WORKER_URL,
    encBase: mapServices.enc_direct,
    async fetchText(url, init) {
      const res = await routedFetch(url, {
        method: init?.method ?? 'GET',
        headers: init?.headers,
        body: init?.body ?? null,
        timeoutMs: init?.timeoutMs ?? null,
        signal: init?.signal,
      });
      return { status: res.status, text: await res.text() };
    },
    async fetchBytes(url, init) {
      const timed = init?.timeoutMs ? timedSignal(init.timeoutMs, init.signal) : null;
      try {
        const res = await fetch(url, { signal: timed?.signal ?? init?.signal });
        return { status: res.status, bytes: new Uint8Array(await res.arrayBuffer()) };
      } finally {
        timed?.clear();
      }
    },
  };
}

/** The request raced against a timer that is always cleared. */
export function withTimeout<T>(request: Promise<T>, ms: number): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`ENC Direct request timed out after ${ms} ms`)), ms);
  });
  return Promise.race([request, timeout]).finally(() => clearTimeout(timer));
}

/** Tile fetches of one load running at once. */
export const TILE_CONCURRENCY = 8;

/** `fn` over the items, at most `limit` at a time; results keep the items' order. */
export async function runPool<T, R>(
  items: readonly T[],
  fn: (item: T, index: number) => Promise<R>,
  limit = TILE_CONCURRENCY,
): Promise<R[]> {
  const out = new Array<R>(items.length);
  let next = 0;
  const worker = async () => {
    while (next < items.length) {
      const i = next++;
      out[i] = await fn(items[i] as T, i);
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, worker));
  return out;
}

export const message = (e: unknown): string => (e instanceof Error ? e.message : String(e));

export const isSuccess = (status: number): boolean => status >= 200 && status < 300;

/** A JSON tile or document: the parsed value, or the failure text of this one request. */
export async function fetchJson(
  source: TileSource,
  url: string,
  timeoutMs: number,
): Promise<{ ok: true; value: unknown } | { ok: false; error: string; status?: number }> {
  let reply: { status: number; text: string };
  try {
    reply = await withTimeout(source.fetchText(url, { timeoutMs }), timeoutMs);
  } catch (e) {
    return { ok: false, error: message(e) };
  }
  if (!isSuccess(reply.status))
    return { ok: false, error: `HTTP ${reply.status}`, status: reply.status };
  try {
    return { ok: true, value: JSON.parse(reply.text) as unknown };
  } catch (e) {
    return { ok: false, error: `unparseable JSON: ${message(e)}` };
  }
}
