// The router agent's console in the real program, in a harness pair: the router's panel (its
// Cloud reporting card and WAN usage view) and the vehicle tab's Cloud Update Schedule, against
// the cloud stand-ins on the app side (the cloud API also over HTTPS for `cloud.test` on the
// pair's app address), a fake router on the lan side at 10.213.0.7 with OpenSSH inside it (its
// root password seeded as the router's credentials at the cloud stand-in), and two Shelly
// sensors of the stand-in at 10.213.0.8 and 10.213.0.9 (control on 10.213.0.8:8933). The dev
// account (the vehicle's owner) is signed in.
import { statSync } from 'node:fs';
import { join } from 'node:path';
import { readText, Refusal, type Run } from '../../runner/context.js';
import { defineRun } from '../../runner/manifest.js';
import { ROUTER_ID } from './router.js';

const CONTROL = 'http://127.0.0.1:8787/__testbed';

async function control<T>(method: string, path: string, body?: unknown): Promise<T> {
  const res = await fetch(`${CONTROL}/${path}`, {
    method,
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!res.ok) throw new Refusal(`${method} ${path}: HTTP ${res.status}`);
  return (await res.json()) as T;
}

const routerRoot = (run: Run) => readText(run.work('router.root')).trim();

// The installed configuration's settings; its values never reach any output.
function installedConfig(run: Run): Map<string, string> {
  const conf = new Map<string, string>();
  for (const line of readText(join(routerRoot(run), 'etc/zorv-hub-lite.conf')).split('\n')) {
    const m = /^([A-Z_]+)=(.*)$/.exec(line);
    if (m) conf.set(m[1] as string, (m[2] as string).replace(/^"(.*)"$/, '$1'));
  }
  return conf;
}

export default defineRun({
  shape: 'pair',
  addresses: ['10.213.0.8/24', '10.213.0.9/24'],
  timeLimit: 600,
  keyring: true,
  cloud: { seed: 'dev', tls: true },
  standIns: [
    {
      name: 'router',
      side: 'lan',
      passes: 'agent-console: the fake router with its SSH server starts on the lan side',
      command: (run) => ['bash', run.here('router.sh'), run.workDir, run.work('cloud-ca.pem')],
      ready: (run) => run.work('router.ready'),
      readyWithin: 120,
    },
    {
      name: 'shelly',
      side: 'lan',
      passes: 'agent-console: the Shelly stand-in starts on the lan side',
      command: (run) => [
        'node',
        '--import',
        'tsx',
        'shelly/main.ts',
        '--fixture',
        run.here('devices.json'),
        '--control',
        '10.213.0.8:8933',
        '--log',
        run.work('shelly.log'),
        '--ready',
        run.work('shelly.ready'),
      ],
      ready: (run) => run.work('shelly.ready'),
    },
  ],
  steps: async (run) => {
    const args = await run.cloudArgs();
    const seeded = await run.check(
      'agent-console: the router’s root password is seeded as its credentials at the cloud',
      () =>
        control('POST', 'netcred', {
          vid: args.vid,
          deviceId: ROUTER_ID,
          username: 'root',
          password: readText(join(readText(run.work('router.ssh')).trim(), 'password')),
        }),
    );
    if (!seeded) return;
    await run.pageSuite('agent-console', args, { bin: run.app });
    await run.check(
      'agent-console: the router holds /etc/zorv-hub-lite.conf (0600) with its device token, and relayed with it',
      async () => {
        const file = join(routerRoot(run), 'etc/zorv-hub-lite.conf');
        const mode = (statSync(file).mode & 0o777).toString(8);
        if (mode !== '600') throw new Refusal(`mode ${mode}`);
        const conf = installedConfig(run);
        const want = { VID: args.vid, DEVICE_ID: ROUTER_ID, WORKER_URL: 'https://cloud.test:8788' };
        for (const [k, v] of Object.entries(want))
          if (conf.get(k) !== v) throw new Refusal(`${k} is not ${String(v)}`);
        if (!/^[A-Za-z0-9_-]{20,}$/.test(conf.get('DEVICE_TOKEN') ?? ''))
          throw new Refusal('no device token');
        if (!/^[0-9a-f]{64}$/.test(conf.get('MGMT_KEY') ?? ''))
          throw new Refusal('no management key');
        // The cloud takes a batch only with the router's live credential (the relayed flood).
        const { batches } = await control<{ batches: { device?: string }[] }>(
          'GET',
          'agent/batches',
        );
        if (!batches.some((b) => b.device === ROUTER_ID))
          throw new Refusal('no batch of the router reached the cloud');
      },
    );
  },
  after: async (run) => {
    await run.check(
      'agent-console: no device token or management key is in any log or output',
      () => {
        const texts = [
          'shelly.log',
          'router.out',
          'agent-console.stdout',
          'agent-console.stderr',
          'testbed.log',
          'testbed/cloud.log',
        ].map((f) => readText(run.work(f)));
        const conf = installedConfig(run);
        const secrets = [conf.get('DEVICE_TOKEN'), conf.get('MGMT_KEY')].filter(
          (s): s is string => s !== undefined && s !== '',
        );
        if (secrets.length < 2) throw new Refusal('the router holds no token and key to look for');
        for (const t of texts) {
          if (t.includes('DEVICE_TOKEN') || t.includes('MGMT_KEY'))
            throw new Refusal('a log holds the agent configuration');
          if (secrets.some((s) => t.includes(s))) throw new Refusal('a log holds a router secret');
        }
      },
    );
  },
});
