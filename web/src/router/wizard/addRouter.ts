// The Add Router wizard's work outside the screen: the test's lines, the checks of what was
// typed, and adding a router (first-time set-up, Wi-Fi, credentials, record, agent).
import { installAgentAfterAdd } from '../../agent';
import {
  addDevice,
  getActiveVehicleId,
  getDevices,
  routerDeviceId,
  updateDevice,
  type DeviceRecord,
} from '../../core/VehicleManager';
import {
  resolveDevicePassword,
  saveRouterCredentials,
  type VehicleWifi,
} from '../../core/vehicleSecretsClient';
import { check_initialized, init } from '../glinet';
import { gpsHealthView } from '../routerAdvice';
import {
  getRouterDriver,
  ROUTER_META,
  type RouterDriver,
  type RouterVendor,
} from '../routerDrivers';
import type {
  GpsHealth,
  ModemStatus,
  RouterCredentials,
  RouterDevice,
  RouterIdentity,
} from '../routerTypes';
import { wifiChanges, wifiPasswordProblem } from './wifiChanges';

export const DEFAULT_ADDRESS: Readonly<Partial<Record<RouterVendor, string>>> = {
  glinet: '192.168.8.1',
};

export const UNREACHABLE_TEXT = 'Couldn’t reach the router at that address.';
export const NOT_SET_UP_TEST_TEXT =
  'This router hasn’t been set up yet, so there’s nothing to sign in to. Add it and the app will set its password.';
export const TEST_FAILED_TEXT = 'Test failed.';
export const NO_ADDRESS_TEXT = 'Enter the router address.';
export const NO_PASSWORD_TEXT =
  'Enter the router’s admin password — or press Check to see if it still needs setting up.';
export const BAD_PORT_TEXT = 'Enter a port from 1 to 65535, or leave it empty.';
export const NO_DEVICE_PASSWORD_TEXT =
  'Couldn’t get this vehicle’s Device Password — you need co-owner access and a connection the first time.';
export const SETTING_PASSWORD_TEXT = 'Setting the router’s password…';
export const SETUP_FAILED_TEXT = 'Could not complete the router’s first-time setup.';
export const PUTTING_ON_WIFI_TEXT = 'Putting the router on the vehicle’s Wi-Fi…';
export const wifiFailedText = (message: string) =>
  `Added, but the Wi-Fi couldn’t be set: ${message}`;

const errorText = (e: unknown, fallback: string): string => {
  const message = e instanceof Error ? e.message : typeof e === 'string' ? e : '';
  return message || fallback;
};

/** "✓ Connected: " + model + " · firmware " + firmware (when known). */
export function connectedLine(identity: RouterIdentity): string {
  const firmware = identity.firmware ? ` · firmware ${identity.firmware}` : '';
  return `✓ Connected: ${identity.model || 'router'}${firmware}`;
}

export function modemLine(m: ModemStatus): string {
  let line = `${m.carrier || 'No carrier'} · ${m.mode || 'unknown mode'}`;
  if (typeof m.rsrp === 'number') line += ` · RSRP ${m.rsrp} dBm`;
  if (m.sim !== 'ok') line += ` · SIM ${m.sim}`;
  return line;
}

export function gpsLine(h: GpsHealth): string {
  const view = gpsHealthView(h);
  return `${view.icon} ${view.title} — ${view.detail}`;
}

/** Why a typed port cannot be stored, or null; empty means the vendor's default. */
export function portProblem(text: string): string | null {
  const t = text.trim();
  if (t === '') return null;
  if (!/^\d{1,5}$/.test(t)) return BAD_PORT_TEXT;
  const n = Number(t);
  return n >= 1 && n <= 65535 ? null : BAD_PORT_TEXT;
}

/**
 * The sign-in a vendor's router takes: GL.iNet signs in as root; the others get no user name,
 * so their driver's default admin account applies.
 */
export function credentialsFor(vendor: RouterVendor, password: string): RouterCredentials {
  return vendor === 'glinet' ? { username: 'root', password } : { password };
}

export interface RouterTarget {
  vendor: RouterVendor;
  address: string;
  port: string;
}

export function targetDevice(t: RouterTarget): RouterDevice {
  const device: RouterDevice = { netVendor: t.vendor, netHost: t.address.trim() };
  const port = t.port.trim();
  if (port !== '') device.netPort = Number(port);
  return device;
}

export function driverOf(vendor: RouterVendor): RouterDriver {
  const driver = getRouterDriver(vendor);
  if (!driver) throw new Error(`No driver for ${vendor}`);
  return driver;
}

export async function checkInitialized(t: RouterTarget) {
  try {
    return { ok: true as const, ...(await check_initialized(t.address.trim(), t.port.trim())) };
  } catch (e) {
    return { ok: false as const, error: errorText(e, UNREACHABLE_TEXT) };
  }
}

export interface TestOutcome {
  lines: string[];
  identity?: RouterIdentity;
  modem?: ModemStatus;
  gpsHealth?: GpsHealth;
  error?: string;
}

