// Where the vehicle's sensors send their reports: the hub on the vessel's network as well as the
// cloud, or the cloud alone, and why. On the way the hub is armed with the webhook secret. Every
// doubt ends in the cloud: a hub that does not accept reports must never be the only place
// they go.
import { canReachLocalNetwork } from '../bridge/buildTarget';
import { invokeNative, isNativeShell } from '../bridge/linktapHttp';
import { getItem, removeItem, setItem } from '../core/profileStorage';
import { getActiveVehicleId, getDevices, type DeviceRecord } from '../core/VehicleManager';
import {
  getHubHost,
  getHubPort,
  probeHubAt,
  setHubConfig,
  type HubConfigPatch,
  type HubProbeResult,
} from './hubClient';
import { hubTier, locateRegisteredHub, type LocateOptions } from './hubDiscovery';

export const TARGET_CACHE_MS = 60_000;
const ARMED_PREFIX = 'lt_hub_shelly_armed_';

export const REPORT_REASONS = Object.freeze({
  noLan: 'A browser can’t reach the vessel’s network, so sensors report to the cloud.',
  noHub: 'No hub on this vehicle — sensors report straight to the cloud.',
  noHost:
    'The hub’s address on the boat’s network isn’t known yet, so sensors keep reporting to the cloud.',
  noAnswer:
    'The hub didn’t answer on this network — sensors keep reporting to the cloud so alerts still work.',
  otherVehicle:
    'The hub answering on this network belongs to another vehicle — sensors keep reporting to the cloud.',
  paused: 'The hub’s reporting is paused — sensors keep reporting to the cloud.',
  noSecret:
    'This vehicle’s webhook secret isn’t available here yet, so sensors keep reporting to the cloud.',
  notArmed:
    'The hub isn’t accepting sensor reports yet — sensors keep reporting to the cloud, which is the safe place for them until it is.',
  hub: 'Sensors report to the hub on the boat’s network as well as the cloud, so a flood closes the valve even with the internet down.',
});

export interface ReportTarget {
  kind: 'hub' | 'cloud';
  /** For `hub` "http://<sensor host>:<hub port>", for `cloud` the cloud base given. */
  base: string;
  reason: string;
}

/** Each replaces one default of the choice. */
export interface ReportTargetOptions {
  now?: () => number;
  vid?: string | null;
  hubHost?: string;
  hubPort?: number;
  /** Whether this build can reach the local network. */
  localHttp?: boolean;
  devices?: readonly DeviceRecord[];
  /** The app's own LAN address (the shell's `get_local_ip`). */
  getLocalIp?: () => Promise<string>;
  probe?: (host: string, port: number) => Promise<HubProbeResult>;
  locate?: (options: LocateOptions) => Promise<string | null>;
  /** Arms the hub (`setHubConfig`). */
  arm?: (patch: HubConfigPatch) => Promise<{ shellyIngestArmed?: unknown } | null>;
}

let cache: { at: number; key: string; target: ReportTarget } | null = null;

export function resetReportTarget(): void {
  cache = null;
}

const LOOPBACK_NAMES = new Set(['localhost', '::1', '[::1]', '0.0.0.0']);

/** Whether `host` names this computer itself, so sensors elsewhere could not reach it. */
export function isLoopbackHost(host: string): boolean {
  const h = host.trim().toLowerCase();
  return LOOPBACK_NAMES.has(h) || /^127\.\d+\.\d+\.\d+$/.test(h);
}

async function appLanAddress(options: ReportTargetOptions): Promise<string> {
  try {
    if (options.getLocalIp) return String(await options.getLocalIp()).trim();
    if (!isNativeShell()) return '';
    const ip = await invokeNative<unknown>('get_local_ip');
    return typeof ip === 'string' ? ip.trim() : '';
  } catch {
    return '';
  }
}

async function safeProbe(
  options: ReportTargetOptions,
  host: string,
  port: number,
  vid: string,
): Promise<HubProbeResult> {
  try {
    return await (options.probe ?? ((h, p) => probeHubAt(h, p, { vid })))(host, port);
  } catch {
    return { reachable: false };
  }
}

// What was learnt on the way; anything not yet learnt counts against the hub.
interface Facts {
  localHttp: boolean;
  hubRegistered: boolean;
  sensorHost: string;
  reachable: boolean;
  ownVehicle: boolean;
  enabled: boolean;
  secret: boolean;
  armed: boolean;
}

