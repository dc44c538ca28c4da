// A GL.iNet router: the 4.x JSON-RPC API at /rpc (challenge, login, `call` with a session id,
// the key-less first-time set-up calls, the monitoring methods, the modem's AT port over a GNSS
// receiver model, and the management methods over state in memory, so that writes show in later
// reads) or, in 3.x mode, the older API (/rpc answers 404). `login` checks the answer against
// `openssl passwd` of its own password, digested with Node's crypto.
import { execFileSync } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import type { RouterModel, RouterReply, RouterRequest } from '../frame.js';
import { fingerprint, REDACTED, redact } from '../redact.js';

type Obj = Record<string, unknown>;

const SHAPES = JSON.parse(readFileSync(new URL('./shapes.json', import.meta.url), 'utf8')) as {
  checkInitialized: { initialized: string; model: string; firmware: string };
  lanConfigList: { res: Obj[] };
  wifi: { res: Obj[] };
  repeaterScan: { res: Obj[] };
  clients: { clients: Obj[] };
  upgradeStatus: Obj[];
  ping: Record<PingOutcome, string>;
};

export type PingOutcome = 'reachable' | 'lossy' | 'down';

/** `check_firmware_online` answers: a newer version, the newest already, one that resets. */
export const FIRMWARE: Record<'newer' | 'same' | 'not-keep', Obj> = {
  newer: {
    current_version: '4.5.8',
    version_new: '4.5.16',
    release_note: 'Modem stability fixes.',
    upgrade_control: { not_keep_config: { version: '4.0' } },
  },
  same: { current_version: '4.5.16', version_new: '' },
  'not-keep': {
    current_version: '4.5.8',
    version_new: '4.6.2',
    release_note: 'New partition layout.',
    upgrade_control: { not_keep_config: { version: '4.6' } },
  },
};

export type Gnss = 'off' | 'acquiring' | 'fix';

export interface GlinetInit {
  /** The admin (root) password; "goodlife" when absent. */
  password?: string;
  mode?: '4x' | '3x';
  /** The challenge's algorithm and salt (the salt may begin "rounds=N$"). */
  alg?: 1 | 5 | 6;
  salt?: string;
  /** Where the challenge names its hash method, and the method. */
  hashMethodKey?: 'hash-method' | 'hash_method' | 'none';
  hashMethod?: string;
  /** A session id lasts this many calls (null: until the router forgets it). */
  sessionCalls?: number | null;
  /** A challenge without a nonce. */
  challengeNoNonce?: boolean;
  /** The challenge fails with this RPC error. */
  challengeError?: { code: number; message?: string } | null;
  /** A right answer gets a result without `sid`. */
  loginNoSid?: boolean;
  initialized?: boolean;
  /** `ui.init` fails, with a message or without one. */
  initFails?: 'message' | 'bare' | null;
  system?: Record<string, unknown>;
  modemInfo?: Record<string, unknown>;
  modemStatus?: Record<string, unknown>;
  cable?: Record<string, unknown>;
  repeater?: Record<string, unknown>;
  gnss?: Gnss;
  /** The fix the receiver reports once it has one. */
  fix?: { lat: number | string; lon: number | string; hdop: number | string };
  /** Satellites in view per talker, one number per GSV sentence, while acquiring. */
  satellites?: Record<string, number[]>;
  /** Scripted CME error codes by AT command. */
  cme?: Record<string, number>;
  /** The older API's GPS answer: where the fix sits and under which names. */
  gps3x?: {
    shape: 'result.info' | 'result' | 'info' | 'data' | 'top';
    latKey: 'lat' | 'latitude';
    lonKey: 'lng' | 'lon' | 'longitude';
    fix: { lat: number | string; lon: number | string; accuracy?: number | string } | null;
  };
  // ---- management ----
  /** `modem.get_config`'s answer as it is (an object, or a text, or {err_code}). */
  apn?: unknown;
  /** The interfaces of `lan.get_config_list`. */
  lanConfigs?: Obj[];
  /** A LAN change moves the router: it then answers only at a listener on the new address. */
  lanMoves?: boolean;
  staticBinds?: Obj[];
  /** `wifi.get_config`'s answer. */
  wifi?: { res: Obj[] };
  /** After a Wi-Fi write, reads drop the connection for this long. */
  wifiDownMs?: number;
  /** `netmode.get_mode`'s `mode`; null: none. */
  netMode?: string | null;
  /** `repeater.scan`'s answer, and how many scans answer an empty list first. */
  scan?: { res: Obj[] };
  scanEmpty?: number;
  /** The passwords of the networks around the router, which a join is checked against. */
  uplinkKeys?: { ssid: string; key: string }[];
  savedAps?: { ssid: string; key?: string }[];
  /** How long a join stays at "connecting" before it connects or fails. */
  connectMs?: number;
  uplinkPolicy?: Obj;
  /** `clients.get_list`'s answer. */
  clients?: { clients: Obj[] };
  /** How long a reboot refuses connections. */
  rebootMs?: number;
  firmware?: keyof typeof FIRMWARE | Obj;
  /** The statuses `get_online_upgrade_status` steps through once an upgrade starts. */
  upgradeSteps?: Obj[];
  ping?: PingOutcome;
  portForwards?: Obj[];
}

