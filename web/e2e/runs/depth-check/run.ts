// The depth check in the real program: its own cloud stand-in set and the map services stand-in
// (the ENC queries) on the run's loopback, both loaded with the strait, and a page suite that
// mounts the depth-check card alone and presses its button.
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
      body: JSON.stringify({ world: 'strait' }),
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
  bundle: ['depthCheck.ts'],
  steps: async (run) => {
    const log = run.work('charts-start.log');
    const started = await run.exec([join(run.root, 'testbed/charts/start')], {
      stdout: log,
      stderr: log,
    });
    if (started !== 0 || !readText(log).includes('CHARTS_STANDIN=')) {
      run.fail('depth-check: the map services stand-in starts', tail(readText(log), 600));
      return;
    }
    run.pass('depth-check: the map services stand-in starts');
    const failed =
      (await load(`${CLOUD}/__testbed/tiles`)) ?? (await load(`${CHARTS}/__testbed/enc`));
    if (failed) {
      run.fail('depth-check: both stand-ins take the strait', failed);
      return;
    }
    run.pass('depth-check: both stand-ins take the strait');
    await run.pageSuite('depth-check', { charts: CHARTS }, { script: run.script('depthCheck.ts') });
  },
});
