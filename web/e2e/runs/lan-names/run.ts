// Host names in lan_http_request from the page of the real program, in a harness pair: the
// device stand-in on the lan side, a hosts file on the app side that knows only the names'
// ASCII forms. Each reached URL names its case in the path, so the stand-in's log shows which
// Host line each one sent.
import { writeFileSync } from 'node:fs';
import { readText, Refusal } from '../../runner/context.js';
import { defineRun } from '../../runner/manifest.js';
import { deviceStandIn } from '../../standins/device.js';

// case name, URL host, the Host line the device must see
const reached: [string, string, string][] = [
  ['buecher', 'bücher.test', 'xn--bcher-kva.test'],
  ['fullwidth', 'ｄｅｖｉｃｅ.test', 'device.test'],
  ['mixed-case', 'MÜnchen.Test', 'xn--mnchen-3ya.test'],
  ['fullwidth-digits', '１０.２１３.０.７', '10.213.0.7'],
  ['ideographic-stops', '10。213。0。7', '10.213.0.7'],
  ['soft-hyphen', '1\u00AD0.213.0.7', '10.213.0.7'],
  ['circled', '⑩.213.0.7', '10.213.0.7'],
  ['fullwidth-hex', '０ｘａ.213.0.7', '10.213.0.7'],
  ['escaped-fullwidth', '%EF%BC%91%EF%BC%90.213.0.7', '10.213.0.7'],
];
// The URL forms the URL standard reads as 127.0.0.1, aimed at the program's own listener on the
// app side's loopback, which answers the path 404.
const loopback = [
  '1\u00AD27.0.0.1',
  '①②⑦.0.0.1',
  '０ｘ７ｆ.1',
  '%EF%BC%91%EF%BC%92%EF%BC%97.0.0.1',
  '１２７.０.０.１',
  '127。0。0。1',
];
const refused = [
  '８.８.８.８',
  '%32%30%33.0.113.9',
  'ｐｕｂ.test',
  'ＤＵＡＬ.test',
  '［10.213.0.7］',
];

interface DeviceEntry {
  type: string;
  requestLine: string;
  headers: string[];
  local: string;
}

export default defineRun({
  shape: 'pair',
  guard: true,
  timeLimit: 900,
  standIns: [deviceStandIn({ passes: 'lan-names: the device stand-in starts on the lan side' })],
  steps: async (run) => {
    const hosts =
      '10.213.0.7 xn--bcher-kva.test\n10.213.0.7 device.test\n10.213.0.7 xn--mnchen-3ya.test\n' +
      '203.0.113.9 pub.test\n::1 dual.test\n';
    await run.output([run.netnsScript, 'hosts'], { input: hosts });
    const refusals: { url: string; error: string }[] = [];
    for (const host of refused) {
      const url = `http://${host}/`;
      const err = run.work('refusal.err');
      writeFileSync(err, '');
      await run.exec([run.ipc, 'lan_http_request', JSON.stringify({ url })], { stderr: err });
      refusals.push({ url, error: readText(err).replace(/\n+$/, '') });
    }
    // berthlark-ipc's own texts are the fixed ones; the page must give the same.
    await run.check(
      'lan-names: berthlark-ipc refuses the mapped hosts with the fixed texts',
      () => {
        const want = [
          '8.8.8.8 is not a LAN address — refusing to dial',
          '203.0.113.9 is not a LAN address — refusing to dial',
          'pub.test resolves to 203.0.113.9 which is not a private LAN address — refusing to dial',
          'dual.test resolves to ::1 which is not a private LAN address — refusing to dial',
          'Invalid URL: invalid domain character',
        ];
        const got = refusals.map((r) => r.error);
        if (JSON.stringify(got) !== JSON.stringify(want)) throw new Refusal(JSON.stringify(got));
      },
    );
    await run.pageSuite('lan-names', {
      reached: reached.map(([name, host]) => `http://${host}/${name}`),
      loopback: loopback.map((host) => `http://${host}:3030/lan-names`),
      refusals,
    });
  },
  after: async (run) => {
    await run.check(
      'lan-names: the stand-in got each reached case once with its ASCII Host line, and nothing else',
      () => {
        const reqs = readText(run.work('device.log'))
          .trim()
          .split('\n')
          .filter(Boolean)
          .map((l) => JSON.parse(l) as DeviceEntry)
          .filter((e) => e.type === 'request');
        const bad: string[] = [];
        for (const [name, , host] of reached) {
          const got = reqs.filter((r) => r.requestLine === `GET /${name} HTTP/1.1`);
          if (
            got.length !== 1 ||
            got[0]?.headers[0] !== `Host: ${host}` ||
            got[0]?.local !== '10.213.0.7:80'
          )
            bad.push(`${name}: ${JSON.stringify(got)}`);
        }
        const named = new Set(reached.map(([name]) => `GET /${name} HTTP/1.1`));
        for (const r of reqs)
          if (!named.has(r.requestLine)) bad.push(`unexpected ${r.requestLine}`);
        if (bad.length) throw new Refusal(bad.join('; '));
      },
    );
  },
});
