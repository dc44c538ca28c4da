// The position in a Peplink, a Cradlepoint or an older GL.iNet router's GPS answer. The router
// drivers and the position readers both read answers through these.
import { numberOf, toFix, type Fix } from './fix';

type Obj = Record<string, unknown>;

const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);

// The first candidate that is an object.
const firstObject = (...candidates: unknown[]): Obj | undefined => candidates.find(isObj);

const present = (...values: unknown[]): unknown =>
  values.find((v) => v !== undefined && v !== null);

// Degrees, minutes and seconds with the sign of the degree (minus zero too: -0° 30′ is
// -0.5°). No degree is no coordinate; missing minutes or seconds count 0.
function fromDms(dms: Obj): number | undefined {
  const d = numberOf(dms.degree);
  if (d === undefined) return undefined;
  const m = dms.minute === undefined || dms.minute === null ? 0 : numberOf(dms.minute);
  const s = dms.second === undefined || dms.second === null ? 0 : numberOf(dms.second);
  if (m === undefined || s === undefined) return undefined;
  const sign = d < 0 || Object.is(d, -0) ? -1 : 1;
  return sign * (Math.abs(d) + Math.abs(m) / 60 + Math.abs(s) / 3600);
}

const coordinate = (v: unknown): unknown => (isObj(v) ? fromDms(v) : v);

function fixIn(o: Obj | undefined): Fix | undefined {
  if (!o) return undefined;
  return toFix({
    lat: coordinate(present(o.latitude, o.lat)),
    lon: coordinate(present(o.longitude, o.lon, o.lng)),
    acc: numberOf(o.accuracy),
  });
}

/** The fix of a Cradlepoint `/api/status/gps` answer: `data.fix`, `fix`, `data` or itself. */
export function parseCradlepointGps(answer: unknown): Fix | undefined {
  if (!isObj(answer)) return undefined;
  const data = answer.data;
  return fixIn(firstObject(isObj(data) ? data.fix : undefined, answer.fix, data, answer));
}

/** The fix of a Peplink `/api/info.location` answer: `response.location`, `response`, `location` or itself. */
export function parsePeplinkGps(answer: unknown): Fix | undefined {
  if (!isObj(answer)) return undefined;
  const response = answer.response;
  return fixIn(
    firstObject(isObj(response) ? response.location : undefined, response, answer.location, answer),
  );
}

/**
 * The fix of an older GL.iNet `/api/router/gps/get` answer: the first valid one among
 * `result.info`, `result`, `info`, `data` and the answer itself, read from `lat` or `latitude`,
 * `lng`, `lon` or `longitude`, and `accuracy`.
 */
export function parseGlinet3xGps(answer: unknown): Fix | undefined {
  if (!isObj(answer)) return undefined;
  const result = answer.result;
  const candidates = [
    isObj(result) ? result.info : undefined,
    result,
    answer.info,
    answer.data,
    answer,
  ];
  for (const c of candidates) {
    if (!isObj(c)) continue;
    const fix = toFix({
      lat: present(c.lat, c.latitude),
      lon: present(c.lng, c.lon, c.longitude),
      acc: numberOf(c.accuracy),
    });
    if (fix) return fix;
  }
  return undefined;
}
