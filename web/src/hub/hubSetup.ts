// Signing a hub to the vehicle from the machine it runs on, through the hub itself: its id on the
// key-less set-up road, a device credential from the cloud, and the credential handed to the
// hub inside its set-up window. Also the credential's re-issue and the hub's removal, the hub's
// device record (one per vehicle), the Hub Service page's step states, and the hub id that page
// leaves for the settings. Every operation answers with a result record and never throws.
import { nativeErrorText } from '../bridge/nativeErrors';
import {
  addDevice,
  getActiveVehicleId,
  getDevices,
  removeDevice,
  saveDevices,
  updateDevice,
  type DeviceRecord,
} from '../core/VehicleManager';
import { enrollAgent, NO_VEHICLE_TEXT, unenrollAgent, type EnrolOptions } from './deviceDeepLink';
import {
  clearHub,
  getHubIdentity,
  postHubBootstrap,
  setHubToken,
  type HubFetch,
  type HubOptions,
  type HubStatusResult,
} from './hubClient';
import { resetHubLocator } from './hubDiscovery';
import { resetReportTarget } from './reportTarget';

/** The heartbeat a newly signed hub gets. */
export const DEFAULT_HEARTBEAT_SECS = 60;
/** The shortest heartbeat a hub may have (the first of the heartbeat choices). */
export const MIN_HEARTBEAT_SECS = 15;

const DEFAULT_NAME = 'Hub — this computer';
// A hub found running that this app did not set up is named plainly.
const FOUND_HUB_NAME = 'Hub';

export function defaultHubName(): string {
  return DEFAULT_NAME;
}

/** The cloud options of enrolment, and the hub client's fetch for the calls to the hub. */
export interface HubSetupOptions extends EnrolOptions {
  hubFetchFn?: HubFetch;
}

export type HubSetupResult = { ok: true } | { ok: false; error: string };
export type BootstrapResult = { ok: true; hubId: string } | { ok: false; error: string };

function hubOptions(options: HubSetupOptions): HubOptions {
  return {
    vid: options.vid,
    workerBase: options.workerBase,
    getIdToken: options.getIdToken,
    fetchFn: options.hubFetchFn,
  };
}

function resetCaches(): void {
  resetReportTarget();
  resetHubLocator();
}

/** Signs the hub at `host` (this computer when absent) to the vehicle. */
export async function bootstrapHub(
  name: string | null | undefined,
  options: HubSetupOptions = {},
  host?: string | null,
): Promise<BootstrapResult> {
  try {
    const hubName = (name ?? '').trim() || DEFAULT_NAME;
    const vid = options.vid || getActiveVehicleId();
    if (!vid) return { ok: false, error: NO_VEHICLE_TEXT };
    const hub = hubOptions(options);
    let hubId: string;
    try {
      hubId = (await getHubIdentity(host, hub)).hubId;
    } catch (e) {
      return { ok: false, error: nativeErrorText(e) };
    }
    const enrolled = await enrollAgent(hubId, { ...options, vid });
    if (!enrolled.ok) return { ok: false, error: enrolled.error || 'Registration failed.' };
    try {
      await postHubBootstrap(
        { vid, name: hubName, token: enrolled.token, heartbeatSecs: DEFAULT_HEARTBEAT_SECS },
        host,
        hub,
      );
    } catch (e) {
      return { ok: false, error: nativeErrorText(e) };
    }
    ensureHubDeviceRecord(hubName, hubId);
    resetCaches();
    return { ok: true, hubId };
  } catch (e) {
    return { ok: false, error: nativeErrorText(e) };
  }
}

/** A new cloud credential for the vehicle's hub, handed to it over the keyed road. */
export async function rotateHubToken(
  hubId: string,
  options: HubSetupOptions = {},
): Promise<HubSetupResult> {
  try {
    const enrolled = await enrollAgent(hubId, options);
    if (!enrolled.ok)
      return { ok: false, error: enrolled.error || 'Could not mint a new credential.' };
    try {
      await setHubToken(enrolled.token, hubOptions(options));
    } catch (e) {
      return {
        ok: false,
        error: `A new credential was issued but the hub did not accept it: ${nativeErrorText(e)}`,
      };
    }
    return { ok: true };
  } catch (e) {
    return { ok: false, error: nativeErrorText(e) };
  }
}

/**
 * Takes the hub away from the vehicle: its credential revoked, the hub told to clear itself,
 * its record removed. When the revocation fails, the hub and its record stay as they were.
 */
