// The routing data in the real program: its own cloud stand-in set and the map services
// stand-in (ENC queries) on the run's loopback, and a page suite that loads the bay's water
// model, routing graph and a chart-land probe over the program's own transports.
import { defineRun } from '../../runner/manifest.js';

export default defineRun({
  shape: 'single',
  timeLimit: 600,
  cloud: {},
  bundle: ['routingTiles.ts'],
  steps: async (run) => {
    if (!(await run.startChartServices('routing-tiles', { pass: true }))) return;
    await run.pageSuite('routing-tiles', {}, { script: run.script('routingTiles.ts') });
  },
});
