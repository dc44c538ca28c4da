// The router's Security section in the real program, in a harness pair. On the lan side, all at
// 10.213.0.7: the fake router with the agent's door (8181, 8722), its own OpenSSH on 22 and the
// guest firewall with the hand-written "Block TV" rule; and the GL.iNet stand-in on 80 for the
// sign-in, the clients (two devices of the vehicle, one unnamed, and the app side at 10.213.0.1
// with its veth's own address) and the mode, its control on 8937. The cloud stand-ins hold the
// router's credentials and management key. The suite applies a lockdown through the door; then
// a rule added on the router through its uci, the released mark in the router's sensor-state
// document and the "ap" mode show when the panel is opened again.
import { execFileSync } from 'node:child_process';
import { chmodSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { readText, Refusal, type Run } from '../../runner/context.js';
import { defineRun } from '../../runner/manifest.js';
import { APP_ADDR, GLINET_CONTROL, NAMED, ROUTER_ID, UNNAMED } from './router.js';

const CONTROL = 'http://127.0.0.1:8787/__testbed';
// Looked for in every log; never printed.
let mgmtKey = '';
let password = '';

async function post(url: string, body: unknown): Promise<unknown> {
  const res = await fetch(url, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
    signal: AbortSignal.timeout(10_000),
  });
  if (!res.ok) throw new Refusal(`POST ${url.replace(/^.*__testbed/, '')}: HTTP ${res.status}`);
  return res.json();
}

const routerRoot = (run: Run) => readText(run.work('router.root')).trim();

/** The app side's veth: the interface holding the pair's app address. */
function appMac(): string {
  for (const name of readdirSync('/sys/class/net')) {
    const shown = execFileSync('ip', ['-o', '-4', 'addr', 'show', 'dev', name], {
      encoding: 'utf8',
    });
    if (shown.includes(` ${APP_ADDR}/`)) {
      return readText(`/sys/class/net/${name}/address`).trim().toLowerCase();
    }
  }
  throw new Refusal(`no interface holds ${APP_ADDR}`);
}

/** The router's own uci, as a shell on it would run it. */
function uci(run: Run, ...argv: string[]): string {
  return execFileSync('sh', [join(run.root, 'router-agent/tests/fakes/uci'), ...argv], {
    encoding: 'utf8',
    env: { PATH: process.env.PATH, UCI_DIR: join(routerRoot(run), 'etc/config') },
  }).trim();
}

const lockdownNames = (run: Run) =>
  [
    ...readText(join(routerRoot(run), 'etc/config/firewall')).matchAll(
      /\.name='(zorv_lk_[a-z_0-9]+)'/g,
    ),
  ].map((m) => m[1]);

