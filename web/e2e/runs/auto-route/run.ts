// Auto-routing in the real program: its own cloud stand-in set (tiles at the deployment's cloud
// base) and the map services stand-in (ENC on 8790) on the run's loopback, both with the bay, and
// a page suite that mounts the "Build a path" card alone with the program's own routing host.
import { loadChartWorld } from '../../runner/context.js';
import { defineRun } from '../../runner/manifest.js';

const CLOUD = 'http://127.0.0.1:8787';
const CHARTS = 'http://127.0.0.1:8790';

export default defineRun({
  shape: 'single',
  timeLimit: 600,
  cloud: {},
  bundle: ['autoRoute.ts'],
  steps: async (run) => {
    if (!(await run.startChartServices('auto-route', { pass: true }))) return;
    const failed =
      (await loadChartWorld(`${CLOUD}/__testbed/tiles`, 'bay')) ??
      (await loadChartWorld(`${CHARTS}/__testbed/enc`, 'bay'));
    if (failed) {
      run.fail('auto-route: both stand-ins take the bay', failed);
      return;
    }
    run.pass('auto-route: both stand-ins take the bay');
    await run.pageSuite(
      'auto-route',
      { cloud: CLOUD, charts: CHARTS },
      { script: run.script('autoRoute.ts') },
    );
  },
});
