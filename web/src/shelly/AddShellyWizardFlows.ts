// What the "Add Shelly Device" wizard does to a device: read its identity, switch on what its role
// needs, program the cloud alerts, secure it with the vehicle's Device Password and hand it the
// vehicle's Wi-Fi (through its own access point), or the same on a device already on the LAN.
// Only the Wi-Fi hand-over and the first identity read on the LAN are fatal; every other step
// is passed over, and the health scan repairs what was left undone.
import { routedFetch } from '../bridge/nativeFetch';
import { resolveWorkerBase } from '../bridge/workerBase';
import { currentUser } from '../core/auth';
import {
  addDevice,
  getActiveVehicleId,
  newDeviceId,
  type DeviceRecord,
} from '../core/VehicleManager';
import { resolveDevicePassword } from '../core/vehicleSecretsClient';
import { getWebhookSecret } from '../core/webhookSecret';
import {
  detectShellyRole,
  scanAnswerNetworks,
  shellyMdnsHost,
  type WifiNetwork,
} from './shellyDevice';
import {
  checkShellyFirmware,
  ensureVoltmeter,
  setShellyPassword,
  setShellyTempUnit,
} from './shellyOps';
import { SHELLY_ROLES, type ShellyRole } from './shellyRoles';
import { shellyLanCall, shellyRpc, type ShellyCall } from './shellyRpc';
import { temperatureUnit } from './shellyValues';
import { installCloudWebhooksFresh } from './webhookProvisioning';

/** A device's own set-up access point. */
export const AP_HOST = '192.168.33.1';
/** The Shelly id until the device has told it. */
export const UNKNOWN_SHELLY = 'UNKNOWN_SHELLY';

export const WIFI_REJECTED_TEXT = 'Device rejected the Wi-Fi settings';
export const WRONG_PASSWORD_TEXT =
  '🔒 Wrong password. Re-enter the device password and retry — or factory reset the device and add it fresh via Wi-Fi.';
export const PROTECTED_TEXT =
  '🔒 This device is password-protected. Enter its password below and retry — or factory reset it and add it fresh via Wi-Fi.';

export const REBOOT_POLL_MS = 2000;
export const REBOOT_WAIT_MS = 30_000;

/** What the wizard has learnt of the device. */
export interface ShellyIdentity {
  shellyId: string;
  hardware: string;
  fwVersion?: string;
  fwUpdateVersion?: string;
  role: ShellyRole | null;
}

export type Progress = (status: string) => void;

export const unknownIdentity = (): ShellyIdentity => ({
  shellyId: UNKNOWN_SHELLY,
  hardware: '',
  role: null,
});

function member(value: unknown, key: string): unknown {
  return typeof value === 'object' && value !== null
    ? (value as Record<string, unknown>)[key]
    : undefined;
}

function text(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : '';
}

/** What a device information answer says: its id (else its MAC), version, hardware and role. */
export function identityOf(info: unknown): ShellyIdentity {
  const ver = text(member(info, 'ver'));
  return {
    shellyId: text(member(info, 'id')) || text(member(info, 'mac')) || UNKNOWN_SHELLY,
    hardware: text(member(info, 'model')) || text(member(info, 'app')) || text(member(info, 'id')),
    ...(ver !== '' ? { fwVersion: ver } : {}),
    role: detectShellyRole(info),
  };
}

/** The access point's device information by a plain GET; throws when it does not answer. */
export async function readApDeviceInfo(): Promise<unknown> {
  const response = await routedFetch(`http://${AP_HOST}/rpc/Shelly.GetDeviceInfo`, {
    timeoutMs: 8000,
  });
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  const info: unknown = JSON.parse(await response.text());
  if (typeof info !== 'object' || info === null) throw new Error('Not a Shelly answer');
  return info;
}

/** The line a successful access-point check shows. */
export function connectedText(info: unknown): string {
  const name =
    text(member(info, 'model')) ||
    text(member(info, 'app')) ||
    text(member(info, 'id')) ||
    'Shelly device';
  return `✓ Connected to ${name}.`;
}

async function devicePassword(): Promise<string | null> {
  return resolveDevicePassword(getActiveVehicleId()).catch(() => null);
}

/** The networks the device at the access point sees, strongest first. */
export async function scanApNetworks(): Promise<WifiNetwork[]> {
  return scanAnswerNetworks(await shellyRpc(AP_HOST, 'Wifi.Scan', {}, await devicePassword()));
}

async function passOver(step: () => Promise<unknown>): Promise<void> {
  try {
    await step();
  } catch {
    // Passed over: the health scan finds and repairs what a step left undone.
  }
}

/** Cloud alerts for a known device; skipped when nobody is signed in. */
async function setUpCloudAlerts(call: ShellyCall, shellyId: string): Promise<void> {
  await installCloudWebhooksFresh(
    call,
    resolveWorkerBase(),
    getActiveVehicleId(),
    shellyId,
    await getWebhookSecret(),
  );
}

function signedIn(): boolean {
  return currentUser() !== null;
}

