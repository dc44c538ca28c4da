// Schedules the test suites instead of starting them all at once: a suite starts, in the order
// listed, once the cores it claims fit in what is free of the budget (JOBS, default the number of
// processors); a suite whose claim does not fit waits, and lighter ones further down the list
// fill the gap. Each launcher gets its claim as $jobs to cap its own parallelism, so the machine
// is asked for about what it has and the suites' own waits hold on a busy one.
//
//   node scripts/run-suites.mjs REPORT_DIR < TABLE
//
// TABLE lines: name | what must exist ("-": nothing) | cores | launcher ("#" starts a comment).
// cores is a whole number, or a share of the budget such as 1/2 (rounded up, at least 1); a "+"
// after it makes the claim grow: once no suite is left to start, the cores the finished ones
// free go to it, written as a number to the file $BL_JOBS_FILE that its launcher may re-read.
// Each launcher is a bash command line, with $report (REPORT_DIR/<name>.xml), $reports, $build
// and $jobs set; its output goes to REPORT_DIR/logs/<name>.log. Prints a table of each suite's wall
// time (also REPORT_DIR/timings.txt); the names of the suites that ran go to REPORT_DIR/ran and
// of those that exited with a failure to REPORT_DIR/failed, one per line. Exits 1 when any suite
// exited with a failure.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, openSync, closeSync, readFileSync, writeFileSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { join } from 'node:path';

/** The suites of TEXT, in order, with their claims resolved against BUDGET. */
export function parseTable(text, budget) {
  const suites = [];
  for (const raw of text.split('\n')) {
    const line = raw.trim();
    if (!line || line.startsWith('#')) continue;
    const parts = line.split('|');
    if (parts.length < 4) throw new Error(`a suite line needs four fields: ${line}`);
    const [name, needs, cores] = parts.slice(0, 3).map((p) => p.trim());
    const launcher = parts.slice(3).join('|').trim();
    const grows = cores.endsWith('+');
    suites.push({ name, needs, cores: claim(cores.replace(/\+$/, ''), budget), grows, launcher });
  }
  return suites;
}

/** A claim of "N" or "N/D" (a share of the budget) as a whole number of cores in 1..budget. */
export function claim(text, budget) {
  const share = /^(\d+)\/(\d+)$/.exec(text);
  const n = share ? Math.ceil((budget * Number(share[1])) / Number(share[2])) : Number(text);
  if (!Number.isFinite(n) || n <= 0) throw new Error(`not a claim of cores: "${text}"`);
  return Math.max(1, Math.min(budget, Math.round(n)));
}

/**
 * The next suites to start from PENDING (in order) with USED of BUDGET cores taken: each whose
 * claim fits in what is free; with nothing running, the first one whatever its claim.
 */
export function nextToStart(pending, used, budget, running) {
  const start = [];
  let taken = used;
  for (const s of pending) {
    if (taken + s.cores <= budget || (running === 0 && start.length === 0)) {
      start.push(s);
      taken += s.cores;
    }
  }
  return start;
}

/**
 * What each growing suite of RUNNING may use once nothing is left to start: its claim, and the
 * cores no running suite claims, shared among the growing ones (the first takes the remainder).
 */
export function grownClaims(running, budget) {
  const growing = running.filter((s) => s.grows);
  const free = Math.max(0, budget - running.reduce((n, s) => n + s.cores, 0));
  return new Map(
    growing.map((s, i) => {
      const share = Math.floor(free / growing.length) + (i === 0 ? free % growing.length : 0);
      return [s.name, s.cores + share];
    }),
  );
}

const clock = (ms) => {
  const s = Math.round(ms / 1000);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
};

