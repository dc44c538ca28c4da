// The router advisories: what a check of a router (its sign-in, modem, uplink and GPS) means for
// the user, in the order they read it. The Connectivity page, the console and the health scan
// all show these.
import type { DeviceRecord } from '../core/VehicleManager';
import { signalClass, type CellularView, type WanView } from './routerStatus';
import type { GpsHealth, ModemStatus, RouterIdentity } from './routerTypes';

export type AdvisorySeverity = 'error' | 'warn' | 'info' | 'ok';

export interface AdvisoryFix {
  action: 'enable_gps';
  label: 'Enable GPS';
}

export interface Advisory {
  severity: AdvisorySeverity;
  title: string;
  detail: string;
  fix?: AdvisoryFix;
}

export const ADVISORY_ICONS: Readonly<Record<AdvisorySeverity, string>> = Object.freeze({
  error: '⛔',
  warn: '⚠️',
  info: 'ℹ️',
  ok: '✅',
});

export interface StatusView {
  ok: boolean;
  icon: string;
  title: string;
  detail: string;
}

export interface GpsHealthView extends StatusView {
  /** The receiver is off and can be switched on from here. */
  offersEnable: boolean;
}

export function gpsHealthView(health: Pick<GpsHealth, 'state' | 'sats'>): GpsHealthView {
  switch (health.state) {
    case 'fix':
      return {
        ok: true,
        icon: '✅',
        title: 'GPS working',
        detail:
          health.sats !== undefined
            ? `position fixed using ${health.sats} satellites`
            : 'position fixed',
        offersEnable: false,
      };
    case 'acquiring':
      return {
        ok: true,
        icon: '🛰️',
        title: 'GPS acquiring',
        detail: `${health.sats ?? 0} satellites in view, waiting for a position — this can take a few minutes with a clear view of the sky`,
        offersEnable: false,
      };
    case 'off':
      return {
        ok: false,
        icon: '⚪',
        title: 'GPS is switched off',
        detail:
          "the modem's GPS receiver isn't running — turn it on to use this router for position",
        offersEnable: true,
      };
    default:
      return {
        ok: false,
        icon: '📡',
        title: 'No GPS signal',
        detail:
          'the receiver is on but sees no satellites at all. Either the GPS antenna is disconnected, or this router model has no GPS antenna port — some do not. A USB GPS dongle, this phone, or an NMEA feed can supply position instead',
        offersEnable: false,
      };
  }
}

export function usbReceiverView(): StatusView {
  return {
    ok: true,
    icon: '🛰️',
    title: 'USB GPS receiver',
    detail:
      "position comes from the USB receiver through the router's own reports — the modem's built-in GPS is not used",
  };
}

export type RouterBadge = 'HUB' | 'HUB-LITE';

export function routerBadge(device: {
  hubRole?: unknown;
  netAgentEnrolled?: unknown;
}): RouterBadge | null {
  if (device.hubRole === true) return 'HUB';
  if (device.netAgentEnrolled === true) return 'HUB-LITE';
  return null;
}

/** A router that is the vehicle's position source. */
export const isPositionRouter = (device: DeviceRecord): boolean => device.netProvidesGps === true;

/** The modem status as the advisories read it: a driver's reading or a telemetry view. */
export type ModemLike = Pick<ModemStatus | CellularView, 'sim' | 'carrier' | 'mode' | 'rsrp'> & {
  connected?: boolean;
};

export interface RouterCheckResult {
  authFailed?: boolean;
  unreachable?: boolean;
  cloudReporting?: boolean;
  probe?: RouterIdentity | null;
  modem?: ModemLike | null;
  wan?: Pick<WanView, 'wan' | 'up'> | null;
  gpsHealth?: Pick<GpsHealth, 'state' | 'sats'> | null;
}

const text = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');

/** The leading major and minor numbers of a firmware text ("v4.1.3-…" → [4, 1]). */
function firmwareVersion(firmware: string): [number, number] | null {
  const m = /^\D*(\d+)(?:\.(\d+))?/.exec(firmware);
  return m ? [Number(m[1]), m[2] === undefined ? 0 : Number(m[2])] : null;
}

// The legacy-API and login flaws belong to one vendor's firmware line; another vendor's "4.0"
// means nothing of the kind.
function firmwareAdvice(device: DeviceRecord, probe: RouterIdentity | null | undefined) {
  if (device.netVendor !== 'glinet') return null;
  const firmware = text(probe?.firmware) || text(device.netFirmware);
  const version = firmware ? firmwareVersion(firmware) : null;
  if (!version) return null;
  const [major, minor] = version;
  if (major < 4) {
    return {
      severity: 'info',
      title: 'Legacy 3.x firmware',
      detail: `Firmware ${firmware} predates the 4.x management API — GPS polling works via the legacy path, but status, APN and LAN management need a 4.x upgrade.`,
    } satisfies Advisory;
  }
  if (major === 4 && minor === 0) {
    return {
      severity: 'warn',
      title: 'Firmware too old',
      detail: `Firmware ${firmware} has known login-security flaws (fixed in 4.1+). Update it under Router upkeep in this device's settings before relying on it.`,
    } satisfies Advisory;
  }
  return null;
}

