// The diagnostic bundle from a profile full of secrets and positions: its layout, and that none
// of them survive into the text.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { privacyPortalUrl } from '../bridge/deployment';
import { appendDeviceEvent } from '../alarms/eventLog';
import { setIdTokenSource } from '../core/cloudAuth';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { createLocalVehicle, getActiveVehicleId } from '../core/VehicleManager';
import { INSTALL_ID_KEY } from '../position';
import { buildDiagnosticBundle, shareOrCopyText, supportPortalLink } from './diagnostics';
import { setupShareFakes, type ShareFake } from './testing/shareFakes';

const { shell } = setupProfile();
const fakes = setupShareFakes();

const ID_TOKEN = 'eyJhbGciOiJub25lIn0.eyJzdWIiOiJ1MSJ9.';
const API_TOKEN = 'blk_apitoken_5f9e2c';
const NOW = Date.UTC(2026, 11, 17, 9, 30);

// Every secret the profile can hold, each with a value that appears nowhere else.
function seedSecrets(vid: string): string[] {
  const seeded: [string, string][] = [
    ['sh_local_password', 'SEED-devpass-01'],
    // Its value is the vehicle's id, which the bundle names.
    ['sh_local_password_vid', vid],
    ['sh_webhook_secret', 'SEED-webhook-02'],
    ['sh_auth_key', 'SEED-authkey-03'],
    ['lt_router_backups', JSON.stringify([{ mac: 'aa', config: 'SEED-backup-04' }])],
    [`sh_wifi_${vid}`, JSON.stringify({ ssid: 'BoatNet', password: 'SEED-wifi-05' })],
    [`lt_hub_key_${vid}`, 'SEED-hubkey-06'],
    [`lt_hublite_key_${vid}_hub_1`, 'SEED-hublite-07'],
    [`lt_hub_shelly_armed_${vid}`, 'SEED-armed-08'],
    ['net_cred_net_1', JSON.stringify({ user: 'root', password: 'SEED-netcred-09' })],
    ['gps_cred_gps_1', JSON.stringify({ user: 'gpsadmin', pass: 'SEED-gpscred-10' })],
    ['sh_api_tokens', JSON.stringify([{ id: 't1', token: API_TOKEN }])],
  ];
  for (const [k, v] of seeded) setItem(k, v);
  return [
    'SEED-devpass-01',
    'SEED-webhook-02',
    'SEED-authkey-03',
    'SEED-backup-04',
    'SEED-wifi-05',
    'SEED-hubkey-06',
    'SEED-hublite-07',
    'SEED-armed-08',
    'SEED-netcred-09',
    'SEED-gpscred-10',
    API_TOKEN,
  ];
}

const DEVICES = [
  {
    id: 'sh_1',
    type: 'shelly_sensor',
    name: 'Bilge sensor',
    role: 'bilge',
    shellyDeviceId: 'shellyflood-01',
    localIp: '10.0.0.5',
    webhookCloudBase: 'https://user:REC-urlpass@cloud.example/hook?k=REC-urlkey',
    password: 'REC-password-1',
    token: 'REC-token-2',
    enabled: false,
  },
  {
    id: 'gps_1',
    type: 'gps_source',
    name: 'Router GPS',
    gpsSource: 'router',
    gpsMode: 'tcp',
    gpsUser: 'REC-gpsuser-3',
    gpsPass: 'REC-gpspass-4',
  },
  {
    id: 'net_1',
    type: 'network_device',
    role: 'router',
    netVendor: 'acme',
    netHost: '192.168.8.1',
    netGpsKind: 'usb',
    netProvidesGps: true,
    netPassword: 'REC-netpass-5',
  },
  { id: 'hub_1', type: 'network_device', name: 'Hub', hubRole: true, apiKey: 'REC-apikey-6' },
];

beforeEach(() => {
  shell.answers({ 'plugin:app|version': '1.0.98' });
});
afterEach(() => vi.restoreAllMocks());

function seedProfile(): string[] {
  createLocalVehicle('Sea Breeze', 'boat');
  const vid = getActiveVehicleId();
  const secrets = seedSecrets(vid);
  setItem('lt_devices', JSON.stringify(DEVICES));
  setItem(INSTALL_ID_KEY, 'inst_abc123');
  appendDeviceEvent('sh_1', {
    ts: NOW - 60_000,
    type: 'info',
    message: 'Report sent to http://10.0.0.5/api/shelly?vid=v1&k=SECRETVALUE123',
  });
  appendDeviceEvent('sh_1', {
    ts: NOW - 30_000,
    type: 'warning',
    message: `hub key SEED-hubkey-06 refused`,
  });
  appendDeviceEvent('gps_1', {
    ts: NOW - 20_000,
    type: 'danger',
    message: 'Dragging at 47.60621, -122.33207',
  });
  appendDeviceEvent('gps_1', {
    ts: NOW - 10_000,
    type: 'info',
    message: `token ${API_TOKEN} and bearer ${ID_TOKEN} seen; fix -33.8688 151.2093 kept`,
  });
  setIdTokenSource(() => ID_TOKEN);
  return [...secrets, 'SECRETVALUE123', 'REC-urlpass', 'REC-urlkey', ID_TOKEN];
}

