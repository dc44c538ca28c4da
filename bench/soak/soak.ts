// The soak: the program on `make run`'s simulated vehicle for MINUTES, driven as a crew member
// leaves it running: run by scripts/make-run in the program's place (its pair, stand-ins, seeded
// vehicle and private profile), it signs in and then repeats one cycle until the time is up: a
// Normal Run through the hub, stopped from the panel or (in the first cycle and every
// FLOOD_EVERY-th after it) ended by a flood report from the lan side; then the dashboard, the
// Location view with its map, and the dashboard again. Every loop of the program keeps its own cadence meanwhile.
//
// At the end of the first cycle past FIRST_MIN minutes and of the last one it reads, on the
// dashboard each time: the resident memory of the program and of its web process, the page's
// JavaScript heap, the timers and listeners the page holds (probe.ts), the program's open
// descriptors and sockets, and both processes' threads. Each figure becomes a row: the end
// against the first reading.
//
//   node --import tsx soak.ts PROGRAM MINUTES ROWS_FILE
import { spawn, spawnSync } from 'node:child_process';
import { appendFileSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { freePort } from '../../web/e2e/runner/drive.js';
import { Inspector } from './inspector.js';
import { Pilot } from './pilot.js';
import { grownOrigins, INSTALL_PROBE, READ_PROBE, type ProbeReading } from './probe.js';
import { figures, total, windowProcesses, type ProcFigures } from './procStats.js';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const FIRST_MIN = 5;
const FLOOD_EVERY = 4;
const RUN_HOLD_MS = 20_000;
const VIEW_MS = 30_000;
const SETTLE_MS = 15_000;

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const log = (line: string) => console.log(`soak: ${line}`);

interface Reading {
  minute: number;
  native: ProcFigures;
  web: ProcFigures;
  heapBytes: number | null;
  page: ProbeReading;
}

// A reading is SAMPLES looks a second apart: each count is its least, so that a request, timer
// or thread that is there for a moment at every cadence is not read as growth; memory is the
// median.
const SAMPLES = 8;

function settledFigures(all: ProcFigures[]): ProcFigures {
  const least = (k: keyof ProcFigures) => Math.min(...all.map((f) => f[k]));
  const rss = all.map((f) => f.rssKiB).sort((a, b) => a - b);
  return {
    rssKiB: rss[Math.floor(rss.length / 2)]!,
    threads: least('threads'),
    fds: least('fds'),
    sockets: least('sockets'),
  };
}

async function read(page: Pilot, pid: number, start: number): Promise<Reading> {
  const heapBytes = await page.heapBytes();
  const native: ProcFigures[] = [];
  const web: ProcFigures[] = [];
  const probes: ProbeReading[] = [];
  for (let i = 0; i < SAMPLES; i++) {
    if (i) await sleep(1000);
    const procs = windowProcesses(pid);
    if (!procs.web.length) throw new Error('the program has no web process');
    native.push(figures(procs.native));
    web.push(total(procs.web));
    const probe = await page.run<ProbeReading | null>(READ_PROBE);
    if (!probe) throw new Error('the page probe has gone (was the page reloaded?)');
    probes.push(probe);
  }
  const least = probes.reduce((a, b) => (a.timers + a.listeners <= b.timers + b.listeners ? a : b));
  return {
    minute: (Date.now() - start) / 60_000,
    native: settledFigures(native),
    web: settledFigures(web),
    heapBytes,
    page: {
      timers: Math.min(...probes.map((p) => p.timers)),
      listeners: Math.min(...probes.map((p) => p.listeners)),
      origins: least.origins,
    },
  };
}

function describe(r: Reading): string {
  const mib = (k: number) => (k / 1024).toFixed(1);
  return (
    `at ${r.minute.toFixed(1)} min: native ${mib(r.native.rssKiB)} MiB, ${r.native.threads} threads, ` +
    `${r.native.fds} fds (${r.native.sockets} sockets); web ${mib(r.web.rssKiB)} MiB, ` +
    `${r.web.threads} threads; heap ${r.heapBytes === null ? '-' : (r.heapBytes / 2 ** 20).toFixed(1) + ' MiB'}; ` +
    `page ${r.page.timers} timers, ${r.page.listeners} listeners`
  );
}

function rows(a: Reading, b: Reading, minutes: number): object[] {
  const span = `${a.minute.toFixed(1)} to ${b.minute.toFixed(1)} min`;
  const row = (what: string, x: number, y: number, unit: string, goal: number) => ({
    benchmark: `Soak ${minutes} min: ${what}, end vs ${FIRST_MIN} min`,
    figure: y,
    baseline: x,
    unit,
    goal,
    spread: span,
  });
  const mib = (k: number) => +(k / 1024).toFixed(2);
  const out = [
    row('native resident memory', mib(a.native.rssKiB), mib(b.native.rssKiB), 'MiB', 1.05),
    row('web process resident memory', mib(a.web.rssKiB), mib(b.web.rssKiB), 'MiB', 1.05),
  ];
  if (a.heapBytes !== null && b.heapBytes !== null) {
    const m = (x: number) => +(x / 2 ** 20).toFixed(2);
    out.push(row("the page's JavaScript heap", m(a.heapBytes), m(b.heapBytes), 'MiB', 1.05));
  }
  out.push(
    row('live timers of the page', a.page.timers, b.page.timers, 'timers', 1),
    row('event listeners of the page', a.page.listeners, b.page.listeners, 'listeners', 1),
    row('native open descriptors', a.native.fds, b.native.fds, 'fds', 1),
    row('native open sockets', a.native.sockets, b.native.sockets, 'sockets', 1),
    row('native threads', a.native.threads, b.native.threads, 'threads', 1),
    row('web process threads', a.web.threads, b.web.threads, 'threads', 1),
  );
  return out;
}

/** One cycle: the valve's run and its end, then the dashboard and the map in turn. */
async function cycle(page: Pilot, n: number): Promise<void> {
  await page.clickText('Water');
  await page.waitText('Fresh Water Systems');
  await page.waitText('CLOSED (SECURE)');
  await page.clickText('▶ START NORMAL RUN', 'button');
  await page.waitText('OPEN (WATERING)', 60_000);
  await sleep(RUN_HOLD_MS);
  // The first cycle has one, so that the first reading comes after the flood's one-time work
  // (its chunk, the overlay's portal taking the body's event listeners once) and not between.
  if (n % FLOOD_EVERY === 0) {
    const flood = spawnSync(join(root, 'scripts/make-run'), ['--flood'], { encoding: 'utf8' });
    if (flood.status !== 0) throw new Error(flood.stderr.trim() || `make flood: ${flood.status}`);
    await page.waitText('Flood Detected!');
    await page.clickText('Acknowledge & Silence Alarm', 'button');
    await page.waitGone('Flood Detected!');
  } else {
    await page.clickText('🛑 Stop Water (Close Valve)', 'button');
  }
  await page.waitText('CLOSED (SECURE)', 60_000);
  await page.clickText('Dashboard');
  await sleep(VIEW_MS);
  await page.clickText('Location');
  await sleep(VIEW_MS);
  await page.clickText('Dashboard');
  await sleep(SETTLE_MS);
}

async function main(program: string, minutes: number, rowsFile: string): Promise<void> {
  if (!program || !(minutes > FIRST_MIN) || !rowsFile)
    throw new Error(`usage: soak.ts PROGRAM MINUTES(> ${FIRST_MIN}) ROWS_FILE`);
  const seed = JSON.parse(readFileSync(join(root, 'testbed/seed/dev.json'), 'utf8')) as {
    accounts: { email: string; password: string }[];
  };
  const account = seed.accounts[0];
  if (!account) throw new Error('the dev seed has no account');
  const port = await freePort();
  const state = process.env.MAKE_RUN_DIR ?? join(root, 'build/run');
  // The inspector's server listens on loopback, inside make-run's namespace.
  const child = spawn(program, [], {
    env: { ...process.env, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  child.stderr.on('data', (d: Buffer) => appendFileSync(join(state, 'logs/program.stderr'), d));
  const exited = new Promise<never>((_, fail) =>
    child.on('exit', (code, signal) => fail(new Error(`the program ended (${signal ?? code})`))),
  );
  exited.catch(() => undefined);
  let page: Pilot | undefined;
  try {
    page = new Pilot(() => Promise.race([Inspector.connect(port), exited]));
    const installed = await page.run<string>(INSTALL_PROBE);
    if (installed !== 'installed') throw new Error(`the page probe: ${installed}`);
    await page.waitText('Berthlark Login', 240_000);
    await page.fillField('Email', account.email);
    await page.fillField('Password', account.password);
    await page.clickText('Sign In', 'button');
    await page.until('the header after the sign-in', () =>
      page!.run<boolean>('return !!document.querySelector("header h1");'),
    );
    await page.clickText('Vessel');
    log(
      `signed in; the page's heap ${((await page.heapBytes()) ?? 0) / 2 ** 20} MiB; the cycles start`,
    );
    const start = Date.now();
    let first: Reading | undefined;
    let last: Reading | undefined;
    for (let n = 0; ; n++) {
      await Promise.race([cycle(page, n), exited]);
      const elapsed = (Date.now() - start) / 60_000;
      // A reload starts the page afresh: before the first reading the probe goes in again (the
      // sign-in's own reload comes after its data wipe); after it, no growth can be read.
      if ((await page.run<string>(INSTALL_PROBE)) !== 'already') {
        if (first) throw new Error(`the page reloaded during cycle ${n + 1}`);
        log(`the page reloaded during cycle ${n + 1}; the probe is in again`);
      }
      if (!first && elapsed >= FIRST_MIN) {
        first = await read(page, child.pid!, start);
        log(describe(first));
      } else if (first && elapsed >= minutes) {
        last = await read(page, child.pid!, start);
        log(describe(last));
        break;
      } else {
        log(`cycle ${n + 1} done at ${elapsed.toFixed(1)} min`);
      }
    }
    if (!first || !last) throw new Error('no readings');
    for (const line of grownOrigins(first.page, last.page)) log(`grew: ${line}`);
    for (const r of rows(first, last, minutes)) appendFileSync(rowsFile, JSON.stringify(r) + '\n');
    log('ok');
  } catch (e) {
    if (page) writeFileSync(join(state, 'logs/screen.txt'), await page.bodyText().catch(() => ''));
    throw e;
  } finally {
    page?.close();
    child.kill();
  }
}

main(process.argv[2] ?? '', Number(process.argv[3]), process.argv[4] ?? '').catch((e: unknown) => {
  console.error(`soak: ${e instanceof Error ? e.message : String(e)}`);
  process.exit(1);
});
