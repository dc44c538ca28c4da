// The Hub Service page in the real program, on this computer: the service manager stand-in (its
// systemctl and loginctl first on the program's PATH), the hub release on the loopback https
// host 127.0.0.1:8452 whose program is the hub stand-in on 8722 (control 8725), and the cloud
// stand-ins, all in the run's own namespace, the dev account (its vehicle's owner) signed in.
// The page installs, signs, stops, starts and removes the service; a screenshot of the Status
// tab with both steps done is left in the run's artifacts.
import { createHash, createPrivateKey, sign } from 'node:crypto';
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { machine } from 'node:os';
import { join } from 'node:path';
import type { Run } from '../../runner/context.js';
import { readText, sleep, tail } from '../../runner/context.js';
import { defineRun } from '../../runner/manifest.js';

const releaseDir = (run: Run) => run.work('release');
const SHOT_LINE = 'hub-service: status tab ready for its screenshot';

/** The signed release whose Linux program runs the hub stand-in, unregistered and adoptable. */
function writeRelease(run: Run): void {
  const dir = releaseDir(run);
  mkdirSync(dir, { recursive: true });
  const name = `zorv-hub-linux-${machine()}`;
  const program =
    '#!/bin/sh\n' +
    '# The hub stand-in as the release program (test use only).\n' +
    `cd '${run.root}/testbed' && exec node --import tsx hub/main.ts --port 8722 --control-port 8725\n`;
  writeFileSync(join(dir, name), program);
  const sums = `${createHash('sha256').update(program).digest('hex')}  ${name}\n`;
  writeFileSync(join(dir, 'SHA256SUMS'), sums);
  const key = createPrivateKey(readText(join(run.root, 'testbed/hub/release-test-key.pem')));
  writeFileSync(
    join(dir, 'SHA256SUMS.sig'),
    `${sign(null, Buffer.from(sums), key).toString('base64')}\n`,
  );
}

export default defineRun({
  shape: 'single',
  timeLimit: 600,
  keyring: true,
  cloud: { seed: 'dev' },
  standIns: [
    {
      name: 'service manager',
      command: (run) => [
        'node',
        '--import',
        'tsx',
        'servicemgr/main.ts',
        'serve',
        '--root',
        run.work('mgr'),
        '--ready',
        run.work('mgr.ready'),
      ],
      ready: (run) => run.work('mgr.ready'),
    },
    {
      name: 'hub release host',
      command: (run) => [
        'sh',
        '-c',
        'mkdir -p "$1" && exec node --import tsx https-fixture/server.ts --dir "$2" --https-port 8452 --serve "/hub/latest/=$1"',
        'release-host',
        releaseDir(run),
        run.work('https'),
      ],
      ready: (run) => run.work('https/fixture.json'),
    },
  ],
  steps: async (run) => {
    writeRelease(run);
    const fixture = JSON.parse(readText(run.work('https/fixture.json'))) as {
      ca: string;
      plain: number;
    };
    const env = {
      PATH: `${join(run.root, 'testbed/servicemgr/bin')}:${process.env.PATH ?? ''}`,
      SERVICEMGR_SOCKET: run.work('mgr/manager.sock'),
      BERTHLARK_TEST_CA_FILE: fixture.ca,
    };
    // The suite waits for this file, served by the release host's plain listener, once the
    // screenshot is taken.
    const shotSignal = 'screenshot-taken';
    const s = run.startSuite(
      'hub-service',
      {
        ...(await run.cloudArgs()),
        shotSignal: `http://127.0.0.1:${fixture.plain}/hub/latest/${shotSignal}`,
      },
      { bin: run.app, env },
    );
    let ended = false;
    void s.done.then(() => (ended = true));
    while (!ended && !readText(s.out).includes(SHOT_LINE)) await sleep(200);
    if (!ended) {
      const shot = run.work('hub-service-status.png');
      await run.check('hub-service: the Status tab is captured', async () => {
        await run.output(['import', '-window', 'root', shot]);
        mkdirSync(run.artifacts, { recursive: true });
        copyFileSync(shot, join(run.artifacts, 'hub-service-status.png'));
      });
      writeFileSync(join(releaseDir(run), shotSignal), 'taken\n');
    }
    await run.suiteEnded('hub-service', s);
    if (ended && !readText(s.out).includes(SHOT_LINE))
      run.fail('hub-service: the Status tab is captured', tail(readText(s.err), 400));
  },
});
