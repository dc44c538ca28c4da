// The routing data layer: tiles and ENC answers for the routing engine and the depth check.
export * from './types';
export * from './tileMath';
export * from './geometry';
export {
  defaultTileSource,
  withTimeout,
  runPool,
  TILE_CONCURRENCY,
  type TileSource,
  type TextRequest,
} from './tileSource';
export { chartLandProbe } from './chartLandProbe';
export { fetchRoutingGraph, nodeKey, edgeId } from './routingGraph';
export { fetchLandMask, landMaskPredicate, type LandMaskResult } from './landMask';
export { depthTileLookup, readDepthTile, bestBandDepth, type DepthLookup } from './depthTiles';
export { readBathyTile, decodeBathyGrid, surveyDepthAt } from './bathy';
export {
  readEncPolygons,
  readEncHazards,
  ENC_AREA_LAYERS,
  ENC_HAZARD_LAYERS,
  hazardFields,
  distanceToRoute,
} from './encReaders';
export { waterModelSource, type WaterModelOptions } from './waterModel';