type State = Required<Omit<GlinetInit, 'challengeError' | 'initFails' | 'sessionCalls'>> & {
  challengeError: { code: number; message?: string } | null;
  initFails: 'message' | 'bare' | null;
  sessionCalls: number | null;
  wifiSsid: string | null;
  /** The fingerprints of what `ui.init` set, so a test can tell without the state holding it. */
  initPasswordFingerprint: string | null;
  initWifiFingerprint: string | null;
  autogps: boolean;
  autoConnect: boolean;
  modemReboots: number;
  /** Where a LAN change moved the router (with `lanMoves`). */
  movedTo: string | null;
  wifiDownUntil: number;
  /** A join in progress: it settles at `until`. */
  joining: { ssid: string; ok: boolean; until: number; remember: boolean; key?: string } | null;
  downUntil: number;
  upgradeStarted: Obj | null;
  upgradeStep: number;
  nextForwardId: number;
};

const BUS = '0001:01:00.0';

function defaults(): State {
  return {
    password: 'goodlife',
    mode: '4x',
    alg: 6,
    salt: 'Gz4x7Kq2',
    hashMethodKey: 'hash-method',
    hashMethod: 'sha256',
    sessionCalls: null,
    challengeNoNonce: false,
    challengeError: null,
    loginNoSid: false,
    initialized: true,
    initFails: null,
    wifiSsid: null,
    initPasswordFingerprint: null,
    initWifiFingerprint: null,
    autogps: false,
    system: {
      model: 'x3000',
      firmware_version: '4.5.16',
      mac: '94:83:c4:12:34:56',
      board_info: { hostname: 'GL-X3000' },
    },
    modemInfo: {
      modems: [{ type: 0, bus: BUS, at_port: '/dev/ttyUSB2', name: 'RM520N-GL' }],
    },
    modemStatus: {
      modems: [
        {
          bus: BUS,
          simcard: {
            status: 0,
            carrier: 'Harbour Mobile',
            signal: { mode: 4, rssi: -65, rsrp: -97, rsrq: -11, sinr: 13 },
          },
          network: { status: 0, ipv4: { ip: '10.64.12.7' }, tx: 120034, rx: 983301 },
        },
      ],
    },
    cable: { mode: 0, status: 0, ipv4: { ip: '' } },
    repeater: { state: 0, ipv4: { ip: '' } },
    gnss: 'off',
    fix: { lat: 47.60621, lon: -122.33207, hdop: 1.2 },
    satellites: { GP: [8, 9, 9], GL: [4, 4] },
    cme: {},
    gps3x: {
      shape: 'result.info',
      latKey: 'lat',
      lonKey: 'lng',
      fix: { lat: 47.60621, lon: -122.33207, accuracy: 8 },
    },
    apn: {
      apn: 'broadband',
      protocol: 'IPV4V6',
      auth: 'MSCHAP',
      username: 'harbour',
      password: 'apn-fixture-secret',
      service: 'lte',
      dial_number: '*99#',
      ttl: 65,
      pin_code: '4321',
    },
    autoConnect: false,
    modemReboots: 0,
    lanConfigs: structuredClone(SHAPES.lanConfigList.res),
    lanMoves: false,
    movedTo: null,
    staticBinds: [
      { mac: 'aa:bb:cc:00:00:03', ip: '192.168.8.20', name: 'nvr' },
      { mac: 'aa:bb:cc:00:00:09', ip: '192.168.8.30' },
      { mac: '', ip: '192.168.8.31' },
    ],
    wifi: structuredClone(SHAPES.wifi),
    wifiDownMs: 0,
    wifiDownUntil: 0,
    netMode: 'router',
    scan: structuredClone(SHAPES.repeaterScan),
    scanEmpty: 0,
    uplinkKeys: [{ ssid: 'Marina', key: 'marina-slip-42' }],
    savedAps: [
      { ssid: '' },
      { ssid: 'Marina', key: 'marina-slip-42' },
      { ssid: 'Marina' },
      { ssid: 'Dock' },
    ],
    connectMs: 1000,
    joining: null,
    uplinkPolicy: { lock_band: '5g', auto: true },
    clients: structuredClone(SHAPES.clients),
    rebootMs: 2000,
    downUntil: 0,
    firmware: 'newer',
    upgradeSteps: structuredClone(SHAPES.upgradeStatus),
    upgradeStarted: null,
    upgradeStep: 0,
    ping: 'reachable',
    portForwards: [
      {
        id: 'pf_1',
        name: 'Camera',
        proto: 'tcp',
        src_dport: 8554,
        dest_ip: '192.168.8.20',
        dest_port: 554,
        enabled: true,
      },
      {
        id: 'pf_2',
        proto: 'udp',
        src_dport: '51820',
        dest_ip: '192.168.8.30',
        dest_port: '51820',
        enabled: false,
      },
      { id: 'pf_3', name: 'no device', src_dport: '80' },
    ],
    nextForwardId: 4,
  };
}