/** The wall-time table, slowest first. */
export function timingTable(done) {
  const rows = [...done].sort((a, b) => b.wallMs - a.wallMs);
  const w = Math.max(5, ...rows.map((r) => r.name.length));
  const lines = [`${'suite'.padEnd(w)}  cores  started    wall  result`];
  for (const r of rows) {
    lines.push(
      `${r.name.padEnd(w)}  ${String(r.cores).padStart(5)}  ${clock(r.startMs).padStart(7)}  ` +
        `${clock(r.wallMs).padStart(6)}  ${r.code === 0 ? 'ok' : `exit ${r.code}`}`,
    );
  }
  return lines.join('\n');
}

async function main() {
  const reports = process.argv[2];
  if (!reports) {
    console.error('usage: node scripts/run-suites.mjs REPORT_DIR < TABLE');
    process.exit(2);
  }
  const budget = Math.max(1, Number(process.env.JOBS) || availableParallelism());
  const suites = parseTable(readFileSync(0, 'utf8'), budget).filter(
    (s) => s.needs === '-' || existsSync(s.needs),
  );
  mkdirSync(join(reports, 'logs'), { recursive: true });
  mkdirSync(join(reports, 'cores'), { recursive: true });
  writeFileSync(join(reports, 'ran'), suites.map((s) => s.name).join('\n') + '\n');

  const t0 = Date.now();
  const pending = [...suites];
  const running = new Map();
  const done = [];
  let used = 0;

  // A suite is a process group of its own, so an interrupt ends every process it started.
  const stopAll = (signal) => {
    for (const { child } of running.values()) {
      try {
        process.kill(-child.pid, 'SIGTERM');
      } catch {
        /* already gone */
      }
    }
    process.exit(signal === 'SIGINT' ? 130 : 143);
  };
  process.on('SIGINT', () => stopAll('SIGINT'));
  process.on('SIGTERM', () => stopAll('SIGTERM'));

  await new Promise((allDone) => {
    const grow = () => {
    if (pending.length) return;
    const claims = grownClaims([...running.values()].map((r) => r.suite), budget);
    for (const [name, n] of claims) writeFileSync(join(reports, 'cores', name), `${n}\n`);
  };
  const fill = () => {
      for (const s of nextToStart(pending, used, budget, running.size)) {
        pending.splice(pending.indexOf(s), 1);
        used += s.cores;
        const log = openSync(join(reports, 'logs', `${s.name}.log`), 'w');
        const jobsFile = join(reports, 'cores', s.name);
        writeFileSync(jobsFile, `${s.cores}\n`);
        const child = spawn('bash', ['-c', s.launcher], {
          detached: true,
          stdio: ['ignore', log, log],
          env: {
            ...process.env,
            report: join(reports, `${s.name}.xml`),
            reports,
            jobs: String(s.cores),
            ...(s.grows ? { BL_JOBS_FILE: jobsFile } : {}),
          },
        });
        closeSync(log);
        const startMs = Date.now() - t0;
        running.set(s.name, { child, suite: s });
        console.log(`${clock(startMs)} start ${s.name} (${s.cores} of ${budget} cores)`);
        child.on('exit', (code, signal) => {
          running.delete(s.name);
          used -= s.cores;
          const wallMs = Date.now() - t0 - startMs;
          const status = code ?? (signal ? 128 : 1);
          done.push({ name: s.name, cores: s.cores, startMs, wallMs, code: status });
          console.log(`${clock(Date.now() - t0)} ${status === 0 ? 'done ' : 'FAIL '} ${s.name} after ${clock(wallMs)}`);
          if (pending.length === 0 && running.size === 0) allDone();
          else fill();
        });
      }
      grow();
    };
    if (pending.length === 0) allDone();
    else fill();
  });

  const table = timingTable(done);
  writeFileSync(join(reports, 'timings.txt'), table + '\n');
  const failed = done.filter((d) => d.code !== 0).map((d) => `${d.name}\n`);
  writeFileSync(join(reports, 'failed'), failed.join(''));
  console.log(`\nEach suite's wall time (the whole run ${clock(Date.now() - t0)}, ${budget} cores):`);
  console.log(table);
  process.exit(done.some((d) => d.code !== 0) ? 1 : 0);
}

if (import.meta.url === `file://${process.argv[1]}`) await main();
