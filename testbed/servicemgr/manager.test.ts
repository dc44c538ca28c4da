// The service manager stand-in by itself: what it refuses, how it reads unit files, and its
// units' processes (started with their environment, stopped, restarted after a crash).
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { parseUnitFile, ServiceManager, type Answer } from './manager.js';

const ok = (stdout: string): Answer => ({ stdout, stderr: '', exit: 0 });

const root = mkdtempSync(join(tmpdir(), 'bl-servicemgr-'));
const config = join(root, 'config');
const unitDir = join(config, 'systemd', 'user');
mkdirSync(unitDir, { recursive: true });
mkdirSync(join(root, 'logs'));
after(() => rmSync(root, { recursive: true, force: true }));

function manager(): ServiceManager {
  return new ServiceManager(join(root, 'logs'), config);
}

const systemctl = (m: ServiceManager, ...argv: string[]): Promise<Answer | null> =>
  m.call({ tool: 'systemctl', argv: ['--user', ...argv], xdgConfigHome: config });

async function until(cond: () => boolean, what: string): Promise<void> {
  for (let i = 0; i < 600 && !cond(); i++) await new Promise((r) => setTimeout(r, 100));
  assert.ok(cond(), what);
}

test('only the verbs the program uses, and only for the user', async () => {
  const m = manager();
  for (const [tool, argv] of [
    ['systemctl', ['start', 'x.service']],
    ['systemctl', ['--user', 'restart', 'x.service']],
    ['systemctl', ['--user', 'start', 'a.service', 'b.service']],
    ['loginctl', ['terminate-user', 'sam']],
  ] as const) {
    assert.deepEqual(await m.call({ tool, argv: [...argv] }), {
      stdout: '',
      stderr: `servicemgr: refused: ${[tool, ...argv].join(' ')}\n`,
      exit: 1,
    });
  }
  assert.deepEqual(await m.call({ tool: 'loginctl', argv: ['enable-linger'] }), {
    stdout: '',
    stderr: '',
    exit: 0,
  });
  const linger = await m.call({ tool: 'loginctl', argv: ['show-user', '--property=Linger'] });
  assert.equal(linger?.stdout, 'Linger=yes\n');
});

test('unit files: quoted values with escapes; a specifier or a variable is a bad unit', () => {
  const good = parseUnitFile(
    '[Service]\nExecStart="/h/a b\\\\c\\"d%%e$$f/bin/zorv-hub" --x\n' +
      'Environment="ZORV_HUB_DATA=/h/a b%%$f/data/"\nRestart=on-failure\nRestartSec=5\n',
  );
  assert.equal(good.bad, undefined);
  assert.deepEqual(good.exec, ['/h/a b\\c"d%e$f/bin/zorv-hub', '--x']);
  assert.deepEqual(good.env, { ZORV_HUB_DATA: '/h/a b%$f/data/' });
  assert.equal(good.restartOnFailure, true);
  assert.equal(good.restartSec, 5);
  assert.match(parseUnitFile('[Service]\nExecStart="/h/%h/x"\n').bad ?? '', /specifier/);
  assert.match(parseUnitFile('[Service]\nExecStart="/h/$HOME/x"\n').bad ?? '', /variable/);
  assert.match(parseUnitFile('[Unit]\nDescription=x\n').bad ?? '', /no ExecStart/);
});