const digestOf = (method: string, text: string): string => {
  const m = method.toLowerCase();
  const name = m === 'sha256' ? 'sha256' : m === 'sha512' ? 'sha512' : 'md5';
  return createHash(name).update(text, 'utf8').digest('hex');
};

function nmeaSentence(body: string): string {
  let x = 0;
  for (const ch of body) x ^= ch.charCodeAt(0);
  return `$${body}*${x.toString(16).toUpperCase().padStart(2, '0')}`;
}

const rpcAnswer = (result: unknown) => ({ jsonrpc: '2.0', id: 0, result });
const rpcError = (code: number, message?: string) => ({
  jsonrpc: '2.0',
  id: 0,
  error: message === undefined ? { code } : { code, message },
});
const ACCESS_DENIED = rpcError(-32000, 'Access denied');

export class GlinetRouter implements RouterModel {
  readonly vendor = 'glinet';
  private s: State;
  private nonces: string[] = [];
  private sessions = new Map<string, { calls: number }>();
  private token3x: string | null = null;
  // openssl's crypt strings by algorithm, salt and password: a long rounds count is paid once.
  private crypts = new Map<string, string>();

  constructor(private readonly init: GlinetInit) {
    this.s = { ...defaults(), ...structuredClone(init) } as State;
  }

  reset(): void {
    this.s = { ...defaults(), ...structuredClone(this.init) } as State;
    this.nonces = [];
    this.sessions.clear();
    this.token3x = null;
  }

  /** Passwords, keys and PINs show as "<redacted>" where set; the admin password not at all. */
  state(): Record<string, unknown> {
    const rest: Record<string, unknown> = { ...this.s };
    delete rest.password;
    return {
      ...(redact(rest) as Obj),
      sessions: this.sessions.size,
      outstandingNonces: this.nonces.length,
    };
  }

  /** `expireSessions: true` forgets every session id now. */
  setState(patch: Record<string, unknown>): void {
    const { expireSessions, ...rest } = patch;
    if (expireSessions) this.sessions.clear();
    Object.assign(this.s, structuredClone(rest));
  }

  /** Whether `password` is the router's admin password now (for checks after set-up). */
  passwordIs(password: string): boolean {
    return this.s.password === password;
  }

