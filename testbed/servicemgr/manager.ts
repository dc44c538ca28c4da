// A per-user service manager stand-in: the few `systemctl --user` and `loginctl` verbs the hub
// service manager uses, over units read from the caller's $XDG_CONFIG_HOME/systemd/user/. It
// runs each started unit's ExecStart as its own child; it never reaches the machine's init
// system. The calls come from bin/systemctl and bin/loginctl through the socket (main.ts).
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, openSync, closeSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

export interface CallIn {
  tool: string;
  argv: string[];
  xdgConfigHome?: string;
}

export interface Answer {
  stdout: string;
  stderr: string;
  exit: number;
}

export interface Fault {
  verb: string;
  exit?: number;
  stderr?: string;
  /** This many bytes of "x" on standard output. */
  stdoutBytes?: number;
  /** Never answer. */
  hang?: boolean;
  /** A busy manager: the verb does its real work this much later (the other fields then only
   * shape the answer of timeoutMs). */
  delayMs?: number;
  /** With delayMs: the caller gets systemctl's own time-out failure after this long while the
   * work still goes on, as a real manager's job outlives the client that asked for it. */
  timeoutMs?: number;
  /** How many calls it answers (default 1). */
  times?: number;
}

interface UnitFile {
  exec?: string[];
  env: Record<string, string>;
  restartOnFailure: boolean;
  restartSec: number;
  /** Why the manager would refuse to run it, when it would. */
  bad?: string;
}

interface Unit {
  name: string;
  loaded: boolean;
  file?: UnitFile;
  child?: ChildProcess;
  restartTimer?: NodeJS.Timeout;
  stopping: boolean;
  restarts: number;
  state: 'inactive' | 'active' | 'activating' | 'deactivating' | 'failed';
}

const STOP_GRACE_MS = 5000;

const ok = (stdout = ''): Answer => ({ stdout, stderr: '', exit: 0 });
const fail = (stderr: string, exit = 1): Answer => ({ stdout: '', stderr: `${stderr}\n`, exit });

// One value of a unit file: a double-quoted text with C escapes, or bare words. `%%` is a
// literal `%` and, where the manager expands variables, `$$` a literal `$`; any other
// specifier or variable reference makes the unit unusable here, since the program must never
// write one.
function words(value: string, expandsVariables: boolean): string[] | string {
  const out: string[] = [];
  let i = 0;
  while (i < value.length) {
    while (value[i] === ' ' || value[i] === '\t') i++;
    if (i >= value.length) break;
    let word = '';
    const quoted = value[i] === '"';
    if (quoted) i++;
    for (; i < value.length; i++) {
      const c = value[i] as string;
      if (quoted && c === '"') {
        i++;
        break;
      }
      if (!quoted && (c === ' ' || c === '\t')) break;
      if (c === '\\') {
        const next = value[++i];
        if (next === '\\' || next === '"') word += next;
        else return `unknown escape \\${next ?? ''}`;
      } else if (c === '%') {
        if (value[i + 1] !== '%') return `specifier %${value[i + 1] ?? ''}`;
        word += '%';
        i++;
      } else if (c === '$' && expandsVariables) {
        if (value[i + 1] !== '$') return 'a variable reference';
        word += '$';
        i++;
      } else {
        word += c;
      }
    }
    out.push(word);
  }
  return out;
}

export function parseUnitFile(text: string): UnitFile {
  const unit: UnitFile = { env: {}, restartOnFailure: false, restartSec: 0.1 };
  let section = '';
  for (const raw of text.split('\n')) {
    const line = raw.trim();
    if (line === '' || line.startsWith('#') || line.startsWith(';')) continue;
    const head = /^\[(.+)\]$/.exec(line);
    if (head) {
      section = head[1] as string;
      continue;
    }
    const eq = line.indexOf('=');
    if (eq < 0) {
      unit.bad ??= `not a setting: ${line}`;
      continue;
    }
    const key = line.slice(0, eq).trim();
    const value = line.slice(eq + 1).trim();
    if (section !== 'Service') continue;
    if (key === 'ExecStart') {
      const w = words(value, true);
      if (typeof w === 'string') unit.bad ??= `ExecStart: ${w}`;
      else if (w.length === 0) unit.bad ??= 'ExecStart is empty';
      else unit.exec = w;
    } else if (key === 'Environment') {
      const w = words(value, false);
      if (typeof w === 'string') unit.bad ??= `Environment: ${w}`;
      else
        for (const pair of w) {
          const at = pair.indexOf('=');
          if (at <= 0) unit.bad ??= `Environment: ${pair}`;
          else unit.env[pair.slice(0, at)] = pair.slice(at + 1);
        }
    } else if (key === 'Restart') {
      unit.restartOnFailure = value === 'on-failure';
    } else if (key === 'RestartSec') {
      unit.restartSec = Number(value);
    }
  }
  if (!unit.exec) unit.bad ??= 'no ExecStart';
  return unit;
}

