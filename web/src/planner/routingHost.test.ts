// The routing host and its worker in one process, joined by a MessageChannel: the worker's
// requests reach the page's roads (the fake shell, the page's fetch) and the outcomes come back.
import { describe, expect, it, vi } from 'vitest';
import { HANG, setupFakeShell } from '../bridge/testing/fakeShell';
import { stubPageFetch } from '../bridge/testing/pageFetch';
import type { RouteWaypoint } from './route';
import { createRoutingHost, type WorkerLike } from './routingHost';
import type { AutoRouteOptions, AutoRouteProgress, AutoRouteRun } from './routing/autoRoute';
import { cachedSource, serveRouting, type ServeOptions } from './routing/routingWorker';
import type { TileSource } from './tiles/tileSource';

const shell = setupFakeShell();

const options: AutoRouteOptions = {
  draftM: 1.5,
  keelClearanceM: null,
  allowUnsurveyed: false,
  routingModel: 'auto',
};
const place = (id: string, lat: number, lon: number): RouteWaypoint => ({
  id,
  name: id,
  lat,
  lon,
  via: 'placed',
});

/** A worker served in this process; `posted` holds what the page sent it. */
function channelWorker(serve: ServeOptions = {}) {
  const { port1, port2 } = new MessageChannel();
  serveRouting(port2, serve);
  const errors = new EventTarget();
  const posted: unknown[] = [];
  let terminated = false;
  const worker: WorkerLike = {
    postMessage(m, transfer) {
      posted.push(m);
      port1.postMessage(m, transfer ?? []);
    },
    addEventListener(type: string, listener: (e: never) => void) {
      if (type === 'message') port1.addEventListener('message', listener as never);
      else errors.addEventListener(type, listener as never);
    },
    terminate() {
      terminated = true;
      port1.close();
      port2.close();
    },
  };
  port1.start();
  const urls: string[] = [];
  const host = createRoutingHost({
    createWorker: (url) => {
      urls.push(url);
      return worker;
    },
  });
  return { host, posted, errors, urls, terminated: () => terminated };
}

/** A router that only makes the given requests and keeps what they gave. */
function requester(ask: (source: TileSource) => Promise<unknown>) {
  const got: unknown[] = [];
  const route = async (_p: RouteWaypoint[], _o: AutoRouteOptions, run: AutoRouteRun) => {
    try {
      if (!run.source) throw new Error('the worker handed the router no source');
      got.push(await ask(run.source));
    } catch (e) {
      got.push(e instanceof Error ? `error: ${e.message}` : e);
    }
    return null;
  };
  return { route, got };
}