/** Signs in and probes, then reads the modem and GPS health when the driver has them. */
export async function testRouter(t: RouterTarget, password: string): Promise<TestOutcome> {
  const driver = driverOf(t.vendor);
  try {
    const session = await driver.login(targetDevice(t), credentialsFor(t.vendor, password));
    const identity = await driver.probe(session);
    const out: TestOutcome = { identity, lines: [connectedLine(identity)] };
    if (driver.capabilities.modemStatus) {
      out.modem = await driver.readModem(session).catch(() => undefined);
      if (out.modem) out.lines.push(modemLine(out.modem));
    }
    if (driver.readGpsHealth) {
      out.gpsHealth = await driver.readGpsHealth(session).catch(() => undefined);
      if (out.gpsHealth) out.lines.push(gpsLine(out.gpsHealth));
    }
    return out;
  } catch (e) {
    return { lines: [], error: errorText(e, TEST_FAILED_TEXT) };
  }
}

/** Whether adding puts the router on the vehicle's network. */
export function appliesWifi(
  vendor: RouterVendor,
  uninitialised: boolean,
  useWifi: boolean,
  wifi: VehicleWifi | null | undefined,
): boolean {
  if (!useWifi || !wifi?.ssid) return false;
  if (vendor === 'glinet' && uninitialised) return true;
  const driver = getRouterDriver(vendor);
  return !!driver?.readWifi && !!driver.writeWifi;
}

export interface AddInput extends RouterTarget {
  name: string;
  password: string;
  uninitialised: boolean;
  usePosition: boolean;
  useWifi: boolean;
  /** The vehicle's network, read again when not loaded yet. */
  wifi: () => Promise<VehicleWifi | null>;
  identity?: RouterIdentity;
  scheduleSeconds: number;
  onProgress: (text: string) => void;
}

export type AddOutcome =
  | { ok: false; error: string }
  | { ok: true; id: string; setByApp: boolean; wifiNote?: string; agentText: string };

/** Adds the router; fails only before anything is written. */
export async function addRouter(input: AddInput): Promise<AddOutcome> {
  const driver = driverOf(input.vendor);
  const device = targetDevice(input);
  let password = input.password;
  let setByApp = false;
  let wifiNote: string | undefined;
  let identity = input.identity;

  if (input.vendor === 'glinet' && input.uninitialised) {
    const wifi = input.useWifi ? await input.wifi() : null;
    const apply = appliesWifi(input.vendor, true, input.useWifi, wifi);
    // The same check as for a set-up router: a key it cannot use leaves it with no network.
    const problem = apply && wifi ? wifiPasswordProblem(wifi.password) : null;
    if (problem) return { ok: false, error: problem };
    const devicePassword = await resolveDevicePassword(getActiveVehicleId()).catch(() => null);
    if (!devicePassword) return { ok: false, error: NO_DEVICE_PASSWORD_TEXT };
    input.onProgress(SETTING_PASSWORD_TEXT);
    try {
      await init(
        device.netHost ?? '',
        device.netPort,
        devicePassword,
        apply ? wifi?.ssid : undefined,
        apply ? wifi?.password || undefined : undefined,
      );
    } catch (e) {
      return { ok: false, error: errorText(e, SETUP_FAILED_TEXT) };
    }
    password = devicePassword;
    setByApp = true;
  } else if (input.useWifi) {
    const wifi = await input.wifi();
    if (appliesWifi(input.vendor, false, true, wifi) && wifi) {
      const problem = wifiPasswordProblem(wifi.password);
      if (problem) return { ok: false, error: problem };
      input.onProgress(PUTTING_ON_WIFI_TEXT);
      try {
        const session = await driver.login(device, credentialsFor(input.vendor, password));
        const radios = driver.readWifi ? await driver.readWifi(session) : [];
        for (const change of wifiChanges(radios, wifi.ssid, wifi.password)) {
          await driver.writeWifi?.(session, change);
        }
      } catch (e) {
        wifiNote = wifiFailedText(errorText(e, 'unknown error'));
        input.onProgress(wifiNote);
      }
    }
  }

  const creds = credentialsFor(input.vendor, password);
  if (!identity) {
    try {
      identity = await driver.probe(await driver.login(device, creds));
    } catch {
      identity = undefined;
    }
  }

  const id = routerDeviceId(identity?.mac);
  await saveRouterCredentials(id, creds).catch(() => false);

  const record: DeviceRecord = {
    id,
    type: 'network_device',
    role: 'Connectivity',
    name: input.name.trim() || identity?.model || ROUTER_META[input.vendor].label || 'Router',
    netVendor: input.vendor,
    netPollSec: 300,
    netProvidesGps: input.usePosition,
    netGpsPollSec: 120,
  };
  if (device.netHost) record.netHost = device.netHost;
  if (device.netPort !== undefined) record.netPort = device.netPort;
  if (identity?.model) record.netModel = identity.model;
  if (identity?.firmware) record.netFirmware = identity.firmware;
  if (getDevices().some((d) => d.id === id)) updateDevice(id, record);
  else addDevice(record);

  const agentText = await installAgentAfterAdd({
    router: { id },
    address: device.netHost ?? '',
    password,
    scheduleSeconds: input.scheduleSeconds,
    onStep: input.onProgress,
  }).catch((e: unknown) => errorText(e, 'unknown error'));
  return { ok: true, id, setByApp, ...(wifiNote ? { wifiNote } : {}), agentText };
}
