// The location fix in the real program: the scripted location service put in place by
// --test-location (a fix, a denial, the settings opener), this build's own answers without it,
// and the release variant's refusal of the switch.
import { readText } from '../../runner/context.js';
import { defineRun } from '../../runner/manifest.js';

const PANE = 'x-apple.systempreferences:com.apple.preference.security?Privacy_LocationServices';

export default defineRun({
  shape: 'single',
  timeLimit: 900,
  steps: async (run) => {
    const { program: opener, opened } = run.fakeOpener();
    const script = (name: string, body: object) => run.workJson(name, body);
    const allowed = script('allowed', {
      status: 'authorizedWhenInUse',
      responses: [{ locations: [{ lat: 48.1, lon: 11.5, accuracy: 65 }], afterMs: 20 }],
      waitLimitMs: 10_000,
      openProgram: opener,
    });
    const denied = script('denied', { status: 'denied' });

    await run.pageSuite(
      'location-allowed',
      { mode: 'allowed' },
      {
        extra: ['--test-location', allowed],
      },
    );
    await run.until(() => readText(opened) !== '', 10); // the opener runs on its own
    await run.check('location: the opener got the privacy pane URL as its one argument', () =>
      run.sameLines(opened, [PANE]),
    );
    await run.pageSuite(
      'location-denied',
      { mode: 'denied' },
      {
        extra: ['--test-location', denied],
      },
    );
    await run.pageSuite('location-none', { mode: 'none' });
    await run.check('location: a release build refuses --test-location', () =>
      run.startup(2, 'berthlark: --test-location is only available in debug builds', [
        run.release,
        '--test-location',
        'x',
      ]),
    );
    await run.check('location: a script that cannot be read ends start-up with status 2', () =>
      run.startup(2, `berthlark: cannot read the location script ${run.work('absent.json')}`, [
        run.app,
        '--test-location',
        run.work('absent.json'),
      ]),
    );
  },
});
