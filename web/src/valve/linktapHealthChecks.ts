// A LinkTap valve's health findings for the settings' health panel: whether the record is
// mapped, which roads this build and the stored gateway settings leave open, the sign-in, and
// (in a scan) whether the gateway answers on the LAN.
import { canReachLocalNetwork } from '../bridge/buildTarget';
import { unifiedFetch } from '../bridge/linktapHttp';
import type { DeviceRecord } from '../core/VehicleManager';

export type FindingSeverity = 'error' | 'warn' | 'info' | 'ok';

export interface HealthFinding {
  severity: FindingSeverity;
  title: string;
  detail: string;
  fix?: { action: string; label: string };
}

/** The shared gateway keys, `lt_gateway_ip` and `lt_gateway_id`. */
export interface LinkTapGatewaySettings {
  gatewayIp: string;
  gatewayId: string;
}

/** Sends one gateway POST body; any text back means the gateway answered. */
export type GatewayProbe = (address: string, body: string) => Promise<unknown>;

export interface LinkTapCheckContext {
  signedIn: boolean;
  /** The build can reach the LAN (the desktop and phone apps). */
  localDeviceHttp?: boolean;
  /** Run the reachability probe as well (the panel's scan). */
  scan?: boolean;
  probe?: GatewayProbe;
}

/** The probe's limit on the page's own road; the shell's command keeps its own limits too. */
export const PROBE_TIMEOUT_MS = 4000;

/** POSTs `body` to the gateway's local API; rejects on a failure or after 4 s. */
export const probeGateway: GatewayProbe = async (address, body) => {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error('timed out')), PROBE_TIMEOUT_MS);
  });
  try {
    return await Promise.race([
      unifiedFetch(`http://${address}/api.shtml`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body,
        signal: AbortSignal.timeout(PROBE_TIMEOUT_MS),
      }).then((res) => res.text()),
      timeout,
    ]);
  } finally {
    clearTimeout(timer);
  }
};

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

export async function linktapHealthChecks(
  device: DeviceRecord,
  linktapSettings: LinkTapGatewaySettings,
  context: LinkTapCheckContext,
): Promise<HealthFinding[]> {
  const findings: HealthFinding[] = [];
  const devId = text(device.linktapDeviceId);
  const address = text(linktapSettings.gatewayIp);
  const gatewayId = text(linktapSettings.gatewayId);
  const lan = context.localDeviceHttp ?? canReachLocalNetwork();

  if (text(device.linktapGatewayId) === '' || devId === '') {
    findings.push({
      severity: 'error',
      title: 'Valve not fully mapped',
      detail:
        "Missing gateway or TapLinker ID — events can't be routed to this vehicle. Re-add the valve.",
    });
  }
  if (!lan) {
    findings.push({
      severity: 'info',
      title: 'Read-only in the web app',
      detail:
        "The browser has no route to your gateway, so this valve can be watched here but not opened or closed. Use the desktop or mobile app on the boat's network, or a hub aboard.",
    });
  } else if (address === '') {
    findings.push({
      severity: 'warn',
      title: 'Local gateway address not set',
      detail:
        'The gateway address is the control path — without it, this valve can only be driven by a hub aboard. Live data also falls back to the cloud cache, which updates on valve events, so on the boat it can look delayed or stale. Set or scan the gateway address in the Local Gateway IP field below.',
    });
  } else if (gatewayId === '') {
    findings.push({
      severity: 'warn',
      title: 'No local gateway ID',
      detail:
        'A gateway IP is set but its ID is missing, so the on-LAN fallback may not resolve. Re-scan the gateway with the Scan button below.',
    });
  }
  if (!context.signedIn) {
    findings.push({
      severity: 'info',
      title: 'Signed out',
      detail:
        'Remote (off-LAN) valve state and control relay through the cloud and require sign-in.',
    });
  }
  if (context.scan && lan && address !== '') {
    const body = JSON.stringify({ cmd: 3, gw_id: gatewayId, dev_id: devId });
    try {
      await (context.probe ?? probeGateway)(address, body);
      findings.push({
        severity: 'ok',
        title: 'Local gateway reachable',
        detail: `Reached the LinkTap gateway at ${address} — the on-LAN fast path is available.`,
      });
    } catch {
      findings.push({
        severity: 'warn',
        title: 'Local gateway not reachable',
        detail: `Couldn't reach the gateway at ${address}. Cloud control still works; check you're on the boat's network for the faster local path.`,
      });
    }
  }
  return findings;
}
