// What a health scan finds on a Shelly device from its own answers (information, status and
// webhook list), and whether a sensor's reporting can be trusted at all. Findings and their
// texts name hosts only, never a hook URL: those carry the vehicle's webhook secret.
import type { DeviceRecord } from '../core/VehicleManager';
import type { HealthFinding } from '../valve';
import { classifyRssi, readRssi, rssiAdvice, rssiLabel, type RssiClass } from './rssi';
import { voltmeterId } from './shellyDevice';
import { SHELLY_ROLES } from './shellyRoles';
import { HUB_REPORT_PATH, RELAY_PATH } from './webhookProvisioning';

export type { FindingSeverity, HealthFinding } from '../valve';

export type HealthFixAction = 'set_password' | 'enable_voltmeter' | 'reregister_webhooks';

/** What a scan knows besides the device: the cloud, the secret, the sign-in and the LAN. */
export interface ScanContext {
  /** The cloud API base. */
  webhookBase: string;
  /** The stored webhook secret; "" for none. */
  webhookSecret: string;
  signedIn: boolean;
  /** The build can reach devices on the LAN. */
  localDeviceHttp: boolean;
}

/** The device's answers; a part that failed is null. */
export interface ShellyAnswers {
  info: unknown;
  status: unknown;
  hooks: unknown;
}

function member(value: unknown, key: string): unknown {
  return typeof value === 'object' && value !== null
    ? (value as Record<string, unknown>)[key]
    : undefined;
}

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

/** Sleepy for the scan: battery-powered by its record, or a flood sensor. */
export function isScanSleepy(record: Readonly<Partial<DeviceRecord>>): boolean {
  return record.batteryPowered === true || record.role === SHELLY_ROLES.flood;
}

const SLEEPY_PREFIX = /^shelly(flood|ht|door|dw|motion|smoke|button)/;
const SLEEPY_ROLE = /flood|leak/i;
const SLEEPY_WORDS = /flood|ht|door|window|dw|motion|smoke|button|blu/;

/** Sleepy for the reporting notice: by the kind its Shelly id names, or a role about water. */
export function isSleepySensor(shellyId: unknown, role: unknown): boolean {
  const id = text(shellyId).toLowerCase();
  if (SLEEPY_PREFIX.test(id)) return true;
  if (SLEEPY_ROLE.test(text(role))) return true;
  const kind = (id.startsWith('shelly') ? id.slice('shelly'.length) : id).split('-')[0] ?? '';
  return SLEEPY_WORDS.test(kind);
}

const OCTET = /^\d{1,3}$/;

/** A dotted IPv4 text a device on the LAN can have: not "0.0.0.0", not loopback. */
export function isLanIpv4(value: unknown): value is string {
  if (typeof value !== 'string') return false;
  const parts = value.split('.');
  if (parts.length !== 4 || !parts.every((p) => OCTET.test(p) && Number(p) <= 255)) return false;
  return value !== '0.0.0.0' && !value.startsWith('127.');
}

/** Whether the app has ever reached the device on the LAN: its record holds a LAN address. */
export function everReachedOnLan(record: Readonly<Partial<DeviceRecord>>): boolean {
  return isLanIpv4(record.localIp);
}

export type ReportingHealthState = 'ok' | 'unknown' | 'unconfigured';

export interface ReportingHealth {
  health: ReportingHealthState;
  detail: string;
  urgent: boolean;
}

export interface ReportingFacts {
  appWroteWebhooks: boolean;
  sleepy: boolean;
  everReachedOnLan: boolean;
  alarmCritical: boolean;
}

/** Whether a sensor's reporting is known to reach us; the notice's text when it is not. */
export function reportingHealth(facts: ReportingFacts): ReportingHealth {
  const urgent = facts.alarmCritical;
  if (facts.appWroteWebhooks) return { health: 'ok', detail: '', urgent: false };
  if (facts.sleepy && !facts.everReachedOnLan) {
    return {
      health: 'unknown',
      urgent,
      detail: urgent
        ? 'This sensor sleeps to save battery, so the app has never been able to check where it reports. Wake it (press its button) while the app is open to set up and verify its alerts.'
        : 'This sensor sleeps to save battery, so the app has not been able to check where it reports. Wake it while the app is open to verify.',
    };
  }
  return {
    health: 'unconfigured',
    urgent,
    detail: urgent
      ? 'This sensor has no alert destination set up, so a flood would not reach you or close the valve. Open it in the app while it is awake to fix this.'
      : 'This sensor has no reporting destination set up yet.',
  };
}

