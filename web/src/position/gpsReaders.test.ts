import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { failWith, setupFakeShell } from '../bridge/testing/fakeShell';
import { rejectionMessage } from '../test/rejection';
import type { Fix } from './fix';
import {
  canOpenOsLocationSettings,
  getCurrentFix,
  hasComputerLocation,
  isPermissionDeniedMessage,
  LIVE_NMEA_DESKTOP_TEXT,
  LOCATION_DENIED_TEXT,
  LOCATION_FAILED_TEXT,
  LOCATION_TIMED_OUT_TEXT,
  NMEA_DESKTOP_TEXT,
  NMEA_NO_FIX_TEXT,
  NO_COMPUTER_LOCATION_TEXT,
  openOsLocationSettings,
  readGpsFix,
  routerGpsBase,
  startLiveNmea,
  watchDeviceFix,
} from './gpsReaders';
import type { GpsSource } from './gpsSources';

const shell = setupFakeShell();

const MAC =
  'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)';
const WINDOWS =
  'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/605.1.15 (KHTML, like Gecko)';
const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)';

const RMC = '$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A';
const MUNICH = { lat: 48.1173, lon: 11.516667 };
const DENIED_NATIVE =
  'Location permission denied — allow Berthlark under System Settings → Privacy & Security → Location Services.';

const nmeaSource = (fields: Partial<GpsSource> = {}): GpsSource => ({
  id: 'tqm_gps_n',
  type: 'gps_source',
  gpsSource: 'nmea',
  gpsHost: ' 10.0.0.5 ',
  ...fields,
});

function userAgent(agent: string): void {
  vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(agent);
}

/** Replaces the browser's geolocation (absent when `value` is undefined). */
function geolocation(value: Partial<Geolocation> | undefined): void {
  Object.defineProperty(navigator, 'geolocation', { value, configurable: true });
}

const geoError = (code: number, message = '') =>
  ({
    code,
    message,
    PERMISSION_DENIED: 1,
    POSITION_UNAVAILABLE: 2,
    TIMEOUT: 3,
  }) as GeolocationPositionError;
const geoPosition = (latitude: number, longitude: number, accuracy: number) =>
  ({ coords: { latitude, longitude, accuracy }, timestamp: 0 }) as GeolocationPosition;

function expectNear(fix: Fix | undefined, want: { lat: number; lon: number; acc?: number }): void {
  expect(fix?.lat).toBeCloseTo(want.lat, 5);
  expect(fix?.lon).toBeCloseTo(want.lon, 5);
  expect(fix?.acc).toBe(want.acc);
}

beforeEach(() => userAgent(LINUX));
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
  Reflect.deleteProperty(navigator, 'geolocation');
});

describe('readGpsFix of an NMEA source', () => {
  it('reads once with the trimmed host and the defaults, and parses the text', async () => {
    shell.answer('read_nmea', `$GPGSV,1,1,00*79\r\n${RMC}\r\n`);
    expectNear(await readGpsFix(nmeaSource()), MUNICH);
    expect(shell.callsOf('read_nmea')).toEqual([
      { host: '10.0.0.5', port: 10110, protocol: 'tcp', timeoutMs: 5000 },
    ]);
  });

  it("passes the source's port and protocol", async () => {
    shell.answer('read_nmea', RMC);
    await readGpsFix(nmeaSource({ gpsPort: '2000', gpsProtocol: 'udp' }));
    expect(shell.callsOf('read_nmea')[0]).toMatchObject({ port: 2000, protocol: 'udp' });
  });

  it.each<[string, unknown, string]>([
    [
      'a command failure, unchanged',
      failWith('Could not connect to 10.0.0.5:10110: Connection refused'),
      'Could not connect to 10.0.0.5:10110: Connection refused',
    ],
    [
      'no position sentence',
      '$GPGSV,1,1,00*79\r\n$GPRMC,1,V,,,,,,,010126,,*00\r\n',
      NMEA_NO_FIX_TEXT,
    ],
    ['an empty text', '', NMEA_NO_FIX_TEXT],
  ])('%s', async (_name, answer, text) => {
    shell.answer('read_nmea', answer as string);
    expect(await rejectionMessage(readGpsFix(nmeaSource()))).toBe(text);
  });

  it('without a host fails before any read', async () => {
    expect(await rejectionMessage(readGpsFix(nmeaSource({ gpsHost: '  ' })))).toBe(
      'No router address configured.',
    );
    expect(shell.calls).toEqual([]);
  });

  it('outside the shell needs the desktop app', async () => {
    shell.uninstall();
    expect(await rejectionMessage(readGpsFix(nmeaSource()))).toBe(NMEA_DESKTOP_TEXT);
  });
});

