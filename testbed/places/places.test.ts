// The place-search stand-in in this process on free loopback ports, trusted through its own CA;
// then its start script as `make run` uses it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import https from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { controlCall } from '../lib/control.js';
import { BAY_BOX, bay } from '../charts/world.js';
import { PlacesStandIn, loadFixture } from './server.js';

interface Answer {
  status: number;
  body: string;
}

function get(origin: string, ca: string, path: string, headers: Record<string, string> = {}) {
  return new Promise<Answer>((resolve, reject) => {
    const req = https.get(`${origin}${path}`, { ca, headers, timeout: 60_000 }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (c: string) => (body += c));
      res.on('end', () => resolve({ status: res.statusCode ?? 0, body }));
    });
    req.on('timeout', () => req.destroy(new Error('timed out')));
    req.on('error', reject);
  });
}

const names = (a: Answer) =>
  (
    JSON.parse(a.body) as { features: { properties: { name?: string; street?: string } }[] }
  ).features.map((f) => f.properties.name ?? `${f.properties.street}`);

describe('the place-search stand-in', () => {
  const dir = mkdtempSync(join(tmpdir(), 'places-'));
  const standIn = new PlacesStandIn(dir);
  let ca = '';
  const api = (path: string, headers?: Record<string, string>) =>
    get(standIn.origin, ca, path, headers);
  const control = (method: string, path: string, body?: unknown) =>
    controlCall('places', standIn.controlOrigin, method, path, body);

  before(async () => {
    await standIn.start(0, 0);
    ca = readFileSync(standIn.ca, 'utf8');
  });
  after(async () => {
    await standIn.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  test('matches every word in name, street or city, nearest the bias first, cut to limit', async () => {
    await control('POST', 'reset');
    assert.deepEqual(names(await api('/api?q=BAY+marina&limit=6')), [
      'Marina Bay',
      'North Bay Marina',
    ]);
    const near = await api(
      '/api?q=marina&limit=2&lat=44.06&lon=-83.44&zoom=12&location_bias_scale=0.4',
    );
    assert.deepEqual(names(near), ['North Bay Marina', 'Marina Bay']);
    assert.deepEqual(names(await api('/api?q=shore+road&limit=6&lat=44.02&lon=-83.495')), [
      'Shore Road',
      'Fuel Dock',
      'Harbourtown Municipal Marina',
    ]);
    const feature = (
      JSON.parse((await api('/api?q=marina+bay&limit=1')).body) as { features: unknown[] }
    ).features[0];
    assert.deepEqual(feature, {
      type: 'Feature',
      geometry: { type: 'Point', coordinates: [-83.46, 44.012] },
      properties: {
        name: 'Marina Bay',
        housenumber: '1',
        street: 'Harbour Drive',
        city: 'Harbourtown',
        state: 'Lake County',
        country: 'United States',
        countrycode: 'US',
        osm_type: 'N',
        osm_id: 1001,
        type: 'house',
        osm_key: 'leisure',
        osm_value: 'marina',
      },
    });
    const missing = await api('/api?limit=6');
    assert.deepEqual([missing.status, JSON.parse(missing.body)], [400, { message: 'missing q' }]);
  });

  test('logs each request with its headers and takes a fixture of its own', async () => {
    await control('POST', 'reset');
    const before = Date.now();
    await api('/api?q=dock&limit=6', { 'User-Agent': 'Probe (+https://x.test)' });
    const { requests } = await control('GET', 'requests');
    assert.equal(requests.length, 1);
    assert.deepEqual(
      [requests[0].method, requests[0].path, requests[0].query, requests[0].headers['user-agent']],
      ['GET', '/api', { q: 'dock', limit: '6' }, 'Probe (+https://x.test)'],
    );
    assert.ok(requests[0].at >= before);
    await control('POST', 'fixture', { places: [{ name: 'Lone Dock', lat: 44, lon: -83.4 }] });
    assert.deepEqual(names(await api('/api?q=dock')), ['Lone Dock']);
    await assert.rejects(
      control('POST', 'fixture', { places: [{ name: 'No position' }] }),
      /HTTP 400/,
    );
  });

  test('answers with each fault, for `times` requests or until cleared', async () => {
    await control('POST', 'reset');
    const cases: [object, number, string][] = [
      [{ status: 503, body: 'busy' }, 503, 'busy'],
      [{ message: 'bad' }, 200, '{"message":"bad"}'],
      [{ text: '<html>' }, 200, '<html>'],
      [{ noFeatures: true }, 200, '{"type":"FeatureCollection"}'],
    ];
    for (const [fault, status, body] of cases) {
      await control('POST', 'faults', { ...fault, times: 1 });
      assert.deepEqual(await api('/api?q=dock'), { status, body }, JSON.stringify(fault));
      assert.equal((await api('/api?q=dock')).status, 200, 'then normal again');
    }
    await control('POST', 'faults', { status: 500 });
    assert.equal((await api('/api?q=dock')).status, 500);
    assert.equal((await api('/api?q=dock')).status, 500);
    await control('DELETE', 'faults');
    assert.equal((await api('/api?q=dock')).status, 200);

    await control('POST', 'faults', { delayMs: 300, times: 1 });
    const t0 = Date.now();
    assert.equal((await api('/api?q=dock')).status, 200);
    assert.ok(Date.now() - t0 >= 290);
    await control('POST', 'faults', { hang: true, times: 1 });
    const hung = api('/api?q=dock');
    let settled = false;
    void hung.then(
      () => (settled = true),
      () => (settled = true),
    );
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(settled, false);
    await assert.rejects(control('POST', 'faults', { status: 'x' }), /HTTP 400/);
  });

  test('every valid fixture entry lies in the bay water; one lies at latitude 91', () => {
    const places = loadFixture();
    const valid = places.filter((p) => Math.abs(p.lat) <= 90);
    assert.equal(places.length - valid.length, 1);
    assert.ok(places.some((p) => p.lat === 91));
    assert.ok(
      valid.some((p) => !p.name && p.street && p.housenumber),
      'a bare street address',
    );
    const inside = (
      [w, s, e, n]: [number, number, number, number],
      p: { lat: number; lon: number },
    ) => p.lon >= w && p.lon <= e && p.lat >= s && p.lat <= n;
    for (const p of valid) {
      const what = p.name ?? p.street;
      assert.ok(inside(BAY_BOX, p), `${what} is in the bay`);
      for (const land of bay.layers.lndare ?? [])
        assert.ok(!land.rect || !inside(land.rect, p), `${what} is not on land`);
    }
  });
});

test('places/start serves with its CA in the run folder; testbed/stop ends it', async () => {
  const runDir = mkdtempSync(join(tmpdir(), 'places-run-'));
  const env = { ...process.env, TESTBED_RUN_DIR: runDir };
  const root = new URL('..', import.meta.url).pathname;
  try {
    const out = execFileSync(join(root, 'places/start'), { env, encoding: 'utf8' });
    assert.match(out, /^PLACES_STANDIN=https:\/\/127\.0\.0\.1:8446/m);
    const ca = readFileSync(join(runDir, 'places/ca.pem'), 'utf8');
    const r = await get('https://127.0.0.1:8446', ca, '/api?q=marina+bay&limit=6');
    assert.deepEqual(names(r), ['Marina Bay', 'North Bay Marina']);
    const pid = Number(readFileSync(join(runDir, 'places.pid'), 'utf8'));
    execFileSync(join(root, 'stop'), { env, stdio: 'ignore' });
    // Gone, or a zombie its new parent has yet to reap.
    const state = () => {
      try {
        return readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /, '')[0];
      } catch {
        return 'gone';
      }
    };
    assert.match(state() ?? '', /^(gone|Z|X)$/);
  } finally {
    execFileSync(join(root, 'stop'), { env, stdio: 'ignore' });
    rmSync(runDir, { recursive: true, force: true });
  }
});
