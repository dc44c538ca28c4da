// The positions the run's stand-ins report, shared by its manifest and its page suite.

/** The NMEA stand-in's track: one RMC and one GGA a second at this position. */
export const TRACK = { lat: -33.8568, lon: 151.2153, hdop: 1.4 };

/** What the Cradlepoint reports once the run has seen the live feed's connection close. */
export const RELEASE_FIX = { lat: 54.3201, lon: 10.1228 };
