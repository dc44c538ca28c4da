// One run inside its namespace, X server and private bus: where things are, how cases are
// recorded, and the helpers every run shares (stand-ins, the keyring, seeded secrets, the
// notification and link recorders, page suites, waits on output files).
import { spawn, type ChildProcess } from 'node:child_process';
import {
  appendFileSync,
  chmodSync,
  closeSync,
  existsSync,
  mkdirSync,
  openSync,
  readdirSync,
  readFileSync,
  writeFileSync,
} from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import type { CloudStandIns, StandIn } from './manifest.js';

export const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

/** A failure whose text is the case's reason. */
export class Refusal extends Error {}

export function readText(file: string): string {
  try {
    return readFileSync(file, 'utf8');
  } catch {
    return '';
  }
}

/** The files under DIRS that hold TEXT's bytes, as UTF-8 or UTF-16 (web storage's form). */
export function copies(text: string, dirs: string[]): string[] {
  const needles = [Buffer.from(text, 'utf8'), Buffer.from(text, 'utf16le')];
  const hits: string[] = [];
  const walk = (d: string) => {
    for (const e of readdirSync(d, { withFileTypes: true })) {
      const p = join(d, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.isFile() && needles.some((n) => readFileSync(p).includes(n))) hits.push(p);
    }
  };
  for (const d of dirs) if (existsSync(d)) walk(d);
  return hits;
}

export const tail = (text: string, n: number) => (text.length > n ? text.slice(-n) : text);

/** Loads WORLD into a chart stand-in's control URL: null once it has it, else why not. */
export async function loadChartWorld(url: string, world: string): Promise<string | null> {
  try {
    const res = await fetch(url, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ world }),
      signal: AbortSignal.timeout(30_000),
    });
    return res.status === 200 ? null : `HTTP ${res.status} ${await res.text()}`;
  } catch (e) {
    return e instanceof Error ? e.message : String(e);
  }
}
export const oneLine = (text: string) => text.trim().replace(/\n/g, ' ').slice(0, 600);

export interface Case {
  name: string;
  failure?: string;
  seconds?: number;
}

export interface Exit {
  status: number | null;
  signal: NodeJS.Signals | null;
}

export interface ExecOptions {
  env?: Record<string, string | undefined>;
  cwd?: string;
  /** Files that get the output; /dev/null when left out. */
  stdout?: string;
  stderr?: string;
  /** Text given on standard input (else /dev/null). */
  input?: string;
  /** Seconds before SIGTERM (and SIGKILL 10 s later), as `timeout -k 10`. */
  timeout?: number;
}

/** The status as the shell shows it: 128+N for a signal. */
export function statusOf(e: Exit): number {
  if (e.status !== null) return e.status;
  const numbers: Record<string, number> = { SIGTERM: 15, SIGKILL: 9, SIGINT: 2 };
  return 128 + (numbers[e.signal ?? ''] ?? 1);
}

function withEnv(extra: Record<string, string | undefined> | undefined): NodeJS.ProcessEnv {
  const drop = new Set(Object.keys(extra ?? {}).filter((k) => extra?.[k] === undefined));
  const env = Object.fromEntries(
    Object.entries({ ...process.env, ...extra }).filter(([k]) => !drop.has(k)),
  );
  return env as NodeJS.ProcessEnv;
}

export class Run {
  readonly root: string;
  readonly build: string;
  readonly app: string;
  readonly host: string;
  readonly release: string;
  readonly ipc: string;
  readonly netnsScript: string;
  private readonly children = new Set<ChildProcess>();
  private keyringPid: number | undefined;

  constructor(
    /** The run's name, the first word of each case it records. */
    readonly name: string,
    /** The run's folder, where its suite, checks and fixtures lie. */
    readonly dir: string,
    /** What every run shares: the bundled scripts, the build's path. */
    readonly shared: string,
    /** The run's own scratch folder. */
    readonly workDir: string,
    root: string,
    build: string,
    readonly artifacts: string,
  ) {
    this.root = root;
    this.build = build;
    this.app = join(build, 'app/berthlark');
    this.host = join(build, 'tests/e2e/berthlark-e2e-host');
    this.release = join(build, 'tests/e2e/berthlark-release-variant');
    this.ipc = join(build, 'tools/ipc/berthlark-ipc');
    this.netnsScript = join(root, 'scripts/netns');
  }