  private frame(req: RouterRequest): { method?: unknown; params?: unknown } | null {
    if (req.path !== '/rpc' || req.httpMethod !== 'POST') return null;
    try {
      const f = JSON.parse(req.body) as unknown;
      return typeof f === 'object' && f !== null ? (f as { method?: unknown }) : null;
    } catch {
      return null;
    }
  }

  methodOf(req: RouterRequest): string | null {
    const f = this.frame(req);
    if (!f || typeof f.method !== 'string') return null;
    if (f.method === 'call' && Array.isArray(f.params)) return `${f.params[1]}.${f.params[2]}`;
    return f.method;
  }

  paramsOf(req: RouterRequest): unknown {
    const f = this.frame(req);
    // A call's session id is its first parameter.
    if (f && f.method === 'call' && Array.isArray(f.params)) {
      const [sid, ...rest] = f.params as unknown[];
      return [sid === '' || sid === undefined ? sid : REDACTED, ...rest];
    }
    if (f) return f.params ?? null;
    if (req.path === '/api/router/login') return Object.fromEntries(new URLSearchParams(req.body));
    if (req.query.size > 0) return Object.fromEntries(req.query);
    return null;
  }

  handle(req: RouterRequest): RouterReply {
    if (Date.now() < this.s.downUntil) return { status: 0, body: '', close: true, outcome: 'down' };
    if (this.s.movedTo !== null && req.localAddress !== this.s.movedTo) {
      return { status: 0, body: '', close: true, outcome: 'moved away' };
    }
    if (req.path === '/rpc') {
      if (this.s.mode === '3x') return { status: 404, body: 'Not Found', outcome: 'no 4.x' };
      const f = this.frame(req);
      if (!f || typeof f.method !== 'string') {
        return { status: 200, body: rpcError(-32700, 'Parse error'), outcome: 'bad frame' };
      }
      return this.rpc(f.method, f.params);
    }
    if (this.s.mode === '3x') return this.older(req);
    return { status: 404, body: 'Not Found', outcome: 'no route' };
  }

  private rpc(method: string, params: unknown): RouterReply {
    const ok = (result: unknown, outcome: string): RouterReply => ({
      status: 200,
      body: rpcAnswer(result),
      outcome,
    });
    const refused = (body: unknown, outcome: string): RouterReply => ({
      status: 200,
      body,
      outcome,
    });
    const p = (params ?? {}) as Record<string, unknown>;
    switch (method) {
      case 'challenge': {
        if (this.s.challengeError) {
          const e = this.s.challengeError;
          return refused(rpcError(e.code, e.message), 'challenge refused');
        }
        if (p.username !== 'root') return refused(rpcError(-32602, 'Invalid params'), 'bad user');
        const result: Record<string, unknown> = { alg: this.s.alg, salt: this.s.salt };
        if (!this.s.challengeNoNonce) {
          const nonce = randomBytes(16).toString('hex');
          this.nonces = [...this.nonces.slice(-15), nonce];
          result.nonce = nonce;
        }
        if (this.s.hashMethodKey !== 'none') result[this.s.hashMethodKey] = this.s.hashMethod;
        return ok(result, 'challenge');
      }
      case 'login': {
        const hash = typeof p.hash === 'string' ? p.hash : '';
        const crypt = this.cryptOf();
        const method = this.s.hashMethodKey === 'none' ? 'md5' : this.s.hashMethod;
        const i =
          p.username === 'root'
            ? this.nonces.findIndex((n) => digestOf(method, `root:${crypt}:${n}`) === hash)
            : -1;
        if (i < 0) return refused(ACCESS_DENIED, 'login refused');
        this.nonces.splice(i, 1); // single use
        if (this.s.loginNoSid) return ok({ username: 'root' }, 'login without sid');
        const sid = randomBytes(16).toString('hex');
        this.sessions.set(sid, { calls: 0 });
        return ok({ sid, username: 'root' }, 'login ok');
      }
      case 'call':
        return this.call(Array.isArray(params) ? params : []);
      default:
        return refused(rpcError(-32601, 'Method not found'), 'unknown method');
    }
  }