function modemAdvice(modem: ModemLike): Advisory | null {
  switch (modem.sim) {
    case 'missing':
      return {
        severity: 'error',
        title: 'No SIM detected',
        detail: 'The modem reports no SIM card. Insert an activated SIM for cellular connectivity.',
      };
    case 'locked':
      return {
        severity: 'error',
        title: 'SIM locked',
        detail:
          'The SIM needs its PIN before the modem can connect — enter it in the APN settings (PIN field) or disable the PIN.',
      };
    case 'unregistered':
      return {
        severity: 'warn',
        title: 'SIM not registered',
        detail:
          "The SIM is present but not registered on a network — check that it's activated and has coverage here.",
      };
  }
  if (modem.connected === false) {
    return {
      severity: 'warn',
      title: 'No cellular data connection',
      detail:
        "Registered but not connected — usually an APN problem. Check the APN in this device's settings panel.",
    };
  }
  if (modem.sim === 'ok') {
    const name = [modem.carrier, modem.mode].filter((s) => s).join(' · ') || 'connected';
    return {
      severity: 'ok',
      title: `Cellular: ${name}`,
      detail: 'SIM registered and data connection up.',
    };
  }
  return null;
}

function signalAdvice(rsrp: number): Advisory {
  const cls = signalClass(rsrp);
  if (cls.level === 'bad' || cls.level === 'poor') {
    return {
      severity: cls.level === 'bad' ? 'warn' : 'info',
      title: `Weak cellular signal (RSRP ${rsrp} dBm — ${cls.label})`,
      detail:
        'Alerts and position updates may be delayed or drop. An external antenna or repositioning the router usually helps more than anything else.',
    };
  }
  return {
    severity: 'ok',
    title: `Signal ${cls.label} (RSRP ${rsrp} dBm)`,
    detail: 'Cellular signal is healthy.',
  };
}

function gpsAdvice(device: DeviceRecord, result: RouterCheckResult): Advisory | null {
  if (!isPositionRouter(device)) return null;
  if (device.netGpsKind === 'nmea') {
    const view = usbReceiverView();
    return { severity: 'ok', title: view.title, detail: view.detail };
  }
  if (!result.gpsHealth) return null;
  const view = gpsHealthView(result.gpsHealth);
  const state = result.gpsHealth.state;
  const advisory: Advisory = {
    severity: state === 'fix' ? 'ok' : state === 'acquiring' ? 'info' : 'warn',
    title: view.title,
    detail: view.detail,
  };
  if (view.offersEnable) advisory.fix = { action: 'enable_gps', label: 'Enable GPS' };
  return advisory;
}

/** The advisories of one check of `device`, most telling first. */
export function routerHealthIssues(device: DeviceRecord, result: RouterCheckResult): Advisory[] {
  if (result.authFailed) {
    return [
      {
        severity: 'error',
        title: 'Router password refused',
        detail:
          "The saved admin password no longer works — it was probably changed on the router. Open this device's settings panel and enter the current password.",
      },
    ];
  }
  const out: Advisory[] = [];
  if (result.unreachable) {
    const where = text(device.netHost) || 'its saved address';
    if (!result.cloudReporting) {
      return [
        {
          severity: 'error',
          title: 'Router unreachable',
          detail: `No response at ${where}. Check power and that you're on the vehicle's network.`,
        },
      ];
    }
    out.push({
      severity: 'info',
      title: 'Not on the vehicle’s network',
      detail: `No response at ${where} — that is normal away from the vehicle. Everything below is what the router itself last reported to the cloud.`,
    });
  }
  const firmware = firmwareAdvice(device, result.probe);
  if (firmware) out.push(firmware);
  if (result.modem) {
    const modem = modemAdvice(result.modem);
    if (modem) out.push(modem);
    if (typeof result.modem.rsrp === 'number') out.push(signalAdvice(result.modem.rsrp));
  }
  if (result.wan && !result.wan.up) {
    out.push({
      severity: 'warn',
      title: 'No WAN uplink',
      detail:
        'Neither cellular nor a wired uplink is active — the vehicle is offline to the cloud through this router.',
    });
  }
  const gps = gpsAdvice(device, result);
  if (gps) out.push(gps);
  if (out.length === 0) {
    out.push({
      severity: 'info',
      title: 'Limited scan',
      detail: 'The router answered but returned no modem status to evaluate.',
    });
  }
  return out;
}