  // --- paths ----------------------------------------------------------------------------------

  work(file: string): string {
    return join(this.workDir, file);
  }

  here(file: string): string {
    return join(this.dir, file);
  }

  /** The bundled page script of ENTRY (a path from the run folder, "suite.ts" by default). */
  script(entry = 'suite.ts'): string {
    const path = relative(dirname(this.dir), resolve(this.dir, entry));
    return join(this.shared, 'bundles', path.replace(/\.ts$/, '.js'));
  }

  /** The harness pair's addresses (pair runs only). */
  get appAddr(): string {
    return process.env.BL_APP_ADDR ?? '';
  }

  get lanAddr(): string {
    return process.env.BL_LAN_ADDR ?? '';
  }

  // --- cases ----------------------------------------------------------------------------------

  record(c: Case): void {
    appendFileSync(join(this.shared, 'results', `${this.name}.jsonl`), JSON.stringify(c) + '\n');
  }

  pass(name: string): void {
    this.record({ name });
  }

  fail(name: string, why: string): void {
    this.record({ name, failure: oneLine(why || 'failed') });
  }

  /** Passes when FN returns; a throw is the failure and its message the reason. */
  async check(name: string, fn: () => unknown): Promise<boolean> {
    try {
      await fn();
      this.pass(name);
      return true;
    } catch (e) {
      this.fail(name, e instanceof Error ? e.message : String(e));
      return false;
    }
  }

  /** Records the "ok - ..." and "not ok - ...: ..." lines of FILE, each name after PREFIX. */
  recordLines(file: string, prefix = ''): void {
    for (const line of readText(file).split('\n')) {
      let m: RegExpExecArray | null;
      if ((m = /^ok - (.*)$/.exec(line))) this.pass(prefix + m[1]);
      else if ((m = /^not ok - (.*?)(?:: (.*))?$/.exec(line)))
        this.fail(prefix + m[1], m[2] ?? 'failed');
    }
  }

  // --- processes ------------------------------------------------------------------------------

  /** Starts CMD in the background; it is ended when the run ends. */
  start(cmd: string[], o: ExecOptions = {}): ChildProcess & { exited: Promise<Exit> } {
    const fd = (file: string | undefined, flags: string) =>
      file ? openSync(file, flags) : 'ignore';
    const out = fd(o.stdout, 'a');
    const err = o.stderr === o.stdout ? out : fd(o.stderr, 'a');
    const child = spawn(cmd[0] as string, cmd.slice(1), {
      cwd: o.cwd,
      env: withEnv(o.env),
      stdio: [o.input === undefined ? 'ignore' : 'pipe', out, err],
    });
    for (const f of new Set([out, err])) if (typeof f === 'number') closeSync(f);
    if (o.input !== undefined) child.stdin?.end(o.input);
    this.children.add(child);
    const exited = new Promise<Exit>((resolve) => {
      child.on('error', (e) => {
        if (o.stderr) appendFileSync(o.stderr, `${cmd[0]}: ${e.message}\n`);
        resolve({ status: 127, signal: null });
      });
      child.on('exit', (status, signal) => {
        this.children.delete(child);
        resolve({ status, signal });
      });
    });
    let timer: NodeJS.Timeout | undefined;
    if (o.timeout) {
      timer = setTimeout(() => {
        child.kill('SIGTERM');
        setTimeout(() => child.kill('SIGKILL'), 10_000).unref();
      }, o.timeout * 1000);
      void exited.then(() => clearTimeout(timer));
    }
    return Object.assign(child, { exited });
  }

  /** Runs CMD to its end; its status as the shell shows it. */
  async exec(cmd: string[], o: ExecOptions = {}): Promise<number> {
    return statusOf(await this.start(cmd, o).exited);
  }

