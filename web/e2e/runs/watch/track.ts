// What the run's NMEA stand-in sends, shared by its manifest and its page suite: P0 for 60 s,
// then 80 m east of it for 40 s, then 300 m east for good. The steps are long enough for a busy
// machine to store the first fix and arm both watches while the track is still at P0.

export const P0 = { lat: 43.2951, lon: 5.3639 };

const EARTH_RADIUS_M = 6_371_000;

/** The point `m` metres east of P0. */
export function east(m: number): { lat: number; lon: number } {
  const dLon = m / (EARTH_RADIUS_M * Math.cos((P0.lat * Math.PI) / 180));
  return { lat: P0.lat, lon: P0.lon + (dLon * 180) / Math.PI };
}

export const TRACK = [
  { ...P0, hdop: 0.8, secs: 60 },
  { ...east(80), hdop: 0.8, secs: 40 },
  { ...east(300), hdop: 0.8 },
];

export const SOURCE_ID = 'tqm_gps_watchnmea';

export const DRAG_TEXT = 'Vessel is 80 m from the anchor point — outside the 30 m swing radius.';
export const BREACH_TEXT =
  'Vehicle is 300 m from its zone center — outside the 100 m security zone.';
