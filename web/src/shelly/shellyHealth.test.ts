import { describe, expect, it } from 'vitest';
import type { DeviceRecord } from '../core/VehicleManager';
import {
  everReachedOnLan,
  isSleepySensor,
  reportingFacts,
  reportingHealth,
  reportingNoticeTitle,
  shellyFindings,
  staleAddress,
  type HealthFinding,
  type ScanContext,
} from './shellyHealth';
import { shellyReportUrl } from './webhookProvisioning';

const CLOUD = 'https://api.berthlark.test';
const S = 'whsec/S+1';
const ID = 'shellyflood-ab12';
const HUB = 'http://10.213.0.1:8722';

const ctx = (patch: Partial<ScanContext> = {}): ScanContext => ({
  webhookBase: CLOUD,
  webhookSecret: S,
  signedIn: true,
  localDeviceHttp: true,
  ...patch,
});

const url = (base: string, path: string, event: string, secret = S) =>
  shellyReportUrl(base, path, 'v_1', ID, event, secret);
const hub = (event: string, secret = S) => url(HUB, '/api/hub/shelly', event, secret);
const cloud = (event: string, secret = S) => url(CLOUD, '/api/shelly', event, secret);
const noIp = (u: string) => u.replace('&ip=${status.wifi.sta_ip}', '');
const hooks = (...list: [string, string[]][]) => ({
  hooks: list.map(([event, urls], i) => ({ id: i + 1, event, urls })),
});

const FLOOD: DeviceRecord = { id: 'tqm_sh_1', type: 'shelly_sensor', role: 'Flood Sensor' };
const SWITCH: DeviceRecord = { id: 'tqm_sh_2', type: 'shelly_sensor', role: 'Switch' };
const BATTERY: DeviceRecord = { id: 'tqm_sh_3', type: 'shelly_sensor', role: 'Low Power Sensor' };

const brief = (findings: HealthFinding[]) =>
  findings.map((f) => [f.severity, f.title, f.fix?.label ?? null]);

