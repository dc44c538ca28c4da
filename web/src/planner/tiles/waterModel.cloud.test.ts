// The water model against the ENC services stand-in and the cloud's routing tiles.
import { describe, expect, it } from 'vitest';
import type { ChartWorld } from 'testbed/charts/world';
import { bay, BAY_ROUTING } from 'testbed/charts/world';
import { rect } from 'testbed/charts/routingWorld';
import { ENC_AREA_LAYERS, ENC_HAZARD_LAYERS, hazardFields } from './encReaders';
import { tileX, tileY } from './tileMath';
import { waterModelSource } from './waterModel';
import {
  chartsRequests,
  encLimit,
  loadWorld,
  must,
  plantTiles,
  setupChartStandIns,
} from '../testing/chartStandIns';
import type { Box } from './types';

setupChartStandIns();

const BAY: Box = {
  minLat: BAY_ROUTING.region.minLat,
  minLon: BAY_ROUTING.region.minLon,
  maxLat: BAY_ROUTING.region.maxLat,
  maxLon: BAY_ROUTING.region.maxLon,
};
const ORDER = [...ENC_AREA_LAYERS.map((l) => l.id), ...ENC_HAZARD_LAYERS.map((l) => l.id)];
const encRequests = async () => (await chartsRequests()).filter((r) => r.form);
const layerOf = (path: string) => Number(must(/\/(\d+)\/query$/.exec(path))[1]);

