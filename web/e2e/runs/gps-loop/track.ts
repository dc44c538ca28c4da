// What the run's lan side serves, shared by its manifest and its page suite.

/** The NMEA stand-in's track: its first position for a minute, then 40 m north. */
export const TRACK = [
  { lat: 43.2951, lon: 5.3639, hdop: 0.8, secs: 60 },
  { lat: 43.29546, lon: 5.3639, hdop: 0.8 },
];

export const CRADLEPOINT_PASSWORD = 'Gps-Loop pässword 5';

/** The ids of the page's two sources. */
export const SOURCE_IDS = { nmea: 'tqm_gps_loopnmea1', router: 'tqm_gps_loopcrad1' };
