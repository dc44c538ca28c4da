// The notification plug-in with no notification server on the bus.
import { defineRun } from '../../runner/manifest.js';

export default defineRun({
  shape: 'single',
  timeLimit: 900,
  bundle: ['../plugins-notify/suite.ts'],
  steps: (run) =>
    run.pageSuite(
      'plugins-notify-none',
      { server: false },
      { script: run.script('../plugins-notify/suite.ts') },
    ),
});
