// One check of a router for its status panel: the management door's status for a router that
// reports to the cloud, else a sign-in through its driver; what it read and what it means.
import { readDoorStatus } from '../agent';
import { canReachLocalNetwork } from '../bridge/buildTarget';
import { getRouterCredentials, isAuthFailure } from '../core/vehicleSecretsClient';
import type { DeviceRecord } from '../core/VehicleManager';
import { isPositionRouter, type ModemLike, type RouterCheckResult } from './routerAdvice';
import { getRouterDriver } from './routerDrivers';
import {
  normalizeDoorStatus,
  routerCellularView,
  routerWanView,
  type RouterTelemetry,
  type WanView,
} from './routerStatus';
import type { GpsHealth, RouterDevice } from './routerTypes';

export const UNREACHABLE_CHECK_TEXT = 'The router could not be reached.';

export interface LiveReadings {
  modem: ModemLike | null;
  wan: WanView | null;
  gpsHealth: GpsHealth | null;
}

export interface RouterCheck {
  live: LiveReadings | null;
  result: RouterCheckResult;
  /** The one error line, or empty. */
  error: string;
}

const messageOf = (e: unknown): string => (e instanceof Error ? e.message.trim() : '');

/** The check of `device`; null when there is nothing this build can check. */
export async function checkRouter(
  device: DeviceRecord,
  telemetry: RouterTelemetry | null,
): Promise<RouterCheck | null> {
  if (device.netAgentEnrolled === true) {
    const status = await readDoorStatus(device).catch(() => null);
    const rec = normalizeDoorStatus(status);
    if (rec) {
      const modem = routerCellularView(rec);
      const wan = routerWanView(rec);
      return {
        live: { modem, wan, gpsHealth: null },
        result: { cloudReporting: true, modem, wan },
        error: '',
      };
    }
  }
  const driver = getRouterDriver(device.netVendor as string | undefined);
  if (!driver || !canReachLocalNetwork()) return null;
  try {
    const creds = await getRouterCredentials(device.id);
    const password = creds.password;
    if (!password) return { live: null, result: { authFailed: true }, error: '' };
    const session = await driver.login(device as RouterDevice, { ...creds, password });
    const modem = driver.readModem ? await driver.readModem(session).catch(() => null) : null;
    const wan = await driver.readWan(session).catch(() => null);
    const gpsHealth =
      isPositionRouter(device) && device.netGpsKind !== 'nmea' && driver.readGpsHealth
        ? await driver.readGpsHealth(session).catch(() => null)
        : null;
    return { live: { modem, wan, gpsHealth }, result: { modem, wan, gpsHealth }, error: '' };
  } catch (e) {
    const text = messageOf(e);
    if (isAuthFailure(text)) return { live: null, result: { authFailed: true }, error: '' };
    const result: RouterCheckResult = { unreachable: true, cloudReporting: telemetry !== null };
    if (telemetry) {
      result.modem = routerCellularView(telemetry);
      result.wan = routerWanView(telemetry);
    }
    return { live: null, result, error: telemetry ? '' : text || UNREACHABLE_CHECK_TEXT };
  }
}
