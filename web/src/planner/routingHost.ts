// The page's side of the routing worker: starts one worker per build, answers its requests on
// the program's own roads (the default tile transports: the page's fetch for chart bytes,
// `routedFetch` for the rest) and turns whatever happens into one outcome. Nothing here rejects.
import type { RouteWaypoint } from './route';
import {
  autoRoute,
  type AutoRouteOptions,
  type AutoRoutePlan,
  type AutoRouteProgress,
} from './routing/autoRoute';
import type { FromWorker, ToWorker } from './routing/routingWorker';
import { defaultTileSource, type TileSource } from './tiles/tileSource';

export type RoutingOutcome =
  | { kind: 'plan'; plan: AutoRoutePlan | null }
  | { kind: 'cancelled' }
  | { kind: 'failed'; message: string };

export interface RoutingRun {
  result: Promise<RoutingOutcome>;
  cancel(): void;
}

export interface RoutingHost {
  run(
    places: RouteWaypoint[],
    options: AutoRouteOptions,
    onProgress?: (p: AutoRouteProgress) => void,
  ): RoutingRun;
}

/** What the host needs of a worker; tests hand in one over a MessageChannel. */
export interface WorkerLike {
  postMessage(message: unknown, transfer?: Transferable[]): void;
  addEventListener(type: 'message', listener: (event: MessageEvent) => void): void;
  addEventListener(type: 'error' | 'messageerror', listener: (event: Event) => void): void;
  terminate(): void;
}

export interface RoutingHostOptions {
  workerUrl?: string;
  createWorker?: (url: string) => WorkerLike;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function createRoutingHost({
  workerUrl = '/assets/routing-worker.js',
  createWorker = (url) => new Worker(url, { type: 'module' }),
}: RoutingHostOptions = {}): RoutingHost {
  return {
    run(places, options, onProgress) {
      let settle!: (o: RoutingOutcome) => void;
      const result = new Promise<RoutingOutcome>((resolve) => (settle = resolve));
      const open = new Set<AbortController>();
      const transports = defaultTileSource();
      let over = false;
      let worker: WorkerLike | null = null;
      const finish = (o: RoutingOutcome) => {
        if (over) return;
        over = true;
        worker?.terminate();
        for (const c of open) c.abort(new Error('the build was cancelled'));
        open.clear();
        settle(o);
      };

      const answer = async (m: FromWorker & { type: 'fetch' }) => {
        const controller = new AbortController();
        open.add(controller);
        let reply: ToWorker;
        const transfer: Transferable[] = [];
        try {
          const signal = controller.signal;
          if (m.kind === 'bytes') {
            const r = await transports.fetchBytes(m.url, { timeoutMs: m.init?.timeoutMs, signal });
            const whole =
              r.bytes.byteOffset === 0 && r.bytes.byteLength === r.bytes.buffer.byteLength;
            const bytes = (whole ? r.bytes.buffer : r.bytes.slice().buffer) as ArrayBuffer;
            reply = { type: 'response', rid: m.rid, status: r.status, bytes };
            transfer.push(bytes);
          } else {
            const r = await transports.fetchText(m.url, { ...m.init, signal });
            reply = { type: 'response', rid: m.rid, status: r.status, text: r.text };
          }
        } catch (e) {
          reply = { type: 'response', rid: m.rid, error: errorText(e) };
        }
        open.delete(controller);
        // An answer that arrives after the build ended goes nowhere.
        if (!over) worker?.postMessage(reply, transfer);
      };

      try {
        worker = createWorker(workerUrl);
      } catch (e) {
        finish({ kind: 'failed', message: errorText(e) });
        return { result, cancel: () => {} };
      }
      worker.addEventListener('message', (event: MessageEvent) => {
        const m = event.data as FromWorker;
        if (over) return;
        switch (m?.type) {
          case 'fetch':
            void answer(m);
            break;
          case 'progress':
            onProgress?.({ leg: m.leg, legs: m.legs, requests: m.requests });
            break;
          case 'done':
            finish({ kind: 'plan', plan: m.plan });
            break;
          case 'failed':
            finish({ kind: 'failed', message: m.message });
            break;
        }
      });
      const broke = (event: Event) =>
        finish({
          kind: 'failed',
          message:
            (event as ErrorEvent).message ||
            (event.type === 'messageerror'
              ? 'a message from the routing worker could not be read'
              : 'the routing worker could not be started'),
        });
      worker.addEventListener('error', broke);
      worker.addEventListener('messageerror', broke);
      const run: ToWorker = {
        type: 'run',
        places,
        options,
        base: transports.base,
        encBase: transports.encBase,
      };
      worker.postMessage(run);
      return { result, cancel: () => finish({ kind: 'cancelled' }) };
    },
  };
}

/**
 * `autoRoute` on the page's own thread, for the card's tests and the benchmark's baseline. A
 * cancel resolves at once and refuses the run's later requests, so it winds down quickly.
 */
export function inPageHost(source: () => TileSource = defaultTileSource): RoutingHost {
  return {
    run(places, options, onProgress) {
      let cancelled = false;
      let settle!: (o: RoutingOutcome) => void;
      const result = new Promise<RoutingOutcome>((resolve) => (settle = resolve));
      const inner = source();
      const refuse = () => Promise.reject(new Error('the build was cancelled'));
      const guarded: TileSource = {
        base: inner.base,
        encBase: inner.encBase,
        fetchText: (url, init) => (cancelled ? refuse() : inner.fetchText(url, init)),
        fetchBytes: (url, init) => (cancelled ? refuse() : inner.fetchBytes(url, init)),
      };
      autoRoute(places, options, {
        source: guarded,
        onProgress: (p) => {
          if (!cancelled) onProgress?.(p);
        },
      }).then(
        (plan) => settle(cancelled ? { kind: 'cancelled' } : { kind: 'plan', plan }),
        (e: unknown) =>
          settle(cancelled ? { kind: 'cancelled' } : { kind: 'failed', message: errorText(e) }),
      );
      return {
        result,
        cancel: () => {
          cancelled = true;
          settle({ kind: 'cancelled' });
        },
      };
    },
  };
}