describe('the routing host over a channel', () => {
  it('runs the real router in the worker and brings its plan back', async () => {
    const { host, urls } = channelWorker();
    const far = [place('a', 44, -83), place('b', 46, -83)];
    const { result } = host.run(far, options);
    const outcome = await result;
    expect(urls).toEqual(['/assets/routing-worker.js']);
    expect(outcome.kind).toBe('plan');
    const plan = outcome.kind === 'plan' ? outcome.plan : null;
    expect(plan?.failedLegs.map((l) => l.result.outcome)).toEqual(['not-built']);
    expect(plan?.combined).toBeNull();
    expect(shell.calls).toEqual([]);
  });

  it('sends plain http to lan_http_request, https to the shell and chart bytes to fetch', async () => {
    shell.answer('lan_http_request', (args) => ({
      status: 200,
      body: `lan ${String(args.url)} ${String(args.method)} ${String(args.body)}`,
      headers: {},
    }));
    shell.http.route('https://cloud.test/tiles/graph/meta.json', { status: 200, body: 'https' });
    const pageFetch = stubPageFetch(() => new Response(new Uint8Array([7, 8, 9]), { status: 200 }));
    const { route, got } = requester(async (s) => [
      await s.fetchText('http://127.0.0.1:8787/tiles/graph/meta.json'),
      await s.fetchText('https://cloud.test/tiles/graph/meta.json'),
      await s.fetchText('http://127.0.0.1:8790/query', { method: 'POST', body: 'f=json' }),
      await s.fetchBytes('http://127.0.0.1:8787/tiles/chart/5/1/2.pbf', { timeoutMs: 30_000 }),
    ]);
    const { host } = channelWorker({ route });
    expect((await host.run([], options).result).kind).toBe('plan');
    const [lan, https, post, chart] = got[0] as [
      { text: string },
      { text: string },
      { text: string },
      { status: number; bytes: Uint8Array },
    ];
    expect(lan.text).toBe('lan http://127.0.0.1:8787/tiles/graph/meta.json GET null');
    expect(https.text).toBe('https');
    expect(post.text).toBe('lan http://127.0.0.1:8790/query POST f=json');
    expect([chart.status, [...chart.bytes]]).toEqual([200, [7, 8, 9]]);
    expect(pageFetch.mock.calls.map((c) => c[0])).toEqual([
      'http://127.0.0.1:8787/tiles/chart/5/1/2.pbf',
    ]);
    expect(shell.callsOf('lan_http_request').map((a) => a.url)).toEqual([
      'http://127.0.0.1:8787/tiles/graph/meta.json',
      'http://127.0.0.1:8790/query',
    ]);
  });

  it('hands a failed request back to the router as a rejection', async () => {
    stubPageFetch(new TypeError('Load failed'));
    const { route, got } = requester((s) =>
      s.fetchBytes('http://127.0.0.1:8787/tiles/chart/1.pbf'),
    );
    const { host } = channelWorker({ route });
    await host.run([], options).result;
    expect(got).toEqual(['error: Load failed']);
  });

  it('cancels: the worker ends, open requests abort, a late answer is dropped', async () => {
    const pageFetch = stubPageFetch(HANG);
    let answerLan!: (v: unknown) => void;
    shell.answer('lan_http_request', () => new Promise((resolve) => (answerLan = resolve)));
    const { route } = requester((s) =>
      Promise.all([
        s.fetchBytes('http://127.0.0.1:8787/tiles/chart/1.pbf'),
        s.fetchText('http://127.0.0.1:8787/tiles/graph/meta.json'),
      ]),
    );
    const { host, posted, terminated } = channelWorker({ route });
    const run = host.run([], options);
    await vi.waitFor(() => {
      expect(pageFetch).toHaveBeenCalledTimes(1);
      expect(shell.callsOf('lan_http_request')).toHaveLength(1);
    });
    const signal = pageFetch.mock.calls[0]?.[1]?.signal;
    if (!signal) throw new Error('the chart fetch carried no signal');
    expect(signal.aborted).toBe(false);
    run.cancel();
    expect(await run.result).toEqual({ kind: 'cancelled' });
    expect(terminated()).toBe(true);
    expect(signal.aborted).toBe(true);
    const before = posted.length;
    answerLan({ status: 200, body: 'late', headers: {} });
    await new Promise((r) => setTimeout(r, 50));
    expect(posted.length).toBe(before);
  });

  it('resolves failed when the run throws, or when the worker breaks', async () => {
    const { host } = channelWorker({
      route: () => Promise.reject(new Error('index out of range')),
    });
    expect(await host.run([], options).result).toEqual({
      kind: 'failed',
      message: 'index out of range',
    });

    const broken = channelWorker({ route: () => new Promise(() => {}) });
    const run = broken.host.run([], options);
    broken.errors.dispatchEvent(Object.assign(new Event('error'), { message: 'SyntaxError: x' }));
    expect(await run.result).toEqual({ kind: 'failed', message: 'SyntaxError: x' });
    expect(broken.terminated()).toBe(true);
  });

  it('passes progress on, at most ten a second, the latest last', async () => {
    let clock = 0;
    const route = async (_p: RouteWaypoint[], _o: AutoRouteOptions, run: AutoRouteRun) => {
      for (let i = 1; i <= 50; i++) run.onProgress?.({ leg: 1, legs: 2, requests: i });
      await new Promise((r) => setTimeout(r, 150));
      clock = 1000;
      run.onProgress?.({ leg: 2, legs: 2, requests: 51 });
      await new Promise((r) => setTimeout(r, 20));
      return null;
    };
    const seen: AutoRouteProgress[] = [];
    const { host } = channelWorker({ route, now: () => clock });
    await host.run([], options, (p) => seen.push(p)).result;
    expect(seen).toEqual([
      { leg: 1, legs: 2, requests: 1 },
      { leg: 1, legs: 2, requests: 50 },
      { leg: 2, legs: 2, requests: 51 },
    ]);
  });
});

describe('cachedSource', () => {
  function counted(status = 200) {
    const asked: string[] = [];
    const inner: TileSource = {
      base: 'b',
      encBase: 'e',
      fetchText: async (url, init) => {
        asked.push(`${init?.method ?? 'GET'} ${url}`);
        return { status, text: 'x'.repeat(10) };
      },
      fetchBytes: async (url) => {
        asked.push(`bytes ${url}`);
        return { status, bytes: new Uint8Array(40) };
      },
    };
    return { inner, asked };
  }

  it('asks once for a GET asked again or at the same time; POSTs and failures pass', async () => {
    const { inner, asked } = counted();
    const s = cachedSource(inner);
    await Promise.all([s.fetchText('u1'), s.fetchText('u1')]);
    await s.fetchText('u1');
    await s.fetchBytes('u1');
    await s.fetchBytes('u1');
    await s.fetchText('u1', { method: 'POST', body: 'q' });
    await s.fetchText('u1', { method: 'POST', body: 'q' });
    expect(asked).toEqual(['GET u1', 'bytes u1', 'POST u1', 'POST u1']);
    expect(s.stats).toEqual({ hits: 3, misses: 2 });

    const failing = counted(500);
    const f = cachedSource(failing.inner);
    await f.fetchText('u');
    await f.fetchText('u');
    expect(failing.asked).toEqual(['GET u', 'GET u']);
  });

  it('drops the oldest answers past its size', async () => {
    const { inner, asked } = counted();
    const s = cachedSource(inner, 100);
    for (const u of ['a', 'b', 'c']) await s.fetchBytes(u); // 40 bytes each: a goes
    await s.fetchBytes('c');
    await s.fetchBytes('b');
    await s.fetchBytes('a');
    expect(asked).toEqual(['bytes a', 'bytes b', 'bytes c', 'bytes a']);
  });
});