  /**
   * Starts the map services stand-in (testbed/charts/start) on the run's loopback. When it does
   * not come up the case "LABEL: the map services stand-in starts" fails with its output and the
   * answer is false; `pass` records the case when it does.
   */
  async startChartServices(label: string, o: { pass?: boolean } = {}): Promise<boolean> {
    const log = this.work('charts-start.log');
    const started = await this.exec([join(this.root, 'testbed/charts/start')], {
      stdout: log,
      stderr: log,
    });
    const name = `${label}: the map services stand-in starts`;
    if (started !== 0 || !readText(log).includes('CHARTS_STANDIN=')) {
      this.fail(name, tail(readText(log), 600));
      return false;
    }
    if (o.pass) this.pass(name);
    return true;
  }

  /** Runs CMD and gives its standard output; fails with its output when the status is not 0. */
  async output(cmd: string[], o: ExecOptions = {}): Promise<string> {
    const id = `${Date.now()}-${Math.random().toString(36).slice(2)}`;
    const out = this.work(`.out-${id}`);
    const err = this.work(`.err-${id}`);
    writeFileSync(out, '');
    const status = await this.exec(cmd, { ...o, stdout: out, stderr: err });
    const text = readText(out);
    if (status !== 0)
      throw new Refusal(
        `${cmd.join(' ')} ended with ${status}: ${tail(text + readText(err), 600)}`,
      );
    return text;
  }

  /** CMD on the lan side of the harness pair. */
  lan(cmd: string[]): string[] {
    return [this.netnsScript, 'exec', 'lan', ...cmd];
  }

  /** Ends every process the run started and is still running. */
  async stopAll(): Promise<void> {
    const left = [...this.children];
    for (const c of left) c.kill('SIGTERM');
    const end = Date.now() + 5000;
    while (left.some((c) => c.exitCode === null && c.signalCode === null) && Date.now() < end)
      await sleep(50);
    for (const c of left) if (c.exitCode === null && c.signalCode === null) c.kill('SIGKILL');
    if (this.keyringPid !== undefined) {
      try {
        process.kill(this.keyringPid);
      } catch {
        // already gone
      }
    }
  }

  // --- waits ----------------------------------------------------------------------------------

  /** Waits until CHECK holds, polling every 100 ms; false after SECONDS. */
  async until(check: () => boolean, seconds: number): Promise<boolean> {
    const end = Date.now() + seconds * 1000;
    for (;;) {
      if (check()) return true;
      if (Date.now() > end) return false;
      await sleep(100);
    }
  }

  /** Waits until FILE holds the line LINE; fails naming what it holds. */
  async waitLine(file: string, line: string, seconds: number): Promise<void> {
    const has = () => readText(file).split('\n').includes(line);
    if (!(await this.until(has, seconds))) {
      throw new Refusal(`no line "${line}" within ${seconds} s: ${tail(readText(file), 400)}`);
    }
  }

  // --- stand-ins ------------------------------------------------------------------------------

  /**
   * Starts a stand-in and waits (60 s unless it says otherwise) until it is ready. A stand-in that ends first, or
   * is not ready in time, fails the case "<run>: the stand-in <name> starts" with its output.
   */
  async standIn(s: StandIn): Promise<boolean> {
    const out = this.work(`${s.name.replace(/\W+/g, '-')}.out`);
    writeFileSync(out, '');
    const cmd = s.side === 'lan' ? this.lan(s.command(this)) : s.command(this);
    const child = this.start(cmd, {
      cwd: join(this.root, 'testbed'),
      env: s.env?.(this),
      stdout: out,
      stderr: out,
    });
    let ended: Exit | undefined;
    void child.exited.then((e) => (ended = e));
    const readyFile = typeof s.ready === 'function' ? s.ready(this) : undefined;
    const ready = () =>
      readyFile ? existsSync(readyFile) : readText(out).split('\n').includes('ready');
    const within = s.readyWithin ?? 60;
    const ok = await this.until(() => ready() || ended !== undefined, within);
    const name = s.passes ?? s.fails ?? `${this.name}: the stand-in ${s.name} starts`;
    if (ok && ready()) {
      if (s.passes) this.pass(s.passes);
      return true;
    }
    const why = ended
      ? `it ended with status ${statusOf(ended)} before it was ready`
      : `it was not ready within ${within} s`;
    this.fail(name, `${why}: ${tail(readText(out), 600)}`);
    return false;
  }

