// The runner itself, on runs made to fail: a stand-in that ends at once or never gets ready
// fails its run with a case naming the run and the stand-in, the run's steps do not start, and
// the runner ends (no hang) with status 1 and its report written. Needs root and the build.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../../..');

test(
  'a stand-in that fails to start fails its run by name, without a hang',
  { timeout: 300_000 },
  () => {
    const dir = mkdtempSync(join(tmpdir(), 'bl-runner-test-'));
    try {
      const report = join(dir, 'report.xml');
      const r = spawnSync(
        join(root, 'scripts/test-shell'),
        ['--runs', join(here, 'fixtures/stand-in-faults'), '--report', report],
        { encoding: 'utf8', timeout: 240_000 },
      );
      assert.equal(r.status, 1, `status ${r.status}: ${r.stdout} ${r.stderr}`);
      const xml = readFileSync(report, 'utf8');
      const cases = [
        ...xml.matchAll(
          /<testcase classname="([^"]+)" name="([^"]+)"(\/>|>\s*<failure message="([^"]*)")/g,
        ),
      ].map((m) => [m[1], m[2], m[4] ?? null]);
      assert.deepEqual(
        cases.map(([cls, name]) => [cls, name]),
        [
          ['shell.ends-at-once', 'ends-at-once: the stand-in flaky peer starts'],
          ['shell.never-ready', 'never-ready: the stand-in silent peer starts'],
        ],
      );
      assert.match(
        String(cases[0]?.[2]),
        /^it ended with status 3 before it was ready: refusing on purpose/,
      );
      assert.match(String(cases[1]?.[2]), /^it was not ready within 10 s: listening, not ready/);
      assert.match(r.stdout, /^0 passed, 2 failed/m);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  },
);

const readOr = (file: string) => {
  try {
    return readFileSync(file, 'utf8');
  } catch {
    return '';
  }
};

// The runner's folders in /tmp: the shared one (holding the runs' logs) and one per run.
const tmpFolders = () => new Set(readdirSync('/tmp').filter((f) => f.startsWith('bl-shell')));

test(
  'an interrupted runner ends its runs and removes their folders',
  { timeout: 300_000 },
  async () => {
    const dir = mkdtempSync(join(tmpdir(), 'bl-runner-test-'));
    const before = tmpFolders();
    const runner = spawn(
      join(root, 'scripts/test-shell'),
      [
        '--runs',
        join(here, 'fixtures/stand-in-faults'),
        '--report',
        join(dir, 'r.xml'),
        'never-ready',
      ],
      { stdio: 'ignore' },
    );
    const exited = once(runner, 'exit');
    try {
      // Interrupted while the run, inside its namespaces, waits for its stand-in.
      let ours: string[] = [];
      const end = Date.now() + 120_000;
      while (Date.now() < end) {
        const fresh = [...tmpFolders()].filter((f) => !before.has(f));
        const work = fresh.filter((f) => f.startsWith('bl-shell-never-ready.'));
        const shared = fresh.filter((f) => existsSync(join('/tmp', f, 'logs', 'never-ready.log')));
        if (
          work.length === 1 &&
          shared.length === 1 &&
          readOr(join('/tmp', work[0] as string, 'silent-peer.out')).includes('listening')
        ) {
          ours = [...work, ...shared];
          break;
        }
        await new Promise((r) => setTimeout(r, 100));
      }
      assert.equal(ours.length, 2, 'the run never started');
      runner.kill('SIGTERM');
      const [code] = (await exited) as [number | null];
      assert.equal(code, 130);
      for (const f of ours) assert.ok(!existsSync(join('/tmp', f)), `/tmp/${f} is left`);
    } finally {
      runner.kill('SIGKILL');
      rmSync(dir, { recursive: true, force: true });
    }
  },
);
