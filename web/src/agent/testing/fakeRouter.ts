// Fake routers for the agent-door suites, made by the router agent's own sandbox library
// (router-agent/tests/lib/router.bash) in one bash process that lives as long as the test file:
// a bubblewrap root with busybox, the real agent, its service under the procd stand-in and its
// door, hub API gateway and webhook receiver behind the uhttpd stand-in, on this namespace's
// loopback. The suites run inside
// `scripts/netns run` (router.bash refuses anywhere else).
//
//   const lab = setupRouterLab();           // one per file; routers end after each test
//   const router = await lab.doorRouter({ key });
//   const reporter = await lab.reportingRouter({ token, deviceId });
import { spawn, type ChildProcess } from 'node:child_process';
import {
  chmodSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  readdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Readable, Writable } from 'node:stream';
import { afterAll, afterEach, beforeEach } from 'vitest';
import { scaleDoorTimeouts } from '../agentClient';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../..');
const ROUTER_LIB = path.join(REPO, 'router-agent/tests/lib/router.bash');
const SERVICE = '/etc/init.d/zorv-hub-lite';
// Generous: a busy CI machine starts the sandbox and the Python listeners slowly.
const START_MS = 90_000;
// The cloud stand-in's HTTPS listener, as the routers' /etc/hosts name it.
const CLOUD_URL = 'https://cloud.test:8788';

// The agent's hub API gateway and webhook receiver, installed as the installer installs them.
const GATEWAY = path.join(REPO, 'router-agent/hub-api');
const RECEIVER = path.join(REPO, 'router-agent/report');
const SSH_ROUTER = path.join(REPO, 'testbed/ssh-router');
// Until the gateway is in the tree: the port probe needs only its ping.
const PING_GATEWAY = `#!/bin/sh
case $PATH_INFO in
  /ping) printf 'Status: 200 OK\\r\\nContent-Type: application/json\\r\\n\\r\\n{"ok":true}\\r\\n' ;;
  *) printf 'Status: 404 Not Found\\r\\nContent-Type: application/json\\r\\n\\r\\n{"error":"not found"}\\r\\n' ;;
esac
`;

export interface UhttpdRequest {
  port: number;
  method: string;
  path: string;
  headers: Record<string, string>;
  status: number;
}

/** Polls `done` until it holds; fails with `what` after `timeoutMs`. */
export async function until(
  done: () => boolean | Promise<boolean>,
  what: string,
  timeoutMs = 60_000,
): Promise<void> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    if (await done()) return;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// One run of the door's CGI inside the router takes well within this on an idle machine, and on
// a loaded one as much longer as every door request does.
const DOOR_REFERENCE_IDLE_MS = 500;

/** Whether something accepts connections on 127.0.0.1:`port`. */
export function listening(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const s = net.connect({ host: '127.0.0.1', port });
    s.once('connect', () => {
      s.destroy();
      resolve(true);
    });
    s.once('error', () => resolve(false));
  });
}

// One bash with router.bash loaded; each call runs in it, so the routers it starts stay its
// children and router_stop finds them.
class RouterShell {
  private readonly child: ChildProcess;
  private readonly waiting: ((code: number) => void)[] = [];
  private buffered = '';

  constructor(
    readonly dir: string,
    readonly log: string,
  ) {
    const out = openSync(log, 'a');
    this.child = spawn('bash', ['--noprofile', '--norc'], {
      cwd: REPO,
      env: { ...process.env, BATS_RUN_TMPDIR: path.join(dir, 'run'), BATS_TEST_TMPDIR: dir },
      stdio: ['pipe', out, out, 'pipe'],
    });
    (this.child.stdio[3] as Readable).on('data', (chunk: Buffer) => {
      this.buffered += chunk.toString('utf8');
      let nl: number;
      while ((nl = this.buffered.indexOf('\n')) >= 0) {
        const line = this.buffered.slice(0, nl);
        this.buffered = this.buffered.slice(nl + 1);
        this.waiting.shift()?.(Number(line));
      }
    });
    this.child.once('exit', () => {
      for (const w of this.waiting.splice(0)) w(-1);
    });
  }

  /** Runs one command line; fails with the shell's recent output when it does not succeed. */
  async run(line: string): Promise<void> {
    const code = await new Promise<number>((resolve) => {
      this.waiting.push(resolve);
      (this.child.stdin as Writable).write(`{ ${line}\n} </dev/null; echo $? >&3\n`);
    });
    if (code !== 0) {
      const tail = readFileSync(this.log, 'utf8').split('\n').slice(-30).join('\n');
      throw new Error(`router shell: \`${line}\` exited ${code}:\n${tail}`);
    }
  }

  close(): void {
    (this.child.stdin as Writable).end();
  }
}

