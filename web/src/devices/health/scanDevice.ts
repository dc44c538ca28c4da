// One device's health scan: a LinkTap valve gets the valve's own checks with the gateway probe;
// a Shelly device is asked for its information, status and hooks over the LAN and checked.
import { canReachLocalNetwork } from '../../bridge/buildTarget';
import { resolveWorkerBase } from '../../bridge/workerBase';
import { getIdToken } from '../../core/cloudAuth';
import type { DeviceRecord } from '../../core/VehicleManager';
import { getWebhookSecret } from '../../core/webhookSecret';
import {
  firmwareFinding,
  isScanSleepy,
  shellyFindings,
  shellyLanCall,
  type HealthFinding,
  type ScanContext,
  type ShellyCall,
} from '../../shelly';
import { linktapHealthChecks, type GatewayProbe, type LinkTapGatewaySettings } from '../../valve';

export interface ScanOptions {
  /** The device's call function; the LAN client at `host` without a password by default. */
  rpc?: ShellyCall;
  ctx: ScanContext;
  linktap: LinkTapGatewaySettings;
  linktapProbe?: GatewayProbe;
}

/** The scan context of this build and session. */
export async function scanContext(): Promise<ScanContext> {
  const signedIn = (await getIdToken()) !== null;
  let webhookSecret = '';
  try {
    webhookSecret = await getWebhookSecret();
  } catch {
    webhookSecret = '';
  }
  return {
    webhookBase: resolveWorkerBase(),
    webhookSecret,
    signedIn,
    localDeviceHttp: canReachLocalNetwork(),
  };
}

async function orNull(call: ShellyCall, method: string): Promise<unknown> {
  try {
    return await call(method);
  } catch {
    return null;
  }
}

export async function scanDevice(
  record: DeviceRecord,
  host: string | null | undefined,
  { rpc, ctx, linktap, linktapProbe }: ScanOptions,
): Promise<HealthFinding[]> {
  if (record.type === 'linktap_valve') {
    return linktapHealthChecks(record, linktap, {
      signedIn: ctx.signedIn,
      localDeviceHttp: ctx.localDeviceHttp,
      scan: true,
      probe: linktapProbe,
    });
  }
  if (!ctx.localDeviceHttp) {
    return [
      {
        severity: 'info',
        title: 'On-device checks skipped',
        detail:
          "The web app can't reach devices on your local network, so password, sensor, signal, and webhook checks need the desktop or mobile app. Cloud alerts and readings are unaffected.",
      },
      ...firmwareFinding(record),
    ];
  }
  const at = (host ?? '').trim();
  if (at === '') {
    return [
      {
        severity: 'error',
        title: 'No local address known',
        detail:
          'The app has no IP or mDNS name for this device. Re-provision it, or wait for cloud telemetry to report its address.',
      },
    ];
  }
  const call = rpc ?? shellyLanCall(at);
  let info: unknown;
  try {
    info = await call('Shelly.GetDeviceInfo');
  } catch {
    return [
      isScanSleepy(record)
        ? {
            severity: 'info',
            title: 'Device is asleep',
            detail: `No response at ${at} — battery sensors deep-sleep between reports. Wake it (press its button) and scan again.`,
          }
        : {
            severity: 'error',
            title: 'Device unreachable',
            detail: `No response at ${at}. Check power and that you're on the same network.`,
          },
    ];
  }
  const status = await orNull(call, 'Shelly.GetStatus');
  const hooks = await orNull(call, 'Webhook.List');
  return shellyFindings(record, { info, status, hooks }, ctx);
}
