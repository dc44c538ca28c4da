// Paired cold launches, inside the namespace and X session bench/app-root/run made:
//   node cold_start.mjs PROGRAM BARE SUITE PAGE SMALL_PAGE PAIRS WORK
// Each launch gets a fresh profile (HOME and XDG folders of its own). Each pair is the program,
// the bare WebKitGTK program on PAGE, and the bare program on SMALL_PAGE (one line of text),
// in an order that turns every pair. Appends to WORK/pairs.txt, per launch:
//   cold-start SIDE MS        launch (just before exec) to the first contentful paint
//   navigation SIDE MS        navigation start to the first contentful paint
//   memory SIDE MB            resident memory of the window's processes once settled
// with the small page's as cold-start-small and navigation-small (its bare side), beside the
// program's of the same pair.
import { spawn } from 'node:child_process';
import { appendFileSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const [program, bare, suite, page, smallPage, pairsText, work] = process.argv.slice(2);
const pairs = Number(pairsText);
const SETTLE_MS = 3000;

// The resident memory of the launched process and of every process that carries its private
// cache folder (WebKit's web and network processes inherit the environment).
function residentMb(pid, cache) {
  let kb = 0;
  for (const p of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const mine =
        Number(p) === pid ||
        readFileSync(`/proc/${p}/environ`, 'utf8').split('\0').includes(`XDG_CACHE_HOME=${cache}`);
      if (!mine) continue;
      const m = /^VmRSS:\s+(\d+) kB/m.exec(readFileSync(`/proc/${p}/status`, 'utf8'));
      if (m) kb += Number(m[1]);
    } catch {
      // ended meanwhile
    }
  }
  return kb / 1024;
}

const record = (metric, side, value) =>
  appendFileSync(join(work, 'pairs.txt'), `${metric} ${side} ${value.toFixed(1)}\n`);

function launch(side, n) {
  const home = join(work, `launch-${n}-${side}`);
  const env = { ...process.env, NO_AT_BRIDGE: '1' };
  for (const [k, v] of Object.entries({
    HOME: 'home',
    XDG_DATA_HOME: 'data',
    XDG_CACHE_HOME: 'cache',
    XDG_CONFIG_HOME: 'config',
    XDG_RUNTIME_DIR: 'runtime',
  })) {
    env[k] = join(home, v);
    mkdirSync(env[k], { recursive: true, mode: 0o700 });
  }
  const args = JSON.stringify({ settleMs: SETTLE_MS });
  const bareArgs = (file) => [
    bare,
    ['--page', file, '--script', suite, '--args', args, '--width', '800', '--height', '600'],
  ];
  const cmd =
    side === 'program'
      ? [program, ['--e2e', suite, '--e2e-args', args]]
      : bareArgs(side === 'small' ? smallPage : page);
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const child = spawn(cmd[0], cmd[1], {
      env,
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    const seen = {};
    const lines = [];
    createInterface({ input: child.stdout }).on('line', (line) => {
      lines.push(line);
      const paint = /^paint: ([\d.]+) navigation ([\d.]+)/.exec(line);
      if (paint) {
        seen['cold-start'] = Number(paint[1]) - started;
        seen.navigation = Number(paint[2]);
      } else if (line === 'memory: now') {
        seen.memory = residentMb(child.pid, env.XDG_CACHE_HOME);
      }
    });
    child.on('error', reject);
    child.on('close', (status) => {
      if (status !== 0 || Object.keys(seen).length !== 3) {
        reject(new Error(`${side} launch ${n} ended ${status}: ${lines.join(' | ')}`));
        return;
      }
      if (side === 'small') {
        record('cold-start-small', 'bare', seen['cold-start']);
        record('navigation-small', 'bare', seen.navigation);
      } else {
        for (const [metric, value] of Object.entries(seen)) record(metric, side, value);
        if (side === 'program') {
          record('cold-start-small', 'program', seen['cold-start']);
          record('navigation-small', 'program', seen.navigation);
        }
      }
      resolve();
    });
  });
}

const sides = ['bare', 'program', 'small'];
for (let i = 0; i < pairs; i++) {
  for (let k = 0; k < sides.length; k++) await launch(sides[(i + k) % sides.length], i);
}
