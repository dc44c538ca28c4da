// The routing data in the real program: its own cloud stand-in set and the map services
// stand-in (ENC queries) on the run's loopback, and a page suite that loads the bay's water
// model, routing graph and a chart-land probe over the program's own transports.
import { join } from 'node:path';
import { readText, tail } from '../../runner/context.js';
import { defineRun } from '../../runner/manifest.js';

export default defineRun({
  shape: 'single',
  timeLimit: 600,
  cloud: {},
  bundle: ['routingTiles.ts'],
  steps: async (run) => {
    const log = run.work('charts-start.log');
    const started = await run.exec([join(run.root, 'testbed/charts/start')], {
      stdout: log,
      stderr: log,
    });
    if (started !== 0 || !readText(log).includes('CHARTS_STANDIN=')) {
      run.fail('routing-tiles: the map services stand-in starts', tail(readText(log), 600));
      return;
    }
    run.pass('routing-tiles: the map services stand-in starts');
    await run.pageSuite('routing-tiles', {}, { script: run.script('routingTiles.ts') });
  },
});
