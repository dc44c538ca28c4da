// Reading one fix from a position source, by kind: this computer's location, an NMEA feed, or a
// Peplink, Cradlepoint or GL.iNet router's local API; the two live feeds (this computer's
// position every 10 s, a live NMEA stream); and opening the system's location settings after a
// refusal. Every reader fails with an Error holding one text, which callers show as it is.
import { utf8ToBase64 } from '../bridge/base64';
import { invokeNative, isNativeShell, listenNative, type Unlisten } from '../bridge/linktapHttp';
import { nativeErrorText } from '../bridge/nativeErrors';
import {
  baseUrl,
  isGlinet4xUnavailable,
  jsonObject,
  NO_ADDRESS_TEXT,
  readModemGps,
  routerRequest,
  type RouterRequestInit,
} from '../router';
import { numberOf, toFix, type Fix } from './fix';
import {
  getSourceCredentials,
  gpsSourceKind,
  type GpsCredentials,
  type GpsSource,
} from './gpsSources';
import { NmeaLineBuffer, parseNmeaFix } from './nmeaParse';
import { parseCradlepointGps, parseGlinet3xGps, parsePeplinkGps } from './routerGpsParse';

export const CRADLEPOINT_NO_FIX_TEXT =
  'Router reachable, but no GPS fix reported — check the antenna and that GPS is enabled in NCOS.';
export const PEPLINK_REFUSED_TEXT =
  'Peplink API refused the request — enable admin access for the LAN, or check the sign-in.';
export const PEPLINK_NO_FIX_TEXT =
  'Router reachable, but no GPS fix reported — check that GPS is on under System → GPS Forwarding.';
export const GLINET_NO_FIX_TEXT =
  'Router reachable, but no GPS fix reported — check that this model has GPS and that its antenna is connected.';
export const NMEA_DESKTOP_TEXT =
  "NMEA feeds need the desktop app — a browser or phone app can't open raw network sockets.";
export const NMEA_NO_FIX_TEXT =
  'Connected, but no valid position sentence (RMC/GGA) arrived — is the source actually sending NMEA 0183?';
export const LIVE_NMEA_DESKTOP_TEXT = 'Live NMEA needs the desktop app.';
export const LOCATION_FAILED_TEXT = "Couldn't get a location fix.";
export const LOCATION_DENIED_TEXT = 'Location permission denied — allow it in system settings.';
export const LOCATION_TIMED_OUT_TEXT = 'Timed out getting a GPS fix — try again outdoors.';
export const WATCH_FAILED_TEXT = 'watch failed';
export const locationErrorText = (message?: string) =>
  `Couldn't get a location fix (${message || 'unknown error'}).`;
export const httpStatusText = (status: number) => `HTTP ${status}`;

const ROUTER_GET_TIMEOUT_MS = 5000;
const NMEA_READ_TIMEOUT_MS = 5000;
const NMEA_PORT = 10110;
const WATCH_EVERY_MS = 10_000;
// The browser's geolocation: one fix (up to a minute old) and the watch (up to 5 s old).
const FIX_OPTIONS: PositionOptions = {
  enableHighAccuracy: true,
  timeout: 15_000,
  maximumAge: 60_000,
};
const WATCH_OPTIONS: PositionOptions = { enableHighAccuracy: true, maximumAge: 5000 };

const failure = (text: string) => new Error(text);

/** What the shell's location command answers where the build has no location service. */
export const NO_COMPUTER_LOCATION_TEXT =
  "This computer's location service is only available in the macOS build.";

/**
 * Whether this computer's own position can be read: a browser asks its geolocation, the shell
 * only where it has a location service (macOS; the page tells it by the user agent). The shell
 * refuses every location request of the web view itself, so elsewhere nothing can answer.
 */
export function hasComputerLocation(): boolean {
  return !isNativeShell() || navigator.userAgent.includes('Mac');
}

/** A router's base address: the host trimmed, the kind's port when none, https only for 443. */
export function routerGpsBase(
  host: string | undefined | null,
  port: number | string | null | undefined,
  kind: string | undefined,
): string {
  return baseUrl(host, port, gpsSourceKind(kind).defaultPort ?? 80, (p) =>
    p === 443 ? 'https' : 'http',
  );
}

// ---- this computer's position ----

function geolocationErrorText(error: GeolocationPositionError): string {
  if (error.code === 1) return LOCATION_DENIED_TEXT;
  if (error.code === 3) return LOCATION_TIMED_OUT_TEXT;
  return locationErrorText(error.message);
}

const fixOfPosition = (p: GeolocationPosition): Fix | undefined =>
  toFix({ lat: p.coords.latitude, lon: p.coords.longitude, acc: p.coords.accuracy });

async function nativeFix(): Promise<Fix> {
  let answer: unknown;
  try {
    answer = await invokeNative('macos_current_position');
  } catch (e) {
    throw failure(nativeErrorText(e) || LOCATION_FAILED_TEXT);
  }
  const a =
    typeof answer === 'object' && answer !== null ? (answer as Record<string, unknown>) : {};
  // `acc` is null when the service had no valid accuracy: toFix keeps numbers only.
  const fix = toFix({ lat: a.lat, lon: a.lon, acc: a.acc });
  if (!fix) throw failure(LOCATION_FAILED_TEXT);
  return fix;
}