  /**
   * The NMEA stand-in's command for SCRIPT (written to work/nmea-script.json); its log is
   * work/nmea-log.jsonl.
   */
  nmeaStandIn(script: object): string[] {
    return [
      'node',
      '--import',
      'tsx',
      'nmea/server.ts',
      '--script',
      this.workJson('nmea-script', script),
      '--log',
      this.work('nmea-log.jsonl'),
    ];
  }

  /**
   * The router stand-ins' command for the run's routers.json, the control API on
   * 10.213.0.7:8081; certificates under work/certs, the log in work/routers.log, ready once
   * work/routers.ready exists.
   */
  routersStandIn(): string[] {
    return [
      'node',
      '--import',
      'tsx',
      'routers/main.ts',
      '--fixture',
      this.here('routers.json'),
      '--control',
      '10.213.0.7:8081',
      '--certs',
      this.work('certs'),
      '--log',
      this.work('routers.log'),
      '--ready',
      this.work('routers.ready'),
    ];
  }

  /** Writes BODY as JSON to work/NAME.json (a stand-in's or a switch's script); its path. */
  workJson(name: string, body: unknown): string {
    const path = this.work(`${name}.json`);
    writeFileSync(path, JSON.stringify(body));
    return path;
  }

  /** A program that writes each of its arguments as a line of `opened` (an opener's stand-in). */
  fakeOpener(): { program: string; opened: string } {
    const opened = this.work('opened.txt');
    const program = this.work('opener');
    writeFileSync(opened, '');
    writeFileSync(
      program,
      `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a" >>'${opened}'; done\n`,
    );
    chmodSync(program, 0o755);
    return { program, opened };
  }

  /** The cloud stand-ins on the run's loopback; false (with the case failed) when they do not start. */
  async cloudUp(c: CloudStandIns): Promise<boolean> {
    process.env.TESTBED_RUN_DIR = this.work('testbed');
    if (c.tls) {
      // A router verifies the name it reports to: `cloud.test`, which its hosts file maps to
      // the app side, with the run's CA as its only trust.
      const addr = this.appAddr || '127.0.0.1';
      // Loaded here: only the inside of a run resolves `testbed/…`.
      const { makeChain } = await import('testbed/lib/testCa.js');
      makeChain(this.workDir, 'cloud', { dns: ['cloud.test'], ips: [addr] });
      process.env.BERTHLARK_CLOUD_TLS_CERT = this.work('cloud-leaf.pem');
      process.env.BERTHLARK_CLOUD_TLS_KEY = this.work('cloud-leaf.key');
      process.env.BERTHLARK_CLOUD_TLS_ADDR = addr;
    }
    const log = this.work('testbed.log');
    const steps = [[join(this.root, 'testbed/start')]];
    if (c.seed) steps.push([join(this.root, 'testbed/seed/load'), c.seed]);
    if (c.hub) steps.push([join(this.root, 'testbed/hub/start')]);
    for (const cmd of steps) {
      if ((await this.exec(cmd, { stdout: log, stderr: log })) !== 0) {
        this.fail(`${this.name}: the stand-ins start`, tail(readText(log), 600));
        return false;
      }
    }
    // The hosts the set's clients read (testbed/lib).
    for (const line of readText(join(process.env.TESTBED_RUN_DIR, 'env')).split('\n')) {
      const m = /^(\w+)=(.*)$/.exec(line);
      if (m) process.env[m[1] as string] = m[2];
    }
    return true;
  }

  async cloudDown(): Promise<void> {
    const log = this.work('testbed.log');
    await this.exec([join(this.root, 'testbed/stop')], { stdout: log, stderr: log });
  }

  /** The dev account's sign-in and vehicle, as the cloud suites take them. */
  async cloudArgs(): Promise<Record<string, unknown>> {
    return JSON.parse(
      await this.output(['node', join(this.root, 'web/e2e/runner/cloud-args.mjs')]),
    ) as Record<string, unknown>;
  }

  // --- the desktop around the program ---------------------------------------------------------

