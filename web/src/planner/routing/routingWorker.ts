// The routing worker: runs `autoRoute` off the page's thread. It has no IPC of its own, so every
// tile and chart request is posted to the page, which answers it on the program's own roads
// (routingHost). The page learns progress at most ten times a second.
import type { RouteWaypoint } from '../route';
import type { TextRequest, TileSource } from '../tiles/tileSource';
import {
  autoRoute,
  type AutoRouteOptions,
  type AutoRoutePlan,
  type AutoRouteProgress,
  type AutoRouteRun,
} from './autoRoute';

export type FetchKind = 'text' | 'bytes';

/** Page → worker. */
export type ToWorker =
  | {
      type: 'run';
      places: RouteWaypoint[];
      options: AutoRouteOptions;
      base: string;
      encBase: string;
    }
  | { type: 'response'; rid: number; status: number; text: string }
  | { type: 'response'; rid: number; status: number; bytes: ArrayBuffer }
  | { type: 'response'; rid: number; error: string };

/** Worker → page. */
export type FromWorker =
  | ({ type: 'progress' } & AutoRouteProgress)
  | { type: 'done'; plan: AutoRoutePlan | null }
  | { type: 'failed'; message: string }
  | { type: 'fetch'; rid: number; kind: FetchKind; url: string; init: TextRequest | undefined };

/** What both a worker's own scope and a MessagePort offer. */
export interface RoutingPort {
  postMessage(message: unknown, transfer?: Transferable[]): void;
  addEventListener(type: 'message', listener: (event: MessageEvent) => void): void;
  start?(): void;
}

/** Most progress messages a second. */
export const PROGRESS_PER_SECOND = 10;
/** Most bytes `cachedSource` keeps for a run. */
export const CACHE_MAX_BYTES = 64 * 1024 * 1024;

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

type Pending = { resolve: (m: ToWorker & { type: 'response' }) => void };

/** A TileSource whose every request is answered by the page on the other side of `port`. */
export function proxySource(
  port: RoutingPort,
  base: string,
  encBase: string,
  pending: Map<number, Pending>,
): TileSource {
  let nextRid = 1;
  const ask = (kind: FetchKind, url: string, init: TextRequest | undefined) =>
    new Promise<ToWorker & { type: 'response' }>((resolve) => {
      const rid = nextRid++;
      pending.set(rid, { resolve });
      // Only what a page can be sent: a caller's signal stays on this side.
      const plain = init && {
        method: init.method,
        headers: init.headers,
        body: init.body,
        timeoutMs: init.timeoutMs,
      };
      const message: FromWorker = { type: 'fetch', rid, kind, url, init: plain };
      port.postMessage(message);
    });
  return {
    base,
    encBase,
    async fetchText(url, init) {
      const a = await ask('text', url, init);
      if ('error' in a) throw new Error(a.error);
      if (!('text' in a)) throw new Error(`the page answered ${url} without a text`);
      return { status: a.status, text: a.text };
    },
    async fetchBytes(url, init) {
      const a = await ask('bytes', url, init);
      if ('error' in a) throw new Error(a.error);
      if (!('bytes' in a)) throw new Error(`the page answered ${url} without bytes`);
      return { status: a.status, bytes: new Uint8Array(a.bytes) };
    },
  };
}

type Answer = { status: number; text: string } | { status: number; bytes: Uint8Array };

const sizeOf = (a: Answer) => ('text' in a ? a.text.length * 2 : a.bytes.byteLength);
const isSuccess = (status: number) => status >= 200 && status < 300;

/**
 * Successful GET answers kept by URL for one run, oldest out first past `maxBytes`, so legs whose
 * boxes overlap ask the page once; a request already on its way is shared. POSTs pass through.
 */
export function cachedSource(
  inner: TileSource,
  maxBytes = CACHE_MAX_BYTES,
): TileSource & { readonly stats: { hits: number; misses: number } } {
  const kept = new Map<string, Answer>();
  const inFlight = new Map<string, Promise<Answer>>();
  const stats = { hits: 0, misses: 0 };
  let bytes = 0;
  const keep = (key: string, a: Answer) => {
    const size = sizeOf(a);
    if (!isSuccess(a.status) || size > maxBytes) return;
    kept.set(key, a);
    bytes += size;
    for (const [k, old] of kept) {
      if (bytes <= maxBytes) break;
      kept.delete(k);
      bytes -= sizeOf(old);
    }
  };
  const cached = <T extends Answer>(key: string, load: () => Promise<T>): Promise<T> => {
    const hit = kept.get(key) ?? inFlight.get(key);
    if (hit) {
      stats.hits++;
      return Promise.resolve(hit as T | Promise<T>);
    }
    stats.misses++;
    const p = load();
    inFlight.set(key, p);
    return p.then(
      (a) => {
        inFlight.delete(key);
        keep(key, a);
        return a;
      },
      (e: unknown) => {
        inFlight.delete(key);
        throw e;
      },
    );
  };
  return {
    base: inner.base,
    encBase: inner.encBase,
    stats,
    fetchText(url, init) {
      const method = (init?.method ?? 'GET').toUpperCase();
      if (method !== 'GET' || init?.body !== undefined) return inner.fetchText(url, init);
      return cached(`text ${url}`, () => inner.fetchText(url, init));
    },
    fetchBytes(url, init) {
      return cached(`bytes ${url}`, () => inner.fetchBytes(url, init));
    },
  };
}

export interface ServeOptions {
  /** The router; tests hand in one that fails. */
  route?: (
    places: RouteWaypoint[],
    options: AutoRouteOptions,
    run: AutoRouteRun,
  ) => Promise<AutoRoutePlan | null>;
  /** The clock of the progress limit. */
  now?: () => number;
}

/** Answers runs posted to `port`: the worker's own scope, or a MessagePort in tests. */
export function serveRouting(port: RoutingPort, serve: ServeOptions = {}): void {
  const route = serve.route ?? autoRoute;
  const now = serve.now ?? (() => performance.now());
  const pending = new Map<number, Pending>();
  const post = (m: FromWorker) => port.postMessage(m);

  const run = async (m: ToWorker & { type: 'run' }) => {
    const gapMs = 1000 / PROGRESS_PER_SECOND;
    let last = -Infinity;
    let latest: AutoRouteProgress | null = null;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const flush = () => {
      timer = undefined;
      if (!latest) return;
      last = now();
      post({ type: 'progress', ...latest });
      latest = null;
    };
    const onProgress = (p: AutoRouteProgress) => {
      latest = p;
      const wait = last + gapMs - now();
      if (wait <= 0) flush();
      else timer ??= setTimeout(flush, wait);
    };
    try {
      const source = cachedSource(proxySource(port, m.base, m.encBase, pending));
      const plan = await route(m.places, m.options, { source, onProgress });
      clearTimeout(timer);
      post({ type: 'done', plan });
    } catch (e) {
      clearTimeout(timer);
      post({ type: 'failed', message: errorText(e) });
    }
  };

  port.addEventListener('message', (event: MessageEvent) => {
    const m = event.data as ToWorker;
    if (m?.type === 'run') void run(m);
    else if (m?.type === 'response') {
      const p = pending.get(m.rid);
      pending.delete(m.rid);
      p?.resolve(m);
    }
  });
  port.start?.();
}
