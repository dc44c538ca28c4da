// --dev-server loads the development server's page instead of the packed build.
import { defineRun } from '../../runner/manifest.js';

export default defineRun({
  shape: 'single',
  timeLimit: 900,
  standIns: [
    {
      name: 'development server',
      command: (run) => ['node', `${run.root}/web/e2e/standins/devserver.mjs`],
    },
  ],
  steps: (run) => run.pageSuite('dev-server', null, { extra: ['--dev-server'] }),
});