  private cryptOf(): string {
    const key = `${this.s.alg}\n${this.s.salt}\n${this.s.password}`;
    let crypt = this.crypts.get(key);
    if (crypt === undefined) {
      crypt = execFileSync(
        'openssl',
        ['passwd', `-${this.s.alg}`, '-salt', this.s.salt, '-stdin'],
        {
          input: `${this.s.password}\n`,
          encoding: 'utf8',
          timeout: 60_000,
        },
      ).trim();
      this.crypts.set(key, crypt);
    }
    return crypt;
  }

  private call(params: unknown[]): RouterReply {
    const [sid, module, method, args] = params;
    const name = `${String(module)}.${String(method)}`;
    const ok = (result: unknown, outcome = 'call'): RouterReply => ({
      status: 200,
      body: rpcAnswer(result),
      outcome,
    });
    const c = SHAPES.checkInitialized;
    if (name === 'ui.check_initialized') {
      return ok(
        {
          [c.initialized]: this.s.initialized,
          [c.model]: this.s.system.model,
          [c.firmware]: this.s.system.firmware_version,
        },
        'key-less',
      );
    }
    if (name === 'ui.init') {
      if (this.s.initFails === 'message') {
        return { status: 200, body: rpcError(-1, 'Password too weak'), outcome: 'init refused' };
      }
      if (this.s.initFails === 'bare') {
        return { status: 200, body: rpcError(-1), outcome: 'init refused' };
      }
      const a = (args ?? {}) as Record<string, unknown>;
      if (typeof a.password !== 'string' || a.password === '') {
        return { status: 200, body: rpcError(-32602, 'Invalid params'), outcome: 'init refused' };
      }
      this.s.password = a.password;
      if (typeof a.ssid === 'string') this.s.wifiSsid = a.ssid;
      this.s.initPasswordFingerprint = fingerprint(a.password);
      this.s.initWifiFingerprint =
        typeof a.password_wifi === 'string' ? fingerprint(a.password_wifi) : null;
      this.s.initialized = true;
      this.sessions.clear();
      return ok({}, 'key-less');
    }
    const session = typeof sid === 'string' ? this.sessions.get(sid) : undefined;
    if (!session) return { status: 200, body: ACCESS_DENIED, outcome: 'denied' };
    session.calls += 1;
    if (this.s.sessionCalls !== null && session.calls > this.s.sessionCalls) {
      this.sessions.delete(sid as string);
      return { status: 200, body: ACCESS_DENIED, outcome: 'expired' };
    }
    switch (name) {
      case 'system.get_info':
        return ok(this.s.system);
      case 'modem.get_info':
        return ok(this.s.modemInfo);
      case 'modem.get_status':
        return ok(this.s.modemStatus);
      case 'cable.get_status':
        return ok(this.s.cable);
      case 'repeater.get_status':
        this.settleJoin(Date.now());
        return ok(this.s.repeater);
      case 'modem.send_at_command':
        return this.at((args ?? {}) as Record<string, unknown>);
      default:
        return (
          this.manage(name, (args ?? {}) as Obj) ?? {
            status: 200,
            body: rpcError(-32601, 'Method not found'),
            outcome: 'unknown',
          }
        );
    }
  }

  // ---- management ----

