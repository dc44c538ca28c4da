// The process plug-in's restart: the first copy ends with status 0, a new process with a new pid
// and the same arguments starts, takes port 3030 in the namespace and runs its suite to its end.
import { randomBytes } from 'node:crypto';
import { readdirSync, readFileSync, readlinkSync, realpathSync } from 'node:fs';
import { request } from 'node:http';
import type { Run } from '../../runner/context.js';
import { readText, Refusal, sleep, tail } from '../../runner/context.js';
import { defineRun } from '../../runner/manifest.js';

/** The pid of the running program, other than OLD, started with exactly ARGV. */
async function findCopy(
  run: Run,
  old: number | undefined,
  argv: string[],
): Promise<number | undefined> {
  const exe = realpathSync(run.app);
  const want = argv.join('\0') + '\0';
  for (let i = 0; i < 200; i++) {
    for (const p of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
      if (Number(p) === old) continue;
      try {
        if (
          readlinkSync(`/proc/${p}/exe`) === exe &&
          readFileSync(`/proc/${p}/cmdline`, 'utf8') === want
        )
          return Number(p);
      } catch {
        // gone meanwhile
      }
    }
    await sleep(100);
  }
  return undefined;
}

/** 3030 answers from inside the namespace: the listener refuses a request without its key. */
function port3030Answers(): Promise<void> {
  return new Promise((resolve, reject) => {
    const req = request({ host: '127.0.0.1', port: 3030, path: '/api/shelly' }, (r) => {
      r.resume();
      if (r.statusCode === 403) resolve();
      else reject(new Refusal(`status ${r.statusCode}`));
    });
    req.on('error', (e) => reject(new Refusal(e.message)));
    req.end();
  });
}

const alive = (pid: number) => {
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').split(' ')[2] !== 'Z';
  } catch {
    return false;
  }
};

export default defineRun({
  shape: 'single',
  timeLimit: 900,
  bundle: ['../plugins-exit/suite.ts'],
  steps: async (run) => {
    const value = `kept-${randomBytes(5).toString('hex')}`;
    const argv = [
      run.app,
      '--e2e',
      run.script('../plugins-exit/suite.ts'),
      '--e2e-args',
      JSON.stringify({ mode: 'restart', value }),
    ];
    const out = run.work('restart.out');
    const first = run.start(argv, { stdout: out, stderr: run.work('restart.err') });
    const rc = (await first.exited).status;
    await run.check('plugins-restart: the first copy ends with status 0', () => {
      if (rc !== 0) throw new Refusal(`status ${rc}`);
    });
    const copy = await findCopy(run, first.pid, argv);
    if (copy === undefined) {
      run.fail(
        'plugins-restart: a new process with a new pid and the same arguments starts',
        `none within 20 s: ${readText(out)}`,
      );
      return;
    }
    run.pass('plugins-restart: a new process with a new pid and the same arguments starts');
    try {
      await run.waitLine(out, 'process: restarted copy running', 180);
      await run.check(
        'plugins-restart: port 3030 in the namespace answers from the new copy',
        port3030Answers,
      );
    } catch {
      run.fail(
        'plugins-restart: port 3030 in the namespace answers from the new copy',
        tail(readText(out), 600),
      );
    }
    // The copy runs its whole suite before it ends: on a busy machine that takes a while.
    await run.until(() => !alive(copy), 180);
    run.recordLines(out, 'plugins-restart: ');
    await run.check("plugins-restart: the new copy's suite ran to its end", () => {
      if (!readText(out).split('\n').includes('2 passed, 0 failed'))
        throw new Refusal('no line "2 passed, 0 failed"');
    });
  },
});
