// The ENC stand-in's point and polyline queries and its survey-quality layer, in this process.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { rect } from './routingWorld.js';
import { ChartServices } from './services.js';
import type { ChartWorld } from './world.js';

const M_PER_DEG = 111_194.93;
const eastBy = (lat: number, m: number) => m / (M_PER_DEG * Math.cos((lat * Math.PI) / 180));

const world: ChartWorld = {
  name: 'queries',
  chart: null,
  layers: {},
  depthAreas: [
    { rings: [rect(0, 10, 0.01, 10.01)], props: { DRVAL1: 3, DRVAL2: 5 } },
    { rings: [rect(0.02, 10, 0.03, 10.01)], props: { DRVAL1: 9, DRVAL2: 12 } },
  ],
  dangers: {
    '36': [
      { point: [eastBy(10.005, 200), 10.005], attributes: { OBJNAM: 'near' } },
      { point: [eastBy(10.005, 300), 10.005], attributes: { OBJNAM: 'far' } },
    ],
  },
  surveyQuality: [{ rings: [rect(-1, 9, 1, 11)], props: { CATZOC: 4, SUREND: '20030901' } }],
};

interface Answer {
  features: { attributes: Record<string, unknown>; geometry?: unknown }[];
  exceededTransferLimit?: boolean;
  error?: { message: string };
}

describe('the ENC point and polyline queries', () => {
  const charts = new ChartServices();
  let base = '';
  const layer = (id: number) =>
    `${base}/arcgis/rest/services/encdirect/enc_harbour/MapServer/${id}/query`;
  const post = async (id: number, form: Record<string, string>): Promise<Answer> =>
    (await fetch(layer(id), {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams(form).toString(),
    }).then((r) => r.json())) as Answer;
  const line = (points: [number, number][]) =>
    JSON.stringify({ paths: [points], spatialReference: { wkid: 4326 } });
  before(async () => {
    await charts.start(0);
    base = charts.origin;
    await fetch(`${base}/__testbed/enc`, { method: 'POST', body: JSON.stringify({ world }) });
  });
  after(() => charts.stop());

  test('a point GET answers the depth areas holding it, attributes only', async () => {
    const q = new URLSearchParams({
      geometry: '0.005,10.005',
      geometryType: 'esriGeometryPoint',
      outFields: 'DRVAL1,DRVAL2',
      returnGeometry: 'false',
      f: 'json',
    });
    const inside = (await (await fetch(`${layer(227)}?${q}`)).json()) as Answer;
    assert.deepEqual(inside, { features: [{ attributes: { DRVAL1: 3, DRVAL2: 5 } }] });
    q.set('geometry', '0.015,10.005');
    assert.deepEqual(await (await fetch(`${layer(227)}?${q}`)).json(), { features: [] });
  });

  test('a polyline answers what it meets, or what lies within the distance of it', async () => {
    const across: [number, number][] = [
      [0.005, 9.99],
      [0.005, 10.02],
    ];
    const met = await post(227, {
      geometry: line(across),
      geometryType: 'esriGeometryPolyline',
      outFields: 'DRVAL1',
    });
    assert.deepEqual(
      met.features.map((f) => f.attributes),
      [{ DRVAL1: 3 }],
    );
    const meridian: [number, number][] = [
      [0, 10],
      [0, 10.01],
    ];
    const form = {
      geometry: line(meridian),
      geometryType: 'esriGeometryPolyline',
      distance: '250',
      units: 'esriSRUnit_Meter',
      outFields: 'OBJNAM',
    };
    const near = await post(36, form);
    assert.deepEqual(
      near.features.map((f) => f.attributes),
      [{ OBJNAM: 'near' }],
    );
    const plain = await post(36, { ...form, distance: '0' });
    assert.deepEqual(plain.features, []);
    const quality = await post(223, {
      ...form,
      outFields: 'CATZOC,SUREND',
      returnGeometry: 'false',
    });
    assert.deepEqual(quality.features, [{ attributes: { CATZOC: 4, SUREND: '20030901' } }]);
    const bad = await post(36, { ...form, units: 'esriSRUnit_Foot' });
    assert.equal(bad.error?.message, 'Invalid geometry');
  });

  test('caps a polyline answer at the layer record count', async () => {
    await fetch(`${base}/__testbed/enc/limits`, {
      method: 'POST',
      body: JSON.stringify({ layer: 227, maxRecordCount: 1 }),
    });
    const both: [number, number][] = [
      [0.005, 10.005],
      [0.025, 10.005],
    ];
    const r = await post(227, {
      geometry: line(both),
      geometryType: 'esriGeometryPolyline',
      outFields: 'DRVAL1',
    });
    assert.deepEqual(
      r.features.map((f) => f.attributes),
      [{ DRVAL1: 3 }],
    );
    assert.equal(r.exceededTransferLimit, true);
  });
});