describe('getCurrentFix', () => {
  it('in the macOS shell asks the location service; a null accuracy is dropped', async () => {
    userAgent(MAC);
    shell.answer('macos_current_position', { acc: null, lat: 48.1, lon: 11.5 });
    expect(await getCurrentFix()).toStrictEqual({ lat: 48.1, lon: 11.5 });
    shell.answer('macos_current_position', { acc: 65, lat: -33.9, lon: 151.2 });
    expect(await readGpsFix({ id: 'tqm_gps_p', gpsSource: 'phone' })).toEqual({
      lat: -33.9,
      lon: 151.2,
      acc: 65,
    });
    expect(shell.callsOf('macos_current_position')).toEqual([{}, {}]);
  });

  it.each<[string, unknown, string]>([
    ['an empty rejection', failWith(''), LOCATION_FAILED_TEXT],
    ['the permission text, unchanged', failWith(DENIED_NATIVE), DENIED_NATIVE],
    ['a fix at 0, 0', { acc: 5, lat: 0, lon: 0 }, LOCATION_FAILED_TEXT],
    ['an answer that is no fix', 'ok', LOCATION_FAILED_TEXT],
  ])('in the macOS shell: %s', async (_name, answer, text) => {
    userAgent(MAC);
    shell.answer('macos_current_position', answer as string);
    expect(await rejectionMessage(getCurrentFix())).toBe(text);
  });

  it('elsewhere asks the browser with high accuracy, 15 s and fixes up to a minute old', async () => {
    shell.uninstall();
    const getCurrentPosition = vi.fn<Geolocation['getCurrentPosition']>((ok) =>
      ok(geoPosition(-33.9, 151.2, 12)),
    );
    geolocation({ getCurrentPosition });
    expect(await getCurrentFix()).toEqual({ lat: -33.9, lon: 151.2, acc: 12 });
    expect(getCurrentPosition.mock.calls[0]?.[2]).toEqual({
      enableHighAccuracy: true,
      timeout: 15_000,
      maximumAge: 60_000,
    });
  });

  it.each([
    ['Linux', LINUX],
    ['Windows', WINDOWS],
  ])(
    'a %s shell asks its location command, never the web view, and passes its refusal',
    async (_name, agent) => {
      userAgent(agent);
      const getCurrentPosition = vi.fn();
      const watchPosition = vi.fn();
      geolocation({ getCurrentPosition, watchPosition });
      shell.answer('macos_current_position', failWith(NO_COMPUTER_LOCATION_TEXT));
      expect(hasComputerLocation()).toBe(false);
      expect(await rejectionMessage(getCurrentFix())).toBe(NO_COMPUTER_LOCATION_TEXT);
      const errors: string[] = [];
      const stop = watchDeviceFix(
        () => undefined,
        (e) => errors.push(e),
      );
      await vi.waitFor(() => expect(errors).toEqual([NO_COMPUTER_LOCATION_TEXT]));
      stop();
      expect(getCurrentPosition).not.toHaveBeenCalled();
      expect(watchPosition).not.toHaveBeenCalled();
    },
  );

  it.each([
    ['a Mac shell', MAC, true, true],
    ['a Linux browser', LINUX, false, true],
    ['a Linux shell', LINUX, true, false],
  ])('hasComputerLocation in %s: %s', (_name, agent, inShell, has) => {
    if (!inShell) shell.uninstall();
    userAgent(agent);
    expect(hasComputerLocation()).toBe(has);
  });

  it('a Mac browser outside the shell is a browser', async () => {
    shell.uninstall();
    userAgent(MAC);
    geolocation({ getCurrentPosition: (ok: PositionCallback) => ok(geoPosition(1, 2, 3)) });
    expect(await getCurrentFix()).toEqual({ lat: 1, lon: 2, acc: 3 });
  });

  it.each<[string, GeolocationPositionError, string]>([
    ['permission (1)', geoError(1, 'User denied Geolocation'), LOCATION_DENIED_TEXT],
    ['time-out (3)', geoError(3, 'Timeout expired'), LOCATION_TIMED_OUT_TEXT],
    ['unavailable (2)', geoError(2, 'Network down'), "Couldn't get a location fix (Network down)."],
    ['unavailable without a message', geoError(2), "Couldn't get a location fix (unknown error)."],
  ])('a browser error, %s', async (_name, error, text) => {
    shell.uninstall();
    geolocation({
      getCurrentPosition: (_ok: PositionCallback, fail?: PositionErrorCallback | null) =>
        fail?.(error),
    });
    expect(await rejectionMessage(getCurrentFix())).toBe(text);
  });

  it('no geolocation at all', async () => {
    shell.uninstall();
    geolocation(undefined);
    expect(await rejectionMessage(getCurrentFix())).toBe(
      "Couldn't get a location fix (unknown error).",
    );
  });
});