describe('shellyFindings', () => {
  const both = (f: (e: string) => string) =>
    hooks(['flood.alarm', [f('flood.alarm')]], ['flood.alarm_off', [f('flood.alarm_off')]]);
  // [case, record, answers, context, findings as [severity, title, fix label]]
  it.each<[string, DeviceRecord, object, ScanContext, unknown[]]>([
    [
      'hub URLs only',
      FLOOD,
      { hooks: both(hub) },
      ctx(),
      [['ok', 'Alerts registered via the hub', null]],
    ],
    [
      'no relevant URL (a relay and a foreign one)',
      FLOOD,
      {
        hooks: hooks(['flood.alarm', ['http://10.213.0.1:8181/cgi-bin/report?event=x', 'nope']]),
      },
      ctx(),
      [['error', 'Cloud alerts not registered', 'Register cloud alerts']],
    ],
    [
      'cloud URLs without k',
      FLOOD,
      { hooks: both((e) => cloud(e, '')) },
      ctx(),
      [['error', 'Webhooks missing the auth secret', 'Re-register webhooks']],
    ],
    [
      "an old secret's k",
      FLOOD,
      { hooks: both((e) => cloud(e, 'whsec-old')) },
      ctx(),
      [['error', 'Webhooks missing the auth secret', 'Re-register webhooks']],
    ],
    [
      'one hook right, one stale',
      FLOOD,
      {
        hooks: hooks(
          ['flood.alarm', [cloud('flood.alarm')]],
          ['flood.alarm_off', [cloud('flood.alarm_off', 'whsec-old')]],
        ),
      },
      ctx(),
      [['error', 'Webhooks missing the auth secret', 'Re-register webhooks']],
    ],
    [
      'the right k',
      FLOOD,
      { hooks: both(cloud) },
      ctx(),
      [['ok', 'Cloud alerts registered', null]],
    ],
    [
      'no secret stored: any k will do',
      FLOOD,
      { hooks: both((e) => cloud(e, '')) },
      ctx({ webhookSecret: '' }),
      [['ok', 'Cloud alerts registered', null]],
    ],
    [
      'no &ip=',
      SWITCH,
      { hooks: hooks(['switch.on', [noIp(cloud('switch.on'))]]) },
      ctx(),
      [
        ['info', 'Webhooks predate the LAN-IP tracker', 'Upgrade webhooks'],
        ['ok', 'Cloud alerts registered', null],
      ],
    ],
    [
      'a flood sensor without alarm_off',
      FLOOD,
      { hooks: hooks(['flood.alarm', [cloud('flood.alarm')]], ['flood.alarm_off', ['x:y']]) },
      ctx(),
      [
        ['warn', 'No flood.alarm_off webhook', 'Re-register webhooks'],
        ['ok', 'Cloud alerts registered', null],
      ],
    ],
    [
      'hub and cloud URLs',
      FLOOD,
      {
        hooks: hooks(
          ['flood.alarm', [hub('flood.alarm'), cloud('flood.alarm')]],
          ['flood.alarm_off', [hub('flood.alarm_off'), cloud('flood.alarm_off')]],
        ),
      },
      ctx(),
      [['ok', 'Alerts registered at the hub and the cloud', null]],
    ],
    [
      'signed out, no password',
      SWITCH,
      { info: { auth_en: false }, hooks: both(cloud) },
      ctx({ signedIn: false }),
      [
        ['warn', 'No local password set', 'Set vehicle password'],
        ['info', 'Cloud alert checks skipped', null],
      ],
    ],
    [
      'a password, hooks unread',
      SWITCH,
      { info: { auth_en: true } },
      ctx(),
      [['ok', 'Local password set', null]],
    ],
    [
      'a battery sensor without its voltmeter',
      BATTERY,
      { status: { 'input:0': {} } },
      ctx(),
      [['error', 'Voltmeter not enabled', 'Enable voltmeter (reboots device)']],
    ],
    [
      'a battery sensor with its voltmeter',
      BATTERY,
      { status: { 'voltmeter:100': { voltage: 12.6 } } },
      ctx(),
      [['ok', 'Voltmeter enabled', null]],
    ],
    ['a battery sensor without a status', BATTERY, {}, ctx(), []],
    [
      'weak signal on mains',
      SWITCH,
      { status: { wifi: { rssi: -80 } } },
      ctx(),
      [['warn', 'Weak signal (-80 dBm)', null]],
    ],
    [
      'marginal signal on mains',
      SWITCH,
      { status: { wifi: { rssi: -74.6 } } },
      ctx(),
      [['info', 'Marginal signal (-75 dBm)', null]],
    ],
    [
      'a battery device needs more margin',
      { ...SWITCH, batteryPowered: true },
      { status: { wifi: { rssi: -65 } } },
      ctx(),
      [['info', 'Marginal signal (-65 dBm)', null]],
    ],
    [
      'a firmware update',
      { ...SWITCH, fwUpdateVersion: '1.4.2' },
      {},
      ctx(),
      [['info', 'Firmware update available', null]],
    ],
  ])('%s', (_name, record, answers, context, want) => {
    const findings = shellyFindings(
      record,
      { info: null, status: null, hooks: null, ...answers },
      context,
    );
    expect(brief(findings)).toEqual(want);
    // Hosts only: no finding carries a hook URL's key or the secret (the auth-secret finding
    // names the "&k=" parameter itself, with nothing after it).
    expect(JSON.stringify(findings)).not.toMatch(/k=[^\s]|whsec/);
  });

  it('names the hosts in the details', () => {
    const [viaHub] = shellyFindings(FLOOD, { info: null, status: null, hooks: both(hub) }, ctx());
    expect(viaHub?.detail).toBe(
      'Webhooks point at 10.213.0.1 only. It closes the valve on a flood, but nothing alerts if the hub itself is down — the next scan aboard restores the cloud hook alongside it.',
    );
    const [none] = shellyFindings(FLOOD, { info: null, status: null, hooks: {} }, ctx());
    expect(none?.detail).toBe(
      'No webhook points at api.berthlark.test, so floods/telemetry never reach the cloud.',
    );
    const [atCloud] = shellyFindings(
      FLOOD,
      { info: null, status: null, hooks: both(cloud) },
      ctx(),
    );
    expect(atCloud?.detail).toBe('Webhooks point at api.berthlark.test.');
    const wifi = shellyFindings(
      SWITCH,
      { info: null, status: { wifi: { rssi: -80 } }, hooks: null },
      ctx(),
    );
    expect(wifi[0]?.detail).toMatch(/^The device retries through a marginal link/);
    const fw = shellyFindings(
      { ...SWITCH, fwUpdateVersion: '1.4.2' },
      { info: null, status: null, hooks: null },
      ctx(),
    );
    expect(fw[0]?.detail).toBe('v1.4.2 is available — use the Firmware section below.');
  });

  it('compares cloud hosts with their port', () => {
    const other = (e: string) => url('https://api.berthlark.test:8443', '/api/shelly', e);
    const [row] = shellyFindings(FLOOD, { info: null, status: null, hooks: both(other) }, ctx());
    expect(row?.title).toBe('Cloud alerts not registered');
  });
});

