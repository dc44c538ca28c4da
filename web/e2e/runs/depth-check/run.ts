// The depth check in the real program: its own cloud stand-in set and the map services stand-in
// (the ENC queries) on the run's loopback, both loaded with the strait, and a page suite that
// mounts the depth-check card alone and presses its button.
import { loadChartWorld } from '../../runner/context.js';
import { defineRun } from '../../runner/manifest.js';

const CLOUD = 'http://127.0.0.1:8787';
const CHARTS = 'http://127.0.0.1:8790';

export default defineRun({
  shape: 'single',
  timeLimit: 600,
  cloud: {},
  bundle: ['depthCheck.ts'],
  steps: async (run) => {
    if (!(await run.startChartServices('depth-check', { pass: true }))) return;
    const failed =
      (await loadChartWorld(`${CLOUD}/__testbed/tiles`, 'strait')) ??
      (await loadChartWorld(`${CHARTS}/__testbed/enc`, 'strait'));
    if (failed) {
      run.fail('depth-check: both stand-ins take the strait', failed);
      return;
    }
    run.pass('depth-check: both stand-ins take the strait');
    await run.pageSuite('depth-check', { charts: CHARTS }, { script: run.script('depthCheck.ts') });
  },
});
