// What other features use of position. The readers (gpsReaders) and the GPS loop stay out of
// it: they use the router drivers, which use this index.
export { numberOf, toFix, type Fix } from './fix';
export { parseCradlepointGps, parsePeplinkGps } from './routerGpsParse';
export {
  canListen,
  createFixDecider,
  downsample,
  formatLatLon,
  getInstallId,
  hasPositionSource,
  haversineM,
  INSTALL_ID_KEY,
  listGpsSources,
  mapLinkUrl,
  POSITION_SOURCE_LABELS,
  positionLogTarget,
  readVehicleLocation,
  reportMeasurement,
  writeVehicleLocation,
  type FixDecider,
  type PositionSrc,
  type VehicleLocation,
} from './gpsSmart';
export { getAnchorWatch, type AnchorWatch } from './anchorWatch';
export { Badge, Row } from './watchCards';