/**
 * This computer's (or this browser's) position, once. In the shell it is always the location
 * command's, which says so plainly where the build has no location service.
 */
export function getCurrentFix(): Promise<Fix> {
  if (isNativeShell()) return nativeFix();
  const geolocation = typeof navigator === 'undefined' ? undefined : navigator.geolocation;
  if (!geolocation) return Promise.reject(failure(locationErrorText()));
  return new Promise((resolve, reject) => {
    geolocation.getCurrentPosition(
      (p) => {
        const fix = fixOfPosition(p);
        if (fix) resolve(fix);
        else reject(failure(LOCATION_FAILED_TEXT));
      },
      (e) => reject(failure(geolocationErrorText(e))),
      FIX_OPTIONS,
    );
  });
}

/**
 * This computer's position as a feed: in the shell a fix at once and every 10 s, else the
 * browser's watch. Failures go to `onError` as their text. The returned function stops it.
 */
export function watchDeviceFix(
  onFix: (fix: Fix) => void,
  onError: (text: string) => void,
): () => void {
  let stopped = false;
  if (isNativeShell()) {
    const ask = () => {
      getCurrentFix().then(
        (fix) => {
          if (!stopped) onFix(fix);
        },
        (e: unknown) => {
          if (!stopped) onError(nativeErrorText(e) || WATCH_FAILED_TEXT);
        },
      );
    };
    ask();
    const timer = setInterval(ask, WATCH_EVERY_MS);
    return () => {
      stopped = true;
      clearInterval(timer);
    };
  }
  const geolocation = typeof navigator === 'undefined' ? undefined : navigator.geolocation;
  if (!geolocation) {
    queueMicrotask(() => {
      if (!stopped) onError(locationErrorText());
    });
    return () => {
      stopped = true;
    };
  }
  const id = geolocation.watchPosition(
    (p) => {
      const fix = fixOfPosition(p);
      if (!stopped && fix) onFix(fix);
    },
    (e) => {
      if (!stopped) onError(geolocationErrorText(e));
    },
    WATCH_OPTIONS,
  );
  return () => {
    if (stopped) return;
    stopped = true;
    geolocation.clearWatch(id);
  };
}

/** Whether a failure's text is a refused location permission. */
export function isPermissionDeniedMessage(text: string | null | undefined): boolean {
  return typeof text === 'string' && text.toLowerCase().includes('denied');
}

/** The location settings can be opened from the desktop shell on a Mac or Windows computer. */
export function canOpenOsLocationSettings(): boolean {
  const agent = navigator.userAgent;
  return isNativeShell() && (agent.includes('Mac') || agent.includes('Windows'));
}

/** Opens the system's location privacy settings; fails with the command's text. */
export async function openOsLocationSettings(): Promise<void> {
  try {
    await invokeNative('open_os_location_settings');
  } catch (e) {
    throw failure(nativeErrorText(e));
  }
}

// ---- routers ----

// HTTP Basic of the UTF-8 "user:password" (user `admin` when none), only with a password.
function basicAuth(creds: GpsCredentials): Record<string, string> {
  if (!creds.password) return {};
  return {
    Authorization: `Basic ${utf8ToBase64(`${creds.username || 'admin'}:${creds.password}`)}`,
  };
}

/** A router GET: its JSON object (undefined for any other body); a failure status fails. */
async function getJson(
  url: string,
  headers: Record<string, string> = {},
): Promise<Record<string, unknown> | undefined> {
  const answer = await routerRequest(url, { headers, timeoutMs: ROUTER_GET_TIMEOUT_MS });
  if (answer.status < 200 || answer.status > 299) throw failure(httpStatusText(answer.status));
  return jsonObject(answer.body);
}

async function readCradlepoint(source: GpsSource, creds: GpsCredentials): Promise<Fix> {
  const base = routerGpsBase(source.gpsHost, source.gpsPort, 'cradlepoint');
  const fix = parseCradlepointGps(await getJson(`${base}/api/status/gps`, basicAuth(creds)));
  if (!fix) throw failure(CRADLEPOINT_NO_FIX_TEXT);
  return fix;
}

async function readPeplink(source: GpsSource, creds: GpsCredentials): Promise<Fix> {
  // The location API answers on 443 unless the router is set to plain http on 80.
  const port = numberOf(source.gpsPort) === 80 ? 80 : 443;
  const base = routerGpsBase(source.gpsHost, port, 'peplink');
  const answer = await getJson(`${base}/api/info.location`, basicAuth(creds));
  if (answer?.stat === 'fail') throw failure(PEPLINK_REFUSED_TEXT);
  const fix = parsePeplinkGps(answer);
  if (!fix) throw failure(PEPLINK_NO_FIX_TEXT);
  return fix;
}

