// `make run` through its own set-up (scripts/make-run): the road a newcomer tries by hand
// (road.ts: sign in with the seeded account, a Normal Run through the hub, `make flood`
// closing it), then Ctrl-C on the terminal, which ends it with status 0, one line, and no
// namespace or stand-in left; and neither leaves anything in the home folder. make-run makes
// its own harness pair; the run's namespace only holds it.
import { existsSync, readdirSync, readFileSync, readlinkSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { readText, tail } from '../../runner/context.js';
import { until } from '../../runner/page.js';
import { defineRun } from '../../runner/manifest.js';

const STOPPED = 'make run: stopped the program, its stand-ins and its network namespaces';
// The harness pair's subnet (scripts/netns).
const PAIR_NET = '10.213.0.0/24';

function homeEntries(): string[] {
  const home = process.env.HOME ?? '';
  const walk = (dir: string): string[] =>
    readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
      e.isDirectory() ? [join(dir, e.name), ...walk(join(dir, e.name))] : [join(dir, e.name)],
    );
  return existsSync(home) ? walk(home).sort() : [];
}

// The namespace the run was started from (the machine's own here): the nearest ancestor process
// outside the run's namespace. This system's pid 1 may be out of reach.
function outerNetns(): string {
  const ns = (pid: number) => readlinkSync(`/proc/${pid}/ns/net`);
  const own = ns(process.pid);
  for (let pid = process.ppid; pid > 1;) {
    if (ns(pid) !== own) return `/proc/${pid}/ns/net`;
    pid = Number(/^PPid:\s+(\d+)$/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0);
  }
  throw new Error('no process outside the run namespace');
}

export default defineRun({
  shape: 'single',
  // Two sets of cloud stand-ins, one after the other, and the road's waits, on a busy machine.
  timeLimit: 1200,
  long: true,
  steps: async (run) => {
    const makeRun = join(run.root, 'scripts/make-run');
    const before = homeEntries();

    const out = run.work('road.out');
    const env = { MAKE_RUN_DIR: run.work('road-set') };
    // A passive capture in the machine's own namespace for the whole road: a packet of the
    // pair's subnet there would be one that left make-run's namespaces.
    const seen = run.work('capture.out');
    const capture = run.start(
      ['nsenter', `--net=${outerNetns()}`, 'tcpdump', '-i', 'any', '-n', '-l', 'net', PAIR_NET],
      { stdout: seen, stderr: run.work('capture.err') },
    );
    await run.check(
      'make-run: the road (sign in, Normal Run through the hub, make flood)',
      async () => {
        await until(
          'the host-side capture listening',
          async () => readText(run.work('capture.err')).includes('listening on'),
          60_000,
        );
        const status = await run.exec(
          [makeRun, 'node', '--import', 'tsx', run.here('road.ts'), run.app],
          { env, stdout: out, stderr: out },
        );
        const text = readText(out);
        if (status !== 0 || !text.includes('road: ok'))
          throw new Error(`status ${status}: ${tail(text, 900)}`);
        if (!text.trimEnd().endsWith(STOPPED)) throw new Error(`the last line: ${tail(text, 200)}`);
        // The secrets went to the private keyring of the set's own profile.
        const keyrings = join(env.MAKE_RUN_DIR, 'profile/data/keyrings/login.keyring');
        if (!existsSync(keyrings)) throw new Error(`no ${keyrings}`);
      },
    );

    await run.check("make-run: the host's own namespace saw no packet of the pair", async () => {
      capture.kill('SIGINT');
      await capture.exited;
      const packets = readText(seen).trim();
      if (!readText(run.work('capture.err')).includes('listening on'))
        throw new Error(`the capture did not run: ${tail(readText(run.work('capture.err')), 300)}`);
      if (packets) throw new Error(`seen: ${tail(packets, 600)}`);
    });

    await run.check('make-run: the program runs on the app side of a harness pair', async () => {
      const guard = run.work('guard.out');
      const status = await run.exec([makeRun, run.netnsScript, 'guard'], {
        env: { MAKE_RUN_DIR: run.work('guard-set') },
        stdout: guard,
        stderr: guard,
      });
      if (status !== 0) throw new Error(`status ${status}: ${tail(readText(guard), 600)}`);
    });

    const typed = run.work('interrupt.out');
    const set = run.work('interrupt-set');
    await run.check(
      'make-run: Ctrl-C ends it with status 0, one line, nothing left running',
      async () => {
        const status = await run.exec(
          [
            'python3',
            run.here('interrupt.py'),
            'program-running',
            makeRun,
            'sh',
            '-c',
            'echo program-running; exec sleep 600',
          ],
          { env: { MAKE_RUN_DIR: set }, stdout: typed, stderr: typed },
        );
        const text = readText(typed);
        const lines = text.split('\n').map((l) => l.trim());
        if (status !== 0) throw new Error(`status ${status}: ${tail(text, 600)}`);
        if (/Terminated|Error \d+|Interrupt/.test(text))
          throw new Error(`it printed: ${tail(text, 600)}`);
        if (lines.filter((l) => l.endsWith(STOPPED)).length !== 1)
          throw new Error(`not one "${STOPPED}" line: ${tail(text, 600)}`);
        const pair = (/^pair: (\S+) (\S+)$/m.exec(text) ?? []).slice(1);
        if (pair.length !== 2) throw new Error(`the pair was not up: ${tail(text, 600)}`);
        const left = spawnSync('ip', ['netns', 'list'], { encoding: 'utf8' }).stdout;
        for (const ns of pair) if (left.includes(ns)) throw new Error(`${ns} is still there`);
        const pids = (/^pids: (.*)$/m.exec(text)?.[1] ?? '').split(' ').filter(Boolean);
        // At least the three cloud stand-ins, the hub and the NMEA stand-in (and the feeds'
        // stand-ins beside them): every one recorded is gone.
        if (pids.length < 5) throw new Error(`the set recorded ${pids.length} stand-ins`);
        for (const p of pids)
          if (existsSync(`/proc/${p}`)) throw new Error(`stand-in ${p} still runs`);
        if (existsSync(join(set, 'pair.env'))) throw new Error('pair.env is left');
      },
    );

    await run.check('make-run: nothing new in the home folder', () => {
      const added = homeEntries().filter((f) => !before.includes(f));
      if (added.length) throw new Error(`new: ${added.slice(0, 8).join(' ')}`);
    });
  },
});