test('a unit runs with its environment, restarts after a crash and is stopped', async () => {
  const m = manager();
  const seen = join(root, 'seen');
  writeFileSync(
    join(unitDir, 'hub.service'),
    '[Service]\nExecStart="/bin/sh" "-c" "echo $$MARK > ' +
      seen +
      '; exec sleep 600"\nEnvironment="MARK=here"\nRestart=on-failure\nRestartSec=0.2\n',
  );
  assert.equal((await systemctl(m, 'is-enabled', 'hub.service'))?.stdout, 'disabled\n');
  assert.equal((await systemctl(m, 'start', 'hub.service'))?.exit, 5);
  assert.equal((await systemctl(m, 'daemon-reload'))?.exit, 0);
  assert.equal((await systemctl(m, 'enable', 'hub.service'))?.exit, 0);
  assert.deepEqual(await systemctl(m, 'is-enabled', 'hub.service'), {
    stdout: 'enabled\n',
    stderr: '',
    exit: 0,
  });
  assert.equal((await systemctl(m, 'start', 'hub.service'))?.exit, 0);
  await until(() => existsSync(seen), 'the unit ran');
  assert.equal(readFileSync(seen, 'utf8'), 'here\n');

  const unit = () => (m.state() as { units: { pid: number | null; restarts: number }[] }).units[0];
  const first = unit()?.pid;
  assert.ok(m.kill('hub.service'));
  await until(() => unit()?.restarts === 1 && unit()?.pid !== null, 'restarted after a crash');
  assert.notEqual(unit()?.pid, first);

  assert.equal((await systemctl(m, 'disable', '--now', 'hub.service'))?.exit, 0);
  assert.equal(unit()?.pid, null);
  rmSync(join(unitDir, 'hub.service'));
  assert.equal((await systemctl(m, 'is-enabled', 'hub.service'))?.exit, 1);
});

test('faults answer in place of the manager, once unless told otherwise', async () => {
  const m = manager();
  m.addFault({ verb: 'daemon-reload', exit: 3, stderr: 'no\n', stdoutBytes: 4 });
  assert.deepEqual(await systemctl(m, 'daemon-reload'), {
    stdout: 'xxxx',
    stderr: 'no\n',
    exit: 3,
  });
  assert.equal((await systemctl(m, 'daemon-reload'))?.exit, 0);
  m.addFault({ verb: 'stop', hang: true, times: 2 });
  assert.equal(await systemctl(m, 'stop', 'hub.service'), null);
  assert.equal(await systemctl(m, 'stop', 'hub.service'), null);
  assert.equal((await systemctl(m, 'stop', 'hub.service'))?.exit, 5);
});

test('a busy manager: the caller gives up, the stop comes later, is-active follows it', async () => {
  const m = manager();
  writeFileSync(join(unitDir, 'busy.service'), '[Service]\nExecStart="/bin/sleep" 600\n');
  assert.equal((await systemctl(m, 'daemon-reload'))?.exit, 0);
  assert.equal((await systemctl(m, 'start', 'busy.service'))?.exit, 0);
  assert.deepEqual(await systemctl(m, 'is-active', 'busy.service'), ok('active\n'));

  m.addFault({ verb: 'disable', delayMs: 400, timeoutMs: 50 });
  const asked = Date.now();
  assert.deepEqual(await systemctl(m, 'disable', '--now', 'busy.service'), {
    stdout: '',
    stderr: 'Failed to disable unit: Connection timed out\n',
    exit: 1,
  });
  // Answered at the time-out, with the unit still running: the stop has not begun.
  assert.ok(Date.now() - asked < 400);
  assert.deepEqual(await systemctl(m, 'is-active', 'busy.service'), ok('active\n'));
  const busy = () =>
    (m.state() as { units: { name: string; state: string }[] }).units.find(
      (u) => u.name === 'busy.service',
    )?.state;
  await until(() => busy() === 'inactive', 'stopped after the delay');
  assert.deepEqual(await systemctl(m, 'is-active', 'busy.service'), {
    stdout: 'inactive\n',
    stderr: '',
    exit: 3,
  });
  assert.equal((await systemctl(m, 'is-active', 'other.service'))?.stdout, 'inactive\n');

  // A reset drops delayed work: nothing of it lands in a later case.
  assert.equal((await systemctl(m, 'start', 'busy.service'))?.exit, 0);
  m.addFault({ verb: 'disable', delayMs: 200, timeoutMs: 10 });
  assert.equal((await systemctl(m, 'disable', '--now', 'busy.service'))?.exit, 1);
  await m.reset();
  assert.equal((await systemctl(m, 'daemon-reload'))?.exit, 0);
  assert.equal((await systemctl(m, 'enable', 'busy.service'))?.exit, 0);
  assert.equal((await systemctl(m, 'start', 'busy.service'))?.exit, 0);
  await new Promise((r) => setTimeout(r, 400));
  assert.deepEqual(await systemctl(m, 'is-active', 'busy.service'), ok('active\n'));
  assert.equal((await systemctl(m, 'is-enabled', 'busy.service'))?.stdout, 'enabled\n');
  await m.stopAll();
});
