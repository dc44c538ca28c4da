// "Add a Hub" in the real program, on this computer: the hub stand-in on 127.0.0.1:8722 and the
// cloud stand-ins in the run's own namespace, the dev account (its vehicle's owner) signed in.
// The run's namespace has loopback alone, so the scan asks this computer and nothing else.
import { defineRun } from '../../runner/manifest.js';

export default defineRun({
  shape: 'single',
  timeLimit: 480,
  keyring: true,
  cloud: { seed: 'dev', hub: true },
  steps: async (run) => {
    await run.pageSuite('hub-setup', await run.cloudArgs(), { bin: run.app });
  },
});
