// The health panel's fixes against the Shelly stand-in (the real lan_http_request) and the
// cloud stand-in, signed in, for the webhook secret and the vehicle's Device Password.
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { resolveWorkerBase } from '../../bridge/workerBase';
import { removeItem } from '../../core/profileStorage';
import { setupCloudStandIn, signIn, testbed } from '../../core/testing/cloudStandIn';
import { setupProfile } from '../../core/testing/profileFixture';
import {
  getDevices,
  saveDevices,
  saveVehiclesMap,
  switchVehicle,
  type DeviceRecord,
} from '../../core/VehicleManager';
import { storeDevicePassword } from '../../core/vehicleSecretsClient';
import { getWebhookSecret } from '../../core/webhookSecret';
import { REPORT_REASONS, resetReportTarget } from '../../hub/reportTarget';
import { answerLanHttpNatively } from '../../hub/testing/nativeLanHttp';
import { shellyLanCall, upkeepCloudOrHubHooks } from '../../shelly';
import { setupShellyStandIn } from '../../test/shellyStandIn';
import { HealthCheckPanel } from './HealthCheckPanel';

const { shell } = setupProfile();
setupCloudStandIn();
const devices = setupShellyStandIn([
  { profile: 'switch' },
  { profile: 'uni', rebootMs: 300 },
  { profile: 'flood', hookTypes: ['flood.alarm', 'flood.alarm_off'] },
]);
const SWITCH = 0;
const UNI = 1;
const FLOOD = 2;

const VID = 'v_health01';
const PW = 'Quay-Key 31';

const record = (i: number, role: string): DeviceRecord => ({
  id: `tqm_sh_h${i}`,
  type: 'shelly_sensor',
  role,
  shellyDeviceId: devices.id(i),
  localIp: devices.host(i),
});

let pauses: number[];
/** The pause before a rescan: recorded, then until the device is back from any reboot. */
async function pause(ms: number): Promise<void> {
  pauses.push(ms);
  const until = Date.now() + 60_000;
  for (;;) {
    const state = await devices.control.stateOf(devices.id(UNI));
    if (state.listening && (state.pending as unknown[]).length === 0) return;
    if (Date.now() > until) throw new Error('the device did not come back');
    await new Promise((r) => setTimeout(r, 50));
  }
}

async function vehicle({ inCloud = true, password = true } = {}): Promise<void> {
  const user = await signIn();
  if (inCloud)
    await testbed.seedDoc(`vehicles/${VID}`, { allowedUsers: [user.uid], owner: user.uid });
  saveVehiclesMap({ [VID]: { id: VID, config: {} } });
  switchVehicle(VID);
  if (password) expect(await storeDevicePassword(VID, PW)).toBe(true);
}

function mount(i: number, role: string): DeviceRecord {
  const r = record(i, role);
  saveDevices([r]);
  render(<HealthCheckPanel device={r} host={devices.host(i)} sleep={pause} />);
  return r;
}

const scanButton = () => screen.getByRole('button', { name: /Scan for issues|Scanning…/ });
const fixButton = (label: string) => screen.getByRole('button', { name: `🔧 ${label}` });

async function scanShows(title: string): Promise<void> {
  await waitFor(() => expect(scanButton()).toBeEnabled());
  fireEvent.click(scanButton());
  await screen.findByText(title);
  await waitFor(() => expect(scanButton()).toBeEnabled());
}

/** Nothing on screen carries a hook URL's key or the secret. */
async function noSecretShown(): Promise<void> {
  const secret = await getWebhookSecret();
  const text = document.body.textContent ?? '';
  expect(text).not.toMatch(/k=[^\s]/);
  if (secret) expect(text).not.toContain(secret);
}

beforeEach(() => {
  answerLanHttpNatively(shell);
  resetReportTarget();
  pauses = [];
});