  /** A management method's answer, or undefined for a method the router does not have. */
  private manage(name: string, a: Obj): RouterReply | undefined {
    const ok = (result: unknown = {}, outcome = 'call'): RouterReply => ({
      status: 200,
      body: rpcAnswer(result),
      outcome,
    });
    const refuse = (message: string): RouterReply => ({
      status: 200,
      body: rpcError(-1, message),
      outcome: 'refused',
    });
    const now = Date.now();
    if (name.startsWith('modem.') && !this.modemOnBus(a.bus)) return refuse('No such modem');
    switch (name) {
      case 'modem.get_config':
        return ok(this.s.apn);
      case 'modem.set_connect':
        if (typeof a.config !== 'object' || a.config === null) return refuse('Invalid params');
        this.s.apn = { ...(a.config as Obj) };
        return ok();
      case 'modem.set_auto_connect':
        this.s.autoConnect = true;
        return ok();
      case 'modem.reboot_modem':
        this.s.modemReboots += 1;
        return ok();

      case 'lan.get_config_list':
        return ok({ res: this.s.lanConfigs });
      case 'lan.set_config': {
        const lan = this.s.lanConfigs.find((c) => c.interface === a.interface);
        if (!lan || typeof a.ip !== 'string' || typeof a.netmask !== 'string')
          return refuse('Invalid params');
        for (const key of ['ip', 'netmask', 'start', 'end']) {
          if (typeof a[key] === 'string') lan[key] = a[key];
        }
        // The router's own address changed: every session goes with it.
        this.sessions.clear();
        if (this.s.lanMoves) this.s.movedTo = a.ip;
        return ok();
      }
      case 'lan.get_static_bind_list':
        return ok({ static_bind_list: this.s.staticBinds });
      case 'lan.add_static_bind': {
        if (typeof a.mac !== 'string' || typeof a.ip !== 'string') return refuse('Invalid params');
        const entry: Obj = { mac: a.mac, ip: a.ip };
        if (typeof a.name === 'string') entry.name = a.name;
        this.s.staticBinds = [...this.s.staticBinds.filter((b) => b.mac !== a.mac), entry];
        return ok();
      }
      case 'lan.remove_static_bind':
        this.s.staticBinds = this.s.staticBinds.filter((b) => b.mac !== a.mac);
        return ok();

      case 'wifi.get_config':
        if (now < this.s.wifiDownUntil) {
          return { status: 0, body: '', close: true, outcome: 'wifi restarting' };
        }
        return ok(this.s.wifi);
      case 'wifi.set_config':
        return this.setWifi(a, now);
      case 'netmode.get_mode':
        return ok(this.s.netMode === null ? {} : { mode: this.s.netMode });

      case 'repeater.scan':
        if (this.s.scanEmpty > 0) {
          this.s.scanEmpty -= 1;
          return ok({ res: [] }, 'empty scan');
        }
        return ok(this.s.scan);
      case 'repeater.connect':
        return this.join(a, now);
      case 'repeater.disconnect':
        this.s.joining = null;
        this.s.repeater = { state: 0, ipv4: { ip: '' } };
        return ok();
      case 'repeater.get_saved_ap_list':
        return ok({ res: this.s.savedAps.map(({ ssid }) => ({ ssid })) });
      case 'repeater.remove_saved_ap':
        this.s.savedAps = this.s.savedAps.filter((x) => x.ssid !== a.ssid);
        return ok();
      case 'repeater.get_config':
        return ok(this.s.uplinkPolicy);
      case 'repeater.set_config':
        // No lock_band: no band is locked.
        this.s.uplinkPolicy =
          typeof a.lock_band === 'string'
            ? { lock_band: a.lock_band, auto: a.auto }
            : { auto: a.auto };
        return ok();

      case 'clients.get_list':
        return ok(this.s.clients);
      case 'clients.block_client': {
        const mac = typeof a.mac === 'string' ? a.mac.toLowerCase() : '';
        const c = this.s.clients.clients.find(
          (x) => typeof x.mac === 'string' && x.mac !== '' && x.mac.toLowerCase() === mac,
        );
        if (!c || typeof a.block !== 'boolean') return refuse('No such client');
        c.blocked = a.block;
        return ok();
      }

      case 'system.set_password':
        if (a.username !== 'root' || a.old_password !== this.s.password)
          return refuse('Old password is wrong');
        if (typeof a.new_password !== 'string' || a.new_password === '')
          return refuse('Invalid params');
        this.s.password = a.new_password;
        this.sessions.clear();
        return ok();
      case 'system.reboot':
        this.sessions.clear();
        this.s.downUntil = now + this.s.rebootMs;
        return ok();

      case 'upgrade.check_firmware_online':
        return ok(
          typeof this.s.firmware === 'string' ? FIRMWARE[this.s.firmware] : this.s.firmware,
        );
      case 'upgrade.upgrade_online':
        this.s.upgradeStarted = { keep_config: a.keep_config, keep_package: a.keep_package };
        this.s.upgradeStep = 0;
        return ok();
      case 'upgrade.get_online_upgrade_status': {
        if (!this.s.upgradeStarted) return ok({ status: 0 });
        const steps = this.s.upgradeSteps;
        const step = steps[Math.min(this.s.upgradeStep, steps.length - 1)] ?? { status: 0 };
        this.s.upgradeStep += 1;
        return ok(step);
      }

      case 'diag.ping':
        if (typeof a.addr !== 'string' || a.addr === '') return refuse('Invalid params');
        return ok({ ping_result: SHAPES.ping[this.s.ping] });

      case 'firewall.get_port_forward_list':
        return ok({ res: this.s.portForwards });
      case 'firewall.add_port_forward': {
        if (typeof a.dest_ip !== 'string') return refuse('Invalid params');
        const id = `pf_${this.s.nextForwardId++}`;
        this.s.portForwards = [...this.s.portForwards, { id, ...a }];
        return ok({ id });
      }
      case 'firewall.remove_port_forward': {
        const kept = this.s.portForwards.filter((f) => f.id !== a.id);
        if (kept.length === this.s.portForwards.length) return refuse('No such rule');
        this.s.portForwards = kept;
        return ok();
      }
      default:
        return undefined;
    }
  }

