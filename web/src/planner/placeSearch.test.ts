import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HANG, failWith, setupFakeShell, type FakeHttpReply } from '../bridge/testing/fakeShell';
import { createPlaceSearch, normalizeQuery, placeToWaypoint, readPlaces } from './placeSearch';

const shell = setupFakeShell();
const ENDPOINT = /^https:\/\/127\.0\.0\.1:8446\/api\?/;

function feature(props: Record<string, unknown>, coordinates: unknown = [-83.4, 44.0]) {
  return { type: 'Feature', geometry: { type: 'Point', coordinates }, properties: props };
}

const answer = (features: unknown[]) => ({ status: 200, body: JSON.stringify({ features }) });
const marina = answer([feature({ osm_type: 'N', osm_id: 1, name: 'Marina Bay' })]);

function serve(reply: FakeHttpReply = marina) {
  shell.http.route(ENDPOINT, reply);
}

const sent = () => shell.http.requests.map((r) => r.url);

/** Settles `p` without an unhandled rejection, for checking later. */
function settle<T>(p: Promise<T>) {
  const out: { value?: T; error?: unknown; done: boolean } = { done: false };
  p.then(
    (v) => Object.assign(out, { value: v, done: true }),
    (e: unknown) => Object.assign(out, { error: e, done: true }),
  );
  return out;
}

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
});
afterEach(() => {
  vi.useRealTimers();
});

describe('place search client', () => {
  it('normalises the query and refuses one under 3 characters without asking', async () => {
    serve();
    const search = createPlaceSearch();
    expect(normalizeQuery('  marina \t  bay ')).toBe('marina bay');
    await search('  marina   bay ');
    await expect(search(' ab  ')).rejects.toThrow(
      'Query must be at least 3 characters after trimming',
    );
    expect(sent()).toEqual(['https://127.0.0.1:8446/api?q=marina+bay&limit=6']);
  });

  it('sends the bias in order with the User-Agent, through the shell plug-in', async () => {
    serve();
    await createPlaceSearch()('marina bay', { bias: { lat: 44.01234, lon: -83.45678 } });
    const [req] = shell.http.requests;
    expect(req?.url).toBe(
      'https://127.0.0.1:8446/api?q=marina+bay&limit=6&lat=44.01234&lon=-83.45678&zoom=12&location_bias_scale=0.4',
    );
    expect(req?.init.method).toBe('GET');
    expect(req?.init.headers).toContainEqual([
      'User-Agent',
      'Berthlark (+https://www.berthlark.invalid)',
    ]);
  });

  it('answers the same query and bias to 2 decimals from the cache, and drops the oldest of 200', async () => {
    serve();
    const search = createPlaceSearch();
    const first = await search('Marina Bay', { bias: { lat: 44.012, lon: -83.456 } });
    const again = await search('marina  bay', { bias: { lat: 44.014, lon: -83.459 } });
    expect(again).toEqual(first);
    expect(sent()).toHaveLength(1);
    const others = (async () => {
      for (let i = 0; i < 201; i++) await search(`query ${i}`);
    })();
    await vi.advanceTimersByTimeAsync(202_000);
    await others;
    expect(sent()).toHaveLength(202);
    const late = settle(search('Marina Bay', { bias: { lat: 44.01, lon: -83.46 } }));
    await vi.advanceTimersByTimeAsync(1000);
    expect(late.done).toBe(true);
    expect(sent()).toHaveLength(203);
  });

  it('spaces requests a second apart by reservation; a cached answer takes no slot', async () => {
    serve();
    const search = createPlaceSearch();
    await search('cached one');
    await vi.advanceTimersByTimeAsync(5000);
    const times: number[] = [];
    shell.http.route(ENDPOINT, () => {
      times.push(Date.now());
      return marina;
    });
    const start = Date.now();
    const three = ['alpha', 'bravo', 'charlie'].map((q) => settle(search(q)));
    const cached = settle(search('cached one'));
    await vi.advanceTimersByTimeAsync(0);
    expect(cached.done).toBe(true);
    expect(cached.value).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(2500);
    expect(three.every((s) => s.done && !s.error)).toBe(true);
    expect(times.map((t) => t - start)).toEqual([0, 1000, 2000]);
  });

  it('reports each failure with its text and caches none', async () => {
    const cases: [string, FakeHttpReply, string, number?][] = [
      ['503', { status: 503, body: 'busy' }, 'Photon HTTP 503', 503],
      ['html', { status: 200, body: '<html>' }, 'Photon returned unparseable JSON: '],
      ['array', { status: 200, body: '[]' }, 'Photon returned a non-object body'],
      ['message', { status: 200, body: '{"message":"bad"}' }, 'Photon error: bad'],
      ['no features', { status: 200, body: '{}' }, 'Photon response had no features array'],
      ['refused', failWith('Connection refused'), 'Photon request failed: Connection refused'],
    ];
    for (const [what, reply, message, status] of cases) {
      shell.http.reset();
      serve(reply);
      const search = createPlaceSearch();
      const error = await search('marina').catch((e: unknown) => e);
      expect(error, what).toMatchObject({ name: 'PlaceSearchError', status });
      expect((error as Error).message.startsWith(message), `${what}: ${String(error)}`).toBe(true);
      serve();
      await vi.advanceTimersByTimeAsync(1000);
      await expect(search('marina'), what).resolves.toHaveLength(1);
      expect(shell.http.requests, what).toHaveLength(2);
    }
  });

  it('cancels a request that hangs after 8 s', async () => {
    serve(HANG);
    const result = settle(createPlaceSearch()('marina'));
    await vi.advanceTimersByTimeAsync(7900);
    expect(result.done).toBe(false);
    await vi.advanceTimersByTimeAsync(200);
    expect(result.done).toBe(true);
    expect(String(result.error)).toContain('Photon request timed out after 8000 ms');
    expect(shell.http.requests[0]?.cancelled).toBe(true);
  });
});

