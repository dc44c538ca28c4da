// The records the routing engine and the depth check read: boxes, coverage documents, graphs,
// water models and their failures. Pure types, so the routing worker carries them freely.

/** A latitude/longitude box in degrees. */
export interface Box {
  minLat: number;
  minLon: number;
  maxLat: number;
  maxLon: number;
}

/** A coverage region of a tile set. */
export interface Region {
  minLon: number;
  maxLon: number;
  minLat: number;
  maxLat: number;
}

/** The coverage document of one tile kind (`/tiles/<kind>/meta.json`). */
export interface TileSetMeta {
  regions: Region[];
  zoom: number;
  version: number;
  attribution?: string;
  notForNavigation?: string;
}

/** [lon, lat] */
export type Point = [number, number];
export type Ring = Point[];

export interface GraphEdge {
  a: string;
  b: string;
  m: number;
  d: number | null;
  survey: boolean;
  lane?: string;
}

export interface RoutingGraph {
  meta: TileSetMeta;
  edges: GraphEdge[];
  complete: boolean;
  failures: string[];
  log: string[];
}

export interface AreaPolygon {
  rings: Ring[];
  bbox: Box;
}

export interface DepthArea extends AreaPolygon {
  drval1: number | null;
  band?: number;
}

export interface LandMask {
  regions: Region[];
  waters: Ring[][];
}

export interface Corridor {
  id: string;
  band: number;
  name: string | null;
  points: Point[];
}

export interface SurveyTile {
  minLon: number;
  minLat: number;
  maxLon: number;
  maxLat: number;
  w: number;
  h: number;
  nodata: number;
  d: Int16Array | null;
}

export interface Survey {
  regions: Region[];
  tiles: SurveyTile[];
  attribution: string;
  notForNavigation: string;
}

export type GeometryKind = 'point' | 'line' | 'area';

/** A charted danger as read from a hazard layer. */
export interface ChartedDanger {
  lat: number;
  lon: number;
  objectClass: string;
  geometryKind: GeometryKind;
  layerId: number;
  objectId: number | null;
  valsouM: number | null;
  category: string | null;
  watlev: number | null;
  expsou: number | null;
  quasou: string | null;
  objnam: string | null;
  sordat: string | null;
  dsnm: string | null;
  distanceM: number | null;
}

/** A danger of the water model: the reading plus every vertex of its feature. */
export interface ModelHazard extends ChartedDanger {
  vertices: Point[];
}

export type ChartFailureKind =
  | 'depth'
  | 'land'
  | 'unsurveyed'
  | 'hazard'
  | 'landmask'
  | 'depthtiles'
  | 'graphtiles'
  | 'bathytiles';

/** Layer codes of the tile kinds, beside the ENC layer ids. */
export const LAND_MASK_LAYER = -1;
export const DEPTH_TILES_LAYER = -2;
export const GRAPH_TILES_LAYER = -3;
export const BATHY_TILES_LAYER = -4;

export interface ChartFailure {
  layerId: number;
  serviceName: string;
  kind: ChartFailureKind;
  bbox: Box;
  reason: 'budget' | 'request' | 'truncated';
  error: string;
}

export interface WaterModel {
  bbox: Box;
  depthAreas: DepthArea[];
  landAreas: AreaPolygon[];
  unsurveyedAreas: AreaPolygon[];
  hazards: ModelHazard[];
  unplaceableHazardCount: number;
  landMask: LandMask | null;
  corridors: Corridor[];
  survey: Survey | null;
  complete: boolean;
  failures: ChartFailure[];
  requestCount: number;
  log: string[];
}

/** A failure of a depth source: the HTTP status or the service's error code when known. */
export class DepthSourceError extends Error {
  readonly status?: number;

  constructor(message: string, status?: number) {
    super(message);
    this.name = 'DepthSourceError';
    if (status !== undefined) this.status = status;
  }
}
