// `make run` brings the hub stand-in up beside the cloud stand-ins: on 127.0.0.1:8722 with one
// modelled valve, registered as the hub of the seeded v_devboat01; a taken hub (or NMEA) port is
// reported and the rest runs without it. Runs while no other set is up on this host.
import assert from 'node:assert/strict';
import path from 'node:path';
import { describe, test } from 'node:test';
import { closeServer, holdPort, pidFiles, REPO, run, takenPorts, suiteRunDirs } from './helpers.js';

const RUN_LOCAL = path.join(REPO, 'scripts', 'run-local');

// Runs inside `make run` in the program's place; exit 0 only when the hub is as described.
const CHECK = `
const get = async (url) => (await fetch(url, { signal: AbortSignal.timeout(5000) })).json();
const ping = await get('http://127.0.0.1:8722/api/hub/ping');
const valves = await get('http://127.0.0.1:8723/__testbed/valves');
const cloud = await get(process.env.BERTHLARK_CLOUD_BASE + '/__testbed/hub');
const ok = ping.ok === true && valves.valves.length === 1 && valves.valves[0].record.watering === '0'
  && cloud.hubs.v_devboat01 === 'http://127.0.0.1:8723';
console.log(JSON.stringify({ ping, valves: valves.valves.map((v) => v.id), hubs: cloud.hubs }));
process.exit(ok ? 0 : 3);
`;

describe('make run with the hub stand-in', () => {
  const runDir = suiteRunDirs();

  test('the hub answers on 8722 with one valve, registered for v_devboat01, and stops with the set', async () => {
    const dir = await runDir();
    const r = await run(RUN_LOCAL, ['node', '--input-type=module', '-e', CHECK], {
      TESTBED_RUN_DIR: dir,
    });
    assert.equal(r.code, 0, `${r.stdout}\n${r.stderr}`);
    assert.match(r.stdout, /HUB_STANDIN=http:\/\/127\.0\.0\.1:8722/);
    assert.deepEqual(await takenPorts(), []);
    assert.deepEqual(await pidFiles(dir), []);
  });

  test('a taken hub or NMEA port is reported and the program still runs', async () => {
    const holder = await holdPort(8722);
    const nmeaHolder = await holdPort(10110);
    try {
      const dir = await runDir();
      const r = await run(RUN_LOCAL, ['sh', '-c', 'echo program-ran'], { TESTBED_RUN_DIR: dir });
      assert.equal(r.code, 0, r.stderr);
      assert.match(r.stdout, /program-ran/);
      assert.match(
        r.stderr,
        /port 8722 on 127\.0\.0\.1 is already in use; the hub stand-in is left out/,
      );
      assert.match(
        r.stderr,
        /port 10110 on 127\.0\.0\.1 is already in use; the NMEA stand-in is left out/,
      );
      assert.deepEqual(await pidFiles(dir), []);
    } finally {
      await closeServer(holder);
      await closeServer(nmeaHolder);
    }
    assert.deepEqual(await takenPorts(), []);
  });
});
