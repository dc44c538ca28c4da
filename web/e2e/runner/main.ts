// Runs the runs of the real program: each folder of runs/ with a run.ts, each in namespaces of
// its own (scripts/netns) with its own X server, private D-Bus bus and temporary HOME and XDG
// folders (scripts/xsession), several at once, and writes one JUnit report.
//
//   scripts/test-shell [--report FILE] [--jobs N] [--runs DIR] [RUN ...]
//
// BL_BUILD_DIR is the CMake build folder (default build/native); --jobs (or BL_JOBS) caps how
// many runs go at once (default: the number of processors, at least 2); a number in the file
// BL_JOBS_FILE, when set, raises that cap as the run goes on. Needs root.
import { spawn, spawnSync } from 'node:child_process';
import {
  closeSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { availableParallelism } from 'node:os';
import { basename, dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { build } from 'esbuild';
import { inlineStyles } from '../inlineStyles.mjs';
import { readText, sleep, tail, type Case } from './context.js';
import { junit } from './junit.js';
import { load, type RunManifest } from './manifest.js';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../../..');

const die = (why: string): never => {
  console.error(`test-shell: ${why}`);
  process.exit(2);
};

const { values: opt, positionals } = parseArgs({
  allowPositionals: true,
  options: {
    report: { type: 'string', default: join(root, 'build/reports/shell.xml') },
    jobs: { type: 'string', default: process.env.BL_JOBS },
    runs: { type: 'string', default: join(root, 'web/e2e/runs') },
  },
});

/** Every folder of DIR with a run.ts, by name. */
export function runFolders(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true })
    .filter((e) => e.isDirectory() && existsSync(join(dir, e.name, 'run.ts')))
    .map((e) => e.name)
    .sort();
}

/** The page scripts a run bundles, as paths relative to the runs folder. */
function entries(runsDir: string, name: string, m: RunManifest): string[] {
  const dir = join(runsDir, name);
  const list = m.bundle ?? (existsSync(join(dir, 'suite.ts')) ? ['suite.ts'] : []);
  return list.map((e) => relative(runsDir, resolve(dir, e)));
}

// The page's web processes outlive the program for a moment and still write to the run's cache
// folder as they end: waits (at most 10 s) until none that was given this run's folders is left
// (a cache folder under WORK: the run's own, or a second program's profile in it).
async function webProcessesEnd(work: string): Promise<void> {
  const mine = (pid: string) => {
    try {
      if (!/\/WebKit\w*Process$/.test(readlinkSync(`/proc/${pid}/exe`))) return false;
      return readFileSync(`/proc/${pid}/environ`, 'utf8')
        .split('\0')
        .some((v) => v.startsWith(`XDG_CACHE_HOME=${work}/`));
    } catch {
      return false;
    }
  };
  // By the clock, not by a count of scans: a scan of /proc is slow on a busy machine.
  const end = Date.now() + 10_000;
  while (Date.now() < end) {
    if (!readdirSync('/proc').some((p) => /^\d+$/.test(p) && mine(p))) return;
    await sleep(100);
  }
}

function killGroup(pid: number, signal: NodeJS.Signals): void {
  try {
    process.kill(-pid, signal);
  } catch {
    // already gone
  }
}

// The runs under way: each one's process group (its harness, which ends what runs inside its
// namespaces) and its temporary folder.
const active = new Map<number, { ended: Promise<unknown>; work: string }>();
let interrupted = false;
for (const signal of ['SIGINT', 'SIGTERM'] as const) {
  process.on(signal, () => {
    if (interrupted) return;
    interrupted = true;
    void (async () => {
      // The folders go only once the runs have ended, so that nothing writes into them again.
      const runs = [...active.entries()];
      for (const [pid] of runs) killGroup(pid, 'SIGTERM');
      const all = Promise.all(runs.map(([, r]) => r.ended));
      const late = await Promise.race([all.then(() => false), sleep(15_000).then(() => true)]);
      if (late) {
        for (const [pid] of runs) killGroup(pid, 'SIGKILL');
        await Promise.race([all, sleep(5_000)]);
      }
      for (const [, r] of runs) {
        if (process.env.BL_KEEP_WORK) console.log(`its folder is ${r.work}`);
        else rmSync(r.work, { recursive: true, force: true });
      }
      process.exit(130);
    })();
  });
}

interface Outcome {
  status: number | null;
  timedOut: boolean;
}

