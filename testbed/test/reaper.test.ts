// Sets left by a killed test file: testbed/stop (as the runner and the suites call it, and the next
// testbed/start) stops a set once its owner has ended, and touches nothing of a live owner's set
// nor a process of another run folder that took over an orphan's pid.
import assert from 'node:assert/strict';
import { spawn, type ChildProcess } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, test } from 'node:test';
import { alive, pidFiles, reapOrphans, run, suiteRunDirs, takenPorts, TESTBED } from './helpers.js';

const HERE = path.resolve(TESTBED);

// The live processes whose environment names the run folder: the stand-ins and anything they started.
function processesOf(dir: string): number[] {
  const out: number[] = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let env = '';
    try {
      env = readFileSync(`/proc/${entry}/environ`, 'utf8');
    } catch {
      continue;
    }
    if (env.split('\0').includes(`TESTBED_RUN_DIR=${dir}`) && alive(Number(entry)))
      out.push(Number(entry));
  }
  return out;
}

async function register(dir: string, owner: number): Promise<void> {
  const r = await run('sh', [
    '-c',
    'here=$1; . "$here/bin/sets.sh"; set_register "$2" "$3"',
    'sh',
    HERE,
    dir,
    String(owner),
  ]);
  assert.equal(r.code, 0, r.stderr);
}

// A process that passes for a stand-in of `dir`: the stand-in's marker on its command line.
async function fakeStandIn(dir: string, marker: string): Promise<ChildProcess> {
  const child = spawn(process.execPath, ['-e', 'setInterval(() => {}, 60000)', marker], {
    env: { ...process.env, TESTBED_RUN_DIR: dir },
    stdio: 'ignore',
  });
  await once(child, 'spawn');
  return child;
}

describe('reaping the sets of killed test files', () => {
  const runDir = suiteRunDirs();

  test('a test file killed with its set up leaves no stand-in and no taken port', async () => {
    const dir = await runDir();
    const file = spawn(
      process.execPath,
      ['--import', 'tsx', path.join(HERE, 'test', 'fixtures', 'holdSet.ts')],
      {
        cwd: HERE,
        env: { ...process.env, TESTBED_RUN_DIR: dir },
        stdio: ['ignore', 'pipe', 'pipe'],
      },
    );
    let out = '';
    let err = '';
    file.stderr.on('data', (d) => (err += d));
    const exited = once(file, 'exit');
    await new Promise<void>((resolve, reject) => {
      file.stdout.on('data', (d) => {
        out += d;
        if (out.includes('up\n')) resolve();
      });
      void exited.then(() => reject(new Error(`the file ended before its set was up: ${err}`)));
    });
    const pids = await Promise.all(
      (await pidFiles(dir)).map(async (f) => Number(await readFile(path.join(dir, f), 'utf8'))),
    );
    assert.equal(pids.length, 3);
    assert.equal((await readFile(path.join(dir, 'owner'), 'utf8')).split(' ')[0], String(file.pid));

    file.kill('SIGKILL');
    await exited;
    // The stand-ins run in sessions of their own: killing the file alone leaves them up.
    assert.ok(pids.every(alive), 'the set outlives its killed file');
    assert.notDeepEqual(await takenPorts(), []);

    const reaped = await reapOrphans();
    assert.ok(reaped.stderr.includes(`stopped the stand-ins left in ${dir} `), reaped.stderr);
    assert.deepEqual(await takenPorts(), []);
    assert.deepEqual(processesOf(dir), []);
    assert.deepEqual(await pidFiles(dir), []);
    assert.ok(!existsSync(path.join(dir, 'owner')));
  });

  test('only the orphan’s own stand-ins are stopped', async () => {
    const [live, orphan, other] = [await runDir(), await runDir(), await runDir()];
    const owner = spawn('sleep', ['600']);
    await once(owner, 'spawn');
    const liveCloud = await fakeStandIn(live, 'cloud/src/main.ts');
    const otherCloud = await fakeStandIn(other, 'cloud/src/main.ts');
    const orphanHub = await fakeStandIn(orphan, 'hub/main.ts');
    try {
      await register(live, process.pid);
      await writeFile(path.join(live, 'cloud.pid'), `${liveCloud.pid}\n`);
      await register(orphan, owner.pid as number);
      owner.kill('SIGKILL');
      await once(owner, 'exit');
      // The orphan's cloud pid now belongs to another run's stand-in with the same command.
      await writeFile(path.join(orphan, 'cloud.pid'), `${otherCloud.pid}\n`);
      await writeFile(path.join(orphan, 'hub.pid'), `${orphanHub.pid}\n`);

      const reaped = await reapOrphans();
      assert.ok(reaped.stderr.includes(`left in ${orphan} `), reaped.stderr);
      assert.ok(!reaped.stderr.includes(live), reaped.stderr);
      assert.ok(!alive(orphanHub.pid as number), 'the orphan’s hub stand-in is stopped');
      assert.ok(alive(otherCloud.pid as number), 'another run’s process is left alone');
      assert.ok(alive(liveCloud.pid as number), 'a live owner’s set is left alone');
      assert.ok(existsSync(path.join(live, 'owner')));
      assert.ok(!existsSync(path.join(orphan, 'owner')));
    } finally {
      for (const c of [liveCloud, otherCloud, orphanHub]) c.kill('SIGKILL');
    }
  });
});
