// The chart stand-ins in this process: the cloud's chart tiles route (on a cloud API with only
// that route) and the map services, each on a free loopback port.
import assert from 'node:assert/strict';
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { after, before, describe, test } from 'node:test';
import { VectorTile } from '@mapbox/vector-tile';
import { PbfReader } from 'pbf';
import tiles from '../cloud/src/routes/tiles.js';
import { CloudApi } from '../cloud/src/server.js';
import { ChartServices } from './services.js';
import { BAY_POINTS, bay, tileRange } from './world.js';

function tileAt(p: { lat: number; lon: number }, z: number): [number, number, number] {
  const r = tileRange([p.lon, p.lat, p.lon, p.lat], z);
  return [z, r.x[0], r.y[0]];
}

describe('the cloud chart tiles', () => {
  let base = '';
  let server: http.Server;
  before(async () => {
    const api = new CloudApi();
    tiles(api);
    server = http.createServer((req, res) => void api.handle(req, res));
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
    base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  });
  after(() => {
    server.closeAllConnections();
    server.close();
  });

  test('a tile over the bay decodes into depth areas with DRVAL1 and band', async () => {
    const [z, x, y] = tileAt(BAY_POINTS.depth5to10, 12);
    const r = await fetch(`${base}/tiles/chart/${z}/${x}/${y}.mvt?v=${bay.chart?.numTiles}`);
    assert.equal(r.status, 200);
    assert.equal(r.headers.get('content-type'), 'application/x-protobuf');
    const tile = new VectorTile(new PbfReader(new Uint8Array(await r.arrayBuffer())));
    const depare = tile.layers.depare;
    assert.ok(depare, `layers: ${Object.keys(tile.layers).join(', ')}`);
    const areas = Array.from({ length: depare.length }, (_, i) => depare.feature(i).properties);
    assert.ok(areas.some((p) => p.DRVAL1 === 5 && p.band === 5));
    assert.ok(areas.some((p) => p.DRVAL1 === 10 && p.band === 3));
  });

  test('an empty tile is 204, a malformed path 404, and the coverage follows the world', async () => {
    assert.equal((await fetch(`${base}/tiles/chart/12/0/0.mvt`)).status, 204);
    assert.equal((await fetch(`${base}/tiles/chart/12/0/x.mvt`)).status, 404);
    const meta = await fetch(`${base}/tiles/chart/meta.json`);
    assert.deepEqual(await meta.json(), { maxZoom: 14, numTiles: bay.chart?.numTiles });
    const pick = (world: string) =>
      fetch(`${base}/__testbed/tiles`, { method: 'POST', body: JSON.stringify({ world }) });
    assert.equal((await pick('nowhere')).status, 400);
    assert.equal((await pick('uncharted')).status, 200);
    assert.equal((await fetch(`${base}/tiles/chart/meta.json`)).status, 404);
    const [z, x, y] = tileAt(BAY_POINTS.depth5to10, 12);
    assert.equal((await fetch(`${base}/tiles/chart/${z}/${x}/${y}.mvt`)).status, 204);
    await fetch(`${base}/__testbed/reset`, { method: 'POST', body: '{}' });
    assert.equal((await fetch(`${base}/tiles/chart/meta.json`)).status, 200);
  });
});

describe('the map services', () => {
  const services = new ChartServices();
  let base = '';
  before(async () => {
    await services.start(0);
    base = services.origin;
  });
  after(() => services.stop());

  const ENC =
    '/arcgis/rest/services/MCS/ENCOnline/MapServer/exts/MaritimeChartService/MapServer/export';
  const FIXED = {
    bbox: '1,2,3,4',
    bboxSR: '3857',
    imageSR: '3857',
    size: '256,256',
    format: 'png32',
    transparent: 'true',
    dpi: '96',
    f: 'image',
  };

  test('an export needs every fixed parameter; the log keeps display_params decoded', async () => {
    const display = JSON.stringify({ ECDISParameters: { version: '10.9.1' } });
    const ok = await fetch(
      `${base}${ENC}?${new URLSearchParams({ ...FIXED, display_params: display })}`,
      {
        headers: { Origin: 'berthlark://localhost' },
      },
    );
    assert.equal(ok.status, 200);
    assert.equal(ok.headers.get('content-type'), 'image/png');
    assert.equal(ok.headers.get('access-control-allow-origin'), 'berthlark://localhost');
    for (const drop of ['bboxSR', 'bbox', 'f']) {
      const q = new URLSearchParams(FIXED);
      q.delete(drop);
      assert.equal((await fetch(`${base}${ENC}?${q}`)).status, 400, drop);
    }
    const log = (await (await fetch(`${base}/__testbed/requests`)).json()) as {
      requests: { path: string; query: Record<string, string>; at: number }[];
    };
    assert.equal(log.requests[0]?.query.display_params, display);
    assert.equal(typeof log.requests[0]?.at, 'number');
  });

  test('the glyph range 0-255 holds the digits; other ranges are empty', async () => {
    const r = await fetch(`${base}/fonts/Noto%20Sans%20Regular/0-255.pbf`);
    const pbf = new PbfReader(new Uint8Array(await r.arrayBuffer()));
    const ids: number[] = [];
    let name = '';
    pbf.readFields((tag, _, p) => {
      if (tag !== 1) return;
      p.readMessage((t, __, q) => {
        if (t === 1) name = q.readString();
        if (t === 3)
          q.readMessage((g, ___, s) => {
            if (g === 1) ids.push(s.readVarint());
          }, null);
      }, null);
    }, null);
    assert.equal(name, 'Noto Sans Regular');
    for (const d of '0123456789') assert.ok(ids.includes(d.charCodeAt(0)), d);
    const other = await fetch(`${base}/fonts/Noto%20Sans%20Regular/256-511.pbf`);
    assert.equal((await other.arrayBuffer()).byteLength, 0);
  });

  test('faults hit the tiles they match; signals are set and read', async () => {
    const topo = '/arcgis/rest/services/USGSTopo/MapServer/tile/12/1500/1100';
    await fetch(`${base}/__testbed/faults`, {
      method: 'POST',
      body: JSON.stringify({
        match: { path: '/arcgis/rest/services/USGSTopo/*' },
        times: 2,
        respond: { status: 500 },
      }),
    });
    assert.equal((await fetch(`${base}${topo}`)).status, 500);
    assert.equal((await fetch(`${base}/10/1/2.png`)).status, 200);
    assert.equal((await fetch(`${base}${topo}`)).status, 500);
    assert.equal((await fetch(`${base}${topo}`)).status, 200);
    const read = async () =>
      (await (await fetch(`${base}/__testbed/signal/captured`)).json()) as unknown;
    assert.deepEqual(await read(), { set: false });
    await fetch(`${base}/__testbed/signal/captured`, { method: 'POST' });
    assert.deepEqual(await read(), { set: true });
  });
});