/** Runs one run in its namespace; returns how it ended. */
async function launch(name: string, m: RunManifest, shared: string): Promise<Outcome> {
  const work = mkdtempSync(`/tmp/bl-shell-${name}.`);
  const drop = [
    'DBUS_SESSION_BUS_ADDRESS',
    'BERTHLARK_TEST_FAULT',
    'WAYLAND_DISPLAY',
    'TESTBED_RUN_DIR',
  ];
  const env: NodeJS.ProcessEnv = Object.fromEntries(
    Object.entries(process.env).filter(([k]) => !drop.includes(k)),
  );
  env.NO_AT_BRIDGE = '1';
  // Runs start from testbed/ but reach the stand-ins as `testbed/…`, as the front end's tests do.
  env.TSX_TSCONFIG_PATH = join(root, 'web/e2e/tsconfig.json');
  const folders = {
    HOME: 'home',
    XDG_DATA_HOME: 'data',
    XDG_CONFIG_HOME: 'config',
    XDG_CACHE_HOME: 'cache',
    XDG_RUNTIME_DIR: 'runtime',
  };
  for (const [k, v] of Object.entries(folders)) {
    env[k] = join(work, v);
    mkdirSync(env[k] as string, { mode: 0o700 });
  }
  const netns = join(root, 'scripts/netns');
  const inner = [
    join(root, 'scripts/xsession'),
    'node',
    '--import',
    'tsx',
    join(here, 'inside.ts'),
    name,
    shared,
    work,
  ];
  const cmd =
    m.shape === 'pair'
      ? [netns, 'pair', '--', netns, 'exec', 'app', ...inner]
      : [netns, 'run', ...(m.addresses ?? []).flatMap((a) => ['--addr', a]), '--', ...inner];
  const log = join(shared, 'logs', `${name}.log`);
  const fd = openSync(log, 'a');
  const child = spawn(cmd[0] as string, cmd.slice(1), {
    cwd: join(root, 'testbed'),
    env,
    stdio: ['ignore', fd, fd],
    detached: true,
  });
  closeSync(fd);
  const ended = new Promise<number | null>((r) => {
    child.on('exit', (code, signal) => r(code ?? (signal ? 128 : null)));
    child.on('error', () => r(127));
  });
  if (child.pid !== undefined) active.set(child.pid, { ended, work });
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    // The whole group: the harness's own clean-up runs on SIGTERM.
    killGroup(child.pid as number, 'SIGTERM');
    setTimeout(() => killGroup(child.pid as number, 'SIGKILL'), 15_000).unref();
  }, m.timeLimit * 1000);
  const status = await ended;
  clearTimeout(timer);
  // An interrupted runner removes the folder itself once every run has ended.
  if (interrupted) return { status, timedOut };
  if (child.pid !== undefined) active.delete(child.pid);
  await webProcessesEnd(work);
  // BL_KEEP_WORK=1 keeps each run's folder (its stand-ins' logs, the program's output) to look at.
  if (process.env.BL_KEEP_WORK) console.log(`${name}: its folder is ${work}`);
  else rmSync(work, { recursive: true, force: true });
  return { status, timedOut };
}

function results(shared: string, name: string): Case[] {
  return readText(join(shared, 'results', `${name}.jsonl`))
    .split('\n')
    .filter(Boolean)
    .map((l) => JSON.parse(l) as Case);
}

