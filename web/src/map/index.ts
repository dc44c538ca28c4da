// The map feature: the one map component and what its callers pass it.
export {
  VesselMap,
  type MapBox,
  type MapMarker,
  type Projector,
  type VesselMapProps,
} from './VesselMap';
export type { LatLon, MapRing } from './mapStyle';
