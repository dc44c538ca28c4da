// Place search in the real program: the place-search stand-in (testbed/places/start) on the
// run's loopback, its CA given to the program, and PlaceSearchField alone in a bare root. The
// namespace has only loopback, so the search can reach nothing but the stand-in.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { defineRun } from '../../runner/manifest.js';

export default defineRun({
  shape: 'single',
  timeLimit: 600,
  steps: async (run) => {
    process.env.TESTBED_RUN_DIR = run.work('testbed');
    const log = run.work('places-start.log');
    try {
      const started = await run.exec([join(run.root, 'testbed/places/start')], {
        stdout: log,
        stderr: log,
      });
      const text = readFileSync(log, 'utf8');
      if (started !== 0 || !text.includes('PLACES_STANDIN=')) {
        run.fail('place-search: the place-search stand-in starts', text.slice(-600));
        return;
      }
      run.pass('place-search: the place-search stand-in starts');
      await run.pageSuite(
        'place-search',
        { control: 'http://127.0.0.1:8447' },
        { env: { BERTHLARK_TEST_CA_FILE: run.work('testbed/places/ca.pem') } },
      );
    } finally {
      await run.exec([join(run.root, 'testbed/stop')], { stdout: log, stderr: log });
    }
  },
});
