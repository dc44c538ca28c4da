// What the run's NMEA stand-in streams, shared by its manifest and its steps.

/** One position, forever. */
export const TRACK = [{ lat: 43.2951, lon: 5.3639, hdop: 0.8 }];

/** The position as the wizard shows it. */
export const TRACK_TEXT = '43.2951° N, 5.3639° E';
