// The position readers from the page. `mode` says how the program was started: `allowed` and
// `denied` with a scripted location service, `readers` without it and with the lan side's
// routers and NMEA source at hand.
//
// --e2e-args: {mode, lan?: the lan side's address, peplink?: the Peplink's address}.
import { args, equal, note, ok, rejection, same, sleep, test, until } from '../../harness';
import type { Fix } from '../../../src/position/fix';
import {
  canOpenOsLocationSettings,
  getCurrentFix,
  isPermissionDeniedMessage,
  NO_COMPUTER_LOCATION_TEXT,
  openOsLocationSettings,
  readGpsFix,
  startLiveNmea,
  watchDeviceFix,
} from '../../../src/position/gpsReaders';
import { RELEASE_FIX, TRACK } from './fixes';

interface Args {
  mode: 'allowed' | 'denied' | 'readers';
  lan: string;
  peplink: string;
}

const a = args<Args>();
const DENIED_NATIVE =
  'Location permission denied — allow Berthlark under System Settings → Privacy & Security → Location Services.';
// The Cradlepoint's own position, in degrees, minutes and seconds.
const CRADLEPOINT_FIX = { lat: 47 + 36 / 60 + 22.4 / 3600, lon: -(122 + 19 / 60 + 55.5 / 3600) };

const near = (fix: Fix | undefined, want: { lat: number; lon: number }, what: string) =>
  ok(
    fix !== undefined && Math.abs(fix.lat - want.lat) < 1e-4 && Math.abs(fix.lon - want.lon) < 1e-4,
    `${what}: ${JSON.stringify(fix)}`,
  );

const messageOf = async (p: Promise<unknown>): Promise<string> => {
  const e = await rejection(p);
  ok(e instanceof Error, `an Error: ${String(e)}`);
  return (e as Error).message;
};

if (a.mode === 'allowed') {
  test('getCurrentFix resolves from macos_current_position; the invalid accuracy is dropped', async () => {
    same(await getCurrentFix(), { lat: 48.1, lon: 11.5 }, 'fix');
    same(
      await readGpsFix({ id: 'tqm_gps_here', gpsSource: 'phone' }),
      { lat: 48.1, lon: 11.5 },
      'phone source',
    );
  });

  test('watchDeviceFix gives a fix at once, and stops', async () => {
    const fixes: Fix[] = [];
    const errors: string[] = [];
    const stop = watchDeviceFix(
      (f) => fixes.push(f),
      (e) => errors.push(e),
    );
    await until(() => fixes.length + errors.length > 0, 'the first fix', 30_000);
    stop();
    same(errors, [], 'errors');
    same(fixes[0], { lat: 48.1, lon: 11.5 }, 'fix');
  });

  test('the location settings can be opened here', () => {
    ok(canOpenOsLocationSettings(), `user agent: ${navigator.userAgent}`);
  });
}

if (a.mode === 'denied') {
  test('a denied permission: the native text, a permission refusal, and the settings opened', async () => {
    const message = await messageOf(getCurrentFix());
    equal(message, DENIED_NATIVE, 'rejection');
    ok(isPermissionDeniedMessage(message), 'isPermissionDeniedMessage');
    ok(canOpenOsLocationSettings(), 'canOpenOsLocationSettings');
    await openOsLocationSettings();
  });
}

if (a.mode === 'readers') {
  test("without the scripted service: the shell's location command says this build has none", async () => {
    ok(!navigator.userAgent.includes('Mac'), `user agent: ${navigator.userAgent}`);
    const message = await messageOf(getCurrentFix());
    equal(message, NO_COMPUTER_LOCATION_TEXT, 'rejection');
    ok(!isPermissionDeniedMessage(message), 'isPermissionDeniedMessage');
    equal(canOpenOsLocationSettings(), false, 'canOpenOsLocationSettings');
  });

  const cradlepoint = {
    id: 'tqm_gps_cp',
    gpsSource: 'cradlepoint',
    gpsHost: a.lan,
  };
  const CRADLEPOINT_CREDS = { password: 'Pair-Run pässword 7' };

  test("readGpsFix reads the Cradlepoint on 10.213.0.7 over lan_http_request; the page's own fetch is refused", async () => {
    near(await readGpsFix(cradlepoint, CRADLEPOINT_CREDS), CRADLEPOINT_FIX, 'fix');
    await rejection(fetch(`http://${a.lan}/api/status/gps`), "the page's fetch");
  });

  test('readGpsFix reads the Peplink on https port 443 through the HTTP plug-in', async () => {
    same(
      await readGpsFix(
        { id: 'tqm_gps_pl', gpsSource: 'peplink', gpsHost: a.peplink, gpsPort: 443 },
        { password: 'Pair-Run Pepwave 7' },
      ),
      { lat: 22.28552, lon: 114.15769, acc: 9 },
      'fix',
    );
  });

  const nmea = { id: 'tqm_gps_nmea', gpsSource: 'nmea', gpsHost: a.lan, gpsPort: 10110 };

  test(
    'readGpsFix reads the NMEA source once',
    async () => {
      near(await readGpsFix(nmea), TRACK, 'fix');
    },
    { timeoutMs: 60_000 },
  );

  test(
    'startLiveNmea gives fixes, and its stop ends the connection',
    async () => {
      const fixes: Fix[] = [];
      const stop = await startLiveNmea(nmea.id, nmea, (f) => fixes.push(f));
      await until(() => fixes.length >= 2, 'two fixes from the live feed', 60_000);
      stop();
      stop();
      for (const f of fixes) near(f, TRACK, 'live fix');
      const settled = fixes.length;
      note('position-readers: live feed stopped');
      // The run watches the stand-in's log, then moves the Cradlepoint to say it has seen enough.
      const end = Date.now() + 180_000;
      for (;;) {
        const fix = await readGpsFix(cradlepoint, CRADLEPOINT_CREDS).catch(() => undefined);
        if (fix && Math.abs(fix.lat - RELEASE_FIX.lat) < 1e-6) break;
        ok(Date.now() < end, 'the run to see the connection closed within 180 s');
        await sleep(500);
      }
      equal(fixes.length, settled, 'fixes after the stop');
    },
    { timeoutMs: 300_000 },
  );
}
