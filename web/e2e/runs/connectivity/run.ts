// The modem monitor and the Connectivity section in the real program's app root, in a harness
// pair: on the lan side a GL.iNet stand-in at 10.213.0.7:80 (control :8934) and a Cradlepoint at
// 10.213.0.8:80 (control :8935) whose saved password is wrong, nothing at 10.213.0.10; on the app
// side's own loopback a second GL.iNet at 127.0.0.1:80 (control :8936), which no address of the
// program's shares a /24 with. The cloud stand-ins (dev seed) take the monitor's reports.
import { chmodSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { readText, Refusal, type Run } from '../../runner/context.js';
import { defineRun } from '../../runner/manifest.js';
import { DOOR_STATUS, ENROLLED, GALLEY, MAST_SAVED_PASSWORD, PASSWORDS } from './routers.js';

const CONTROL = 'http://127.0.0.1:8787/__testbed';
// The enrolled router's management key, looked for in every log; never printed.
let mgmtKey = '';

// What the Cradlepoint's Basic header carries (over plain http); no log may hold it.
const MAST_BASIC = Buffer.from(`admin:${MAST_SAVED_PASSWORD}`, 'utf8').toString('base64');

interface ShellyReport {
  vid: string;
  device: string;
  event: string;
  params: [string, string][];
}

const routers = (run: Run, name: string, control: string): string[] => [
  'node',
  '--import',
  'tsx',
  'routers/main.ts',
  '--fixture',
  run.here(`${name}.json`),
  '--control',
  control,
  '--log',
  run.work(`${name}.log`),
  '--ready',
  run.work(`${name}.ready`),
];

const standIn = (name: string, side: 'app' | 'lan', control: string, what: string) => ({
  name,
  side,
  passes: `connectivity: ${what}`,
  command: (run: Run) => routers(run, name, control),
  ready: (run: Run) => run.work(`${name}.ready`),
});

export default defineRun({
  shape: 'pair',
  addresses: ['10.213.0.8/24', '10.213.0.9/24'],
  timeLimit: 600,
  keyring: true,
  cloud: { seed: 'dev' },
  standIns: [
    standIn('galley', 'lan', '10.213.0.7:8934', 'the GL.iNet stand-in starts on the lan side'),
    standIn('mast', 'lan', '10.213.0.8:8935', 'the Cradlepoint stand-in starts on the lan side'),
    {
      name: 'enrolled',
      side: 'lan' as const,
      passes: 'connectivity: the enrolled router with its door starts on the lan side',
      command: (run: Run) => ['bash', run.here('router.sh'), run.workDir],
      ready: (run: Run) => run.work('enrolled.ready'),
      readyWithin: 120,
    },
    standIn(
      'loop',
      'app',
      '127.0.0.1:8936',
      'the GL.iNet stand-in starts on the app side’s loopback',
    ),
  ],
  steps: async (run) => {
    const cloud = await run.cloudArgs();
    const enrolled = await run.check(
      'connectivity: the enrolled router holds the management key the cloud keeps for it, and its last status',
      async () => {
        const res = await fetch(`${CONTROL}/agent/mgmt-key`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ vid: cloud.vid, deviceId: ENROLLED.id }),
        });
        if (!res.ok) throw new Refusal(`POST agent/mgmt-key: HTTP ${res.status}`);
        const { key } = (await res.json()) as { key: string };
        mgmtKey = key;
        const root = readText(run.work('enrolled.root')).trim();
        const conf = join(root, 'etc/zorv-hub-lite.conf');
        const lines = [
          `VID=${String(cloud.vid)}`,
          `DEVICE_ID=${ENROLLED.id}`,
          'DEVICE_TOKEN=unused',
          'WORKER_URL=https://127.0.0.1:9',
          `MGMT_KEY=${key}`,
        ];
        writeFileSync(conf, `${lines.join('\n')}\n`, { mode: 0o600 });
        chmodSync(conf, 0o600);
        const status = { ...DOOR_STATUS, ts: Math.floor(Date.now() / 1000) };
        writeFileSync(join(root, 'tmp/zorv-hub-lite.state'), JSON.stringify(status));
      },
    );
    if (!enrolled) return;
    await run.pageSuite('connectivity', cloud);
    await run.check(
      'connectivity: the cloud keeps the GL.iNet router’s modem.measurement reports with rsrp=-85 and up=1',
      async () => {
        const r = await fetch(`${process.env.BERTHLARK_CLOUD_BASE}/__testbed/shelly/reports`, {
          signal: AbortSignal.timeout(10_000),
        });
        const { reports } = (await r.json()) as { reports: ShellyReport[] };
        const modem = reports.filter((x) => x.vid === cloud.vid && x.event === 'modem.measurement');
        const galley = modem.filter((x) => x.device === GALLEY.id);
        if (galley.length < 2) throw new Refusal(`${galley.length} reports of the GL.iNet router`);
        for (const x of galley) {
          const p = new Map(x.params);
          if (p.get('rsrp') !== '-85' || p.get('up') !== '1')
            throw new Refusal(`a report without rsrp=-85 and up=1: ${JSON.stringify(x.params)}`);
        }
        const others = modem.filter((x) => x.device !== GALLEY.id);
        if (others.length > 0)
          throw new Refusal(`reports of other routers: ${JSON.stringify(others)}`);
      },
    );
  },
  after: async (run) => {
    await run.check(
      'connectivity: no router password or management key is in any log or output',
      () => {
        const texts = [
          'galley.log',
          'mast.log',
          'loop.log',
          'enrolled.out',
          'galley.out',
          'mast.out',
          'loop.out',
          'connectivity.stdout',
          'connectivity.stderr',
          'testbed.log',
          'testbed/cloud.log',
        ].map((f) => readText(run.work(f)));
        if (texts.some((t) => PASSWORDS.some((p) => t.includes(p))))
          throw new Refusal('a log holds a router password');
        if (texts.some((t) => t.includes(MAST_BASIC)))
          throw new Refusal('a log holds the Basic credentials');
        if (mgmtKey !== '' && texts.some((t) => t.includes(mgmtKey)))
          throw new Refusal('a log holds the management key');
      },
    );
  },
});
