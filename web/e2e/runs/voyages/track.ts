// What the run's NMEA stand-in streams, shared by its manifest and its steps: 60 m north every
// 5 s for over half an hour, so the program saves (and the recorder takes) a fix every step.

const EARTH_RADIUS_M = 6_371_000;
const START = { lat: 43.2951, lon: 5.3639 };
const STEP_M = 60;
const STEP_SECS = 5;

export const TRACK = Array.from({ length: 400 }, (_, i) => ({
  lat: START.lat + ((i * STEP_M) / EARTH_RADIUS_M) * (180 / Math.PI),
  lon: START.lon,
  hdop: 0.8,
  secs: STEP_SECS,
}));