  private modemOnBus(bus: unknown): boolean {
    const modems = Array.isArray(this.s.modemInfo.modems) ? (this.s.modemInfo.modems as Obj[]) : [];
    return typeof bus === 'string' && modems.some((m) => m.bus === bus);
  }

  private setWifi(a: Obj, now: number): RouterReply {
    const radios = this.s.wifi.res;
    if (typeof a.iface_name === 'string') {
      const iface = radios
        .flatMap((r) => (Array.isArray(r.ifaces) ? (r.ifaces as Obj[]) : []))
        .find((i) => i.name === a.iface_name);
      if (!iface)
        return { status: 200, body: rpcError(-1, 'No such interface'), outcome: 'refused' };
      for (const key of ['ssid', 'key', 'encryption', 'enabled', 'hidden']) {
        if (a[key] !== undefined) iface[key] = a[key];
      }
    }
    if (typeof a.device === 'string') {
      const radio = radios.find((r) => r.device === a.device);
      if (!radio) return { status: 200, body: rpcError(-1, 'No such radio'), outcome: 'refused' };
      for (const key of ['channel', 'txpower']) if (a[key] !== undefined) radio[key] = a[key];
    }
    // The radios restart.
    this.s.wifiDownUntil = now + this.s.wifiDownMs;
    return { status: 200, body: rpcAnswer({}), outcome: 'call' };
  }

  // A join is "connecting" for `connectMs`, then connected with the right key (or a saved one,
  // or none on an open network) and failed otherwise.
  private join(a: Obj, now: number): RouterReply {
    if (typeof a.ssid !== 'string' || a.ssid === '') {
      return { status: 200, body: rpcError(-32602, 'Invalid params'), outcome: 'refused' };
    }
    const ssid = a.ssid;
    const seen = this.s.scan.res.find((n) => n.ssid === ssid);
    const open = (seen?.encryption as Obj | undefined)?.enable === false;
    const saved = this.s.savedAps.find((x) => x.ssid === ssid && x.key !== undefined);
    const key = typeof a.key === 'string' ? a.key : saved?.key;
    const right = this.s.uplinkKeys.find((k) => k.ssid === ssid)?.key;
    const joining: NonNullable<State['joining']> = {
      ssid,
      ok: seen !== undefined && (open || (right !== undefined && key === right)),
      until: now + this.s.connectMs,
      remember: a.remember !== false,
    };
    if (key !== undefined) joining.key = key;
    this.s.joining = joining;
    this.s.repeater = { state: 1, ssid, ipv4: { ip: '' } };
    return { status: 200, body: rpcAnswer({}), outcome: 'call' };
  }

  private settleJoin(now: number): void {
    const j = this.s.joining;
    if (!j || now < j.until) return;
    this.s.joining = null;
    if (!j.ok) {
      this.s.repeater = { state: 3, ssid: j.ssid, ipv4: { ip: '' } };
      return;
    }
    const seen = this.s.scan.res.find((n) => n.ssid === j.ssid) ?? {};
    this.s.repeater = {
      state: 2,
      ssid: j.ssid,
      band: seen.band,
      signal: seen.signal,
      channel: seen.channel,
      ipv4: { ip: '10.77.0.23', gateway: '10.77.0.1' },
    };
    if (j.remember && !this.s.savedAps.some((x) => x.ssid === j.ssid)) {
      this.s.savedAps.push(j.key === undefined ? { ssid: j.ssid } : { ssid: j.ssid, key: j.key });
    }
  }

