// The charted world the chart stand-ins serve: lon/lat rectangles, lines and points grouped by
// the chart tiles' source layers, with the coverage document the cloud publishes for it. Tests
// take their right answers from the world itself (a point in a depth band, a point on land).
import { graphMesh, rect, type RoutingFields } from './routingWorld.js';
import { STRAIT_WORLDS } from './worlds/strait.js';

export type Properties = Record<string, string | number>;

export interface ChartFeature {
  /** [west, south, east, north] for an area; a list of [lon, lat] for a line; [lon, lat] for a point. */
  rect?: [number, number, number, number];
  /** A polygon with holes: [lon, lat] rings, the outer one first. */
  rings?: [number, number][][];
  line?: [number, number][];
  point?: [number, number];
  props: Properties;
}

export interface ChartWorld extends RoutingFields {
  name: string;
  /** Features by source layer (depare, lndare, coalne, depcnt, ...). */
  layers: Record<string, ChartFeature[]>;
  /** The cloud's coverage document; null when the cloud has no charts for it. */
  chart: { maxZoom: number; numTiles: number } | null;
}

// A harbour of about 20 × 15 km at 44.00° N, 83.45° W: land on the west, water shoaling
// towards it in four bands, a band-3 overview area under the band-5 detail.
const W = -83.575;
const E = -83.325;
const S = 43.9325;
const N = 44.0675;
const SHORE = -83.5;

const layers: Record<string, ChartFeature[]> = {
  lndare: [{ rect: [W, S, SHORE, N], props: { band: 5, OBJNAM: 'West Point' } }],
  depare: [
    // Overview: the whole water as 10 m and deeper; the detail bands lie over it.
    { rect: [SHORE, S, E, N], props: { band: 3, DRVAL1: 10 } },
    { rect: [SHORE, S, -83.48, N], props: { band: 5, DRVAL1: 0 } },
    { rect: [-83.48, S, -83.46, N], props: { band: 5, DRVAL1: 2 } },
    { rect: [-83.46, S, -83.42, N], props: { band: 5, DRVAL1: 5 } },
    { rect: [-83.42, S, E, N], props: { band: 5, DRVAL1: 10 } },
  ],
  coalne: [
    {
      line: [
        [SHORE, S],
        [SHORE, N],
      ],
      props: { band: 5 },
    },
  ],
  depcnt: [
    {
      line: [
        [-83.42, S],
        [-83.42, N],
      ],
      props: { band: 5, VALDCO: 10 },
    },
  ],
  soundg: [
    { point: [-83.475, 43.995], props: { band: 5, DEPTH: 3.0 } },
    { point: [-83.44, 44.03], props: { band: 5, DEPTH: 7.2 } },
    { point: [-83.38, 43.97], props: { band: 5, DEPTH: 14.5 } },
  ],
  buoys: [
    { point: [-83.465, 44.02], props: { band: 5, COLOUR: '3', OBJNAM: 'Bay Red 2' } },
    { point: [-83.465, 43.98], props: { band: 5, COLOUR: '4', OBJNAM: 'Bay Green 1' } },
    { point: [-83.43, 44.05], props: { band: 5, COLOUR: '6', OBJNAM: 'Outer Yellow' } },
  ],
  lights: [{ point: [-83.497, 44.03], props: { band: 5, OBJNAM: 'West Point Light' } }],
  beacons: [{ point: [-83.49, 43.96], props: { band: 5, OBJNAM: 'Shoal Beacon' } }],
  hazards: [{ point: [-83.4, 44.0], props: { band: 5, OBJNAM: 'Wreck', CATWRK: 2 } }],
  achare: [{ rect: [-83.4, 44.02, -83.36, 44.05], props: { band: 5, OBJNAM: 'Bay Anchorage' } }],
  bridge: [
    {
      line: [
        [-83.51, 44.06],
        [-83.47, 44.06],
      ],
      props: { band: 5, OBJNAM: 'Harbour Bridge' },
    },
  ],
};

/** The tile zooms the cloud serves chart tiles at. */
export const CHART_MIN_ZOOM = 5;
export const CHART_MAX_ZOOM = 14;

function lonToX(lon: number, z: number): number {
  return Math.floor(((lon + 180) / 360) * 2 ** z);
}

function latToY(lat: number, z: number): number {
  const r = (lat * Math.PI) / 180;
  return Math.floor(((1 - Math.log(Math.tan(r) + 1 / Math.cos(r)) / Math.PI) / 2) * 2 ** z);
}

/** The tile x/y range covering a lon/lat box at zoom Z. */
export function tileRange(
  box: [number, number, number, number],
  z: number,
): { x: [number, number]; y: [number, number] } {
  return { x: [lonToX(box[0], z), lonToX(box[2], z)], y: [latToY(box[3], z), latToY(box[1], z)] };
}

export const BAY_BOX: [number, number, number, number] = [W, S, E, N];

function countTiles(box: [number, number, number, number]): number {
  let n = 0;
  for (let z = CHART_MIN_ZOOM; z <= CHART_MAX_ZOOM; z++) {
    const r = tileRange(box, z);
    n += (r.x[1] - r.x[0] + 1) * (r.y[1] - r.y[0] + 1);
  }
  return n;
}

