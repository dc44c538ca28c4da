// The hub card and the hub's device panel in the real program: the hub stand-in on
// 127.0.0.1:8722 (registered at the cloud stand-in for the dev vehicle), the cloud stand-ins in
// the run's own namespace, the dev account (the vehicle's owner) signed in.
import { defineRun } from '../../runner/manifest.js';

export default defineRun({
  shape: 'single',
  timeLimit: 480,
  keyring: true,
  cloud: { seed: 'dev', hub: true },
  steps: async (run) => {
    await run.pageSuite('hub-panel', await run.cloudArgs(), { bin: run.app });
  },
});
