// Shelly device stand-in: several devices in one process, one address each, speaking the
// devices' second-generation RPC over HTTP (POST /rpc frames, GET /rpc/<Method>, GET /shelly),
// with the SHA-256 digest when a password is set, and behaving as badly as real ones may:
// asleep, silent, rebooting, raw bodies, hung or closed requests. A control API on a port of
// its own drives it (README.md). Secrets are never logged: ha1, pass and auth.response show as
// "<redacted>", and the Wi-Fi password is kept only as a digest for `check`.
import { appendFileSync } from 'node:fs';
import http from 'node:http';
import type { AddressInfo, Socket } from 'node:net';
import {
  bodyChallenge,
  checkAuth,
  freshNonce,
  ha1Of,
  sha256,
  wwwAuthenticate,
  type NonceKind,
} from './digest.js';
import { PROFILES, scanResults, type ProfileName } from './profiles.js';
import { parseSubnet, refusal, subnetOf } from '../sensor/sensor.js';

export const REDACTED = '<redacted>';

export type ChallengeForm = 'header' | 'body' | 'both' | 'neither';
export type HookVariant = 'many' | 'one' | 'full';

export interface DeviceInit {
  address: string;
  port?: number;
  profile: ProfileName;
  /** Twelve hex digits; one is made from the address when absent. */
  mac?: string;
  id?: string;
  ver?: string;
  /** The stable version "Shelly.CheckForUpdate" offers; null for none. */
  stable?: string | null;
  /** Makes "Shelly.CheckForUpdate" fail. */
  updateCheckFails?: boolean;
  password?: string;
  challenge?: ChallengeForm;
  nonce?: NonceKind;
  /** How long a reboot keeps the device away (default 1500 ms). */
  rebootMs?: number;
  hooks?: HookVariant;
  asleep?: boolean;
  silent?: boolean;
  rssi?: number;
  /** A voltmeter already configured on the add-on ("peripherals") or running ("status"). */
  voltmeter?: 'none' | 'peripherals' | 'peripherals-top' | 'status';
  /** Makes "SensorAddon.AddPeripheral" fail. */
  addPeripheralFails?: boolean;
  /** How "Webhook.ListSupported" answers: `hook_types` (default), the older `types` map, or failing. */
  listSupported?: 'hook_types' | 'types' | 'fails';
  /** The hook types in place of the profile's (what "Webhook.ListSupported" names and Create takes). */
  hookTypes?: string[];
  /** Hooks the device holds at start (ids given in order when absent). */
  hookTable?: HookInit[];
  /** Components added to the profile's status ("temperature:1", "switch:1"). */
  components?: Record<string, unknown>;
  /** The address the device reports as `wifi.sta_ip`, when not the one it listens on. */
  staIp?: string;
}

export type HookInit = Partial<Hook> & { event: string; urls: string[] };

export interface Hook {
  id: number;
  cid: number;
  enable: boolean;
  event: string;
  name: string;
  urls: string[];
}

export interface Fault {
  /** A device id or address; every device when absent. */
  device?: string;
  /** An RPC method (POST frames and GET /rpc/<Method>). */
  method?: string;
  /** A request path ("/shelly"). */
  path?: string;
  kind: 'raw' | 'error' | 'hang' | 'close' | 'slow';
  /** For `slow`: how long the answer is held (it is worked out at once). */
  ms?: number;
  status?: number;
  body?: string;
  contentType?: string;
  code?: number;
  message?: string;
  /** How many requests it takes (1 by default; 0 for all). */
  times?: number;
  /** How many matching requests it lets through first (0): 1 takes an authenticated retry. */
  skip?: number;
}

export interface LogEntry {
  seq: number;
  device: string;
  address: string;
  httpMethod: string;
  path: string;
  /** The frame's `id`. */
  id: unknown;
  method: string | null;
  /** The request's Content-Type header. */
  contentType: string | null;
  params: unknown;
  auth: unknown;
  status: number | null;
  outcome: string;
  /** When the request arrived and when its answer was written (null: never), in ms. */
  at: number;
  answeredAt: number | null;
}

interface Sta {
  ssid: string;
  is_open: boolean;
  enable: boolean;
}

class RpcError extends Error {
  constructor(
    readonly code: number,
    message: string,
  ) {
    super(message);
  }
}

const HOOK_LIMIT = 20;

function macOf(address: string): string {
  const tail = address
    .split('.')
    .map((p) => Number(p).toString(16).padStart(2, '0'))
    .join('');
  return `A0B1C2${tail.slice(-6)}`.toUpperCase();
}

/** Whether a device may listen at `address`: loopback past 127.0.0.1, the harness, the AP address. */
export function addressAllowed(address: string): boolean {
  const m = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(address);
  if (!m) return false;
  const p = m.slice(1).map(Number);
  if (p.some((x) => x > 255)) return false;
  if (p[0] === 127) return address !== '127.0.0.1' && p[3] !== 0 && p[3] !== 255;
  if (p[0] === 10 && p[1] === 213)
    return refusal(address, parseSubnet('10.213.0.0/16')) === undefined;
  return address === '192.168.33.1';
}

