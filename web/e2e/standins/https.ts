// The https fixture (testbed/https-fixture) as a stand-in of a run: ready once it has written
// work/fixture/fixture.json.
import type { Run } from '../runner/context.js';
import { readText } from '../runner/context.js';
import type { StandIn } from '../runner/manifest.js';

export function httpsFixture(fails: string): StandIn {
  return {
    name: 'https fixture',
    fails,
    command: (run) => [
      'node',
      '--import',
      'tsx',
      'https-fixture/server.ts',
      '--dir',
      run.work('fixture'),
    ],
    ready: (run) => run.work('fixture/fixture.json'),
  };
}

/** The fixture's ready line: its ports and certificate names. */
export function fixtureInfo(run: Run): Record<string, unknown> {
  return JSON.parse(readText(run.work('fixture/fixture.json'))) as Record<string, unknown>;
}