const ALARM_CRITICAL = /flood|leak|smoke/i;

/** The facts of `reportingHealth` as a record states them. */
export function reportingFacts(record: Readonly<Partial<DeviceRecord>>): ReportingFacts {
  return {
    appWroteWebhooks: text(record.webhookCloudBase) !== '',
    sleepy: isSleepySensor(record.shellyDeviceId, record.role),
    everReachedOnLan: everReachedOnLan(record),
    alarmCritical: ALARM_CRITICAL.test(text(record.role)),
  };
}

export function reportingNoticeTitle(urgent: boolean): string {
  return urgent ? '⚠️ Alerts not verified' : 'Reporting not verified';
}

/**
 * The device's own address when it differs from the record's: only a LAN IPv4 text counts, as
 * it becomes the host of every later request to the device. Null otherwise.
 */
export function staleAddress(
  record: Readonly<Partial<DeviceRecord>>,
  status: unknown,
): string | null {
  const now = member(member(status, 'wifi'), 'sta_ip');
  const stored = text(record.localIp);
  if (stored === '' || !isLanIpv4(now) || now === stored) return null;
  return now;
}

/** The firmware finding, when the record knows of an update. */
export function firmwareFinding(record: Readonly<Partial<DeviceRecord>>): HealthFinding[] {
  const version = text(record.fwUpdateVersion);
  if (version === '') return [];
  return [
    {
      severity: 'info',
      title: 'Firmware update available',
      detail: `v${version} is available — use the Firmware section below.`,
    },
  ];
}

const RSSI_SEVERITY: Readonly<Record<RssiClass, HealthFinding['severity']>> = {
  poor: 'warn',
  marginal: 'info',
  good: 'ok',
};

interface HookUrl {
  event: string;
  url: URL;
}

function hookList(hooks: unknown): { event: string; urls: string[] }[] {
  const list = member(hooks, 'hooks');
  if (!Array.isArray(list)) return [];
  return list.map((h) => {
    const urls = member(h, 'urls');
    return {
      event: text(member(h, 'event')),
      urls: Array.isArray(urls) ? urls.filter((u): u is string => typeof u === 'string') : [],
    };
  });
}

function parseUrl(raw: string): URL | null {
  try {
    return new URL(raw);
  } catch {
    return null;
  }
}

function hostOf(base: string): string {
  return parseUrl(base)?.host ?? '';
}

const fix = (action: HealthFixAction, label: string) => ({ action, label });

function cloudWiring(
  record: Readonly<Partial<DeviceRecord>>,
  hooks: unknown,
  ctx: ScanContext,
): HealthFinding[] {
  if (!ctx.signedIn) {
    return [
      {
        severity: 'info',
        title: 'Cloud alert checks skipped',
        detail: 'Sign in to verify this device pushes alerts/telemetry to the cloud.',
      },
    ];
  }
  if (hooks === null || hooks === undefined) return [];
  const cloudHost = hostOf(ctx.webhookBase);
  const isHub = (u: URL) => u.pathname === HUB_REPORT_PATH;
  const isCloud = (u: URL) => cloudHost !== '' && u.host === cloudHost && !isHub(u);
  const relevant: HookUrl[] = hookList(hooks).flatMap((h) =>
    h.urls.flatMap((raw) => {
      const url = parseUrl(raw);
      if (!url || url.pathname === RELAY_PATH || !(isHub(url) || isCloud(url))) return [];
      return [{ event: h.event, url }];
    }),
  );
  if (relevant.length === 0) {
    return [
      {
        severity: 'error',
        title: 'Cloud alerts not registered',
        detail: `No webhook points at ${cloudHost}, so floods/telemetry never reach the cloud.`,
        fix: fix('reregister_webhooks', 'Register cloud alerts'),
      },
    ];
  }
  const out: HealthFinding[] = [];
  // A key that is missing or stale is refused by every receiver, so it counts as missing.
  const secret = ctx.webhookSecret;
  if (secret !== '' && relevant.some(({ url }) => url.searchParams.get('k') !== secret)) {
    out.push({
      severity: 'error',
      title: 'Webhooks missing the auth secret',
      detail:
        'The hosted worker rejects webhooks without the per-vehicle &k= secret (SEC-4) — events are being dropped.',
      fix: fix('reregister_webhooks', 'Re-register webhooks'),
    });
  }
  if (!relevant.some(({ url }) => url.searchParams.has('ip'))) {
    out.push({
      severity: 'info',
      title: 'Webhooks predate the LAN-IP tracker',
      detail: "Hooks lack &ip=, so the cloud can't follow this device through DHCP changes yet.",
      fix: fix('reregister_webhooks', 'Upgrade webhooks'),
    });
  }
  if (
    record.role === SHELLY_ROLES.flood &&
    !relevant.some(({ event }) => event.includes('alarm_off'))
  ) {
    out.push({
      severity: 'warn',
      title: 'No flood.alarm_off webhook',
      detail: 'Flood alerts would never clear back to dry in the cloud.',
      fix: fix('reregister_webhooks', 'Re-register webhooks'),
    });
  }
  const blocking = out.some((f) => f.severity === 'error' && /webhook|cloud/i.test(f.title));
  if (!blocking) out.push(registeredRow(relevant, cloudHost, isHub, isCloud));
  return out;
}

