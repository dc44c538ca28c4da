// The bridge modules suite in the event test host, for its listenNative case.
import { defineRun } from '../../runner/manifest.js';

export default defineRun({
  shape: 'single',
  timeLimit: 900,
  bundle: ['../bridge-modules/suite.ts'],
  steps: (run) =>
    run.pageSuite(
      'bridge-modules-host',
      {},
      { bin: run.host, script: run.script('../bridge-modules/suite.ts') },
    ),
});