export async function teardownHub(
  hubId: string,
  options: HubSetupOptions = {},
): Promise<HubSetupResult> {
  try {
    const revoked = await unenrollAgent(hubId, options);
    if (!revoked.ok)
      return { ok: false, error: revoked.error || 'Could not revoke the hub’s cloud access.' };
    try {
      await clearHub(hubOptions(options));
    } catch {
      // Its credential is already dead; a hub that did not hear this clears itself by its own
      // refused reports.
    }
    if (getDevices().some((d) => d.id === hubId)) removeDevice(hubId);
    resetCaches();
    return { ok: true };
  } catch (e) {
    return { ok: false, error: nativeErrorText(e) };
  }
}

function hubRecord(hubId: string, name: string): DeviceRecord {
  return {
    id: hubId,
    type: 'network_device',
    role: 'Hub',
    name,
    enabled: true,
    hubRole: true,
    netAgentEnrolled: true,
  };
}

/** The hub's device record, updated when it exists, else added. */
export function ensureHubDeviceRecord(name: string, hubId: string): void {
  if (getDevices().some((d) => d.id === hubId)) {
    updateDevice(hubId, { name, enabled: true, hubRole: true, netAgentEnrolled: true });
  } else {
    addDevice(hubRecord(hubId, name));
  }
}

/** The ids of hub records other than the kept one; none without a kept id. */
export function ghostHubIds(
  devices: readonly Readonly<Partial<DeviceRecord>>[],
  keptId: string | null | undefined,
): string[] {
  if (!keptId) return [];
  return devices
    .filter((d) => d.hubRole === true && typeof d.id === 'string' && d.id !== keptId)
    .map((d) => d.id as string);
}

/**
 * Keeps exactly one hub record, the one of the hub that reports `hubId`: others go, it is renamed
 * to a given name, or created when missing. The list is written only when something changed, as
 * the Hub Service page calls this on every refresh.
 */
export function reconcileHubDeviceRecord(
  hubId: string | null | undefined,
  name?: string | null,
): void {
  if (!hubId) return;
  const devices = getDevices();
  const ghosts = new Set(ghostHubIds(devices, hubId));
  const kept = devices.filter((d) => !ghosts.has(d.id));
  const trimmed = (name ?? '').trim();
  const index = kept.findIndex((d) => d.id === hubId);
  let changed = ghosts.size > 0;
  if (index < 0) {
    kept.push(hubRecord(hubId, trimmed || FOUND_HUB_NAME));
    changed = true;
  } else if (trimmed !== '' && kept[index]?.name !== trimmed) {
    kept[index] = { ...(kept[index] as DeviceRecord), name: trimmed };
    changed = true;
  }
  if (changed) saveDevices(kept);
}

// --- the Hub Service page's steps ----------------------------------------------------------

export type HubStepState = 'done' | 'todo' | 'locked' | 'unsupported';
export type HubStep = 'install' | 'runService' | 'register';

/** The service status fields the steps read. */
export interface HubServiceFlags {
  supported?: boolean;
  installed?: boolean;
  running?: boolean;
}

export interface HubSignedState {
  signed: boolean;
  detail: 'available' | 'unavailable';
}

export function hubStepStates(
  status: HubServiceFlags | null | undefined,
  signed: boolean,
  present: boolean,
): Record<HubStep, HubStepState> {
  const register: HubStepState = signed ? 'done' : present ? 'todo' : 'locked';
  if (!status?.supported) return { install: 'unsupported', runService: 'unsupported', register };
  const installed = status.installed === true;
  return {
    install: installed ? 'done' : 'todo',
    runService: !installed ? 'locked' : status.running === true ? 'done' : 'todo',
    register,
  };
}

export function hubSignedState(
  registered: boolean,
  hubStatus: HubStatusResult | null | undefined,
): HubSignedState {
  const read = hubStatus?.reachable === true;
  return {
    signed: registered || (read && hubStatus.status?.registered === true),
    detail: read ? 'available' : 'unavailable',
  };
}

export function hubStepLockText(step: HubStep | string): string {
  switch (step) {
    case 'runService':
      return 'Install the background service first.';
    case 'register':
      return 'Start the hub first — a hub is signed to its vehicle from the machine it runs on, through the hub itself.';
    default:
      return '';
  }
}

// --- the pending hub link ------------------------------------------------------------------

let pendingHub: string | null = null;

/** Leaves a hub id for the settings page, which opens that hub's panel. */
export function setPendingHub(id: string | null | undefined): void {
  pendingHub = id || null;
}

/** The pending hub id, once; null afterwards. */
export function takePendingHub(): string | null {
  const id = pendingHub;
  pendingHub = null;
  return id;
}
