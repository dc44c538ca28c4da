// The program driven through WebKitWebDriver as a user drives it: the driver on a free loopback
// port, the program started by it through a wrapper that keeps the program's standard error,
// a session whose scripts may wait as long as a step does, and a run's steps recorded one case
// each (once one fails, the later ones are "not reached").
import { chmodSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Run } from './context.js';
import { freePort } from './drive.js';
import { Page, STEP_WAIT_MS } from './page.js';
import { WebDriver, type Session } from './webdriver.js';

export interface Driven {
  driver: WebDriver;
  /** The wrapper the driver starts as the program. */
  binary: string;
  /** Where the program's standard error goes. */
  stderr: string;
}

// The folders a profile of its own gets, as the runner gives each run its own.
const PROFILE_FOLDERS = {
  HOME: 'home',
  XDG_DATA_HOME: 'data',
  XDG_CONFIG_HOME: 'config',
  XDG_CACHE_HOME: 'cache',
  XDG_RUNTIME_DIR: 'runtime',
} as const;

/**
 * Starts WebKitWebDriver and writes the program's wrapper; the program starts with a session.
 * With a PROFILE name the program gets HOME and XDG folders of its own under work/PROFILE (its
 * own web storage and sign-in) and its files are named after it, so that a second copy can run
 * beside the first; both share the run's X display, bus and keyring. ENV adds variables of the
 * program's own.
 */
export async function startDriver(
  run: Run,
  profile?: string,
  env: Readonly<Record<string, string>> = {},
): Promise<Driven> {
  const named = (file: string) => run.work(profile ? `${file}-${profile}` : file);
  const stderr = named('program.stderr');
  writeFileSync(stderr, '', { flag: 'a' });
  let exports = '';
  if (profile) {
    if (!/^[a-z0-9-]+$/.test(profile)) throw new Error(`not a profile name: ${profile}`);
    for (const [name, folder] of Object.entries(PROFILE_FOLDERS)) {
      const dir = run.work(join(profile, folder));
      mkdirSync(dir, { recursive: true, mode: 0o700 });
      exports += `export ${name}="${dir}"\n`;
    }
  }
  // The program's own variables (a test CA), given as the wrapper's exports.
  for (const [name, value] of Object.entries(env)) {
    if (!/^[A-Z][A-Z0-9_]*$/.test(name) || /["\\$`]/.test(value))
      throw new Error(`not a variable to export: ${name}`);
    exports += `export ${name}="${value}"\n`;
  }
  const port = await freePort();
  run.start(['WebKitWebDriver', `--port=${port}`], {
    stdout: named('webdriver.log'),
    stderr: named('webdriver.log'),
  });
  const binary = named('program');
  writeFileSync(binary, `#!/bin/sh\n${exports}exec "${run.app}" "$@" 2>>"${stderr}"\n`);
  chmodSync(binary, 0o755);
  return { driver: new WebDriver(`http://127.0.0.1:${port}`), binary, stderr };
}

/** Starts the program with --automation and gives its session and page. */
export async function openProgram(d: Driven): Promise<{ session: Session; page: Page }> {
  await d.driver.ready(120_000);
  const session = await d.driver.session({
    'webkitgtk:browserOptions': { binary: d.binary, args: ['--automation'] },
  });
  await session.timeouts({ script: STEP_WAIT_MS });
  return { session, page: new Page(session) };
}

export interface Step<W> {
  title: string;
  run(w: W): Promise<void>;
}

export interface StepOptions<W> {
  /** Makes what the steps work on, before the first step; its failure is that step's. */
  open: () => Promise<W>;
  /** Called on a failure; what it gives is added to the reason (where artifacts went). */
  onFailure?: (w: W, step: number) => Promise<string>;
  /** Cleans a reason of secrets. */
  redact?: (text: string) => string;
}

/** Runs STEPS in order, each a case "<n>. <title>"; gives what `open` made, for closing. */
export async function runSteps<W>(
  run: Run,
  steps: readonly Step<W>[],
  o: StepOptions<W>,
): Promise<W | undefined> {
  let w: W | undefined;
  let failed = false;
  for (const [i, step] of steps.entries()) {
    const name = `${i + 1}. ${step.title}`;
    if (failed) {
      run.record({ name, failure: 'not reached', seconds: 0 });
      continue;
    }
    const t0 = Date.now();
    try {
      w ??= await o.open();
      await step.run(w);
      run.record({ name, seconds: (Date.now() - t0) / 1000 });
    } catch (e) {
      failed = true;
      const seconds = (Date.now() - t0) / 1000;
      const text = e instanceof Error ? e.message : String(e);
      const why = o.redact ? o.redact(text) : text;
      const where = w && o.onFailure ? await o.onFailure(w, i + 1) : '';
      run.record({ name, failure: `${why}${where ? ` [artifacts: ${where}]` : ''}`, seconds });
    }
  }
  return w;
}
