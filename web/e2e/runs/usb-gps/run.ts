// The router console's "Position (GPS)" section in the real program, in a harness pair: the
// cloud and Firebase stand-ins on the app side, a fake router on the lan side at 10.213.0.7 with
// OpenSSH inside it, the agent's configuration and a USB receiver streaming NMEA at
// /dev/ttyACM0 (its root password seeded as the router's credentials at the cloud stand-in).
// The dev account (the vehicle's owner) is signed in.
import { statSync } from 'node:fs';
import { join } from 'node:path';
import { readText, Refusal, type Run } from '../../runner/context.js';
import { defineRun } from '../../runner/manifest.js';
import { ROUTER_ID } from './router.js';

const CONTROL = 'http://127.0.0.1:8787/__testbed';
const routerRoot = (run: Run) => readText(run.work('router.root')).trim();

export default defineRun({
  shape: 'pair',
  timeLimit: 600,
  keyring: true,
  cloud: { seed: 'dev' },
  standIns: [
    {
      name: 'router',
      side: 'lan',
      passes: 'usb-gps: the fake router with its receiver and SSH server starts on the lan side',
      command: (run) => ['bash', run.here('router.sh'), run.workDir],
      ready: (run) => run.work('router.ready'),
      readyWithin: 120,
    },
  ],
  steps: async (run) => {
    const args = await run.cloudArgs();
    const seeded = await run.check(
      'usb-gps: the router’s root password is seeded as its credentials at the cloud',
      async () => {
        const res = await fetch(`${CONTROL}/netcred`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({
            vid: args.vid,
            deviceId: ROUTER_ID,
            username: 'root',
            password: readText(join(readText(run.work('router.ssh')).trim(), 'password')),
          }),
        });
        if (!res.ok) throw new Refusal(`netcred: HTTP ${res.status}`);
      },
    );
    if (!seeded) return;
    await run.pageSuite('usb-gps', args, { bin: run.app });
    await run.check(
      'usb-gps: the router’s configuration pins the receiver (0600, other lines in order) and the agent restarted',
      () => {
        const file = join(routerRoot(run), 'etc/zorv-hub-lite.conf');
        const mode = (statSync(file).mode & 0o777).toString(8);
        if (mode !== '600') throw new Refusal(`mode ${mode}`);
        const lines = readText(file).trim().split('\n');
        const want = [
          'VID="v_run"',
          `DEVICE_ID="${ROUTER_ID}"`,
          'GPS_INTERVAL=120',
          'AT_PORT=/dev/ttyUSB2',
          'HUB_LITE_ENABLED=1',
          'GPS_SOURCE=nmea',
          'GPS_DEVICE=/dev/ttyACM0',
        ];
        if (JSON.stringify(lines) !== JSON.stringify(want))
          throw new Refusal(`the file reads ${JSON.stringify(lines)}`);
        const calls = readText(join(routerRoot(run), 'tmp/.test/calls'));
        if (!/^zorv-hub-lite restart/m.test(calls)) throw new Refusal('no restart of the agent');
        if (readText(join(routerRoot(run), 'tmp/.test/opkg.log')).trim() !== '')
          throw new Refusal('a package step ran although the receiver was there');
      },
    );
  },
});