// The routing side of the bay, east to the survey-only strip beyond the charts.
const SURVEY_E = -83.3;
const PENINSULA = rect(-83.5, 44.04, -83.47, 44.05);
/** Only in the land mask: the ENC and chart tiles know nothing of it. */
const BREAKWALL = rect(-83.45, 43.95, -83.449, 43.97);
const LANE_LAT = 43.99;
const ROUTING_REGION = { minLon: W, maxLon: SURVEY_E, minLat: S, maxLat: N };

export const BAY_ROUTING = {
  peninsula: PENINSULA,
  breakwall: BREAKWALL,
  /** 20 m wide, 1.5 m over the 10 m water. */
  shoal: rect(-83.4, 44.0, -83.36, 44.0 + 20 / 111_194.93),
  lane: {
    id: 'bay-channel',
    nam: 'Bay Channel',
    pts: [
      [-83.49, LANE_LAT],
      [-83.4, LANE_LAT],
    ],
  },
  /** 40 m north of the channel's centreline. */
  wreck: [-83.45, LANE_LAT + 40 / 111_194.93] as [number, number],
  unsurveyed: rect(-83.36, 44.05, -83.34, 44.06),
  surveyBox: [E, 43.95, SURVEY_E, 44.05] as [number, number, number, number],
  /** A lake behind the shore: water of its own, joined to the bay by nothing. */
  lake: rect(-83.56, 44.0, -83.54, 44.02),
  region: ROUTING_REGION,
} as const;

const bayRouting: Omit<ChartWorld, 'name' | 'layers' | 'chart'> = {
  depthAreas: [{ rings: [BAY_ROUTING.shoal], props: { band: 5, DRVAL1: 1.5, DRVAL2: 2 } }],
  land: [{ rings: [PENINSULA], props: { band: 5 } }],
  unsurveyedAreas: [{ rings: [BAY_ROUTING.unsurveyed], props: {} }],
  dangers: {
    '34': [{ point: [-83.38, 43.96], attributes: { VALSOU: 0.8, WATLEV: 3, OBJNAM: 'Bay Rock' } }],
    '36': [
      {
        point: BAY_ROUTING.wreck,
        attributes: { VALSOU: 2.1, CATWRK: 2, OBJNAM: 'Channel Wreck', QUASOU: '6' },
      },
      // A wreck the service sends with no usable geometry.
      { attributes: { VALSOU: 4, CATWRK: 1, OBJNAM: '  ' } },
    ],
    '156': [
      {
        rings: [rect(-83.37, 44.03, -83.368, 44.032)],
        attributes: { VALSOU: 1.2, CATOBS: 5, EXPSOU: 2 },
      },
    ],
    '99': [
      {
        line: [
          [-83.41, 43.95],
          [-83.405, 43.951],
        ],
        attributes: { CATOBS: 3, OBJNAM: 'Old Pipeline' },
      },
    ],
  },
  lanes: [{ ...BAY_ROUTING.lane, pts: BAY_ROUTING.lane.pts.map((p) => [p[0], p[1]]), b: 5 }],
  water: [[rect(SHORE, S, SURVEY_E, N), PENINSULA, BREAKWALL], [BAY_ROUTING.lake]],
  bathy: [
    {
      bbox: BAY_ROUTING.surveyBox,
      w: 10,
      h: 10,
      // 12.0 m at the west column, 0.5 m deeper per column; one cell unsounded.
      dm: Array.from({ length: 100 }, (_, i) => (i === 55 ? -32768 : 120 + (i % 10) * 5)),
    },
  ],
  tileSets: {
    graph: { regions: [ROUTING_REGION], zoom: 12, version: 3 },
    land: { regions: [ROUTING_REGION], zoom: 12, version: 4 },
    depth: { regions: [ROUTING_REGION], zoom: 13, version: 5 },
    bathy: {
      regions: [{ minLon: E, maxLon: SURVEY_E, minLat: S, maxLat: N }],
      zoom: 12,
      version: 6,
    },
  },
  bathyAttribution: 'Survey bathymetry of the bay stand-in',
};

export const bay: ChartWorld = {
  name: 'bay',
  layers,
  chart: { maxZoom: CHART_MAX_ZOOM, numTiles: countTiles(BAY_BOX) },
  ...bayRouting,
};
bay.graph = graphMesh(bay, 500);

/** The same harbour with no charts published: no coverage document, no tiles. */
export const uncharted: ChartWorld = { name: 'uncharted', layers: {}, chart: null };

export const WORLDS: Record<string, ChartWorld> = { bay, uncharted, ...STRAIT_WORLDS };

/** Points the checks use, taken from the world: on land, in the 5-to-10 m band. */
export const BAY_POINTS = {
  land: { lat: 44.0, lon: -83.515 },
  depth5to10: { lat: 43.99, lon: -83.44 },
  /** In the 2-to-5 m band, with the two others in view at zoom 13 around it. */
  water: { lat: 44.0, lon: -83.47 },
};