describe('buildDiagnosticBundle', () => {
  it('follows the layout and holds no secret, record credential or position', async () => {
    const secrets = seedProfile();
    const text = await buildDiagnosticBundle({ uid: 'u_support1', arch: 'x86_64', now: NOW });
    const lines = text.split('\n');
    expect(lines[0]).toBe('Berthlark — diagnostic bundle');
    expect(lines[1]).toBe('generated: 2026-12-17T09:30:00.000Z');
    const headings = lines.filter((l) => l.startsWith('— '));
    expect(headings).toEqual([
      '— Build —',
      '— Account —',
      '— Vehicle —',
      '— Devices (4) —',
      '— Event log (last 10 per device) —',
    ]);
    expect(lines).toEqual(
      expect.arrayContaining([
        'app version: 1.0.98',
        'architecture: x86_64',
        'signed in: yes',
        'uid: u_support1',
        'install: inst_abc123',
        `id: ${getActiveVehicleId()}`,
        'type: boat',
        '• Bilge sensor — shelly_sensor / bilge [sh_1]',
        '  shellyDeviceId=shellyflood-01 localIp=10.0.0.5 webhookCloudBase=https://cloud.example/hook enabled=false',
        '• (unnamed) — network_device / router [net_1]',
        '  netVendor=acme netHost=192.168.8.1 netProvidesGps=true gpsKind=usb',
        '• Hub — network_device / (no role) [hub_1]',
        '  hubRole=true',
        'Bilge sensor:',
        '  2026-12-17T09:29:00.000Z  info  Report sent to http://10.0.0.5/api/shelly',
        '  2026-12-17T09:29:30.000Z  warning  hub key [redacted] refused',
        'Router GPS:',
        '  2026-12-17T09:29:40.000Z  danger  Dragging at [position]',
      ]),
    );
    // Each section ends with an empty line.
    for (const h of headings) expect(lines[lines.indexOf(h) - 1]).toBe('');
    expect(text).toContain('fix [position] kept');
    for (const s of secrets) expect(text, s).not.toContain(s);
    for (const d of DEVICES)
      for (const [k, v] of Object.entries(d))
        if (/pass|token|user|key/i.test(k)) expect(text, k).not.toContain(String(v));
  });

  it('lists a valve’s log from where the valve keeps it, under its LinkTap id', async () => {
    createLocalVehicle('Sea Breeze', 'boat');
    setItem(
      'lt_devices',
      JSON.stringify([
        {
          id: 'lt_rec1',
          type: 'linktap',
          name: 'Fresh water',
          linktapDeviceId: '7E3F1A2B004B1200',
        },
      ]),
    );
    appendDeviceEvent('7E3F1A2B004B1200', {
      ts: NOW - 5_000,
      type: 'danger',
      message: 'CRITICAL: Flood Sensor Triggered! Instantly closing the valve.',
    });
    const lines = (await buildDiagnosticBundle({ uid: null, arch: 'x86_64', now: NOW })).split(
      '\n',
    );
    expect(lines).toEqual(
      expect.arrayContaining([
        'Fresh water:',
        '  2026-12-17T09:29:55.000Z  danger  CRITICAL: Flood Sensor Triggered! Instantly closing the valve.',
      ]),
    );
  });

  it('writes the fallbacks for what is not known', async () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('');
    const text = await buildDiagnosticBundle({ uid: null, arch: null, now: null });
    expect(text.split('\n')).toEqual(
      expect.arrayContaining([
        'generated: unknown',
        'architecture: (not reported by this build)',
        'user agent: unknown',
        'signed in: no',
        'uid: (signed out)',
        'install: unknown',
        'id: (none)',
        'type: (unset)',
        '— Devices (0) —',
        '(none configured)',
        '(no entries)',
      ]),
    );
  });
});

describe('shareOrCopyText', () => {
  it.each<[ShareFake, 'works' | 'refuses', string]>([
    ['resolves', 'works', 'shared'],
    ['cancelled', 'works', 'shared'],
    ['none', 'works', 'copied'],
    ['none', 'refuses', 'failed'],
  ])('share %s, clipboard %s: %s', async (share, clipboard, want) => {
    fakes.set(share, clipboard);
    expect(await shareOrCopyText('bundle')).toBe(want);
    expect(fakes.copied).toEqual(want === 'copied' ? ['bundle'] : []);
  });
});

describe('supportPortalLink', () => {
  it.each([
    [{ appVersion: '1.0.98', arch: 'x86_64' }, 'tab=support&src=app&v=1.0.98&arch=x86_64'],
    [{ appVersion: null, arch: null }, 'tab=support&src=app'],
  ])('%o', (opts, query) => {
    const base = new URL(privacyPortalUrl);
    expect(supportPortalLink(opts)).toBe(`${base.origin}${base.pathname}?${query}`);
  });
});
