// Small charts for the grid router's tests, laid out in metres east and north of 70° W, 42° N,
// with the water model the loader would give for them.
import type { ChartWorld } from 'testbed/charts/world';
import { rect, type Pt } from 'testbed/charts/routingWorld';
import type { RouteWaypoint } from '../../route';
import type { Box } from '../../tiles/types';
import { waterModelOf } from './worldModel';

const M_PER_DEG_LAT = 111_194.93;
export const ORIGIN: Pt = [-70, 42];
const KX = M_PER_DEG_LAT * Math.cos((ORIGIN[1] * Math.PI) / 180);

/** The point x metres east and y metres north of the origin. */
export const at = (x: number, y: number): Pt => [ORIGIN[0] + x / KX, ORIGIN[1] + y / M_PER_DEG_LAT];
/** The closed ring of a rectangle in metres. */
export const boxM = (x0: number, y0: number, x1: number, y1: number): Pt[] =>
  rect(...at(x0, y0), ...at(x1, y1));
export const bboxM = (w: number, h: number): Box => {
  // A millimetre short, so a box of whole cells does not round up to one more row.
  const [maxLon, maxLat] = at(w - 0.001, h - 0.001);
  return { minLon: ORIGIN[0], minLat: ORIGIN[1], maxLon, maxLat };
};

export const chart = (fields: Partial<ChartWorld>): ChartWorld => ({
  name: 'grid chart',
  layers: {},
  chart: null,
  ...fields,
});

export const area = (rings: Pt[][], depth: number, band = 5) => ({
  rings,
  props: { band, DRVAL1: depth },
});

/** A world, its box of w × h metres and the model of that box. */
export function gridCase(w: number, h: number, fields: Partial<ChartWorld>, complete = true) {
  const world = chart(fields);
  const bbox = bboxM(w, h);
  return { world, bbox, model: waterModelOf(world, bbox, { complete }) };
}

export const waypoint = (id: string, p: Pt, name = ''): RouteWaypoint => ({
  id,
  name,
  lon: p[0],
  lat: p[1],
  via: 'placed',
});
