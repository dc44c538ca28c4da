// scripts/run-local (`make run`) with a checker in the program's place: the stand-ins come up
// seeded, the checker finds the dev account and its vehicles, and nothing is left running when
// the command ends or the terminal's Ctrl-C arrives. Runs while no other set is up on this host.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import net from 'node:net';
import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, test } from 'node:test';
import { alive, pidFiles, REPO, run, takenPorts, suiteRunDirs, TESTBED } from './helpers.js';

const RUN_LOCAL = path.join(REPO, 'scripts', 'run-local');

// The first line a TCP feed on 127.0.0.1 sends.
function firstLine(port: number): Promise<string> {
  return new Promise((resolve, reject) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    let text = '';
    const timer = setTimeout(() => socket.destroy(new Error(`no line from ${port}`)), 10_000);
    socket.on('data', (d) => {
      text += d.toString('latin1');
      const end = text.indexOf('\r\n');
      if (end < 0) return;
      clearTimeout(timer);
      socket.destroy();
      resolve(text.slice(0, end));
    });
    socket.on('error', (e) => {
      clearTimeout(timer);
      reject(e);
    });
  });
}

describe('make run wrapper', () => {
  const runDir = suiteRunDirs();

  test('the checker signs the dev account in and reads the seeds; its exit status is passed on', async () => {
    const dir = await runDir();
    const r = await run(RUN_LOCAL, [path.join(TESTBED, 'tools', 'check-dev-seed')], {
      TESTBED_RUN_DIR: dir,
    });
    assert.equal(r.code, 0, r.stderr);
    assert.match(
      r.stdout,
      /Sign in as dev@berthlark\.test \(password in testbed\/seed\/dev\.json\)/,
    );
    assert.match(r.stdout, /check-dev-seed: ok/);
    const seed = JSON.parse(await readFile(path.join(TESTBED, 'seed', 'dev.json'), 'utf8')) as {
      accounts: { password: string }[];
    };
    const password = seed.accounts[0]?.password ?? '';
    assert.notEqual(password, '', 'the dev seed has an account');
    assert.ok(
      !r.stdout.includes(password) && !r.stderr.includes(password),
      'the dev password is never printed',
    );
    // Every file of the run folder, those of the stand-ins' own folders in it too.
    for (const e of await readdir(dir, { recursive: true, withFileTypes: true })) {
      if (!e.isFile()) continue;
      const f = path.join(e.parentPath, e.name);
      assert.ok(!(await readFile(f, 'utf8')).includes(password), `${f} holds the dev password`);
    }
    assert.deepEqual(await takenPorts(), []);
    assert.deepEqual(await pidFiles(dir), []);

    const failing = await run(
      RUN_LOCAL,
      ['sh', '-c', 'test -n "$BERTHLARK_CLOUD_BASE" && exit 7'],
      { TESTBED_RUN_DIR: await runDir() },
    );
    assert.equal(failing.code, 7, failing.stderr);
    assert.deepEqual(await takenPorts(), []);
  });

  test('a program that is not there is reported before anything starts', async () => {
    const dir = await runDir();
    const r = await run(RUN_LOCAL, [], {
      TESTBED_RUN_DIR: dir,
      BERTHLARK_BIN: path.join(dir, 'berthlark'),
    });
    assert.equal(r.code, 1);
    assert.match(r.stderr, /^run-local: cannot run .*berthlark \(is the program built\?/m);
    assert.deepEqual(await pidFiles(dir), []);
    assert.deepEqual(await takenPorts(), []);
  });

  test('Ctrl-C while the program runs stops the stand-ins', async () => {
    const dir = await runDir();
    // Its own process group, as a terminal's foreground job: the interrupt goes to the group.
    const child = spawn(RUN_LOCAL, ['sh', '-c', 'echo program-running; exec sleep 600'], {
      cwd: REPO,
      env: { ...process.env, TESTBED_RUN_DIR: dir },
      detached: true,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stderr = '';
    child.stderr.on('data', (d) => (stderr += d));
    const exited = new Promise<number | null>((resolve) =>
      child.on('close', (code) => resolve(code)),
    );
    await new Promise<void>((resolve, reject) => {
      let out = '';
      child.stdout.on('data', (d) => {
        out += d;
        if (out.includes('program-running')) resolve();
      });
      child.on('close', () => reject(new Error(`run-local ended early: ${stderr}`)));
    });
    const pids = await Promise.all(
      (await pidFiles(dir)).map(async (f) => Number(await readFile(path.join(dir, f), 'utf8'))),
    );
    // The three cloud stand-ins, the hub, NMEA, update host, map services and places stand-ins.
    assert.deepEqual((await pidFiles(dir)).sort(), [
      'auth.pid',
      'charts.pid',
      'cloud.pid',
      'firestore.pid',
      'hub.pid',
      'nmea.pid',
      'places.pid',
      'update-host.pid',
    ]);
    // The Dev Boat's position source has a feed to read, in the stand-ins' charted bay.
    assert.match(await firstLine(10110), /^\$GPRMC,\d{6}\.\d\d,A,4400\.\d{4},N,08327\.\d{4},W,/);

    assert.ok(child.pid !== undefined);
    process.kill(-child.pid, 'SIGINT');
    assert.equal(await exited, 130, stderr);
    for (const pid of pids) assert.ok(!alive(pid), `pid ${pid} should have ended`);
    assert.deepEqual(await takenPorts(), []);
  });
});
