// One run, inside its namespace with its X server and private bus (see main.ts): starts what its
// manifest asks for, runs its steps (by default its page suite), its after-checks, and ends
// everything it started.
//
//   node --import tsx inside.ts NAME SHARED WORK   (started by main.ts only)
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { oneLine, Refusal, Run } from './context.js';
import { load, type RunManifest } from './manifest.js';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../../..');

async function setUp(run: Run, m: RunManifest): Promise<boolean> {
  if (m.guard) {
    // Runs that scan or browse every network the program sees never run outside the harness.
    const ok = await run.check(`${run.name}: the run is on the harness app side`, () =>
      run.output([run.netnsScript, 'guard'], { stderr: run.work('guard.err') }),
    );
    if (!ok) return false;
  }
  if (m.shape === 'pair' && m.addresses?.length) {
    await run.output([run.netnsScript, 'addr', 'lan', ...m.addresses]);
  }
  if (m.shape === 'pair' && m.appAddresses?.length) {
    await run.output([run.netnsScript, 'addr', 'app', ...m.appAddresses]);
  }
  if (m.shape === 'pair' && m.appDefaultVia) {
    await run.output([run.netnsScript, 'route', 'app', 'default', 'via', m.appDefaultVia]);
  }
  if (m.keyring || m.secrets) {
    const name = `${run.name}: gnome-keyring claims its name on the private bus`;
    const ok = await run.check(name, () => run.keyring());
    if (!ok) return false;
  }
  if (m.secrets) {
    for (const s of m.secrets(run)) {
      // The value goes in through the program's own command, never onto any output.
      if (!(await run.check(s.passes, () => run.seedSecret(s.key, s.value)))) return false;
    }
  }
  if (m.notifications) {
    const ok = await run.check(`${run.name}: the recorder owns org.freedesktop.Notifications`, () =>
      run.notifyRecorder(run.work('notified.jsonl')),
    );
    if (!ok) return false;
  }
  if (m.links) run.linkRecorder(run.work('opened.txt'));
  if (m.cloud && !(await run.cloudUp(m.cloud))) return false;
  for (const s of m.standIns ?? []) if (!(await run.standIn(s))) return false;
  return true;
}

async function main(): Promise<void> {
  const [name, shared, work] = process.argv.slice(2) as [string, string, string];
  const info = JSON.parse(readFileSync(join(shared, 'info.json'), 'utf8')) as {
    build: string;
    runs: string;
    artifacts: string;
  };
  const dir = join(info.runs, name);
  const run = new Run(name, dir, shared, work, root, info.build, join(info.artifacts, name));
  const m = await load(dir);
  try {
    if (await setUp(run, m)) {
      if (m.steps) await m.steps(run);
      else
        await run.pageSuite(name, m.args ? await m.args(run) : null, {
          bin: m.program === 'host' ? run.host : run.app,
        });
      await m.after?.(run);
    }
  } catch (e) {
    run.fail(
      `${name}: the run ends cleanly`,
      e instanceof Refusal || e instanceof Error ? e.message : String(e),
    );
  } finally {
    if (m.cloud) await run.cloudDown();
    await run.stopAll();
  }
}

main().catch((e: unknown) => {
  console.error(oneLine(e instanceof Error ? (e.stack ?? e.message) : String(e)));
  process.exit(1);
});