function targetOf(facts: Facts, cloudBase: string, port: number): ReportTarget {
  const cloud = (reason: string): ReportTarget => ({ kind: 'cloud', base: cloudBase, reason });
  if (!facts.localHttp) return cloud(REPORT_REASONS.noLan);
  if (!facts.hubRegistered) return cloud(REPORT_REASONS.noHub);
  if (!facts.sensorHost) return cloud(REPORT_REASONS.noHost);
  if (!facts.reachable) return cloud(REPORT_REASONS.noAnswer);
  if (!facts.ownVehicle) return cloud(REPORT_REASONS.otherVehicle);
  if (!facts.enabled) return cloud(REPORT_REASONS.paused);
  if (!facts.secret) return cloud(REPORT_REASONS.noSecret);
  if (!facts.armed) return cloud(REPORT_REASONS.notArmed);
  return { kind: 'hub', base: `http://${facts.sensorHost}:${port}`, reason: REPORT_REASONS.hub };
}

async function learn(
  facts: Facts,
  vid: string,
  host: string,
  port: number,
  secret: string,
  options: ReportTargetOptions,
): Promise<void> {
  facts.localHttp = options.localHttp ?? canReachLocalNetwork();
  facts.hubRegistered = facts.localHttp && hubTier(options.devices ?? getDevices()) === 'hub';
  if (!facts.hubRegistered) return;
  let sensorHost = isLoopbackHost(host) ? '' : host.trim();
  if (!sensorHost) {
    const own = await appLanAddress(options);
    if (own && !isLoopbackHost(own)) sensorHost = own;
  }
  facts.sensorHost = sensorHost;
  if (!sensorHost) return;
  let probe = await safeProbe(options, sensorHost, port, vid);
  if (!probe.reachable) {
    let located: string | null = null;
    try {
      located = await (options.locate ?? locateRegisteredHub)({ vid, port, now: options.now });
    } catch {
      located = null;
    }
    if (located) {
      facts.sensorHost = located;
      probe = await safeProbe(options, located, port, vid);
    }
  }
  const status = probe.reachable ? probe.status : undefined;
  facts.reachable = probe.reachable;
  facts.ownVehicle = vid !== '' && status?.vid === vid;
  facts.enabled = status?.enabled !== false;
  let armed = status?.shellyIngestArmed === true;
  if (facts.reachable && secret && facts.ownVehicle && facts.enabled) {
    const slot = ARMED_PREFIX + vid;
    if (!armed || getItem(slot) !== secret) {
      try {
        const answer = await (options.arm ?? ((patch) => setHubConfig(patch, { vid })))({
          shellySecret: secret,
        });
        armed = answer?.shellyIngestArmed === true;
      } catch {
        armed = false;
      }
      if (armed) setItem(slot, secret);
      else removeItem(slot);
    }
  }
  facts.armed = armed;
}

/** The target for the vehicle's sensor reports. Never throws. */
export async function resolveSensorReportTarget(
  cloudBase: string,
  webhookSecret: string | null | undefined,
  options: ReportTargetOptions = {},
): Promise<ReportTarget> {
  const facts: Facts = {
    localHttp: false,
    hubRegistered: false,
    sensorHost: '',
    reachable: false,
    ownVehicle: false,
    enabled: false,
    secret: Boolean(webhookSecret),
    armed: false,
  };
  let port = 0;
  try {
    const now = (options.now ?? Date.now)();
    const vid = (options.vid === undefined ? getActiveVehicleId() : options.vid) ?? '';
    const host = options.hubHost ?? getHubHost();
    port = options.hubPort ?? getHubPort();
    const key = `${vid}|${cloudBase}|${host}:${port}|${facts.secret ? 1 : 0}`;
    if (cache && cache.key === key) {
      const age = now - cache.at;
      if (age >= 0 && age < TARGET_CACHE_MS) return cache.target;
    }
    await learn(facts, vid, host, port, webhookSecret ?? '', options);
    const target = targetOf(facts, cloudBase, port);
    cache = { at: now, key, target };
    return target;
  } catch {
    return targetOf({ ...facts, armed: false }, cloudBase, port);
  }
}
