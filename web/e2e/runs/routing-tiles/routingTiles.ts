// The bay's routing data loaded in the page of the real program: ENC queries and tiles over
// routedFetch (plain http to the stand-ins goes through lan_http_request), chart tiles over the
// page's fetch. Right answers come from the charted world itself.
import { bay, BAY_POINTS, BAY_ROUTING } from 'testbed/charts/world.js';
import { shellIpc } from '../../../src/bridge/shell/ipc';
import { chartLandProbe } from '../../../src/planner/tiles/chartLandProbe';
import { fetchRoutingGraph } from '../../../src/planner/tiles/routingGraph';
import { boxAround } from '../../../src/planner/tiles/tileMath';
import { waterModelSource } from '../../../src/planner/tiles/waterModel';
import type { Box } from '../../../src/planner/tiles/types';
import { equal, ok, same, test } from '../../harness';

const BAY: Box = {
  minLat: BAY_ROUTING.region.minLat,
  minLon: BAY_ROUTING.region.minLon,
  maxLat: BAY_ROUTING.region.maxLat,
  maxLon: BAY_ROUTING.region.maxLon,
};

test('the page talks through the shell', async () => {
  ok(shellIpc() !== undefined, 'the injected IPC object is there');
});

test('the bay water model is complete and matches the world', async () => {
  const model = await waterModelSource()(BAY);
  same(model.failures, [], 'failures');
  equal(model.complete, true, 'complete');
  const dangers = Object.values(bay.dangers ?? {}).flat();
  const placeable = dangers.filter((d) => d.point || d.line || d.rings).length;
  equal(model.hazards.length, placeable, 'charted dangers');
  equal(model.unsurveyedAreas.length, bay.unsurveyedAreas?.length, 'unsurveyed areas');
  equal(
    model.depthAreas.filter((a) => a.band === undefined).length,
    (bay.layers.depare ?? []).length + (bay.depthAreas ?? []).length,
    'ENC depth areas',
  );
  same(
    model.corridors.map((c) => c.id),
    (bay.lanes ?? []).map((l) => l.id),
    'channels',
  );
  ok(model.landMask !== null && model.survey !== null, 'land mask and survey loaded');
});

test('the bay routing graph holds every edge of the world once', async () => {
  const g = await fetchRoutingGraph(BAY);
  ok(g !== null, 'a graph');
  equal(g.complete, true, 'complete');
  equal(g.edges.length, (bay.graph ?? []).length, 'edges');
});

test('the chart-land probe reads land and water of the chart tiles', async () => {
  const box = boxAround([BAY_POINTS.land, BAY_POINTS.water], 1000);
  ok(box !== null, 'a box');
  const probe = await chartLandProbe(box);
  ok(probe !== null, 'a probe');
  equal(probe(BAY_POINTS.land.lon, BAY_POINTS.land.lat), true, 'land point');
  equal(probe(BAY_POINTS.water.lon, BAY_POINTS.water.lat), false, 'water point');
});
