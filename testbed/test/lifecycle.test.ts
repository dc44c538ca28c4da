// testbed/start and testbed/stop: a set comes up on loopback, refuses to start twice, refuses a
// missing jar before starting anything, cleans up after a stand-in that fails, and leaves
// nothing behind. Runs while no other set is up on this host.
import assert from 'node:assert/strict';
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, test } from 'node:test';
import {
  alive,
  closeServer,
  holdPort,
  pidFiles,
  run,
  takenPorts,
  suiteRunDirs,
  TESTBED,
} from './helpers.js';

const START = path.join(TESTBED, 'start');
const STOP = path.join(TESTBED, 'stop');

describe('testbed start and stop', () => {
  const runDir = suiteRunDirs();

  test('start brings all three up, a second start is refused, stop frees everything and can repeat', async () => {
    const dir = await runDir();
    const env = { TESTBED_RUN_DIR: dir };
    const first = await run(START, [], env);
    assert.equal(first.code, 0, first.stderr);
    const expectedEnv = [
      'FIREBASE_AUTH_EMULATOR_HOST=127.0.0.1:9099',
      'FIRESTORE_EMULATOR_HOST=127.0.0.1:8080',
      'BERTHLARK_CLOUD_BASE=http://127.0.0.1:8787',
    ];
    assert.deepEqual(
      (await readFile(path.join(dir, 'env'), 'utf8')).trim().split('\n'),
      expectedEnv,
    );
    for (const line of expectedEnv)
      assert.match(first.stdout, new RegExp(line.replace(/[.]/g, '\\.')));

    assert.equal((await (await fetch('http://127.0.0.1:8080/')).text()).trim(), 'Ok');
    assert.deepEqual(await (await fetch('http://127.0.0.1:8787/__testbed/health')).json(), {
      ok: true,
    });
    const authRoot = (await (await fetch('http://127.0.0.1:9099/')).json()) as {
      authEmulator?: { ready?: boolean };
    };
    assert.equal(authRoot.authEmulator?.ready, true);
    // The e-mail privacy setting is applied: a wrong password reads as invalid credentials.
    const config = (await (
      await fetch('http://127.0.0.1:9099/emulator/v1/projects/demo-berthlark/config')
    ).json()) as {
      emailPrivacyConfig?: { enableImprovedEmailPrivacy?: boolean };
    };
    assert.equal(config.emailPrivacyConfig?.enableImprovedEmailPrivacy, true);

    const pids = await Promise.all(
      (await pidFiles(dir)).map(async (f) => Number(await readFile(path.join(dir, f), 'utf8'))),
    );
    assert.equal(pids.length, 3);
    for (const pid of pids) assert.ok(alive(pid), `pid ${pid} should be running`);

    const second = await run(START, [], { TESTBED_RUN_DIR: await runDir() });
    assert.equal(second.code, 1);
    // The message names the process on the port and the run folder of its set.
    const held =
      /^testbed: port 8080 on 127\.0\.0\.1 is already in use by pid (\d+) \(java .*CloudFirestore.*\), the firestore stand-in of the set in (.*); `TESTBED_RUN_DIR=(.*) testbed\/stop` ends it$/m.exec(
        second.stderr,
      );
    assert.ok(held, second.stderr);
    assert.ok(pids.includes(Number(held[1])), second.stderr);
    assert.deepEqual([held[2], held[3]], [dir, dir]);
    assert.ok(pids.every(alive), 'the refused start must not touch the running set');

    const stop = await run(STOP, [], env);
    assert.equal(stop.code, 0, stop.stderr);
    for (const pid of pids) assert.ok(!alive(pid), `pid ${pid} should have ended`);
    assert.deepEqual(await takenPorts(), []);
    assert.deepEqual(await pidFiles(dir), []);

    const again = await run(STOP, [], env);
    assert.equal(again.code, 0, again.stderr);
  });

  test('a port held by someone else is named, and nothing starts', async () => {
    const dir = await runDir();
    const holder = await holdPort(4500);
    try {
      const r = await run(START, [], { TESTBED_RUN_DIR: dir });
      assert.equal(r.code, 1);
      const held =
        /^testbed: port 4500 on 127\.0\.0\.1 is already in use by pid (\d+) \(.*\), not a (recorded|testbed) stand-in/m.exec(
          r.stderr,
        );
      assert.ok(held, r.stderr);
      assert.equal(Number(held[1]), process.pid);
      assert.deepEqual(await pidFiles(dir), []);
    } finally {
      await closeServer(holder);
    }
    assert.deepEqual(await takenPorts(), []);
  });

  test('a missing jar is reported before anything starts', async () => {
    const dir = await runDir();
    const jar = path.join(dir, 'nowhere', 'cloud-firestore-emulator.jar');
    const r = await run(START, [], { TESTBED_RUN_DIR: dir, FIRESTORE_EMULATOR_JAR: jar });
    assert.equal(r.code, 1);
    assert.equal(
      r.stderr.trim(),
      `testbed: the Cloud Firestore emulator jar is missing: ${jar} (it comes with the machine image's package google-cloud-cli-firestore-emulator)`,
    );
    assert.deepEqual(await pidFiles(dir), []);
    assert.deepEqual(await takenPorts(), []);
  });

  test('a stand-in that dies while starting: its log is shown and the others are stopped', async () => {
    const dir = await runDir();
    const jar = path.join(dir, 'broken.jar');
    await writeFile(jar, 'not a jar');
    const r = await run(START, [], { TESTBED_RUN_DIR: dir, FIRESTORE_EMULATOR_JAR: jar });
    assert.equal(r.code, 1);
    assert.match(
      r.stderr,
      /testbed: firestore did not start \(it exited\); the last 40 lines of .*firestore\.log:/,
    );
    // The JVM's own complaint about the jar comes with it.
    assert.match(r.stderr, /jar|main class/i);
    assert.deepEqual(await pidFiles(dir), []);
    assert.deepEqual(await takenPorts(), []);
  });
});