// The older API: a form sign-in for a token (any failure leaves none), then the GPS read.
async function readGlinet3x(base: string, creds: GpsCredentials): Promise<Fix> {
  let token = '';
  const login: RouterRequestInit = {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: `pwd=${encodeURIComponent(creds.password ?? '')}`,
  };
  try {
    const answer = await routerRequest(`${base}/api/router/login`, login);
    const t = jsonObject(answer.body)?.token;
    if (typeof t === 'string') token = t;
  } catch {
    // No token: the read below still tells whether the router answers.
  }
  const query = token ? `?token=${encodeURIComponent(token)}` : '';
  const fix = parseGlinet3xGps(await getJson(`${base}/api/router/gps/get${query}`));
  if (!fix) throw failure(GLINET_NO_FIX_TEXT);
  return fix;
}

async function readGlinet(source: GpsSource, creds: GpsCredentials): Promise<Fix> {
  const base = routerGpsBase(source.gpsHost, source.gpsPort, 'glinet');
  try {
    return await readModemGps(source, { ...creds, password: creds.password ?? '' });
  } catch (e) {
    if (!isGlinet4xUnavailable(e)) throw e;
  }
  return readGlinet3x(base, creds);
}

// ---- NMEA ----

const nmeaPort = (source: GpsSource) => numberOf(source.gpsPort) ?? NMEA_PORT;
const nmeaProtocol = (source: GpsSource) =>
  typeof source.gpsProtocol === 'string' && source.gpsProtocol !== '' ? source.gpsProtocol : 'tcp';

async function readNmea(source: GpsSource): Promise<Fix> {
  if (!isNativeShell()) throw failure(NMEA_DESKTOP_TEXT);
  const host = (source.gpsHost ?? '').trim();
  if (!host) throw failure(NO_ADDRESS_TEXT);
  let text: unknown;
  try {
    text = await invokeNative('read_nmea', {
      host,
      port: nmeaPort(source),
      protocol: nmeaProtocol(source),
      timeoutMs: NMEA_READ_TIMEOUT_MS,
    });
  } catch (e) {
    throw failure(nativeErrorText(e));
  }
  const fix = typeof text === 'string' ? parseNmeaFix(text) : undefined;
  if (!fix) throw failure(NMEA_NO_FIX_TEXT);
  return fix;
}

/**
 * One fix from a source, by its kind; `credentials` default to the source's own. Rejects with an
 * Error holding one text (a command's or the transport's unchanged).
 */
export async function readGpsFix(source: GpsSource, credentials?: GpsCredentials): Promise<Fix> {
  const { kind } = gpsSourceKind(source.gpsSource);
  if (kind === 'phone') return getCurrentFix();
  if (kind === 'nmea') return readNmea(source);
  const creds = credentials ?? (await getSourceCredentials(source.id));
  if (kind === 'cradlepoint') return readCradlepoint(source, creds);
  if (kind === 'peplink') return readPeplink(source, creds);
  return readGlinet(source, creds);
}

// ---- live NMEA ----

interface NmeaData {
  id?: unknown;
  text?: unknown;
}

/** A live feed being started: stop it at any time, or wait for it to run. */
export interface LiveNmeaStart extends Promise<() => void> {
  /** Ends the feed whether or not it has started; a second call does nothing. */
  stop(): void;
}

/**
 * A live NMEA stream from the native listener: every chunk of `nmea-data` for `sourceId` joins a
 * line buffer, and each run of complete lines that holds a fix gives it to `onFix`. Resolves
 * with the stop function once the listener has started; a start failure rejects with the
 * command's text and leaves nothing subscribed.
 */
export function startLiveNmea(
  sourceId: string,
  source: GpsSource,
  onFix: (fix: Fix) => void,
): LiveNmeaStart {
  let stopped = false;
  let unlisten: Unlisten | null = null;
  const stop = () => {
    if (stopped) return;
    stopped = true;
    unlisten?.();
    unlisten = null;
    invokeNative('stop_nmea_listener', { id: sourceId }).catch(() => undefined);
  };
  const run = async (): Promise<() => void> => {
    if (!isNativeShell()) throw failure(LIVE_NMEA_DESKTOP_TEXT);
    const lines = new NmeaLineBuffer();
    const subscribed = await listenNative<NmeaData>('nmea-data', (event) => {
      const data = event.payload;
      if (stopped || data?.id !== sourceId || typeof data.text !== 'string') return;
      const done = lines.push(data.text);
      const fix = done === null ? undefined : parseNmeaFix(done);
      if (fix) onFix(fix);
    });
    if (stopped) {
      subscribed();
      return stop;
    }
    unlisten = subscribed;
    try {
      await invokeNative('start_nmea_listener', {
        id: sourceId,
        host: (source.gpsHost ?? '').trim(),
        port: nmeaPort(source),
        protocol: nmeaProtocol(source),
      });
    } catch (e) {
      unlisten?.();
      unlisten = null;
      stopped = true;
      throw failure(nativeErrorText(e));
    }
    return stop;
  };
  return Object.assign(run(), { stop });
}