describe('water model', () => {
  it('asks every layer in order, spaced, with the exact form, and matches the bay', async () => {
    const model = await waterModelSource()(BAY);
    const reqs = await encRequests();
    expect(reqs.map((r) => layerOf(r.path))).toEqual(ORDER);
    expect(reqs.every((r) => r.method === 'POST')).toBe(true);
    // The stand-in stamps a request when its handler runs: a stamp the event loop holds back
    // shortens one gap and lengthens the next, so the mean gap holds the spacing and each gap
    // need only rule out a burst.
    const gaps = reqs.slice(1).map((r, i) => r.at - must(reqs[i]).at);
    expect(gaps.reduce((a, b) => a + b, 0) / gaps.length).toBeGreaterThanOrEqual(110);
    for (const gap of gaps) expect(gap).toBeGreaterThanOrEqual(60);
    expect(must(reqs[0]).path).toBe(
      '/arcgis/rest/services/encdirect/enc_harbour/MapServer/227/query',
    );
    expect(must(reqs[3]).path).toBe(
      '/arcgis/rest/services/encdirect/enc_coastal/MapServer/171/query',
    );
    expect(must(reqs[0]).form).toEqual({
      geometry: JSON.stringify({
        xmin: BAY.minLon,
        ymin: BAY.minLat,
        xmax: BAY.maxLon,
        ymax: BAY.maxLat,
        spatialReference: { wkid: 4326 },
      }),
      geometryType: 'esriGeometryEnvelope',
      inSR: '4326',
      outSR: '4326',
      spatialRel: 'esriSpatialRelIntersects',
      outFields: 'DRVAL1,DRVAL2',
      returnGeometry: 'true',
      geometryPrecision: '5',
      f: 'json',
    });
    expect(must(reqs[5]).form?.outFields).toBe(hazardFields(must(ENC_HAZARD_LAYERS[1])));

    expect(model.complete).toBe(true);
    expect(model.failures).toEqual([]);
    // From the world: ENC depth areas carry no band, depth-tile areas do.
    const encDepth = (bay.layers.depare ?? []).length + (bay.depthAreas ?? []).length;
    expect(model.depthAreas.filter((a) => a.band === undefined)).toHaveLength(encDepth);
    expect(
      new Set(model.depthAreas.filter((a) => a.band !== undefined).map((a) => a.drval1)),
    ).toEqual(
      new Set([...(bay.layers.depare ?? []), ...(bay.depthAreas ?? [])].map((a) => a.props.DRVAL1)),
    );
    expect(model.landAreas).toHaveLength(
      (bay.layers.lndare ?? []).length + (bay.land ?? []).length,
    );
    expect(model.unsurveyedAreas).toHaveLength(must(bay.unsurveyedAreas).length);
    const dangers = Object.values(must(bay.dangers)).flat();
    const placeable = dangers.filter((d) => d.point || d.line || d.rings);
    expect(model.hazards).toHaveLength(placeable.length);
    expect(model.unplaceableHazardCount).toBe(dangers.length - placeable.length);
    const wreck = must(model.hazards.find((h) => h.objnam === 'Channel Wreck'));
    expect([wreck.lon, wreck.lat]).toEqual(BAY_ROUTING.wreck.map((v) => Math.round(v * 1e5) / 1e5));
    expect(model.corridors.map((c) => c.id)).toEqual(must(bay.lanes).map((l) => l.id));
    expect(model.survey?.attribution).toBe(bay.bathyAttribution);
    expect(model.survey?.notForNavigation).toBe(
      'Not to be used for navigation. This is survey data, not a nautical chart.',
    );
    expect(model.landMask?.waters.length).toBeGreaterThan(0);
    // The summary follows every layer and tile line.
    const summary = model.log.findIndex((l) => l.startsWith('water model: '));
    expect(summary).toBe(model.log.length - 2);
    expect(model.log.at(-1)).toBe(
      `${dangers.length - placeable.length} charted danger(s) came back with no usable geometry and cannot be placed on the grid`,
    );
    expect(model.log.slice(0, 4)).toEqual(
      ENC_AREA_LAYERS.map((l) =>
        expect.stringMatching(`^layer ${l.id} ${l.serviceName}: \\d+ polygon\\(s\\)$`),
      ),
    );
    expect(model.requestCount).toBeGreaterThan(ORDER.length);
  });

  it('splits truncated answers within the budget, three levels deep at most', async () => {
    const whole = rect(BAY.minLon - 0.01, BAY.minLat - 0.01, BAY.maxLon + 0.01, BAY.maxLat + 0.01);
    const world: ChartWorld = {
      name: 'crowded',
      chart: null,
      layers: {},
      depthAreas: Array.from({ length: 12 }, (_, i) => ({
        rings: [whole],
        props: { band: 5, DRVAL1: i },
      })),
    };
    await loadWorld(world);
    await encLimit(227, 2);
    const model = await waterModelSource({ rateLimitMs: 0 })(BAY);
    const asked = (await encRequests()).filter((r) => layerOf(r.path) === 227);
    expect(asked.length).toBeLessThanOrEqual(48);
    const width = (r: (typeof asked)[number]) => {
      const g = JSON.parse(must(r.form?.geometry)) as { xmin: number; xmax: number };
      return g.xmax - g.xmin;
    };
    const smallest = Math.min(...asked.map(width));
    expect(smallest).toBeGreaterThan((BAY.maxLon - BAY.minLon) / 8 - 1e-4);
    expect(model.log).toContain(
      'layer 227 Harbor.Depth_Area: TRUNCATED and unsplittable; what arrived is kept, an unknown number is missing',
    );
    expect(model.log).toContain(
      'layer 227 Harbor.Depth_Area: BUDGET EXHAUSTED, one box left unasked',
    );
    const reasons = new Set(model.failures.filter((f) => f.layerId === 227).map((f) => f.reason));
    expect(reasons).toEqual(new Set(['truncated', 'budget']));
    expect(model.complete).toBe(false);
    expect(model.log.at(-1)).toMatch(/^INCOMPLETE: \d+ layer\/tile query\(ies\) went unanswered\./);
  });

  it('fails a bathymetry tile whose grid has the wrong size, and keeps the rest', async () => {
    const [w, s, e, n] = BAY_ROUTING.surveyBox;
    const x = tileX(w + 0.001, 12);
    const y = tileY(n - 0.001, 12);
    const cells = Buffer.alloc(99 * 2).toString('base64');
    await plantTiles({
      [`/tiles/bathy/12/${x}/${y}.json`]: { bbox: [w, s, e, n], w: 10, h: 10, d: cells },
    });
    const model = await waterModelSource({ rateLimitMs: 0 })(BAY);
    const error = `bathymetry tile 12/${x}/${y}: grid is 99 cells, expected 100`;
    expect(model.failures.filter((f) => f.layerId === -4)).toEqual([
      {
        layerId: -4,
        serviceName: `bathy-tiles 12/${x}/${y}`,
        kind: 'bathytiles',
        bbox: BAY,
        reason: 'request',
        error,
      },
    ]);
    expect(model.log).toContain(`bathymetry tile 12/${x}/${y}: FAILED — ${error}`);
    expect(model.complete).toBe(false);
  });
});