describe('stale address', () => {
  it.each<[string, unknown, string | null]>([
    ['a new LAN address', '192.168.1.77', '192.168.1.77'],
    ['the same address', '192.168.1.50', null],
    ['loopback', '127.0.0.9', null],
    ['three parts', '10.0.0', null],
    ['an octet past 255', '10.0.0.256', null],
    ['unset', '0.0.0.0', null],
    ['a host name', 'evil.example', null],
  ])('%s', (_name, staIp, want) => {
    const record = { ...SWITCH, localIp: '192.168.1.50' };
    const status = { wifi: { sta_ip: staIp } };
    expect(staleAddress(record, status)).toBe(want);
    const titles = shellyFindings(record, { info: null, status, hooks: null }, ctx()).map(
      (f) => f.title,
    );
    expect(titles.includes('Stored IP is stale')).toBe(want !== null);
  });

  it('needs a stored address to be stale', () => {
    expect(staleAddress(SWITCH, { wifi: { sta_ip: '192.168.1.77' } })).toBeNull();
  });
});

describe('reportingHealth', () => {
  it.each<[string, Partial<DeviceRecord>, string, boolean, string]>([
    ['written by the app', { webhookCloudBase: CLOUD, role: 'Flood Sensor' }, 'ok', false, ''],
    [
      'a sleepy flood sensor never on the LAN',
      { shellyDeviceId: ID, role: 'Flood Sensor', localIp: '0.0.0.0' },
      'unknown',
      true,
      'This sensor sleeps to save battery, so the app has never been able to check where it reports. Wake it (press its button) while the app is open to set up and verify its alerts.',
    ],
    [
      'a mains leak sensor with an address',
      { shellyDeviceId: 'shellyplus1-9', role: 'Leak relay', localIp: '192.168.1.5' },
      'unconfigured',
      true,
      'This sensor has no alert destination set up, so a flood would not reach you or close the valve. Open it in the app while it is awake to fix this.',
    ],
    [
      'a sleepy climate sensor',
      { shellyDeviceId: 'shellyplusht-1', role: 'Environmental Sensor' },
      'unknown',
      false,
      'This sensor sleeps to save battery, so the app has not been able to check where it reports. Wake it while the app is open to verify.',
    ],
    [
      'a switch with an address',
      { shellyDeviceId: 'shellyplus1pm-9', role: 'Switch', localIp: '192.168.1.5' },
      'unconfigured',
      false,
      'This sensor has no reporting destination set up yet.',
    ],
  ])('%s', (_name, record, health, urgent, detail) => {
    expect(reportingHealth(reportingFacts(record))).toEqual({ health, urgent, detail });
  });

  it('titles the notice by urgency', () => {
    expect(reportingNoticeTitle(true)).toBe('⚠️ Alerts not verified');
    expect(reportingNoticeTitle(false)).toBe('Reporting not verified');
  });

  it.each<[string, string, boolean]>([
    ['shellyflood-ab12', '', true],
    ['ShellyHT-1', '', true],
    ['shellyplus1pm-9', 'Leak watch', true],
    ['shellyplus1pm-9', 'Switch', false],
    ['shellyblu-door', 'Switch', true],
    ['shellyplus1pm-window', 'Switch', false],
    ['shellyplusht-1', '', true],
    ['', 'FLOOD', true],
  ])('isSleepySensor(%s, %s) is %s', (id, role, want) => {
    expect(isSleepySensor(id, role)).toBe(want);
  });

  it.each<[unknown, boolean]>([
    ['192.168.1.5', true],
    ['0.0.0.0', false],
    ['127.0.0.2', false],
    ['10.0.0', false],
    [undefined, false],
  ])('everReachedOnLan(%s) is %s', (localIp, want) => {
    expect(everReachedOnLan({ localIp })).toBe(want);
  });
});