export class ServiceManager {
  private units = new Map<string, Unit>();
  private enabled = new Set<string>();
  private linger = false;
  private calls: CallIn[] = [];
  private faults: Fault[] = [];
  private late = new Set<NodeJS.Timeout>();

  constructor(
    private readonly logDir: string,
    private readonly defaultConfigHome: string,
  ) {}

  state(): object {
    return {
      units: [...this.units.values()].map((u) => ({
        name: u.name,
        loaded: u.loaded,
        enabled: this.enabled.has(u.name),
        active: u.state === 'active',
        state: u.state,
        pid: u.child?.pid ?? null,
        restarts: u.restarts,
      })),
      enabled: [...this.enabled],
      linger: this.linger,
      calls: this.calls,
    };
  }

  async reset(): Promise<void> {
    for (const t of this.late) clearTimeout(t);
    this.late.clear();
    await this.stopAll();
    this.units.clear();
    this.enabled.clear();
    this.linger = false;
    this.calls = [];
    this.faults = [];
  }

  addFault(f: Fault): void {
    this.faults.push({ ...f, times: f.times ?? 1 });
  }

  /** SIGKILL to a running unit's process group, as a crash would end it. */
  kill(name: string): boolean {
    const u = this.units.get(name);
    if (!u?.child?.pid) return false;
    signalGroup(u.child, 'SIGKILL');
    return true;
  }

  async stopAll(): Promise<void> {
    await Promise.all([...this.units.values()].map((u) => this.stopUnit(u)));
  }

  /** One call of bin/systemctl or bin/loginctl; null: never answer (a hang). */
  async call(c: CallIn): Promise<Answer | null> {
    this.calls.push(c);
    const refused = fail(`servicemgr: refused: ${[c.tool, ...c.argv].join(' ')}`);
    const args = c.tool === 'systemctl' ? c.argv.filter((a) => a !== '--user') : c.argv;
    if (c.tool === 'systemctl' && !c.argv.includes('--user')) return refused;
    const verb = args[0] ?? '';
    const fault = this.faults.find((f) => f.verb === verb && (f.times ?? 1) > 0);
    if (fault) {
      fault.times = (fault.times ?? 1) - 1;
      if (fault.hang) return null;
      if (fault.delayMs !== undefined) return this.later(c, args, fault);
      return {
        stdout: 'x'.repeat(fault.stdoutBytes ?? 0),
        stderr: fault.stderr ?? '',
        exit: fault.exit ?? 0,
      };
    }
    return this.perform(c, args);
  }

  // The verb's work after the fault's delay; the answer at the fault's time-out, if it comes first.
  private later(c: CallIn, args: string[], f: Fault): Promise<Answer | null> {
    const after = (ms: number, then: () => void) => {
      const t = setTimeout(() => {
        this.late.delete(t);
        then();
      }, ms);
      this.late.add(t);
    };
    const work = new Promise<Answer | null>((done) =>
      after(f.delayMs ?? 0, () => done(this.perform(c, args))),
    );
    if (f.timeoutMs === undefined) return work;
    const gaveUp = new Promise<Answer>((done) =>
      after(f.timeoutMs as number, () =>
        done(fail(`Failed to ${args[0] ?? ''} unit: Connection timed out`)),
      ),
    );
    return Promise.race([work, gaveUp]);
  }

  private async perform(c: CallIn, args: string[]): Promise<Answer> {
    const refused = fail(`servicemgr: refused: ${[c.tool, ...c.argv].join(' ')}`);
    const verb = args[0] ?? '';
    if (c.tool === 'loginctl') {
      if (verb === 'enable-linger' && args.length <= 2) {
        this.linger = true;
        return ok();
      }
      if (verb === 'show-user' && args.includes('--property=Linger')) {
        return ok(`Linger=${this.linger ? 'yes' : 'no'}\n`);
      }
      return refused;
    }
    if (c.tool !== 'systemctl') return refused;
    const unitDir = join(c.xdgConfigHome || this.defaultConfigHome, 'systemd', 'user');
    const rest = args.slice(1);
    const now = rest[0] === '--now';
    const names = now ? rest.slice(1) : rest;
    const name = names[0] ?? '';
    const single = names.length === 1 && name.endsWith('.service');
    switch (verb) {
      case 'daemon-reload':
        if (rest.length > 0) return refused;
        this.reload(unitDir);
        return ok();
      case 'start':
        return single && !now ? this.start(name) : refused;
      case 'stop':
        return single && !now ? this.stop(name) : refused;
      case 'enable':
        if (!single || now) return refused;
        if (!existsSync(join(unitDir, name))) {
          return fail(`Failed to enable unit: Unit file ${name} does not exist.`);
        }
        this.enabled.add(name);
        return ok();
      case 'disable':
        if (!single) return refused;
        this.enabled.delete(name);
        if (now) await this.stopUnit(this.units.get(name));
        return ok();
      case 'is-enabled':
        if (!single || now) return refused;
        if (!existsSync(join(unitDir, name))) {
          return fail(`Failed to get unit file state for ${name}: No such file or directory`);
        }
        return this.enabled.has(name) ? ok('enabled\n') : { ...ok('disabled\n'), exit: 1 };
      case 'is-active': {
        if (!single || now) return refused;
        const state = this.units.get(name)?.state ?? 'inactive';
        return state === 'active' ? ok('active\n') : { ...ok(`${state}\n`), exit: 3 };
      }
      default:
        return refused;
    }
  }