export interface DoorRouterOptions {
  /** The router's `MGMT_KEY`; null for a router that has none yet. */
  key: string | null;
  /** false: `RECEIVER_LEGACY_PORT=0`, so only 8722 listens. */
  legacyPort?: boolean;
  /** false: the router has no uci. */
  uci?: boolean;
  /** The firewall reload stand-in's delay, in real seconds. */
  reloadDelaySecs?: number;
  /**
   * true: the router's own SSH server (testbed/ssh-router --root) on 127.0.0.1:22 as well, root
   * signing in with a random password, so the native lockdown commands change the same firewall.
   */
  ssh?: boolean;
}

export interface ReportingRouterOptions {
  vid: string;
  deviceId: string;
  token: string;
}

/** One fake router: its root on this side, and what its stand-ins recorded. */
export class FakeRouter {
  constructor(
    private readonly lab: RouterLab,
    readonly name: string,
    readonly root: string,
  ) {}

  file(p: string): string {
    const f = path.join(this.root, p);
    return existsSync(f) ? readFileSync(f, 'utf8') : '';
  }

  write(p: string, text: string, mode = 0o644): void {
    const f = path.join(this.root, p);
    mkdirSync(path.dirname(f), { recursive: true });
    writeFileSync(f, text);
    chmodSync(f, mode);
  }

  /** The uhttpd stand-in's request log (Authorization redacted). */
  requests(): UhttpdRequest[] {
    return this.file('tmp/.test/uhttpd/requests.log')
      .split('\n')
      .filter((l) => l.trim() !== '')
      .map((l) => JSON.parse(l) as UhttpdRequest);
  }

  /** What the recorder stand-ins (reboot, init scripts) and the firewall stub logged. */
  calls(): string[] {
    return this.file('tmp/.test/calls')
      .split('\n')
      .filter((l) => l !== '');
  }

  /** The firewall reloads the stub completed. */
  reloads(): number {
    const d = path.join(this.root, 'tmp/.test/firewall/reloads');
    return existsSync(d) ? readdirSync(d).filter((f) => /^\d+$/.test(f)).length : 0;
  }

  /** The router's root password, when it runs its SSH server. Never print it. */
  sshPassword(): string {
    const run = this.file('tmp/.test/ssh-run').trim();
    if (run === '') throw new Error('this router runs no SSH server');
    return readFileSync(path.join(run, 'password'), 'utf8').trim();
  }

  /** What the router's SSH server logged: one "Connection from" line per session. */
  sshLog(): string {
    return this.file('run/sshd.log');
  }

  /** Runs a router.bash command line with this router selected. */
  sh(line: string): Promise<void> {
    return this.lab.shell().run(`ROUTER=${this.name}; R=${this.root}; ${line}`);
  }
}

export class RouterLab {
  private current: RouterShell | null = null;
  private testDir = '';
  private readonly top: string;

  constructor() {
    this.top = mkdtempSync(path.join(tmpdir(), 'bl-agentdoor-'));
  }

  /** What the router shell and the commands it ran printed. */
  output(): string {
    const f = path.join(this.top, 'shell.log');
    return existsSync(f) ? readFileSync(f, 'utf8') : '';
  }

  shell(): RouterShell {
    if (!this.current) throw new Error('no router shell: use setupRouterLab()');
    return this.current;
  }

  async begin(n: number): Promise<void> {
    this.testDir = path.join(this.top, `t${n}`);
    mkdirSync(this.testDir, { recursive: true });
    if (!this.current) {
      this.current = new RouterShell(this.top, path.join(this.top, 'shell.log'));
      await this.current.run(`source ${ROUTER_LIB}`);
    }
    await this.current.run(`BATS_TEST_TMPDIR=${this.testDir}`);
  }

  async end(): Promise<void> {
    await this.current?.run('router_stop');
    // The SSH servers ended with their routers; their folders outside them stay until removed.
    for (const name of existsSync(this.testDir) ? readdirSync(this.testDir) : []) {
      const record = path.join(this.testDir, name, 'tmp/.test/ssh-run');
      if (!name.startsWith('router-') || !existsSync(record)) continue;
      const run = readFileSync(record, 'utf8').trim();
      if (run.startsWith('/tmp/bl-ssh-router-')) {
        rmSync(run, { recursive: true, force: true });
      }
    }
  }

  close(): void {
    this.current?.close();
    this.current = null;
    rmSync(this.top, { recursive: true, force: true });
  }

  private async setup(name: string): Promise<FakeRouter> {
    await this.shell().run(`router_setup ${name}`);
    return new FakeRouter(this, name, path.join(this.testDir, `router-${name}`));
  }