/** A copy with ha1, pass, auth.response and the `k` of hook URLs shown as "<redacted>". */
export function redact(value: unknown, key = ''): unknown {
  if (key === 'ha1' || key === 'pass' || key === 'response') {
    return value === undefined || value === null ? value : REDACTED;
  }
  if (typeof value === 'string') return redactKey(value);
  if (Array.isArray(value)) return value.map((v) => redact(v));
  if (typeof value === 'object' && value !== null) {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, redact(v, k)]));
  }
  return value;
}

/** A URL with the value of its `k` query parameter shown as "<redacted>". */
export function redactKey(url: string): string {
  return url.replace(/([?&]k=)[^&#]*/g, `$1${REDACTED}`);
}

function record(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : {};
}

export class Device {
  readonly init: DeviceInit;
  readonly address: string;
  port: number;
  id = '';
  mac = '';
  ver = '';
  stable: string | null = null;
  ha1: string | null = null;
  challenge: ChallengeForm = 'header';
  nonceKind: NonceKind = 'digits';
  openNonces: (number | string)[] = [];
  hooks: Hook[] = [];
  hookTypes: string[] = [];
  nextHookId = 1;
  rev = 0;
  sta: Sta | null = null;
  staPassHash: string | null = null;
  components: Record<string, unknown> = {};
  peripherals: Record<string, Record<string, unknown>> = {};
  /** Added peripherals that show in the status after the next reboot. */
  pending: string[] = [];
  asleep = false;
  silent = false;
  rebooting = false;
  rebootMs = 1500;
  rssi = -55;
  staIpShown: string | null = null;
  tempUnit = 'C';
  /** Voltmeter calibration expressions by component key ("x + (0.32)"). */
  xvoltage: Record<string, { expr: string | null; unit: string | null }> = {};
  updateStage: string | null = null;
  private server: http.Server | null = null;
  private sockets = new Set<Socket>();
  private timers = new Set<NodeJS.Timeout>();

  constructor(
    init: DeviceInit,
    private readonly handler: (
      d: Device,
      req: http.IncomingMessage,
      res: http.ServerResponse,
    ) => void,
  ) {
    this.init = init;
    this.address = init.address;
    this.port = init.port ?? 80;
    this.reset();
  }

  get profile() {
    return PROFILES[this.init.profile];
  }

  get listening(): boolean {
    return this.server !== null;
  }

  reset(): void {
    const init = this.init;
    for (const t of this.timers) clearTimeout(t);
    this.timers.clear();
    this.mac = (init.mac ?? macOf(init.address)).toUpperCase();
    this.id = init.id ?? `${this.profile.idPrefix}-${this.mac.toLowerCase()}`;
    this.ver = init.ver ?? '1.4.2';
    this.stable = init.stable === undefined ? '1.5.1' : init.stable;
    this.ha1 = init.password === undefined ? null : ha1Of(this.id, init.password);
    this.challenge = init.challenge ?? 'header';
    this.nonceKind = init.nonce ?? 'digits';
    this.openNonces = [];
    this.hookTypes = [...(init.hookTypes ?? this.profile.hookTypes)];
    this.setHooks(init.hookTable ?? []);
    this.rev = 0;
    if (init.hooks === 'full') {
      for (let i = 0; i < HOOK_LIMIT; i++) {
        this.hooks.push({
          id: this.nextHookId++,
          cid: 0,
          enable: true,
          event: this.hookTypes[i % this.hookTypes.length] ?? 'x',
          name: `foreign-${i}`,
          urls: [`http://10.99.0.1/h${i}`],
        });
      }
    }
    this.sta = null;
    this.staPassHash = null;
    this.components = { ...this.profile.components(), ...structuredClone(init.components ?? {}) };
    this.peripherals = this.profile.addon
      ? { ds18b20: {}, dht22: {}, digital_in: {}, analog_in: {}, voltmeter: {} }
      : {};
    this.pending = [];
    if (init.voltmeter === 'peripherals') this.peripherals.voltmeter = { 'voltmeter:100': {} };
    if (init.voltmeter === 'peripherals-top') this.peripherals['voltmeter:100'] = {};
    if (init.voltmeter === 'status') this.components['voltmeter:100'] = { id: 100, voltage: 12.61 };
    this.silent = init.silent ?? false;
    this.asleep = init.asleep ?? false;
    this.rebooting = false;
    this.rebootMs = init.rebootMs ?? 1500;
    this.rssi = init.rssi ?? -55;
    this.staIpShown = init.staIp ?? null;
    this.tempUnit = 'C';
    this.xvoltage = {};
    this.updateStage = null;
  }

  /** Replaces the hook table; ids missing from it follow the highest one. */
  setHooks(table: HookInit[]): void {
    this.hooks = [];
    let next = Math.max(0, ...table.map((h) => h.id ?? 0)) + 1;
    for (const h of table) {
      this.hooks.push({
        id: h.id ?? next++,
        cid: h.cid ?? 0,
        enable: h.enable ?? true,
        event: h.event,
        name: h.name ?? '',
        urls: [...h.urls],
      });
    }
    this.nextHookId = next;
  }

  later(ms: number, f: () => void): void {
    const t = setTimeout(() => {
      this.timers.delete(t);
      f();
    }, ms);
    this.timers.add(t);
  }

  /** Listens unless it is asleep or rebooting. */
  async settle(): Promise<void> {
    if (this.asleep || this.rebooting) await this.close();
    else await this.open();
  }

  async open(): Promise<void> {
    if (this.server) return;
    const server = http.createServer((req, res) => this.handler(this, req, res));
    server.keepAliveTimeout = 2000;
    server.on('connection', (s: Socket) => {
      this.sockets.add(s);
      s.on('close', () => this.sockets.delete(s));
    });
    this.server = server;
    await new Promise<void>((resolve, reject) => {
      server.once('error', reject);
      server.listen(this.port, this.address, () => {
        server.off('error', reject);
        resolve();
      });
    });
    this.port = (server.address() as AddressInfo).port;
  }

  /** Stops listening and drops every connection: the address then refuses connections. */
  async close(): Promise<void> {
    const server = this.server;
    if (!server) return;
    this.server = null;
    for (const s of this.sockets) s.destroy();
    this.sockets.clear();
    await new Promise<void>((resolve) => server.close(() => resolve()));
  }

  async stop(): Promise<void> {
    for (const t of this.timers) clearTimeout(t);
    this.timers.clear();
    await this.close();
  }

  staIp(): string {
    return this.staIpShown ?? this.address;
  }

  /** The components, with a calibrated voltmeter's `xvoltage` worked out from its expression. */
  private liveComponents(): Record<string, unknown> {
    const out = structuredClone(this.components);
    for (const [key, cal] of Object.entries(this.xvoltage)) {
      const vm = out[key] as Record<string, unknown> | undefined;
      const m = cal.expr === null ? null : /^x \+ \((-?\d+(?:\.\d+)?)\)$/.exec(cal.expr);
      if (vm && m && typeof vm.voltage === 'number') {
        vm.xvoltage = Math.round((vm.voltage + Number(m[1])) * 1000) / 1000;
      }
    }
    return out;
  }

  status(): Record<string, unknown> {
    return {
      ...this.liveComponents(),
      wifi: {
        sta_ip: this.staIp(),
        status: 'got ip',
        ssid: this.sta?.ssid ?? 'BoatNet',
        rssi: this.rssi,
      },
      sys: {
        mac: this.mac,
        restart_required: false,
        available_updates: this.stable ? { stable: { version: this.stable } } : {},
      },
    };
  }

  info(): Record<string, unknown> {
    return {
      name: null,
      id: this.id,
      mac: this.mac,
      slot: 0,
      model: this.profile.model,
      gen: 2,
      fw_id: `20260101-000000/${this.ver}-standin`,
      ver: this.ver,
      app: this.profile.app,
      auth_en: this.ha1 !== null,
      auth_domain: this.ha1 !== null ? this.id : null,
    };
  }

  /** The state the control API shows: no secret in it. */
  view(): Record<string, unknown> {
    return {
      id: this.id,
      address: this.address,
      port: this.port,
      profile: this.init.profile,
      listening: this.listening,
      asleep: this.asleep,
      silent: this.silent,
      rebooting: this.rebooting,
      authSet: this.ha1 !== null,
      challenge: this.challenge,
      nonce: this.nonceKind,
      ver: this.ver,
      stable: this.stable,
      updateStage: this.updateStage,
      tempUnit: this.tempUnit,
      sta: this.sta,
      staPassSet: this.staPassHash !== null,
      hooks: structuredClone(this.hooks),
      peripherals: structuredClone(this.peripherals),
      pending: [...this.pending],
      xvoltage: structuredClone(this.xvoltage),
      status: this.status(),
    };
  }

  /** Fresh nonces for one challenge; only the accepted one is remembered. */
  issue(): { header: string | null; body: string | null } {
    const realm = this.id;
    const one = (): number | string => freshNonce(this.nonceKind);
    const keep = (n: number | string) => {
      this.openNonces.push(n);
      if (this.openNonces.length > 32) this.openNonces.shift();
      return n;
    };
    switch (this.challenge) {
      case 'header':
        return { header: wwwAuthenticate(realm, keep(one())), body: null };
      case 'body':
        return { header: null, body: bodyChallenge(realm, keep(one())) };
      case 'both': {
        // The header's nonce is never accepted: a client must prefer the body.
        const headerNonce = one();
        return {
          header: wwwAuthenticate(realm, headerNonce),
          body: bodyChallenge(realm, keep(one())),
        };
      }
      case 'neither':
        return { header: null, body: null };
    }
  }

  /** Whether `auth` answers an open challenge; the nonce is used up. */
  admits(auth: unknown): boolean {
    if (this.ha1 === null) return true;
    const nonce = checkAuth(auth, this.ha1, this.id, this.openNonces);
    if (nonce === null) return false;
    this.openNonces = this.openNonces.filter((n) => n !== nonce);
    return true;
  }

  reboot(): void {
    this.later(50, () => {
      this.rebooting = true;
      void this.close().then(() => {
        this.later(this.rebootMs, () => {
          this.rebooting = false;
          for (const key of this.pending) {
            this.components[key] = {
              id: Number(key.split(':')[1]),
              voltage: 12.58,
            };
          }
          this.pending = [];
          void this.settle();
        });
      });
    });
  }

  // The RPC methods the program uses.
  call(method: string, params: Record<string, unknown>): unknown {
    switch (method) {
      case 'Shelly.GetDeviceInfo':
        return this.info();
      case 'Shelly.GetStatus':
        return this.status();
      case 'Shelly.GetConfig':
        return { sys: { device: { name: null, mac: this.mac } }, wifi: { sta: this.sta } };
      case 'Shelly.CheckForUpdate':
        if (this.init.updateCheckFails)
          throw new RpcError(-114, 'Update check failed: no connection');
        return this.stable ? { stable: { version: this.stable, build_id: 'standin' } } : {};
      case 'Shelly.Update':
        if (params.stage !== 'stable' && params.stage !== 'beta')
          throw new RpcError(-103, 'Invalid argument');
        this.updateStage = String(params.stage);
        return null;
      case 'Shelly.SetAuth': {
        if (params.user !== 'admin' || params.realm !== this.id)
          throw new RpcError(-103, 'Invalid argument');
        if (params.ha1 === null) this.ha1 = null;
        else if (typeof params.ha1 === 'string' && /^[0-9a-f]{64}$/.test(params.ha1))
          this.ha1 = params.ha1;
        else throw new RpcError(-103, 'Invalid argument');
        return null;
      }
      case 'Shelly.Reboot':
        this.reboot();
        return null;
      case 'Shelly.FactoryReset':
        this.later(50, () => {
          this.reset();
          void this.settle();
        });
        return null;
      case 'HT_UI.GetConfig':
        if (this.init.profile !== 'climate') throw new RpcError(404, `No handler for ${method}`);
        return { temperature_unit: this.tempUnit };
      case 'HT_UI.SetConfig': {
        if (this.init.profile !== 'climate') throw new RpcError(404, `No handler for ${method}`);
        const unit = record(params.config).temperature_unit;
        if (unit !== 'C' && unit !== 'F') throw new RpcError(-103, 'Invalid argument');
        this.tempUnit = unit;
        return { restart_required: false };
      }
      case 'Switch.Set': {
        const key = `switch:${String(params.id)}`;
        const sw = this.components[key];
        if (typeof sw !== 'object' || sw === null || typeof params.on !== 'boolean')
          throw new RpcError(-103, 'Invalid argument');
        const s = sw as Record<string, unknown>;
        const was_on = s.output === true;
        s.output = params.on;
        s.source = 'HTTP';
        return { was_on };
      }
      case 'Switch.GetStatus': {
        const sw = this.components[`switch:${String(params.id)}`];
        if (!sw) throw new RpcError(-103, 'Invalid argument');
        return sw;
      }
      case 'SensorAddon.GetPeripherals':
        if (!this.profile.addon) throw new RpcError(404, `No handler for ${method}`);
        return structuredClone(this.peripherals);
      case 'SensorAddon.AddPeripheral': {
        if (!this.profile.addon) throw new RpcError(404, `No handler for ${method}`);
        if (this.init.addPeripheralFails) throw new RpcError(-108, 'Peripheral limit reached');
        const type = params.type;
        if (typeof type !== 'string' || !(type in this.peripherals))
          throw new RpcError(-103, 'Invalid argument');
        const base = 100;
        const kind = this.peripherals[type] ?? {};
        let n = base;
        while (`${type}:${n}` in kind || this.pending.includes(`${type}:${n}`)) n++;
        const key = `${type}:${n}`;
        kind[key] = {};
        this.peripherals[type] = kind;
        this.pending.push(key);
        return { [key]: {} };
      }
      case 'Wifi.Scan':
        return { results: scanResults() };
      case 'Wifi.GetStatus':
        return {
          sta_ip: this.staIp(),
          status: 'got ip',
          ssid: this.sta?.ssid ?? 'BoatNet',
          rssi: this.rssi,
        };
      case 'Wifi.GetConfig':
        return { sta: this.sta, ap: { enable: this.sta === null } };
      case 'Wifi.SetConfig': {
        const sta = record(record(params.config).sta);
        if (typeof sta.ssid !== 'string' || sta.ssid.trim() === '')
          throw new RpcError(-103, 'Invalid argument');
        const pass = typeof sta.pass === 'string' ? sta.pass : '';
        this.sta = { ssid: sta.ssid, is_open: sta.is_open === true, enable: sta.enable !== false };
        this.staPassHash = pass === '' ? null : sha256(pass);
        return { restart_required: true };
      }
      case 'Webhook.ListSupported':
        if (this.init.listSupported === 'fails')
          throw new RpcError(404, `No handler for ${method}`);
        if (this.init.listSupported === 'types')
          return { types: Object.fromEntries(this.hookTypes.map((t) => [t, {}])) };
        return { hook_types: [...this.hookTypes] };
      case 'Voltmeter.GetConfig': {
        const key = `voltmeter:${String(params.id)}`;
        if (!(key in this.components))
          throw new RpcError(-105, `Argument 'id', value ${String(params.id)} not found!`);
        return { id: params.id, xvoltage: this.xvoltage[key] ?? { expr: null, unit: null } };
      }
      case 'Voltmeter.SetConfig': {
        const key = `voltmeter:${String(params.id)}`;
        if (!(key in this.components))
          throw new RpcError(-105, `Argument 'id', value ${String(params.id)} not found!`);
        const x = record(record(params.config).xvoltage);
        const expr = x.expr === null ? null : x.expr;
        if (
          expr !== null &&
          (typeof expr !== 'string' || !/^x \+ \((-?\d+(?:\.\d+)?)\)$/.test(expr))
        )
          throw new RpcError(-103, 'Invalid argument: expr');
        this.xvoltage[key] = { expr, unit: typeof x.unit === 'string' ? x.unit : null };
        return { restart_required: false };
      }
      case 'Webhook.List':
        return { hooks: structuredClone(this.hooks), rev: this.rev };
      case 'Webhook.Create': {
        if (this.hooks.length >= HOOK_LIMIT)
          throw new RpcError(-109, 'Maximum number of hooks reached');
        const hook = this.hookFields(params, null);
        const created: Hook = { id: this.nextHookId++, ...hook };
        this.hooks.push(created);
        return { id: created.id, rev: ++this.rev };
      }
      case 'Webhook.Update': {
        const hook = this.hooks.find((h) => h.id === params.id);
        if (!hook) throw new RpcError(-105, `Argument 'id', value ${String(params.id)} not found!`);
        Object.assign(hook, this.hookFields(params, hook));
        return { rev: ++this.rev };
      }
      case 'Webhook.Delete': {
        const before = this.hooks.length;
        this.hooks = this.hooks.filter((h) => h.id !== params.id);
        if (this.hooks.length === before)
          throw new RpcError(-105, `Argument 'id', value ${String(params.id)} not found!`);
        return { rev: ++this.rev };
      }
      case 'Webhook.DeleteAll':
        this.hooks = [];
        return { rev: ++this.rev };
      default:
        throw new RpcError(404, `No handler for ${method}`);
    }
  }

  private hookFields(params: Record<string, unknown>, old: Hook | null): Omit<Hook, 'id'> {
    const limit = this.init.hooks === 'one' ? 1 : 5;
    const event = params.event ?? old?.event;
    if (typeof event !== 'string' || !this.hookTypes.includes(event))
      throw new RpcError(-103, 'Invalid argument: event');
    const urls = params.urls ?? old?.urls ?? [];
    if (!Array.isArray(urls) || urls.some((u) => typeof u !== 'string'))
      throw new RpcError(-103, 'Invalid argument: urls');
    if (urls.length > limit) throw new RpcError(-103, `Invalid argument: at most ${limit} urls`);
    const cid = params.cid ?? old?.cid ?? 0;
    return {
      cid: typeof cid === 'number' ? cid : 0,
      enable: params.enable === undefined ? (old?.enable ?? true) : params.enable === true,
      event,
      name: typeof params.name === 'string' ? params.name : (old?.name ?? ''),
      urls: [...(urls as string[])],
    };
  }
}

export interface ShellyOptions {
  devices: DeviceInit[];
  controlHost?: string;
  controlPort?: number;
  quiet?: boolean;
  /** JSON lines per request. */
  logFile?: string;
}

export interface EmitOutcome {
  url: string;
  status?: number;
  error?: string;
  refused?: string;
}

export class ShellyStandIn {
  readonly devices: Device[];
  private faults: Fault[] = [];
  private log: LogEntry[] = [];
  private seq = 0;
  private control: http.Server | null = null;
  private hung = new Set<http.ServerResponse>();
  controlUrl = '';

  private constructor(private readonly options: ShellyOptions) {
    this.devices = options.devices.map((init) => {
      if (!addressAllowed(init.address)) throw new Error(`refusing to listen at ${init.address}`);
      return new Device(init, (d, req, res) => this.serve(d, req, res));
    });
  }

  static async start(options: ShellyOptions): Promise<ShellyStandIn> {
    const stand = new ShellyStandIn(options);
    try {
      for (const d of stand.devices) await d.settle();
      await stand.listenControl(options.controlHost ?? '127.0.0.1', options.controlPort ?? 0);
    } catch (e) {
      await stand.stop();
      throw e;
    }
    return stand;
  }

  device(key: string): Device {
    const d = this.devices.find(
      (x) => x.id === key || x.address === key || `${x.address}:${x.port}` === key,
    );
    if (!d) throw new Error(`no device ${key}`);
    return d;
  }

  async reset(): Promise<void> {
    for (const res of this.hung) res.destroy();
    this.hung.clear();
    this.faults = [];
    this.log = [];
    this.seq = 0;
    for (const d of this.devices) {
      d.reset();
      await d.close();
      await d.settle();
    }
  }

  async stop(): Promise<void> {
    for (const res of this.hung) res.destroy();
    this.hung.clear();
    for (const d of this.devices) await d.stop();
    const control = this.control;
    this.control = null;
    if (control) {
      control.closeAllConnections();
      await new Promise<void>((resolve) => control.close(() => resolve()));
    }
  }

  requests(): LogEntry[] {
    return structuredClone(this.log);
  }

  addFault(f: Fault): void {
    if (!['raw', 'error', 'hang', 'close', 'slow'].includes(f.kind))
      throw new Error(`unknown fault ${String(f.kind)}`);
    this.faults.push({ times: 1, ...f });
  }

  clearFaults(): void {
    this.faults = [];
  }

  /** Wakes an asleep device for `seconds`, after which it sleeps again. */
  async wake(key: string, seconds: number): Promise<void> {
    const d = this.device(key);
    d.asleep = false;
    await d.settle();
    d.later(seconds * 1000, () => {
      d.asleep = true;
      void d.settle();
    });
  }

  check(key: string, what: { password?: string; wifiPass?: string }): boolean {
    const d = this.device(key);
    if (what.password !== undefined) return d.ha1 !== null && d.ha1 === ha1Of(d.id, what.password);
    if (what.wifiPass !== undefined)
      return d.staPassHash !== null && d.staPassHash === sha256(what.wifiPass);
    throw new Error('check needs password or wifiPass');
  }

  /** GETs every URL of the device's enabled hooks for `event`, from the device's own address. */
  async emit(
    key: string,
    event: string,
    values: Record<string, unknown> = {},
  ): Promise<EmitOutcome[]> {
    const d = this.device(key);
    const out: EmitOutcome[] = [];
    for (const hook of d.hooks.filter((h) => h.enable && h.event === event)) {
      for (const template of hook.urls) {
        const url = template
          .replace(/\$\{ev\.([A-Za-z0-9_]+)\}/g, (_m, name: string) => String(values[name] ?? ''))
          .replace(/\$\{status\.wifi\.sta_ip\}/g, d.staIp());
        const why = this.emitRefusal(d, url);
        // The report's `k` is the vehicle's webhook secret: dialled, never shown.
        const shown = redactKey(url);
        const entry: EmitOutcome = why
          ? { url: shown, refused: why }
          : { url: shown, ...(await this.dial(d, url)) };
        out.push(entry);
        this.record(d, {
          httpMethod: 'EMIT',
          path: shown,
          id: hook.id,
          method: event,
          contentType: null,
          params: values,
          auth: null,
          status: entry.status ?? null,
          outcome: entry.refused ? `refused: ${entry.refused}` : (entry.error ?? 'sent'),
        });
      }
    }
    return out;
  }

  private emitRefusal(d: Device, url: string): string | undefined {
    let u: URL;
    try {
      u = new URL(url);
    } catch {
      return 'not a URL';
    }
    if (u.protocol !== 'http:') return 'only http is dialled';
    const host = u.hostname;
    if (/^127\.\d+\.\d+\.\d+$/.test(host)) return undefined;
    return refusal(host, subnetOf(d.address));
  }

  private dial(d: Device, url: string): Promise<{ status?: number; error?: string }> {
    return new Promise((resolve) => {
      const req = http.get(url, { localAddress: d.address, timeout: 5000 }, (res) => {
        res.resume();
        res.on('end', () => resolve({ status: res.statusCode ?? 0 }));
      });
      req.on('timeout', () => req.destroy(new Error('timed out')));
      req.on('error', (e) => resolve({ error: e.message }));
    });
  }

  private record(
    d: Device,
    e: Omit<LogEntry, 'seq' | 'device' | 'address' | 'at' | 'answeredAt'> & {
      at?: number;
      answeredAt?: number | null;
    },
  ): LogEntry {
    const entry: LogEntry = {
      seq: ++this.seq,
      device: d.id,
      address: d.address,
      at: Date.now(),
      answeredAt: null,
      ...e,
      params: redact(e.params),
      auth: redact(e.auth),
    };
    this.log.push(entry);
    if (this.options.logFile) appendFileSync(this.options.logFile, `${JSON.stringify(entry)}\n`);
    if (!this.options.quiet) console.log(JSON.stringify(entry));
    return entry;
  }

  private takeFault(d: Device, method: string | null, path: string): Fault | null {
    const i = this.faults.findIndex(
      (f) =>
        (f.device === undefined || f.device === d.id || f.device === d.address) &&
        (f.method === undefined || f.method === method) &&
        (f.path === undefined || f.path === path),
    );
    if (i < 0) return null;
    const f = this.faults[i] as Fault;
    if ((f.skip ?? 0) > 0) {
      f.skip = (f.skip ?? 0) - 1;
      return null;
    }
    if (f.times !== 0) {
      f.times = (f.times ?? 1) - 1;
      if (f.times <= 0) this.faults.splice(i, 1);
    }
    return f;
  }

  private serve(d: Device, req: http.IncomingMessage, res: http.ServerResponse): void {
    const arrived = Date.now();
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks).toString('utf8');
      try {
        this.answer(d, req, res, body, arrived);
      } catch (e) {
        res.writeHead(500, { 'content-type': 'text/plain' }).end(String(e));
      }
    });
  }

  private answer(
    d: Device,
    req: http.IncomingMessage,
    res: http.ServerResponse,
    body: string,
    arrived: number,
  ): void {
    const url = new URL(req.url ?? '/', 'http://device');
    const path = url.pathname;
    const httpMethod = req.method ?? 'GET';
    let frame: Record<string, unknown> = {};
    let method: string | null = null;
    let params: Record<string, unknown> = {};
    if (path === '/rpc' && httpMethod === 'POST') {
      try {
        frame = record(JSON.parse(body));
      } catch {
        frame = {};
      }
      method = typeof frame.method === 'string' ? frame.method : null;
      params = record(frame.params);
    } else if (path.startsWith('/rpc/') && httpMethod === 'GET') {
      method = decodeURIComponent(path.slice(5));
      for (const [k, v] of url.searchParams) {
        try {
          params[k] = JSON.parse(v);
        } catch {
          params[k] = v;
        }
      }
    }
    const entry = {
      httpMethod,
      path,
      id: frame.id ?? null,
      method,
      contentType: req.headers['content-type'] ?? null,
      params,
      auth: frame.auth ?? null,
      at: arrived,
    };
    let holdMs = 0;
    const send = (
      status: number,
      text: string,
      headers: Record<string, string> = {},
      outcome = 'answered',
    ) => {
      const logged = this.record(d, {
        ...entry,
        status,
        outcome: holdMs > 0 ? `${outcome} late` : outcome,
      });
      const out = () => {
        if (res.destroyed) return;
        res.writeHead(status, { 'content-type': 'application/json', ...headers }).end(text);
        logged.answeredAt = Date.now();
      };
      if (holdMs > 0) d.later(holdMs, out);
      else out();
    };
    if (d.silent) {
      this.hung.add(res);
      res.on('close', () => this.hung.delete(res));
      this.record(d, { ...entry, status: null, outcome: 'silent' });
      return;
    }
    const fault = this.takeFault(d, method, path);
    if (fault) {
      switch (fault.kind) {
        case 'slow':
          holdMs = fault.ms ?? 3000;
          break;
        case 'hang':
          this.hung.add(res);
          res.on('close', () => this.hung.delete(res));
          this.record(d, { ...entry, status: null, outcome: 'hang' });
          return;
        case 'close':
          this.record(d, { ...entry, status: null, outcome: 'close' });
          req.socket.destroy();
          return;
        case 'raw':
          send(
            fault.status ?? 200,
            fault.body ?? 'OK',
            { 'content-type': fault.contentType ?? 'text/html' },
            'raw',
          );
          return;
        case 'error':
          send(
            fault.status ?? 200,
            JSON.stringify({
              id: frame.id ?? null,
              src: d.id,
              error: {
                code: fault.code ?? -1,
                ...(fault.message === undefined ? {} : { message: fault.message }),
              },
            }),
            {},
            'error',
          );
          return;
      }
    }
    if (path === '/shelly' && httpMethod === 'GET') {
      const i = d.info();
      send(
        200,
        JSON.stringify({
          id: i.id,
          mac: i.mac,
          model: i.model,
          gen: 2,
          fw_id: i.fw_id,
          ver: i.ver,
          app: i.app,
          auth_en: i.auth_en,
          auth_domain: i.auth_domain,
        }),
      );
      return;
    }
    if (method === null) {
      send(
        404,
        '<html><body><h1>404 Not Found</h1></body></html>',
        { 'content-type': 'text/html' },
        'no route',
      );
      return;
    }
    const isGet = httpMethod === 'GET';
    const admitted = isGet ? d.ha1 === null : d.admits(frame.auth);
    if (!admitted) {
      const c = d.issue();
      const headers: Record<string, string> = c.header ? { 'www-authenticate': c.header } : {};
      if (c.body !== null) {
        // The body form alone comes as an error frame under 200; with the header, under 401.
        const status = c.header ? 401 : 200;
        send(
          status,
          JSON.stringify({
            id: frame.id ?? null,
            src: d.id,
            error: { code: 401, message: c.body },
          }),
          headers,
          frame.auth ? 'refused' : 'challenged',
        );
      } else {
        send(
          401,
          'Unauthorized',
          { ...headers, 'content-type': 'text/plain' },
          frame.auth ? 'refused' : 'challenged',
        );
      }
      return;
    }
    try {
      const result = d.call(method, params);
      send(200, JSON.stringify(isGet ? result : { id: frame.id ?? null, src: d.id, result }));
    } catch (e) {
      const code = e instanceof RpcError ? e.code : -1;
      const message = e instanceof Error ? e.message : String(e);
      const error = { code, message };
      if (isGet) send(code === 404 ? 404 : 500, JSON.stringify(error), {}, 'error');
      else send(200, JSON.stringify({ id: frame.id ?? null, src: d.id, error }), {}, 'error');
    }
  }

  private async listenControl(host: string, port: number): Promise<void> {
    const server = http.createServer((req, res) => {
      const chunks: Buffer[] = [];
      req.on('data', (c: Buffer) => chunks.push(c));
      req.on('end', () => {
        const text = Buffer.concat(chunks).toString('utf8');
        void this.controlCall(req, text).then(
          ([status, value]) =>
            res
              .writeHead(status, { 'content-type': 'application/json' })
              .end(JSON.stringify(value)),
          (e: unknown) =>
            res
              .writeHead(400, { 'content-type': 'application/json' })
              .end(JSON.stringify({ error: e instanceof Error ? e.message : String(e) })),
        );
      });
    });
    this.control = server;
    await new Promise<void>((resolve, reject) => {
      server.once('error', reject);
      server.listen(port, host, () => {
        server.off('error', reject);
        resolve();
      });
    });
    const a = server.address() as AddressInfo;
    this.controlUrl = `http://${host}:${a.port}`;
  }

  private async controlCall(req: http.IncomingMessage, text: string): Promise<[number, unknown]> {
    const path = new URL(req.url ?? '/', 'http://control').pathname;
    const method = req.method ?? 'GET';
    const body = text === '' ? {} : record(JSON.parse(text));
    const deviceKey = () => {
      if (typeof body.device !== 'string') throw new Error('device must be text');
      return body.device;
    };
    switch (`${method} ${path}`) {
      case 'GET /__testbed/health':
        return [
          200,
          {
            ok: true,
            devices: this.devices.map((d) => ({
              id: d.id,
              address: d.address,
              port: d.port,
              listening: d.listening,
            })),
          },
        ];
      case 'POST /__testbed/reset':
        await this.reset();
        return [200, { ok: true }];
      case 'GET /__testbed/state':
        return [200, { devices: this.devices.map((d) => d.view()) }];
      case 'POST /__testbed/state': {
        const d = this.device(deviceKey());
        await this.setState(d, body);
        return [200, d.view()];
      }
      case 'POST /__testbed/faults':
        this.addFault(body as unknown as Fault);
        return [200, { ok: true }];
      case 'DELETE /__testbed/faults':
        this.clearFaults();
        return [200, { ok: true }];
      case 'POST /__testbed/emit': {
        if (typeof body.event !== 'string') throw new Error('event must be text');
        return [200, { results: await this.emit(deviceKey(), body.event, record(body.values)) }];
      }
      case 'POST /__testbed/wake': {
        const seconds = typeof body.seconds === 'number' ? body.seconds : 30;
        await this.wake(deviceKey(), seconds);
        return [200, { ok: true }];
      }
      case 'POST /__testbed/check':
        return [
          200,
          {
            matches: this.check(deviceKey(), {
              password: typeof body.password === 'string' ? body.password : undefined,
              wifiPass: typeof body.wifiPass === 'string' ? body.wifiPass : undefined,
            }),
          },
        ];
      case 'GET /__testbed/requests':
        return [200, { requests: this.requests() }];
      default:
        return [404, { error: `no control call ${method} ${path}` }];
    }
  }

  private async setState(d: Device, b: Record<string, unknown>): Promise<void> {
    if (b.password !== undefined)
      d.ha1 = b.password === null ? null : ha1Of(d.id, String(b.password));
    if (b.challenge !== undefined) d.challenge = b.challenge as ChallengeForm;
    if (b.nonce !== undefined) d.nonceKind = b.nonce as NonceKind;
    if (typeof b.ver === 'string') d.ver = b.ver;
    if (b.stable !== undefined) d.stable = b.stable === null ? null : String(b.stable);
    if (typeof b.rssi === 'number') d.rssi = b.rssi;
    if (b.staIp !== undefined) d.staIpShown = b.staIp === null ? null : String(b.staIp);
    if (typeof b.rebootMs === 'number') d.rebootMs = b.rebootMs;
    if (typeof b.silent === 'boolean') d.silent = b.silent;
    if (typeof b.asleep === 'boolean') d.asleep = b.asleep;
    if (Array.isArray(b.hooks)) d.setHooks(b.hooks as HookInit[]);
    if (Array.isArray(b.hookTypes)) d.hookTypes = b.hookTypes.map(String);
    if (b.status !== undefined) {
      for (const [k, v] of Object.entries(record(b.status)))
        d.components[k] = { ...record(d.components[k]), ...record(v) };
    }
    await d.settle();
  }
}