/** Through the access point; resolves with what was learnt, rejects with the text to show. */
export async function armOverAccessPoint(
  wifi: { ssid: string; password: string },
  progress: Progress,
): Promise<ShellyIdentity> {
  const password = await devicePassword();
  const call = shellyLanCall(AP_HOST, password);
  let identity = unknownIdentity();
  try {
    progress('Getting Device ID (1/3)...');
    await passOver(async () => {
      identity = identityOf(await readApDeviceInfo());
      if (identity.role === SHELLY_ROLES.battery) {
        progress('Enabling voltmeter…');
        await ensureVoltmeter(call, { reboot: false });
      } else if (identity.role === SHELLY_ROLES.environment) {
        await setShellyTempUnit(call, temperatureUnit(null));
      }
    });
    // Hooks and a realm need the device's own id; a placeholder would be shared by devices.
    const known = identity.shellyId !== UNKNOWN_SHELLY;
    if (signedIn() && known) {
      progress('Setting up cloud alerts (2/3)...');
      await passOver(() => setUpCloudAlerts(call, identity.shellyId));
    }
    if (password !== null && known) {
      progress('Securing with vehicle password…');
      await passOver(() => setShellyPassword(AP_HOST, identity.shellyId, password, password));
    }
    progress('Sending Wi-Fi Credentials (3/3)...');
    const answer = await call('Wifi.SetConfig', {
      config: {
        sta: {
          ssid: wifi.ssid,
          pass: wifi.password,
          is_open: wifi.password === '',
          enable: true,
        },
      },
    });
    if (typeof answer !== 'object' || answer === null) throw new Error(WIFI_REJECTED_TEXT);
    return identity;
  } catch (e) {
    throw new Error(
      `Error: ${messageOf(e) || WIFI_REJECTED_TEXT}. Are you connected to the Shelly AP?`,
    );
  }
}

function isAuthFailureText(message: string): boolean {
  const lower = message.toLowerCase();
  return ['password', '401', 'auth', 'unauthor'].some((word) => lower.includes(word));
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** Polls the device every 2 s until it answers; false when 30 s pass without an answer. */
async function waitForRestart(call: ShellyCall): Promise<boolean> {
  const until = Date.now() + REBOOT_WAIT_MS;
  while (Date.now() < until) {
    await sleep(REBOOT_POLL_MS);
    try {
      // Only a real answer counts: a connection dropped by a device going down reads as empty.
      const info = await call('Shelly.GetDeviceInfo');
      if (typeof info === 'object' && info !== null) return true;
    } catch {
      // Still down.
    }
  }
  return false;
}

/** A device already on the LAN; resolves with what was learnt, rejects with the text to show. */
export async function configureOnLan(
  host: string,
  typedPassword: string,
  progress: Progress,
): Promise<ShellyIdentity> {
  const typed = typedPassword === '' ? null : typedPassword;
  const call = shellyLanCall(host, typed);
  progress('Connecting to device…');
  let info: unknown;
  try {
    info = await call('Shelly.GetDeviceInfo');
  } catch (e) {
    const message = messageOf(e);
    if (isAuthFailureText(message)) throw new Error(typed ? WRONG_PASSWORD_TEXT : PROTECTED_TEXT);
    throw new Error(`Error: ${message}. Ensure the IP is correct and on your network.`);
  }
  const identity = identityOf(info);
  const known = identity.shellyId !== UNKNOWN_SHELLY;

  progress('Checking firmware…');
  await passOver(async () => {
    const firmware = await checkShellyFirmware(call);
    if (firmware.version !== undefined) identity.fwVersion = firmware.version;
    if (firmware.updateVersion !== undefined) identity.fwUpdateVersion = firmware.updateVersion;
  });

  if (identity.role === SHELLY_ROLES.battery) {
    progress('Enabling voltmeter…');
    await passOver(async () => {
      const { rebooted } = await ensureVoltmeter(call);
      if (!rebooted) return;
      progress('Waiting for the device to restart…');
      if (!(await waitForRestart(call))) progress('Device is slow to restart — continuing…');
    });
  }

  if (signedIn() && known) {
    progress('Setting up cloud alerts…');
    await passOver(() => setUpCloudAlerts(call, identity.shellyId));
  }

  if (identity.role === SHELLY_ROLES.environment) {
    await passOver(() => setShellyTempUnit(call, temperatureUnit(null)));
  }

  const password = await devicePassword();
  if (password !== null && password !== typedPassword && known) {
    progress('Securing with vehicle password…');
    await passOver(() => setShellyPassword(host, identity.shellyId, password, typed));
  }
  return identity;
}

/** The record "Add Device" stores; the placeholder id gives neither `shellyDeviceId` nor a host. */
export function shellyRecord(
  identity: ShellyIdentity,
  role: ShellyRole,
  name: string,
  localIp: string | null,
): DeviceRecord {
  const record: DeviceRecord = {
    id: newDeviceId('tqm_sh_'),
    type: 'shelly_sensor',
    role,
    name: name.trim() || role,
  };
  if (identity.shellyId !== UNKNOWN_SHELLY) {
    record.shellyDeviceId = identity.shellyId;
    const mdnsHost = shellyMdnsHost(identity.shellyId);
    if (mdnsHost !== '') record.mdnsHost = mdnsHost;
  }
  if (identity.fwVersion !== undefined) record.fwVersion = identity.fwVersion;
  if (identity.fwUpdateVersion !== undefined) record.fwUpdateVersion = identity.fwUpdateVersion;
  record.batteryPowered = role === SHELLY_ROLES.flood || role === SHELLY_ROLES.environment;
  if (localIp !== null && localIp.trim() !== '') record.localIp = localIp.trim();
  return record;
}

export function addShellyRecord(
  identity: ShellyIdentity,
  role: ShellyRole,
  name: string,
  localIp: string | null,
): DeviceRecord {
  const record = shellyRecord(identity, role, name, localIp);
  addDevice(record);
  return record;
}
