// The routing stand-ins in this process: the cloud's routing tiles (a cloud API with only the
// tiles route) and the ENC query services of the map services stand-in.
import assert from 'node:assert/strict';
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { after, before, describe, test } from 'node:test';
import tiles from '../cloud/src/routes/tiles.js';
import { CloudApi } from '../cloud/src/server.js';
import { rect, key, type WorldEdge } from './routingWorld.js';
import { ChartServices } from './services.js';
import type { ChartWorld } from './world.js';

const post = (url: string, body: unknown, type = 'application/json') =>
  fetch(url, {
    method: 'POST',
    headers: { 'Content-Type': type },
    body: typeof body === 'string' ? body : JSON.stringify(body),
  });

const world: ChartWorld = {
  name: 'small',
  chart: null,
  layers: { depare: [{ rect: [0.001, 0.001, 0.003, 0.003], props: { DRVAL1: 2, band: 5 } }] },
  depthAreas: [
    { rings: [rect(0.0101234567, 0.01, 0.02, 0.02)], props: { DRVAL1: 5, DRVAL2: 10 } },
    { rings: [rect(0.0111, 0.011, 0.012, 0.012)], props: { DRVAL1: 7 } },
  ],
  dangers: {
    '36': [{ point: [0.015, 0.015], attributes: { VALSOU: 1, OBJNAM: 'W' } }, { attributes: {} }],
  },
  tileSets: {
    graph: {
      regions: [{ minLon: -0.1, maxLon: 0.1, minLat: -0.1, maxLat: 0.1 }],
      zoom: 12,
      version: 4,
    },
  },
  // Across the prime meridian, the border of tiles 2047 and 2048 at zoom 12.
  graph: [{ a: key(-0.01, 0.01), b: key(0.01, 0.01), m: 2200 } as WorldEdge],
};

describe('the ENC query services', () => {
  const charts = new ChartServices();
  let base = '';
  const query = (layer: number, form: Record<string, string>) =>
    post(
      `${base}/arcgis/rest/services/encdirect/enc_harbour/MapServer/${layer}/query`,
      new URLSearchParams(form).toString(),
      'application/x-www-form-urlencoded',
    ).then(
      (r) =>
        r.json() as Promise<{
          features: { attributes: Record<string, unknown>; geometry?: { rings?: number[][][] } }[];
          exceededTransferLimit?: boolean;
        }>,
    );
  const envelope = (xmin: number, ymin: number, xmax: number, ymax: number) =>
    JSON.stringify({ xmin, ymin, xmax, ymax, spatialReference: { wkid: 4326 } });
  before(async () => {
    await charts.start(0);
    base = charts.origin;
  });
  after(() => charts.stop());

  test('answers the features over the envelope with the fields asked, rounded, and logs the form', async () => {
    await post(`${base}/__testbed/enc`, { world });
    const form = {
      geometry: envelope(0.009, 0.009, 0.03, 0.03),
      outFields: 'DRVAL1',
      geometryPrecision: '5',
      f: 'json',
    };
    const r = await query(227, form);
    assert.deepEqual(
      r.features.map((f) => f.attributes),
      [{ DRVAL1: 5 }, { DRVAL1: 7 }],
    );
    assert.equal(r.features[0]?.geometry?.rings?.[0]?.[0]?.[0], 0.01012);
    assert.equal(r.exceededTransferLimit, undefined);
    const logged = (await (await fetch(`${base}/__testbed/requests`)).json()) as {
      requests: { form?: Record<string, string> }[];
    };
    assert.deepEqual(logged.requests.at(-1)?.form, form);
    // A danger without geometry comes back with every envelope.
    const dangers = await query(36, { ...form, outFields: 'OBJECTID,OBJNAM' });
    assert.deepEqual(
      dangers.features.map((f) => f.attributes),
      [
        { OBJECTID: 1, OBJNAM: 'W' },
        { OBJECTID: 2, OBJNAM: null },
      ],
    );
  });

  test('caps a layer at its record count, first by OBJECTID, and takes planted answers', async () => {
    await post(`${base}/__testbed/enc`, { world });
    await post(`${base}/__testbed/enc/limits`, { layer: 227, maxRecordCount: 1 });
    const r = await query(227, { geometry: envelope(0, 0, 1, 1), outFields: 'OBJECTID' });
    assert.deepEqual(r, {
      features: [{ attributes: { OBJECTID: 1 }, geometry: r.features[0]?.geometry }],
      exceededTransferLimit: true,
    });
    await post(`${base}/__testbed/enc`, { answers: { '233': { text: 'not json' } } });
    const planted = await fetch(
      `${base}/arcgis/rest/services/encdirect/enc_harbour/MapServer/233/query?f=json`,
    );
    assert.equal(await planted.text(), 'not json');
    await post(`${base}/__testbed/reset`, {});
    const again = await query(227, { geometry: envelope(0, 0, 1, 1), outFields: 'OBJECTID' });
    assert.equal(again.exceededTransferLimit, undefined);
  });
});

describe('the cloud routing tiles', () => {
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

  test('puts a border edge into both tiles, reversed in one, and plants exact answers', async () => {
    assert.equal((await post(`${base}/__testbed/tiles`, { world })).status, 200);
    const meta = await (await fetch(`${base}/tiles/graph/meta.json`)).json();
    assert.deepEqual(meta, world.tileSets?.graph);
    assert.equal((await fetch(`${base}/tiles/land/meta.json`)).status, 404);
    const y = 2047;
    const west = (await (await fetch(`${base}/tiles/graph/12/2047/${y}.json?v=4`)).json()) as {
      edges: WorldEdge[];
    };
    const east = (await (await fetch(`${base}/tiles/graph/12/2048/${y}.json?v=4`)).json()) as {
      edges: WorldEdge[];
    };
    assert.equal(west.edges.length, 1);
    assert.equal(east.edges.length, 1);
    assert.deepEqual([west.edges[0]?.a, west.edges[0]?.b], [key(-0.01, 0.01), key(0.01, 0.01)]);
    assert.deepEqual([east.edges[0]?.a, east.edges[0]?.b], [key(0.01, 0.01), key(-0.01, 0.01)]);
    await post(`${base}/__testbed/tiles`, {
      files: { '/tiles/graph/12/2047/2047.json': { text: '{bad' } },
    });
    assert.equal(await (await fetch(`${base}/tiles/graph/12/2047/2047.json?v=4`)).text(), '{bad');
  });
});