  /** gnome-keyring on the run's private bus, unlocked; fails unless it owns its name. */
  async keyring(): Promise<void> {
    await this.exec(['gnome-keyring-daemon', '--unlock', '--components=secrets'], {
      input: 'berthlark-test',
    });
    const owner = async () =>
      (
        await this.output([
          'dbus-send',
          '--session',
          '--print-reply=literal',
          '--dest=org.freedesktop.DBus',
          '/org/freedesktop/DBus',
          'org.freedesktop.DBus.GetConnectionUnixProcessID',
          'string:org.freedesktop.secrets',
        ]).catch(() => '')
      )
        .trim()
        .split(/\s+/)[1];
    const end = Date.now() + 30_000;
    for (;;) {
      const pid = await owner();
      if (pid) {
        this.keyringPid = Number(pid);
        return;
      }
      if (Date.now() > end) throw new Refusal('org.freedesktop.secrets has no owner');
      await sleep(50);
    }
  }

  /** Stores VALUE under KEY the way the program does (its schema and label); prints nothing. */
  async seedSecret(key: string, value: string): Promise<void> {
    const status = await this.exec([
      this.ipc,
      'plugin:secrets|set',
      JSON.stringify({ key, value }),
    ]);
    if (status !== 0) throw new Refusal(`plugin:secrets|set ended with ${status}`);
  }

  /** The notification server stand-in on the run's bus, recording each Notify to FILE. */
  async notifyRecorder(file: string): Promise<void> {
    const out = this.work('recorder.out');
    writeFileSync(out, '');
    const child = this.start([join(this.build, 'tests/e2e/berthlark-notify-recorder'), file], {
      stdout: out,
      stderr: out,
    });
    let ended = false;
    void child.exited.then(() => (ended = true));
    const has = () => readText(out).split('\n').includes('ready');
    if (!(await this.until(() => has() || ended, 60)) || !has()) {
      throw new Refusal(`a helper did not start: ${readText(out)}`);
    }
  }

