// Records the program's own view of the gateway stand-in: each scenario's replies as
// raw_linktap_post returns them, and discover_gateway's answer, for front-end tests that script
// the fake shell with them. Runs in the harness's app namespace with the discovery fixture up:
//
//   scripts/test-linktap --exec bash -c "cd testbed && node --import tsx linktap/record.ts
//     --ipc ../build/native/tools/ipc/berthlark-ipc --out ../web/src/valve/fixtures/gatewayReplies.json"
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { requireHarness } from '../device/harness.js';

interface Scenario {
  name: string;
  setup: { path: string; body: Record<string, unknown> }[];
  calls: { ip: string; payload: string }[];
}

const A = '10.213.0.7';
const B = '10.213.0.9';
const list = JSON.stringify({ cmd: 16 });
const listA = JSON.stringify({ cmd: 16, gw_id: 'A' });

const scenarios: Scenario[] = [
  { name: 'full', setup: [], calls: [{ ip: B, payload: list }] },
  {
    name: 'noEndDevWithoutId',
    setup: [{ path: '/__testbed/options', body: { gateway: 'A', listWithoutId: false } }],
    calls: [
      { ip: A, payload: list },
      { ip: A, payload: listA },
    ],
  },
  {
    name: 'html',
    setup: [{ path: '/__testbed/reply', body: { gateway: 'A', mode: 'html' } }],
    calls: [{ ip: A, payload: list }],
  },
  {
    name: 'emptyEntries',
    setup: [
      {
        path: '/__testbed/options',
        body: {
          gateway: 'B',
          endDev: ['', 'B201', '', 'B200'],
          devName: ['ghost', ' Deck ', 'ghost', 'Fresh Tank'],
        },
      },
    ],
    calls: [{ ip: B, payload: list }],
  },
  {
    name: 'noValves',
    setup: [{ path: '/__testbed/options', body: { gateway: 'B', endDev: [], devName: [] } }],
    calls: [{ ip: B, payload: list }],
  },
  {
    name: 'missingNames',
    setup: [{ path: '/__testbed/options', body: { gateway: 'B', devName: null } }],
    calls: [{ ip: B, payload: list }],
  },
  {
    name: 'blankId',
    setup: [
      {
        path: '/__testbed/reply',
        body: { gateway: 'B', mode: 'plain', body: '{"ret":0,"gw_id":"   ","end_dev":["B200"]}' },
      },
    ],
    calls: [{ ip: B, payload: list }],
  },
];

function main(argv: string[]): Promise<void> {
  requireHarness();
  const ipc = argv[argv.indexOf('--ipc') + 1];
  const out = argv[argv.indexOf('--out') + 1];
  const control = process.env.BL_LINKTAP_CONTROL;
  if (!ipc || !out || !control)
    throw new Error(
      'usage: record.ts --ipc BERTHLARK_IPC --out FILE (inside scripts/test-linktap --exec)',
    );
  const run = (cmd: string, args: Record<string, unknown>): unknown =>
    JSON.parse(execFileSync(ipc, [cmd, JSON.stringify(args)], { encoding: 'utf8' }));
  const post = async (path: string, body: Record<string, unknown>) => {
    const res = await fetch(`http://${control}${path}`, {
      method: 'POST',
      body: JSON.stringify(body),
    });
    if (!res.ok) throw new Error(`${path}: ${res.status} ${await res.text()}`);
  };
  return (async () => {
    const recorded: Record<string, { ip: string; payload: string; reply: unknown }[]> = {};
    for (const s of scenarios) {
      await post('/__testbed/reset', {});
      for (const step of s.setup) await post(step.path, step.body);
      recorded[s.name] = s.calls.map((c) => ({ ...c, reply: run('raw_linktap_post', c) }));
    }
    await post('/__testbed/reset', {});
    const fixture = { discoverGateway: run('discover_gateway', {}), replies: recorded };
    writeFileSync(out, JSON.stringify(fixture, null, 2) + '\n');
  })();
}

main(process.argv.slice(2)).catch((e: unknown) => {
  console.error(`record: ${e instanceof Error ? e.message : String(e)}`);
  process.exit(1);
});
