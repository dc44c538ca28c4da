// Auto-routing in the real program: its own cloud stand-in set (tiles at the deployment's cloud
// base) and the map services stand-in (ENC on 8790) on the run's loopback, both with the bay, and
// a page suite that mounts the "Build a path" card alone with the program's own routing host.
import { join } from 'node:path';
import { readText, tail } from '../../runner/context.js';
import { defineRun } from '../../runner/manifest.js';

const CLOUD = 'http://127.0.0.1:8787';
const CHARTS = 'http://127.0.0.1:8790';

async function load(url: string): Promise<string | null> {
  try {
    const res = await fetch(url, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ world: 'bay' }),
      signal: AbortSignal.timeout(30_000),
    });
    return res.status === 200 ? null : `HTTP ${res.status} ${await res.text()}`;
  } catch (e) {
    return e instanceof Error ? e.message : String(e);
  }
}

export default defineRun({
  shape: 'single',
  timeLimit: 600,
  cloud: {},
  bundle: ['autoRoute.ts'],
  steps: async (run) => {
    const log = run.work('charts-start.log');
    const started = await run.exec([join(run.root, 'testbed/charts/start')], {
      stdout: log,
      stderr: log,
    });
    if (started !== 0 || !readText(log).includes('CHARTS_STANDIN=')) {
      run.fail('auto-route: the map services stand-in starts', tail(readText(log), 600));
      return;
    }
    run.pass('auto-route: the map services stand-in starts');
    const failed =
      (await load(`${CLOUD}/__testbed/tiles`)) ?? (await load(`${CHARTS}/__testbed/enc`));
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
