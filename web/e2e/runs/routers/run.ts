// The router drivers in the page of the real program, in a harness pair, against the router
// stand-ins on the lan side: GL.iNet at 10.213.0.7 with http on 80, https on 443 (a leaf of the
// run's CA, which the program trusts through BERTHLARK_TEST_CA_FILE) and https on 8443 (a leaf of
// a CA no one trusts), and a second GL.iNet for the management operations on http 8080; Peplink
// at 10.213.0.8 with https on 443 and 8443 and an untrusted leaf on 9443; Cradlepoint at
// 10.213.0.9 with http on 80 and https on 443.
import { readText, Refusal } from '../../runner/context.js';
import { defineRun } from '../../runner/manifest.js';

const PASSWORD = 'Pair-Run Anchorage 9';
const PASSWORDS = [
  PASSWORD,
  'Pair-Run Pepwave 8',
  'Pair-Run pässword 9',
  'Pair-Run Mooring 4',
  'Pair-Run Spring Line 5',
];
// What the Cradlepoint's Basic header carries; no log may hold it.
const CRADLEPOINT_BASIC = Buffer.from('admin:Pair-Run pässword 9', 'utf8').toString('base64');

interface Entry {
  router: string;
  listener: string;
  httpMethod: string;
  path: string;
  method: string | null;
  params: unknown;
  headers: { cookie?: string; authorization?: string };
  status: number | null;
  outcome: string;
}

const readLog = (file: string): Entry[] =>
  readText(file)
    .trim()
    .split('\n')
    .filter(Boolean)
    .map((l) => JSON.parse(l) as Entry);

export default defineRun({
  shape: 'pair',
  timeLimit: 300,
  addresses: ['10.213.0.8/24', '10.213.0.9/24'],
  standIns: [
    {
      name: 'routers',
      side: 'lan',
      passes: 'routers: the router stand-in starts on the lan side',
      command: (run) => run.routersStandIn(),
      ready: (run) => run.work('routers.ready'),
    },
  ],
  steps: (run) =>
    run.pageSuite(
      'routers',
      {
        host: '10.213.0.7',
        untrustedPort: 8443,
        managePort: 8080,
        peplink: { host: '10.213.0.8', ports: [443, 8443], untrustedPort: 9443 },
        cradlepoint: { host: '10.213.0.9', port: 443 },
      },
      { env: { BERTHLARK_TEST_CA_FILE: run.work('certs/routers-ca.pem') } },
    ),
  after: async (run) => {
    await run.check(
      'routers: each road signed in once and read with the session; the untrusted port saw no request',
      () => {
        const log = readLog(run.work('routers.log')).filter((e) => e.router === 'glinet');
        const got = log.map((e) => `${e.listener} ${e.method} ${e.outcome}`);
        const road = (listener: string) => [
          `${listener} challenge challenge`,
          `${listener} login login ok`,
          `${listener} system.get_info call`,
          `${listener} modem.get_info call`,
          `${listener} modem.send_at_command at AT+QGPSLOC=2`,
        ];
        const want = [...road('http'), ...road('https-trusted')];
        if (JSON.stringify(got) !== JSON.stringify(want)) throw new Refusal(JSON.stringify(got));
      },
    );
    await run.check(
      'routers: Peplink signed in and probed on 443 and 8443, each GET with its cookie; the untrusted port saw no request',
      () => {
        const log = readLog(run.work('routers.log')).filter((e) => e.router === 'peplink');
        const got = log.map((e) => `${e.listener} ${e.httpMethod} ${e.path} ${e.status}`);
        const road = ['POST /api/login 200', 'GET /api/status.system.info 200'].map(
          (r) => `https-trusted ${r}`,
        );
        const want = [...road, ...road];
        if (JSON.stringify(got) !== JSON.stringify(want)) throw new Refusal(JSON.stringify(got));
        const [, get443, , get8443] = log;
        for (const get of [get443, get8443]) {
          if (!/^bauth=sha256:[0-9a-f]{16}$/.test(get?.headers.cookie ?? ''))
            throw new Refusal(`a GET without the session cookie: ${JSON.stringify(get?.headers)}`);
        }
        if (get443?.headers.cookie === get8443?.headers.cookie)
          throw new Refusal('two sign-ins gave one cookie');
      },
    );
    await run.check(
      'routers: Cradlepoint on https 443 signed in once and read its modem, both with the Basic header',
      () => {
        const log = readLog(run.work('routers.log')).filter((e) => e.router === 'cradlepoint');
        const got = log.map((e) => `${e.listener} ${e.httpMethod} ${e.path} ${e.status}`);
        const want = ['/api/status/product_info', '/api/status/wan/devices'].map(
          (p) => `https-trusted GET ${p} 200`,
        );
        if (JSON.stringify(got) !== JSON.stringify(want)) throw new Refusal(JSON.stringify(got));
        if (log.some((e) => !/^Basic sha256:[0-9a-f]{16}$/.test(e.headers.authorization ?? '')))
          throw new Refusal('a request without the Basic header');
      },
    );
    await run.check(
      'routers: the GL.iNet management calls, and a new sign-in after the password change',
      () => {
        const log = readLog(run.work('routers.log')).filter((e) => e.router === 'glinet-manage');
        const calls = log.filter((e) => e.method !== 'challenge' && e.method !== 'login');
        const want = [
          'clients.get_list',
          'clients.block_client',
          'clients.get_list',
          'firewall.get_port_forward_list',
          'firewall.add_port_forward',
          'firewall.get_port_forward_list',
          'firewall.remove_port_forward',
          'firewall.get_port_forward_list',
          'system.set_password',
          'clients.get_list',
        ];
        const got = calls.map((e) => e.method);
        if (JSON.stringify(got) !== JSON.stringify(want)) throw new Refusal(JSON.stringify(got));
        const change = log.findIndex((e) => e.method === 'system.set_password');
        const next = log.slice(change + 1).map((e) => `${e.method} ${e.outcome}`);
        const again = ['challenge challenge', 'login login refused', 'challenge challenge'];
        const signedIn = ['login login ok', 'clients.get_list call'];
        if (JSON.stringify(next) !== JSON.stringify([...again, ...signedIn]))
          throw new Refusal(JSON.stringify(next));
        const params = log[change]?.params as unknown[];
        const args = params[3] as Record<string, unknown>;
        if (args.old_password !== '<redacted>' || args.new_password !== '<redacted>')
          throw new Refusal('the password change is not redacted');
      },
    );
    await run.check('routers: no password, hash or session id is in any log or output', () => {
      const texts = [
        readText(run.work('routers.log')),
        readText(run.work('routers.stdout')),
        readText(run.work('routers.stderr')),
        readText(run.work('routers.out')),
      ];
      if (texts.some((t) => PASSWORDS.some((p) => t.includes(p))))
        throw new Refusal('a log holds a password');
      if (texts.some((t) => t.includes(CRADLEPOINT_BASIC)))
        throw new Refusal('a log holds the Basic credentials');
      for (const l of (texts[0] ?? '').split('\n').filter(Boolean)) {
        const e = JSON.parse(l) as Entry;
        if (!e.router.startsWith('glinet')) continue;
        const p = e.params;
        if (e.method === 'login' && (p as { hash?: string }).hash !== '<redacted>')
          throw new Refusal('the log holds a hash');
        if (Array.isArray(p) && p[0] !== '<redacted>') throw new Refusal('the log holds a sid');
      }
    });
  },
});