export default defineRun({
  shape: 'pair',
  timeLimit: 600,
  keyring: true,
  cloud: { seed: 'dev' },
  standIns: [
    {
      name: 'router',
      side: 'lan',
      passes:
        'router-security: the fake router with its door and SSH server starts on the lan side',
      command: (run) => ['bash', run.here('router.sh'), run.workDir],
      ready: (run) => run.work('router.ready'),
      readyWithin: 120,
    },
    {
      name: 'glinet',
      side: 'lan',
      passes: 'router-security: the GL.iNet stand-in starts on the lan side',
      command: (run) => [
        'node',
        '--import',
        'tsx',
        'routers/main.ts',
        '--fixture',
        run.here('glinet.json'),
        '--control',
        '10.213.0.7:8937',
        '--log',
        run.work('glinet.log'),
        '--ready',
        run.work('glinet.ready'),
      ],
      ready: (run) => run.work('glinet.ready'),
    },
  ],
  steps: async (run) => {
    const cloud = await run.cloudArgs();
    const ready = await run.check(
      'router-security: the router holds the cloud’s management key; its password is its credentials; the GL.iNet lists its clients',
      async () => {
        const { key } = (await post(`${CONTROL}/agent/mgmt-key`, {
          vid: cloud.vid,
          deviceId: ROUTER_ID,
        })) as { key: string };
        mgmtKey = key;
        const conf = join(routerRoot(run), 'etc/zorv-hub-lite.conf');
        const lines = [
          `VID=${String(cloud.vid)}`,
          `DEVICE_ID=${ROUTER_ID}`,
          'DEVICE_TOKEN=unused',
          'WORKER_URL=https://127.0.0.1:9',
          `MGMT_KEY=${key}`,
        ];
        writeFileSync(conf, `${lines.join('\n')}\n`, { mode: 0o600 });
        chmodSync(conf, 0o600);
        password = readText(join(readText(run.work('router.ssh')).trim(), 'password')).trim();
        await post(`${CONTROL}/netcred`, {
          vid: cloud.vid,
          deviceId: ROUTER_ID,
          username: 'root',
          password,
        });
        const client = (c: { ip: string; mac: string; name?: string }, type: number) => ({
          mac: c.mac.toUpperCase(),
          ip: c.ip,
          ...(c.name ? { name: c.name } : {}),
          online: true,
          type,
          blocked: false,
        });
        await post(`${GLINET_CONTROL}/state`, {
          password,
          netMode: 'router',
          clients: {
            clients: [
              client(NAMED[0], 0),
              client(NAMED[1], 2),
              client(UNNAMED, 1),
              client({ ip: APP_ADDR, mac: appMac() }, 2),
            ],
          },
        });
      },
    );
    if (!ready) return;
    await run.pageSuite('router-security', { ...cloud, phase: 'apply', appMac: appMac() });
    const applied = await run.check(
      'router-security: the apply went through the door, not SSH; the router’s firewall holds zorv_lk_allow_0 to _2 with their guest twins',
      () => {
        const root = routerRoot(run);
        const posts = readText(join(root, 'tmp/.test/uhttpd/requests.log'))
          .split('\n')
          .filter((l) => l.includes('"POST"') && l.includes('action=lockdown&catch=1'));
        if (posts.length !== 1 || !posts[0]?.includes('"status": 200'))
          throw new Refusal(`door applies: ${posts.length}`);
        if (readText(join(root, 'run/sshd.log')).includes('Connection from'))
          throw new Refusal('an SSH session was opened');
        const names = lockdownNames(run);
        const want = [0, 1, 2].flatMap((i) => [`zorv_lk_allow_${i}`, `zorv_lk_allow_g${i}`]);
        want.push('zorv_lk_deny', 'zorv_lk_deny_guest');
        if (JSON.stringify(names) !== JSON.stringify(want))
          throw new Refusal(JSON.stringify(names));
      },
    );
    if (!applied) return;
    const changed = await run.check(
      'router-security: a third allow rule is added on the router through its uci; the GL.iNet reports mode "ap"',
      async () => {
        const id = uci(run, 'add', 'firewall', 'rule');
        for (const [k, v] of [
          ['name', 'zorv_lk_allow_3'],
          ['src', 'lan'],
          ['dest', 'wan'],
          ['src_mac', 'aa:bb:cc:5e:00:99'],
          ['target', 'ACCEPT'],
        ]) {
          uci(run, 'set', `firewall.${id}.${k}=${v}`);
        }
        uci(run, 'commit', 'firewall');
        await post(`${GLINET_CONTROL}/state`, { netMode: 'ap' });
      },
    );
    if (!changed) return;
    await run.pageSuite('router-security-again', { ...cloud, phase: 'reopen', appMac: appMac() });
  },
  after: async (run) => {
    await run.check(
      'router-security: no router password or management key is in any log or output',
      () => {
        if (password === '' || mgmtKey === '') throw new Refusal('no secrets to look for');
        const texts = [
          'glinet.log',
          'glinet.out',
          'router.out',
          'router-security.stdout',
          'router-security.stderr',
          'router-security-again.stdout',
          'router-security-again.stderr',
          'testbed.log',
          'testbed/cloud.log',
        ].map((f) => readText(run.work(f)));
        if (texts.some((t) => t.includes(password)))
          throw new Refusal('a log holds the router password');
        if (texts.some((t) => t.includes(mgmtKey)))
          throw new Refusal('a log holds the management key');
      },
    );
  },
});