async function main(): Promise<void> {
  if (process.getuid?.() !== 0) die('needs root for its network namespaces');
  const buildDir = resolve(root, process.env.BL_BUILD_DIR ?? 'build/native');
  if (!existsSync(buildDir)) die(`no build folder ${buildDir}`);
  for (const bin of [
    'app/berthlark',
    'tests/e2e/berthlark-e2e-host',
    'tests/e2e/berthlark-release-variant',
    'tests/e2e/berthlark-notify-recorder',
    'tools/ipc/berthlark-ipc',
  ]) {
    if (!existsSync(join(buildDir, bin)))
      die(`missing ${join(buildDir, bin)} (build the native project first)`);
  }
  for (const bin of [
    'Xvfb',
    'xwininfo',
    'xev',
    'xdotool',
    'WebKitWebDriver',
    'dbus-run-session',
    'gnome-keyring-daemon',
    'openssl',
    'java',
    'import',
  ]) {
    if (spawnSync('sh', ['-c', `command -v ${bin}`]).status !== 0)
      die(`${bin} is needed (scripts/install-deps)`);
  }
  const caller = process.env.BL_CALLER_DIR ?? process.cwd();
  const runsDir = resolve(caller, opt.runs as string);
  const all = runFolders(runsDir);
  const names = positionals.length ? positionals : all;
  for (const n of names)
    if (!all.includes(n)) die(`no run "${n}" in ${runsDir} (runs: ${all.join(' ')})`);

  const manifests = new Map<string, RunManifest>();
  for (const n of names) manifests.set(n, await load(join(runsDir, n)));

  for (const m of manifests.values()) await m.beforeNamespaces?.();
  const report = resolve(caller, opt.report as string);
  const artifacts = join(dirname(report), 'artifacts');
  const shared = mkdtempSync('/tmp/bl-shell.');
  process.on('exit', () => rmSync(shared, { recursive: true, force: true }));
  for (const d of ['results', 'logs', 'bundles']) mkdirSync(join(shared, d));
  writeFileSync(
    join(shared, 'info.json'),
    JSON.stringify({ build: buildDir, runs: runsDir, artifacts }),
  );

  // Every page script the runs need, bundled with its imports into one script per entry.
  const scripts = [
    ...new Set(names.flatMap((n) => entries(runsDir, n, manifests.get(n) as RunManifest))),
  ];
  if (scripts.length) {
    await build({
      entryPoints: scripts.map((s) => ({ in: join(runsDir, s), out: s.replace(/\.ts$/, '') })),
      outdir: join(shared, 'bundles'),
      bundle: true,
      format: 'iife',
      target: 'es2022',
      platform: 'browser',
      charset: 'utf8',
      // React's production build, as the packed front end ships it.
      define: { 'process.env.NODE_ENV': '"production"' },
      plugins: [inlineStyles()],
      logLevel: 'warning',
    });
  }

  // The longest runs first, so that they do not start last.
  const weight = (n: string) => {
    const m = manifests.get(n) as RunManifest;
    return (m.long ? 1e6 : 0) + m.timeLimit;
  };
  const queue = [...names].sort((a, b) => weight(b) - weight(a));
  const startJobs = Math.max(2, Number(opt.jobs) || availableParallelism());
  // make test's scheduler raises the cap in BL_JOBS_FILE once the other suites leave cores free.
  const jobs = () => Math.max(startJobs, Number(readText(process.env.BL_JOBS_FILE ?? '')) || 0);
  // A cloud stand-in set is two JVMs and a Node server: half the jobs at most run one, so that
  // a loaded machine does not start them all at once.
  const cloudJobs = () => Math.max(1, Math.ceil(jobs() / 2));
  const running = new Map<Promise<void>, boolean>();
  const cloudRunning = () => [...running.values()].filter(Boolean).length;
  const waiting = [...queue];
  while (waiting.length && !interrupted) {
    const at = waiting.findIndex((n) => !manifests.get(n)?.cloud || cloudRunning() < cloudJobs());
    if (running.size >= jobs() || at < 0) {
      await Promise.race(running.keys());
      continue;
    }
    const [name] = waiting.splice(at, 1) as [string];
    const m = manifests.get(name) as RunManifest;
    const p = launch(name, m, shared).then(({ status, timedOut }) => {
      const file = join(shared, 'results', `${name}.jsonl`);
      const add = (c: Case) => writeFileSync(file, JSON.stringify(c) + '\n', { flag: 'a' });
      const logTail = tail(readText(join(shared, 'logs', `${name}.log`)), 600).replace(/\n/g, ' ');
      if (timedOut)
        add({
          name: `${name}: the run ends within its time limit of ${m.timeLimit} s`,
          failure: logTail || 'stopped',
        });
      else if (status !== 0)
        add({ name: `${name}: the run ends cleanly`, failure: `status ${status}: ${logTail}` });
      if (!results(shared, name).length)
        add({ name: `${name}: the run records its cases`, failure: logTail || 'no case' });
    });
    running.set(p, m.cloud !== undefined);
    void p.then(() => running.delete(p));
  }
  await Promise.all(running.keys());

  const suites = names.map((run) => ({ run, cases: results(shared, run) }));
  mkdirSync(dirname(report), { recursive: true });
  writeFileSync(report, junit(suites));
  const cases = suites.flatMap((s) => s.cases);
  const failed = cases.filter((c) => c.failure !== undefined);
  for (const c of failed) console.error(`not ok - ${c.name}: ${c.failure}`);
  console.log(
    `${cases.length - failed.length} passed, ${failed.length} failed (${basename(report)})`,
  );
  process.exitCode = failed.length === 0 && cases.length > 0 ? 0 : 1;
}

await main();