describe('HealthCheckPanel fixes', () => {
  it('sets the vehicle password (realm = the id), then rescans after 1500 ms', async () => {
    await vehicle();
    mount(SWITCH, 'Switch');
    await scanShows('No local password set');
    fireEvent.click(fixButton('Set vehicle password'));
    await screen.findByText('Local password set');
    expect(pauses).toEqual([1500]);
    expect(screen.getByRole('status')).toHaveTextContent('✓ Applied — rescanning…');
    expect(await devices.control.check(devices.id(SWITCH), { password: PW })).toBe(true);
    const setAuth = (await devices.control.requests()).find((e) => e.method === 'Shelly.SetAuth');
    expect(setAuth?.params).toMatchObject({ user: 'admin', realm: devices.id(SWITCH) });
    await noSecretShown();
  });

  it('without a Device Password the fix fails and the device is left alone', async () => {
    await vehicle({ password: false });
    mount(SWITCH, 'Switch');
    await scanShows('No local password set');
    fireEvent.click(fixButton('Set vehicle password'));
    expect(
      await screen.findByText(
        '✗ Fix failed: This vehicle has no Shelly local password yet — set one in Settings → General first.',
      ),
    ).toBeInTheDocument();
    expect((await devices.control.requests()).some((e) => e.method === 'Shelly.SetAuth')).toBe(
      false,
    );
    expect(pauses).toEqual([]);
  });

  it('enables the voltmeter, waits 15 s for the reboot and finds it running', async () => {
    await vehicle();
    mount(UNI, 'Low Power Sensor');
    await scanShows('Voltmeter not enabled');
    fireEvent.click(fixButton('Enable voltmeter (reboots device)'));
    expect(
      await screen.findByText('Enabling the voltmeter — the device reboots to activate it…'),
    ).toBeInTheDocument();
    expect(await screen.findByText('Voltmeter enabled')).toBeInTheDocument();
    expect(pauses).toEqual([15_000]);
    expect(screen.getByRole('status')).toHaveTextContent(
      '✓ Applied — waiting for the device to reboot, then rescanning…',
    );
  });

  it('registers the cloud alerts with the secret and records the cloud base', async () => {
    await vehicle();
    // The card's upkeep has provisioned this target before, then the device lost its hooks:
    // the upkeep alone would send nothing now, the fix must.
    const r = record(FLOOD, 'Flood Sensor');
    saveDevices([r]);
    expect(await upkeepCloudOrHubHooks(r, shellyLanCall(devices.host(FLOOD)))).toHaveLength(2);
    await devices.control.setState({ device: devices.id(FLOOD), hooks: [] });
    expect(await upkeepCloudOrHubHooks(r, shellyLanCall(devices.host(FLOOD)))).toBeNull();
    saveDevices([r]);
    render(<HealthCheckPanel device={r} host={devices.host(FLOOD)} sleep={pause} />);
    await scanShows('Cloud alerts not registered');
    fireEvent.click(fixButton('Register cloud alerts'));
    await screen.findByText('Cloud alerts registered');
    expect(pauses).toEqual([1500]);
    // No hub on this vehicle: the report target's reason says why the cloud only.
    expect(screen.getByText(REPORT_REASONS.noHub)).toBeInTheDocument();
    const secret = await getWebhookSecret();
    expect(secret).not.toBe('');
    const hooks = (await devices.control.stateOf(devices.id(FLOOD))).hooks as {
      event: string;
      urls: string[];
    }[];
    expect(hooks.map((h) => h.event)).toEqual(['flood.alarm', 'flood.alarm_off']);
    for (const h of hooks) {
      const url = new URL(h.urls[0] as string);
      expect(url.host).toBe(new URL(resolveWorkerBase()).host);
      expect(url.searchParams.get('k')).toBe(secret);
    }
    expect(getDevices().find((d) => d.id === r.id)?.webhookCloudBase).toBe(resolveWorkerBase());
    await noSecretShown();
  });

  it('with no webhook secret the fix writes nothing and does not rescan', async () => {
    await vehicle({ inCloud: false, password: false });
    mount(FLOOD, 'Flood Sensor');
    await scanShows('Cloud alerts not registered');
    fireEvent.click(fixButton('Register cloud alerts'));
    expect(
      await screen.findByText(
        '✗ Fix failed: no webhook secret is stored for this vehicle yet — sign in and try again.',
      ),
    ).toBeInTheDocument();
    expect((await devices.control.stateOf(devices.id(FLOOD))).hooks).toEqual([]);
    expect(pauses).toEqual([]);
    expect(getDevices()[0]?.webhookCloudBase).toBeUndefined();
  });

  it('with no active vehicle the fix fails at once', async () => {
    await signIn();
    removeItem('lt_active_vehicle_id');
    mount(FLOOD, 'Flood Sensor');
    await scanShows('Cloud alerts not registered');
    fireEvent.click(fixButton('Register cloud alerts'));
    expect(await screen.findByText('✗ Fix failed: No active vehicle.')).toBeInTheDocument();
    expect((await devices.control.stateOf(devices.id(FLOOD))).hooks).toEqual([]);
  });
});