  private reload(unitDir: string): void {
    const present = new Set<string>();
    const files = existsSync(unitDir) ? readdirSync(unitDir) : [];
    for (const f of files.filter((n) => n.endsWith('.service'))) {
      present.add(f);
      const u = this.units.get(f) ?? this.newUnit(f);
      u.loaded = true;
      u.file = parseUnitFile(readFileSync(join(unitDir, f), 'utf8'));
    }
    for (const u of this.units.values()) {
      if (!present.has(u.name)) {
        u.loaded = false;
        u.file = undefined;
      }
    }
  }

  private newUnit(name: string): Unit {
    const u: Unit = { name, loaded: false, stopping: false, restarts: 0, state: 'inactive' };
    this.units.set(name, u);
    return u;
  }

  private async start(name: string): Promise<Answer> {
    const u = this.units.get(name);
    if (!u?.loaded || !u.file) return fail(`Failed to start ${name}: Unit ${name} not found.`, 5);
    if (u.file.bad) {
      return fail(`Failed to start ${name}: Unit ${name} has a bad unit file setting.`);
    }
    if (u.child) return ok();
    clearTimeout(u.restartTimer);
    return (await this.run(u)) ? ok() : fail(`Job for ${name} failed.`);
  }

  private async stop(name: string): Promise<Answer> {
    const u = this.units.get(name);
    if (!u) return fail(`Failed to stop ${name}: Unit ${name} not loaded.`, 5);
    await this.stopUnit(u);
    return ok();
  }

  // Starts the unit's program in a process group of its own; false when it cannot start.
  private run(u: Unit): Promise<boolean> {
    const file = u.file as UnitFile;
    const [program, ...argv] = file.exec as string[];
    const log = openSync(join(this.logDir, `${u.name}.log`), 'a');
    const child = spawn(program as string, argv, {
      detached: true,
      env: { ...process.env, ...file.env },
      stdio: ['ignore', log, log],
    });
    closeSync(log);
    u.stopping = false;
    return new Promise((resolve) => {
      child.once('error', () => {
        u.state = 'failed';
        resolve(false);
      });
      child.once('spawn', () => {
        u.child = child;
        u.state = 'active';
        resolve(true);
      });
      child.once('exit', (code, signal) => {
        if (u.child !== child) return;
        u.child = undefined;
        const failed = !u.stopping && (code !== 0 || signal !== null);
        u.state = failed ? 'failed' : 'inactive';
        if (failed && file.restartOnFailure && u.loaded) {
          u.state = 'activating';
          u.restartTimer = setTimeout(() => {
            u.restarts++;
            if (u.file && !u.file.bad) void this.run(u);
          }, file.restartSec * 1000);
        }
      });
    });
  }

  // SIGTERM to the unit's group, SIGKILL after the grace time; resolves once it has ended.
  private async stopUnit(u: Unit | undefined): Promise<void> {
    if (!u) return;
    clearTimeout(u.restartTimer);
    const child = u.child;
    if (u.state === 'activating') u.state = 'inactive';
    if (!child) return;
    u.stopping = true;
    u.state = 'deactivating';
    const ended = new Promise<void>((resolve) => child.once('exit', () => resolve()));
    signalGroup(child, 'SIGTERM');
    const timer = setTimeout(() => signalGroup(child, 'SIGKILL'), STOP_GRACE_MS);
    await ended;
    clearTimeout(timer);
    // Whatever it left behind in its group goes too.
    signalGroup(child, 'SIGKILL');
  }
}

function signalGroup(child: ChildProcess, signal: NodeJS.Signals): void {
  if (!child.pid) return;
  try {
    process.kill(-child.pid, signal);
  } catch {
    // already gone
  }
}
