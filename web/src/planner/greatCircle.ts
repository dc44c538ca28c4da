// Bearings and points along a great circle, on the sphere of haversineM. Pure, so the routing
// worker carries it.
import { toDeg, toRad, type LatLon } from '../core/geo';

/** Below this angular distance (radians) two points count as one. */
const SAME_POINT_RAD = 1e-12;

/** Initial true bearing from `from` to `to`, in [0, 360). */
export function initialBearingDeg(from: LatLon, to: LatLon): number {
  const p1 = toRad(from.lat);
  const p2 = toRad(to.lat);
  const dl = toRad(to.lon - from.lon);
  const y = Math.sin(dl) * Math.cos(p2);
  const x = Math.cos(p1) * Math.sin(p2) - Math.sin(p1) * Math.cos(p2) * Math.cos(dl);
  // atan2 gives (-180, 180]; the sum stays below 720, so the remainder lands in [0, 360).
  return (toDeg(Math.atan2(y, x)) + 360) % 360;
}

/** The point at fraction `f` of the way from `from` to `to` along the great circle. */
export function interpolateGreatCircle(from: LatLon, to: LatLon, f: number): LatLon {
  const p1 = toRad(from.lat);
  const l1 = toRad(from.lon);
  const p2 = toRad(to.lat);
  const l2 = toRad(to.lon);
  const h =
    Math.sin((p2 - p1) / 2) ** 2 + Math.cos(p1) * Math.cos(p2) * Math.sin((l2 - l1) / 2) ** 2;
  const d = 2 * Math.asin(Math.min(1, Math.sqrt(h)));
  if (!Number.isFinite(d) || d < SAME_POINT_RAD) return { lat: from.lat, lon: from.lon };
  const a = Math.sin((1 - f) * d) / Math.sin(d);
  const b = Math.sin(f * d) / Math.sin(d);
  const x = a * Math.cos(p1) * Math.cos(l1) + b * Math.cos(p2) * Math.cos(l2);
  const y = a * Math.cos(p1) * Math.sin(l1) + b * Math.cos(p2) * Math.sin(l2);
  const z = a * Math.sin(p1) + b * Math.sin(p2);
  return { lat: toDeg(Math.atan2(z, Math.hypot(x, y))), lon: toDeg(Math.atan2(y, x)) };
}
