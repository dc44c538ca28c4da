// The strait: a route due north along 83.45° W from 44.000° to 44.050° N (5,559.7 m, so 57
// depth-check samples 100 m apart, sample i at 44 + 0.05 × i/56), across depth bands, a wreck, an
// obstruction area wider than the corridor, survey bathymetry where the charts are silent,
// two survey-quality zones and depth tiles over its southern part. No sample lies on a band
// edge. The variants: charted deep everywhere (and far north, for a 300 km route), and 60 point
// dangers along the route. Tests compute their right answers from these numbers.
import { rect, type AreaFeature, type DangerFeature, type Pt } from '../routingWorld.js';
import type { ChartWorld } from '../world.js';

const M_PER_DEG_LAT = 111_194.93;
const LON = -83.45;
const W = -83.47;
const E = -83.43;

const eastBy = (lat: number, metres: number): number =>
  LON + metres / (M_PER_DEG_LAT * Math.cos((lat * Math.PI) / 180));

const band = (south: number, north: number, drval1: number, drval2: number): AreaFeature => ({
  rings: [rect(W, south, E, north)],
  props: { band: 5, DRVAL1: drval1, DRVAL2: drval2 },
});

export const STRAIT = {
  lon: LON,
  south: 44.0,
  north: 44.05,
  /** Depth bands south to north; `null` is water with no depth area at all. */
  bands: [
    { from: 43.99, to: 44.01, depthM: 6 },
    { from: 44.01, to: 44.015, depthM: 1.5 },
    { from: 44.015, to: 44.04, depthM: 8 },
    { from: 44.04, to: 44.045, depthM: null },
    { from: 44.045, to: 44.06, depthM: 4 },
  ],
  /** Layer 36, no charted depth: 200 m east of the route at 44.030°. */
  wreck: [eastBy(44.03, 200), 44.03] as Pt,
  /** Layer 156: every vertex about 480 m off the route. */
  obstruction: { west: -83.456, south: 44.02, east: -83.444, north: 44.029 },
  /** 3.0 m of survey depth where the charts have no depth area. */
  bathy: { bbox: [-83.46, 44.04, -83.44, 44.045] as [number, number, number, number], depthM: 3 },
  /** CATZOC B south of the split, C north of it. */
  qualitySplit: 44.025,
  /** The depth tiles cover only this box. */
  depthTiles: { minLon: W, maxLon: E, minLat: 44.0, maxLat: 44.022 },
  /** The 300 km route's north end on the deep variant. */
  farNorth: 44.0 + 300_000 / M_PER_DEG_LAT,
} as const;

const O = STRAIT.obstruction;

export const strait: ChartWorld = {
  name: 'strait',
  chart: null,
  layers: {},
  depthAreas: STRAIT.bands.flatMap((b) =>
    b.depthM === null ? [] : [band(b.from, b.to, b.depthM, b.depthM + 2)],
  ),
  dangers: {
    '36': [{ point: STRAIT.wreck, attributes: { CATWRK: 2, OBJNAM: 'Strait Wreck' } }],
    '156': [
      {
        rings: [rect(O.west, O.south, O.east, O.north)],
        attributes: { VALSOU: 1.2, CATOBS: 6, OBJNAM: 'Old Crib' },
      },
    ],
  },
  surveyQuality: [
    {
      rings: [rect(W, 43.99, E, STRAIT.qualitySplit)],
      props: { CATZOC: 3, SUREND: '19980612' },
    },
    {
      rings: [rect(W, STRAIT.qualitySplit, E, 44.06)],
      props: { CATZOC: 4, SUREND: '20030901' },
    },
  ],
  bathy: [
    { bbox: STRAIT.bathy.bbox, w: 4, h: 4, dm: Array<number>(16).fill(STRAIT.bathy.depthM * 10) },
  ],
  tileSets: {
    depth: { regions: [STRAIT.depthTiles], zoom: 13, version: 1 },
    bathy: {
      regions: [
        {
          minLon: STRAIT.bathy.bbox[0],
          minLat: STRAIT.bathy.bbox[1],
          maxLon: STRAIT.bathy.bbox[2],
          maxLat: STRAIT.bathy.bbox[3],
        },
      ],
      zoom: 12,
      version: 1,
    },
  },
};

/** Charted 8 m from the strait's south end to beyond the 300 km route; nothing else. */
export const straitDeep: ChartWorld = {
  name: 'strait-deep',
  chart: null,
  layers: {},
  depthAreas: [band(43.99, STRAIT.farNorth + 0.01, 8, 10)],
};

/** Latitude of depth-check sample i of the strait route. */
const sampleLat = (i: number) => STRAIT.south + ((STRAIT.north - STRAIT.south) * i) / 56;

/**
 * 60 point dangers on deep water: at samples 0–49, 30 + 2k m east, 20 with no charted depth,
 * 10 flagged shoaler than their area (VALSOU 6), 10 at VALSOU 1.0, 10 at VALSOU 12; and 10 at
 * VALSOU 15 by the last sample, 100–190 m east: the ones the list of 50 drops.
 */
function sixtyDangers(): Record<string, DangerFeature[]> {
  const layers = ['34', '33', '36'] as const;
  const out: Record<string, DangerFeature[]> = { '34': [], '33': [], '36': [] };
  for (let k = 0; k < 60; k++) {
    const dropped = k >= 50;
    const lat = dropped ? sampleLat(56) : sampleLat(k);
    const point: Pt = [eastBy(lat, dropped ? 100 + 10 * (k - 50) : 30 + 2 * k), lat];
    const attributes: DangerFeature['attributes'] =
      k < 20
        ? { WATLEV: 3 }
        : k < 30
          ? { VALSOU: 6, EXPSOU: 2 }
          : k < 40
            ? { VALSOU: 1 }
            : k < 50
              ? { VALSOU: 12 }
              : { VALSOU: 15 };
    out[layers[k % 3] as string]?.push({ point, attributes: { ...attributes, OBJNAM: `D${k}` } });
  }
  return out;
}

export const straitDangers: ChartWorld = {
  name: 'strait-dangers',
  chart: null,
  layers: {},
  depthAreas: [band(43.99, 44.06, 8, 10)],
  dangers: sixtyDangers(),
};

export const STRAIT_WORLDS: Record<string, ChartWorld> = {
  strait,
  'strait-deep': straitDeep,
  'strait-dangers': straitDangers,
};
