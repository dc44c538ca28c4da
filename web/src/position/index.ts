// What other features use of position. The readers (gpsReaders) stay out of it: they use the
// router drivers, which use this index.
export { numberOf, toFix, type Fix } from './fix';
export { parseCradlepointGps, parsePeplinkGps } from './routerGpsParse';