describe('place reader', () => {
  it('skips features without a valid position and builds labels and addresses', () => {
    const street = { housenumber: '12', street: 'Shore Road' };
    const rest = { city: 'Harbourtown', state: 'Lake County', country: 'United States' };
    const places = readPlaces([
      feature({
        osm_type: 'N',
        osm_id: 123,
        name: '  Harbour Marina ',
        ...street,
        ...rest,
        type: 'house',
        osm_key: 'leisure',
        osm_value: 'marina',
        countrycode: 'US',
      }),
      feature({ name: 'Pole' }, [0, 91]),
      feature({ name: 'Text' }, ['-83.4', '44.0']),
      feature({ name: 'One' }, [1]),
      'garbage',
      feature({ osm_type: 'W', osm_id: 7, ...street, city: 'Harbourtown' }),
      feature({}),
    ]);
    expect(places.map((p) => [p.id, p.label, p.address])).toEqual([
      ['N123#0', 'Harbour Marina', '12 Shore Road, Harbourtown, Lake County, United States'],
      ['W7#5', '12 Shore Road', 'Harbourtown'],
      ['#6', '', ''],
    ]);
    expect(places[0]).toMatchObject({
      lat: 44.0,
      lon: -83.4,
      kind: 'house',
      osmKey: 'leisure',
      osmValue: 'marina',
      countryCode: 'US',
    });
  });

  it('turns a place into a waypoint with a fresh 8-character id', () => {
    const [place] = readPlaces([feature({ name: 'Dock' }, [-83.45678, 44.01234])]);
    if (!place) throw new Error('no place read');
    const a = placeToWaypoint(place);
    const b = placeToWaypoint(place);
    expect(a).toMatchObject({ name: 'Dock', lat: 44.01234, lon: -83.45678 });
    expect(a.id).toMatch(/^[a-z0-9]{8}$/);
    expect(a.id).not.toBe(b.id);
  });
});
