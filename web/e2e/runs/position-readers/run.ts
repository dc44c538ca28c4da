// The position readers in the real program, in a harness pair: this computer's fix from the
// scripted location service (--test-location: allowed, then denied with a fake opener) and
// without it (the shell's location command, which has no service in this build); then, against the
// lan side, a Cradlepoint at 10.213.0.7 on http port 80, a Peplink at 10.213.0.8 on https 443
// (a leaf of the run's CA) and the NMEA stand-in's track on 10.213.0.7:10110, read once and live.
import { readText, Refusal, tail } from '../../runner/context.js';
import { defineRun } from '../../runner/manifest.js';
import { RELEASE_FIX, TRACK } from './fixes.js';

const PANE = 'x-apple.systempreferences:com.apple.preference.security?Privacy_LocationServices';
const CONTROL = 'http://10.213.0.7:8081';

interface NmeaLogEntry {
  type: string;
  conn?: number;
}

const nmeaLog = (file: string): NmeaLogEntry[] =>
  readText(file)
    .split('\n')
    .filter(Boolean)
    .map((l) => JSON.parse(l) as NmeaLogEntry);

// Every connection the NMEA stand-in accepted has been closed (the one-shot read and the feed).
function connections(file: string): { accepted: number; open: number[] } {
  const log = nmeaLog(file);
  const closed = new Set(log.filter((e) => e.type === 'close').map((e) => e.conn));
  const accepted = log.filter((e) => e.type === 'accept').map((e) => e.conn as number);
  return { accepted: accepted.length, open: accepted.filter((c) => !closed.has(c)) };
}

export default defineRun({
  shape: 'pair',
  timeLimit: 900,
  addresses: ['10.213.0.8/24'],
  standIns: [
    {
      name: 'routers',
      side: 'lan',
      passes: 'position-readers: the Cradlepoint and Peplink stand-ins start on the lan side',
      command: (run) => run.routersStandIn(),
      ready: (run) => run.work('routers.ready'),
    },
    {
      name: 'nmea',
      side: 'lan',
      passes: 'position-readers: the NMEA stand-in streams its track on the lan side',
      command: (run) =>
        run.nmeaStandIn({
          tcp: [
            {
              listen: `${run.lanAddr}:10110`,
              modes: [{ mode: 'track', steps: [TRACK], everyMs: 1000 }],
            },
          ],
        }),
    },
  ],
  steps: async (run) => {
    const { program: opener, opened } = run.fakeOpener();
    const script = (name: string, body: object) => run.workJson(name, body);

    await run.pageSuite(
      'position-readers-allowed',
      { mode: 'allowed' },
      {
        extra: [
          '--test-location',
          script('allowed', {
            status: 'authorizedWhenInUse',
            responses: [{ locations: [{ lat: 48.1, lon: 11.5, accuracy: -1 }], afterMs: 20 }],
            waitLimitMs: 20_000,
            openProgram: opener,
          }),
        ],
      },
    );
    await run.pageSuite(
      'position-readers-denied',
      { mode: 'denied' },
      { extra: ['--test-location', script('denied', { status: 'denied', openProgram: opener })] },
    );
    await run.until(() => readText(opened) !== '', 30); // the opener runs on its own
    await run.check('position-readers: the fake opener got the privacy pane URL', () =>
      run.sameLines(opened, [PANE]),
    );

    // The readers, while the run watches the NMEA stand-in's connections.
    const label = 'position-readers';
    const suite = run.startSuite(
      label,
      { mode: 'readers', lan: run.lanAddr, peplink: '10.213.0.8' },
      { env: { BERTHLARK_TEST_CA_FILE: run.work('certs/routers-ca.pem') } },
    );
    try {
      await run.waitLine(suite.out, 'position-readers: live feed stopped', 240);
      await run.check(
        'position-readers: after the stop the NMEA stand-in logs the connection closed, the program still running',
        async () => {
          const log = run.work('nmea-log.jsonl');
          await run.until(() => connections(log).open.length === 0, 60);
          const { accepted, open } = connections(log);
          if (accepted < 2) throw new Refusal(`${accepted} connections accepted`);
          if (open.length > 0) throw new Refusal(`still open: ${open.join(', ')}`);
        },
      );
    } catch (e) {
      run.fail(
        `${label}: the page stops its live feed`,
        `${String(e)} ${tail(readText(suite.out), 400)}`,
      );
    } finally {
      // The page ends once the Cradlepoint reports the release position.
      await fetch(`${CONTROL}/__testbed/state`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({
          router: 'cradlepoint',
          gps: { fix: { latitude: RELEASE_FIX.lat, longitude: RELEASE_FIX.lon } },
        }),
        signal: AbortSignal.timeout(60_000),
      }).catch(() => undefined);
    }
    await run.suiteEnded(label, suite);
  },
});