function registeredRow(
  relevant: readonly HookUrl[],
  cloudHost: string,
  isHub: (u: URL) => boolean,
  isCloud: (u: URL) => boolean,
): HealthFinding {
  const hubUrl = relevant.find(({ url }) => isHub(url))?.url;
  const toCloud = relevant.some(({ url }) => isCloud(url));
  const hub = hubUrl?.hostname || 'the hub on this network';
  if (hubUrl && toCloud) {
    return {
      severity: 'ok',
      title: 'Alerts registered at the hub and the cloud',
      detail: `Webhooks point at ${hub}, which closes the valve on a flood even with the internet down, AND at ${cloudHost}, so an alert still goes out if the hub is the thing that is down.`,
    };
  }
  if (hubUrl) {
    return {
      severity: 'ok',
      title: 'Alerts registered via the hub',
      detail: `Webhooks point at ${hub} only. It closes the valve on a flood, but nothing alerts if the hub itself is down — the next scan aboard restores the cloud hook alongside it.`,
    };
  }
  return {
    severity: 'ok',
    title: 'Cloud alerts registered',
    detail: `Webhooks point at ${cloudHost}.`,
  };
}

/** The Shelly checks, in order: password, voltmeter, signal, address, firmware, cloud wiring. */
export function shellyFindings(
  record: Readonly<Partial<DeviceRecord>>,
  { info, status, hooks }: ShellyAnswers,
  ctx: ScanContext,
): HealthFinding[] {
  const out: HealthFinding[] = [];
  const authEn = member(info, 'auth_en');
  if (authEn === false) {
    out.push({
      severity: 'warn',
      title: 'No local password set',
      detail: 'Anyone on this network can control the device.',
      fix: fix('set_password', 'Set vehicle password'),
    });
  } else if (authEn === true) {
    out.push({
      severity: 'ok',
      title: 'Local password set',
      detail: 'Device requires authentication on its local API.',
    });
  }

  const hasStatus = typeof status === 'object' && status !== null;
  if (record.role === SHELLY_ROLES.battery && hasStatus) {
    out.push(
      voltmeterId(status) !== null
        ? { severity: 'ok', title: 'Voltmeter enabled', detail: 'Voltage measurement is active.' }
        : {
            severity: 'error',
            title: 'Voltmeter not enabled',
            detail: 'The 0-30 V voltmeter peripheral is not active, so no voltage is measured.',
            fix: fix('enable_voltmeter', 'Enable voltmeter (reboots device)'),
          },
    );
  }

  const dbm = readRssi(status);
  if (dbm !== null) {
    const sleepy = isScanSleepy(record);
    const cls = classifyRssi(dbm, { sleepy });
    out.push({
      severity: RSSI_SEVERITY[cls],
      title: `${rssiLabel(cls).text} (${Math.round(dbm)} dBm)`,
      detail: rssiAdvice(cls, sleepy),
    });
  }

  const moved = staleAddress(record, status);
  if (moved !== null) {
    out.push({
      severity: 'warn',
      title: 'Stored IP is stale',
      detail: `The app has ${text(record.localIp)} but the device is now at ${moved}. It self-heals from cloud telemetry; scanning fixed it for this session.`,
    });
  }

  out.push(...firmwareFinding(record));
  out.push(...cloudWiring(record, hooks, ctx));
  return out;
}
