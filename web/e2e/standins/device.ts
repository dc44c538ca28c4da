// The device stand-in (testbed/device) on a harness pair's lan side, at the gateway address
// unless told otherwise, answering from the run's own script (device.json in the run's folder)
// and logging every request into the run's work folder.
import type { StandIn } from '../runner/manifest.js';

export function deviceStandIn(
  names: Pick<StandIn, 'passes' | 'fails'>,
  listen = '10.213.0.7:80',
): StandIn {
  return {
    name: 'device',
    side: 'lan',
    ...names,
    command: (run) => [
      'node',
      '--import',
      'tsx',
      'device/server.ts',
      '--listen',
      listen,
      '--script',
      run.here('device.json'),
      '--log',
      run.work('device.log'),
    ],
  };
}