describe('watchDeviceFix', () => {
  it('in the macOS shell asks at once and every 10 s, passes failures, and stops', async () => {
    vi.useFakeTimers();
    userAgent(MAC);
    const answers: unknown[] = [
      { acc: 8, lat: 10, lon: 20 },
      failWith(DENIED_NATIVE),
      failWith(''),
      { acc: 8, lat: 11, lon: 21 },
    ];
    shell.answer('macos_current_position', () => answers.shift());
    const fixes: Fix[] = [];
    const errors: string[] = [];
    const stop = watchDeviceFix(
      (f) => fixes.push(f),
      (e) => errors.push(e),
    );
    await vi.advanceTimersByTimeAsync(0);
    expect(shell.callsOf('macos_current_position')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(9_999);
    expect(shell.callsOf('macos_current_position')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(shell.callsOf('macos_current_position')).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(shell.callsOf('macos_current_position')).toHaveLength(3);
    expect(fixes).toEqual([{ lat: 10, lon: 20, acc: 8 }]);
    // An empty failure reaches the watch as getCurrentFix's own text, so "watch failed" (for a
    // failure without any text) never shows on this road.
    expect(errors).toEqual([DENIED_NATIVE, LOCATION_FAILED_TEXT]);
    stop();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(shell.callsOf('macos_current_position')).toHaveLength(3);
    expect(fixes).toHaveLength(1);
  });

  it("elsewhere is the browser's watch, fixes up to 5 s old, cleared at stop", async () => {
    shell.uninstall();
    let onFix: PositionCallback = () => undefined;
    let onError: PositionErrorCallback = () => undefined;
    const watchPosition = vi.fn<Geolocation['watchPosition']>((ok, fail) => {
      onFix = ok;
      if (fail) onError = fail;
      return 7;
    });
    const clearWatch = vi.fn();
    geolocation({ watchPosition, clearWatch });
    const fixes: Fix[] = [];
    const errors: string[] = [];
    const stop = watchDeviceFix(
      (f) => fixes.push(f),
      (e) => errors.push(e),
    );
    expect(watchPosition.mock.calls[0]?.[2]).toEqual({
      enableHighAccuracy: true,
      maximumAge: 5000,
    });
    onFix(geoPosition(5, 6, 7));
    onError(geoError(1));
    stop();
    stop();
    onFix(geoPosition(8, 9, 10));
    expect(fixes).toEqual([{ lat: 5, lon: 6, acc: 7 }]);
    expect(errors).toEqual([LOCATION_DENIED_TEXT]);
    expect(clearWatch.mock.calls).toEqual([[7]]);
  });
});

describe('location settings', () => {
  it.each([
    ['Location permission DENIED', true],
    [DENIED_NATIVE, true],
    [LOCATION_DENIED_TEXT, true],
    [LOCATION_TIMED_OUT_TEXT, false],
    ['', false],
  ])('isPermissionDeniedMessage(%j) is %s', (text, denied) => {
    expect(isPermissionDeniedMessage(text)).toBe(denied);
  });

  it.each<[string, string, boolean, boolean]>([
    ['Mac', MAC, true, true],
    ['Windows', WINDOWS, true, true],
    ['Linux', LINUX, true, false],
    ['Mac', MAC, false, false],
    ['Windows', WINDOWS, false, false],
  ])('canOpenOsLocationSettings on %s, in the shell: %s', (_name, agent, inShell, can) => {
    if (!inShell) shell.uninstall();
    userAgent(agent);
    expect(canOpenOsLocationSettings()).toBe(can);
  });

  it("openOsLocationSettings calls the command and passes its failure's text", async () => {
    shell.answer('open_os_location_settings', null);
    await openOsLocationSettings();
    shell.answer(
      'open_os_location_settings',
      failWith('The location settings can only be opened in the macOS build.'),
    );
    expect(await rejectionMessage(openOsLocationSettings())).toBe(
      'The location settings can only be opened in the macOS build.',
    );
    expect(shell.callsOf('open_os_location_settings')).toEqual([{}, {}]);
  });
});

describe('routerGpsBase', () => {
  it.each<[string, number | string | undefined, string, string]>([
    [' 10.0.0.1 ', 443, 'cradlepoint', 'https://10.0.0.1'],
    [' 10.0.0.1 ', 8080, 'cradlepoint', 'http://10.0.0.1:8080'],
    [' 10.0.0.1 ', 80, 'glinet', 'http://10.0.0.1'],
    ['10.0.0.1', '8443', 'peplink', 'http://10.0.0.1:8443'],
    ['10.0.0.1', undefined, 'peplink', 'https://10.0.0.1'],
    ['10.0.0.1', undefined, 'cradlepoint', 'http://10.0.0.1'],
    ['10.0.0.1', undefined, 'xyz', 'http://10.0.0.1'],
  ])('%j port %j (%s) is %s', (host, port, kind, base) => {
    expect(routerGpsBase(host, port, kind)).toBe(base);
  });

  it.each(['', '   ', undefined])('the host %j fails', (host) => {
    expect(() => routerGpsBase(host, 80, 'cradlepoint')).toThrow('No router address configured.');
  });
});

describe('startLiveNmea', () => {
  const ID = 'tqm_gps_live';
  const emit = (id: string, text: string) => shell.emit('nmea-data', { id, text });

  it('subscribes, then starts the listener; a sentence in three chunks gives one fix', async () => {
    let subscribedAtStart = -1;
    shell.answer('start_nmea_listener', () => {
      subscribedAtStart = shell.listenerCount('nmea-data');
      return null;
    });
    const fixes: Fix[] = [];
    const stop = await startLiveNmea(ID, nmeaSource({ gpsHost: ' 10.0.0.9 ' }), (f) =>
      fixes.push(f),
    );
    expect(subscribedAtStart).toBe(1);
    expect(shell.callsOf('start_nmea_listener')).toEqual([
      { id: ID, host: '10.0.0.9', port: 10110, protocol: 'tcp' },
    ]);
    emit(ID, RMC.slice(0, 20));
    emit('tqm_gps_other', `${RMC.replace('4807.038', '4807.000')}\r\n`);
    emit(ID, RMC.slice(20, 50));
    expect(fixes).toEqual([]);
    emit(ID, `${RMC.slice(50)}\r\n$GPGGA,12`);
    expect(fixes).toHaveLength(1);
    expectNear(fixes[0], MUNICH);
    stop();
  });

  it('a start failure rejects with its text and leaves nothing subscribed', async () => {
    shell.answer('start_nmea_listener', failWith('listener registry unavailable'));
    expect(await rejectionMessage(startLiveNmea(ID, nmeaSource(), () => undefined))).toBe(
      'listener registry unavailable',
    );
    expect(shell.listenerCount('nmea-data')).toBe(0);
  });

  it('stop unsubscribes and stops the listener once; its failure is ignored', async () => {
    shell.answers({ start_nmea_listener: null, stop_nmea_listener: failWith('gone') });
    const fixes: Fix[] = [];
    const stop = await startLiveNmea(ID, nmeaSource(), (f) => fixes.push(f));
    stop();
    stop();
    await Promise.resolve();
    expect(shell.callsOf('stop_nmea_listener')).toEqual([{ id: ID }]);
    expect(shell.listenerCount('nmea-data')).toBe(0);
    emit(ID, `${RMC}\r\n`);
    expect(fixes).toEqual([]);
  });

  it('a stop before the subscription resolves starts nothing and leaves nothing subscribed', async () => {
    shell.answer('start_nmea_listener', null);
    const feed = startLiveNmea(ID, nmeaSource(), () => undefined);
    feed.stop();
    const stop = await feed;
    stop();
    expect(shell.listenerCount('nmea-data')).toBe(0);
    expect(shell.callsOf('start_nmea_listener')).toEqual([]);
    expect(shell.callsOf('stop_nmea_listener')).toEqual([{ id: ID }]);
  });

  it('10,000 characters without a line feed, then a valid line, still give a fix', async () => {
    shell.answer('start_nmea_listener', null);
    const fixes: Fix[] = [];
    const stop = await startLiveNmea(ID, nmeaSource(), (f) => fixes.push(f));
    for (let i = 0; i < 10; i++) emit(ID, 'x'.repeat(1000));
    emit(ID, `\r\n${RMC}\r\n`);
    expect(fixes).toHaveLength(1);
    expectNear(fixes[0], MUNICH);
    stop();
  });

  it('outside the shell needs the desktop app and subscribes nothing', async () => {
    shell.uninstall();
    expect(await rejectionMessage(startLiveNmea(ID, nmeaSource(), () => undefined))).toBe(
      LIVE_NMEA_DESKTOP_TEXT,
    );
    expect(shell.listenerCount('nmea-data')).toBe(0);
  });
});
