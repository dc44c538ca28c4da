// The "Add Shelly Device" wizard in the real program, in a harness pair: a fresh flood sensor on
// its own set-up access point 192.168.33.1 on the lan side, the program joined to that network
// at 192.168.33.2, and the run's own cloud stand-ins with the dev account signed in.
import { defineRun, shellyStandIn } from '../../runner/manifest.js';

export default defineRun({
  shape: 'pair',
  addresses: ['192.168.33.1/24'],
  timeLimit: 600,
  keyring: true,
  cloud: { seed: 'dev' },
  standIns: [shellyStandIn('shelly-wizard: the Shelly stand-in starts on its access point')],
  steps: async (run) => {
    // The computer joins the device's hotspot network, as a user does from the Wi-Fi menu.
    await run.output([run.netnsScript, 'addr', 'app', '192.168.33.2/24']);
    await run.pageSuite(
      'shelly-wizard',
      { ...(await run.cloudArgs()), shellyControl: 'http://10.213.0.7:8081' },
      { bin: run.app },
    );
  },
});