  /** The desktop's handler for http, https and mailto: a recorder appending each link to FILE. */
  linkRecorder(file: string): void {
    const data = process.env.XDG_DATA_HOME as string;
    const config = process.env.XDG_CONFIG_HOME as string;
    mkdirSync(join(data, 'applications'), { recursive: true });
    const script = this.work('record-url');
    writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >>'${file}'\n`);
    chmodSync(script, 0o755);
    writeFileSync(
      join(data, 'applications/berthlark-link-recorder.desktop'),
      `[Desktop Entry]\nType=Application\nName=Link recorder\nExec=${script} %u\n` +
        'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\nNoDisplay=true\n',
    );
    writeFileSync(
      join(config, 'mimeapps.list'),
      '[Default Applications]\n' +
        ['http', 'https', 'mailto']
          .map((s) => `x-scheme-handler/${s}=berthlark-link-recorder.desktop\n`)
          .join(''),
    );
  }

  // --- the program ----------------------------------------------------------------------------

  /** Starts one in-page suite in BIN (the program by default); its output in work/LABEL.stdout. */
  startSuite(
    label: string,
    json: unknown,
    o: {
      bin?: string;
      script?: string;
      extra?: string[];
      env?: Record<string, string | undefined>;
      timeout?: number;
    } = {},
  ): { out: string; err: string; done: Promise<number> } {
    const out = this.work(`${label}.stdout`);
    const err = this.work(`${label}.stderr`);
    writeFileSync(out, '');
    const text = typeof json === 'string' ? json : JSON.stringify(json);
    const done = this.exec(
      [
        o.bin ?? this.app,
        ...(o.extra ?? []),
        '--e2e',
        o.script ?? this.script(),
        '--e2e-args',
        text,
      ],
      {
        stdout: out,
        stderr: err,
        env: o.env,
        timeout: o.timeout ?? 600,
      },
    );
    return { out, err, done };
  }

  /**
   * Runs one in-page suite and records its cases under LABEL, then that the program's exit
   * status agrees with them (0 only when every case passed).
   */
  async pageSuite(
    label: string,
    json: unknown,
    o: Parameters<Run['startSuite']>[2] = {},
  ): Promise<void> {
    const s = this.startSuite(label, json, o);
    await this.suiteEnded(label, s);
  }

  async suiteEnded(
    label: string,
    s: { out: string; err: string; done: Promise<number> },
  ): Promise<void> {
    const rc = await s.done;
    this.recordLines(s.out, `${label}: `);
    const summary = readText(s.out)
      .split('\n')
      .filter((l) => /^[0-9]+ passed, [0-9]+ failed$/.test(l))
      .pop();
    if (!summary) {
      this.fail(
        `${label}: the suite runs to its end`,
        `exit status ${rc}; ${tail(readText(s.out), 400)} ${tail(readText(s.err), 400)}`,
      );
      return;
    }
    const [passed, , failed] = summary.split(' ').map(Number) as [number, number, number];
    const name = `${label}: the exit status is 0 only when every case passed`;
    if ((failed === 0 && passed > 0 && rc === 0) || (failed > 0 && rc === 1)) this.pass(name);
    else this.fail(name, `status ${rc} after "${summary}"`);
  }

  /** The mapped top-level windows of the X server. */
  async mappedWindows(): Promise<string[]> {
    const tree = await this.output(['xwininfo', '-root', '-children']);
    const ids = [...tree.matchAll(/^ *(0x[0-9a-f]+) /gm)].map((m) => m[1] as string);
    const mapped: string[] = [];
    for (const id of ids) {
      const info = await this.output(['xwininfo', '-id', id]).catch(() => '');
      if (info.includes('Map State: IsViewable')) mapped.push(id);
    }
    return mapped;
  }

  /** Once OUT holds LINE, a real click in the program's window. */
  async clickAt(out: string, line: string): Promise<void> {
    await this.waitLine(out, line, 60);
    const window =
      (await this.output(['xdotool', 'search', '--name', '^Berthlark$'])).split('\n')[0] ?? '';
    await this.output(['xdotool', 'mousemove', '--window', window, '400', '300', 'click', '1']);
  }

  /** The X windows named Berthlark: the program's toplevel is among them. */
  async programWindows(): Promise<string[]> {
    return (await this.output(['xdotool', 'search', '--name', '^Berthlark$']))
      .split('\n')
      .map((w) => w.trim())
      .filter(Boolean);
  }

  /**
   * A PNG of the program's window in PNG (`import -window`): the id of the window captured, whose
   * origin is the page's, or null when none could be read.
   */
  async captureWindow(png: string): Promise<string | null> {
    for (const w of await this.programWindows()) {
      if ((await this.exec(['import', '-window', w, `png:${png}`])) === 0) return w;
    }
    return null;
  }

  /** Once OUT holds LINE, the case that the X server maps exactly one window. */
  async oneWindowAt(label: string, out: string, line: string): Promise<void> {
    const name = `${label}: the new-window requests left one window (xwininfo)`;
    try {
      await this.waitLine(out, line, 60);
    } catch {
      this.fail(name, 'the suite never got there');
      return;
    }
    await this.check(name, async () => {
      const n = (await this.mappedWindows()).length;
      if (n !== 1) throw new Refusal(`${n} windows`);
    });
  }

  /**
   * COMMAND ends with STATUS and writes exactly one line, matching PATTERN, to standard error.
   */
  async startup(
    status: number,
    pattern: string,
    cmd: string[],
    env: Record<string, string | undefined> = {},
  ): Promise<void> {
    // A file, not a pipe: a web process still starting when the program ends may keep it open.
    const errFile = this.work('startup.err');
    writeFileSync(errFile, '');
    const rc = await this.exec(cmd, { stderr: errFile, env });
    const err = readText(errFile).replace(/\n$/, '');
    if (rc !== status) throw new Refusal(`exit status ${rc} (wanted ${status}); stderr: ${err}`);
    if (err.split('\n').length !== 1 || !new RegExp(`^(?:${pattern})$`).test(err))
      throw new Refusal(`stderr was: ${err}`);
  }

  /** FILE holds exactly these lines, in any order. */
  sameLines(file: string, lines: string[]): void {
    const got = readText(file).split('\n').filter(Boolean).sort();
    if (JSON.stringify(got) !== JSON.stringify([...lines].sort()))
      throw new Refusal(`got: ${got.join(' ')}`);
  }

  /** Runs a check script of the run folder (or a path from the root); its output is the reason. */
  async checkCmd(name: string, cmd: string[], o: ExecOptions = {}): Promise<boolean> {
    return this.check(name, () => this.output(cmd, o));
  }
}