  /**
   * The agent's service on a router of vehicle `v_1` whose cloud is a closed port: the agent,
   * the door on 8722 and 8181 (or 8722 alone), uci with the guest firewall and the reboot
   * recorder. Returns once every listener answers.
   */
  async doorRouter(options: DoorRouterOptions): Promise<FakeRouter> {
    const router = await this.setup('door');
    const legacy = options.legacyPort !== false;
    const conf = [
      'VID=v_1',
      'DEVICE_ID=rt_1',
      'DEVICE_TOKEN=unused',
      'WORKER_URL=https://127.0.0.1:9',
      ...(options.key === null ? [] : [`MGMT_KEY=${options.key}`]),
      ...(legacy ? [] : ['RECEIVER_LEGACY_PORT=0']),
    ];
    router.write('etc/zorv-hub-lite.conf', `${conf.join('\n')}\n`, 0o600);
    await router.sh(
      `${options.uci === false ? '' : 'router_uci && '}router_procd --supervise && router_door`,
    );
    router.write(
      'www/zorv/api/hub',
      existsSync(GATEWAY) ? readFileSync(GATEWAY, 'utf8') : PING_GATEWAY,
      0o755,
    );
    if (existsSync(RECEIVER)) {
      router.write('www/zorv/cgi-bin/report', readFileSync(RECEIVER, 'utf8'), 0o755);
    }
    if (options.reloadDelaySecs !== undefined) {
      router.write('tmp/.test/firewall/knobs/reload-delay', `${options.reloadDelaySecs}\n`);
    }
    if (options.ssh === true) {
      // The server's folder outside the router goes with the test folder's router.
      await router.sh(
        `run=$(${SSH_ROUTER}/start --root "$R" --addr 127.0.0.1 --port 22) && ` +
          'echo "$run" >"$R/tmp/.test/ssh-run"',
      );
    }
    await router.sh(`router_start && router_run ${SERVICE} start`);
    if (options.ssh === true) {
      await router.sh(
        'router_bg --keep-caps CAP_SYS_CHROOT,CAP_SETUID,CAP_SETGID,CAP_NET_BIND_SERVICE ' +
          '/usr/libexec/ssh-router',
      );
      await until(
        () => router.file('run/sshd.pid') !== '',
        "the router's SSH server",
        START_MS,
      ).catch((e: Error) => {
        throw new Error(`${e.message}: ${router.sshLog()}`);
      });
    }
    for (const port of legacy ? [8722, 8181] : [8722]) {
      await until(() => listening(port), `the router's listener on ${port}`, START_MS);
    }
    // The client's bounds, as slow as this door runs now: the reference is the door itself, run
    // inside the router without the web server, so no request log shows it.
    const t0 = Date.now();
    await router.sh(
      'router_run env REQUEST_METHOD=GET QUERY_STRING=action=status /www/zorv/cgi-bin/mgmt >/dev/null',
    );
    scaleDoorTimeouts((Date.now() - t0) / DOOR_REFERENCE_IDLE_MS);
    return router;
  }

  /**
   * A router without uhttpd that reports to the cloud stand-in's HTTPS listener with a device
   * token, its position from a fixed fix, under the held virtual clock; returns once the agent's
   * first pass is done and it waits for the next.
   */
  async reportingRouter(options: ReportingRouterOptions): Promise<FakeRouter> {
    const ca = process.env.BERTHLARK_AGENT_CLOUD_CA;
    if (!ca || !existsSync(ca)) {
      throw new Error(
        'BERTHLARK_AGENT_CLOUD_CA names no file: run this suite with scripts/test-agentdoor',
      );
    }
    const router = await this.setup('reporting');
    router.write(
      'etc/zorv-hub-lite.conf',
      `${[
        `VID="${options.vid}"`,
        `DEVICE_ID="${options.deviceId}"`,
        `WORKER_URL="${CLOUD_URL}"`,
        `DEVICE_TOKEN="${options.token}"`,
        'GPS_SOURCE=gpsd',
      ].join('\n')}\n`,
      0o600,
    );
    router.write('etc/ssl/certs/ca-certificates.crt', readFileSync(ca, 'utf8'));
    router.write('tmp/.test/fix', '{"class":"TPV","mode":3,"lat":41.5,"lon":-71.3}\n');
    await router.sh(
      "router_script /usr/bin/gpspipe 'cat /tmp/.test/fix' && router_start && " +
        'router_clock 1800000000000 held && start_agent && to_loop_sleep 120',
    );
    return router;
  }
}

/** One lab for the calling file: a fresh test folder per test, every router ended after it. */
export function setupRouterLab(): RouterLab {
  const lab = new RouterLab();
  let n = 0;
  beforeEach(async () => {
    await lab.begin(++n);
  });
  afterEach(async () => {
    scaleDoorTimeouts(1);
    await lab.end();
  });
  afterAll(() => {
    lab.close();
  });
  return lab;
}