  private at(args: Record<string, unknown>): RouterReply {
    const modems = Array.isArray(this.s.modemInfo.modems)
      ? (this.s.modemInfo.modems as Record<string, unknown>[])
      : [];
    const modem = modems.find((m) => m.bus === args.bus && m.at_port && m.at_port === args.port);
    if (!modem) {
      return { status: 200, body: rpcError(-1, 'No such modem port'), outcome: 'at refused' };
    }
    const command = typeof args.command === 'string' ? args.command : '';
    return {
      status: 200,
      body: rpcAnswer({ response: this.atReply(command) }),
      outcome: `at ${command}`,
    };
  }

  private atReply(command: string): string {
    const scripted = this.s.cme[command];
    if (scripted !== undefined) return `+CME ERROR: ${scripted}\r\n`;
    const g = this.s.gnss;
    switch (command) {
      case 'AT+QGPS?':
        return `+QGPS: ${g === 'off' ? 0 : 1}\r\n\r\nOK\r\n`;
      case 'AT+QGPS=1':
        if (g !== 'off') return '+CME ERROR: 504\r\n';
        this.s.gnss = 'acquiring';
        return 'OK\r\n';
      case 'AT+QGPSCFG="autogps",1':
        this.s.autogps = true;
        return 'OK\r\n';
      case 'AT+QGPSLOC=2': {
        if (g === 'off') return '+CME ERROR: 505\r\n';
        if (g === 'acquiring') return '+CME ERROR: 516\r\n';
        const f = this.s.fix;
        return `+QGPSLOC: 061951.000,${f.lat},${f.lon},${f.hdop},62.2,2,0.00,0.0,0.0,161226,09\r\n\r\nOK\r\n`;
      }
      case 'AT+QGPSGNMEA="GSV"': {
        if (g === 'off') return '+CME ERROR: 505\r\n';
        const lines: string[] = [];
        for (const [talker, counts] of Object.entries(this.s.satellites)) {
          counts.forEach((n, i) => {
            lines.push(
              nmeaSentence(
                `${talker}GSV,${counts.length},${i + 1},${String(n).padStart(2, '0')},01,40,083,46`,
              ),
            );
          });
        }
        return `${lines.map((l) => `+QGPSGNMEA: ${l}`).join('\r\n')}\r\n\r\nOK\r\n`;
      }
      default:
        return 'ERROR\r\n';
    }
  }

  // The 3.x API: a form sign-in for a token, and the GPS read with it.
  private older(req: RouterRequest): RouterReply {
    if (req.path === '/api/router/login' && req.httpMethod === 'POST') {
      const pwd = new URLSearchParams(req.body).get('pwd');
      if (pwd !== this.s.password) {
        return { status: 200, body: { code: -1, msg: 'wrong password' }, outcome: 'login refused' };
      }
      this.token3x = randomBytes(16).toString('hex');
      return { status: 200, body: { code: 0, token: this.token3x }, outcome: 'login ok' };
    }
    if (req.path === '/api/router/gps/get' && req.httpMethod === 'GET') {
      const token = req.query.get('token');
      if (!this.token3x || token !== this.token3x) {
        return { status: 200, body: { code: -1, msg: 'invalid token' }, outcome: 'bad token' };
      }
      const g = this.s.gps3x;
      const fix = g.fix ?? { lat: 0, lon: 0 };
      const inner: Record<string, unknown> = { [g.latKey]: fix.lat, [g.lonKey]: fix.lon };
      if ('accuracy' in fix && fix.accuracy !== undefined) inner.accuracy = fix.accuracy;
      const body: Record<string, unknown> =
        g.shape === 'result.info'
          ? { code: 0, result: { info: inner } }
          : g.shape === 'top'
            ? { code: 0, ...inner }
            : { code: 0, [g.shape]: inner };
      return { status: 200, body, outcome: g.fix ? 'gps' : 'gps without fix' };
    }
    return { status: 404, body: 'Not Found', outcome: 'no route' };
  }
}
