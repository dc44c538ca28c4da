// The device operations and the password roll-out against the device stand-in, through
// routedFetch and the real lan_http_request.
import { beforeEach, describe, expect, it } from 'vitest';
import { setupFakeShell } from '../bridge/testing/fakeShell';
import type { DeviceRecord } from '../core/VehicleManager';
import { answerLanHttpNatively } from '../hub/testing/nativeLanHttp';
import { pushDevicePassword } from './devicePassword';
import {
  checkShellyFirmware,
  ensureVoltmeter,
  setShellyPassword,
  setShellySwitch,
  setShellyTempUnit,
} from './shellyOps';
import { AUTH_FAILED_TEXT, shellyLanCall, shellyRpc } from './shellyRpc';
import { setupShellyStandIn } from './testing/shellyStandIn';

const shell = setupFakeShell();
beforeEach(() => answerLanHttpNatively(shell));

const OLD = 'Old-Mooring 1';
const NEW = 'New-Mooring 2';
const devices = setupShellyStandIn([
  { profile: 'switch', password: OLD },
  { profile: 'uni', rebootMs: 2500 },
  { profile: 'climate', asleep: true },
  { profile: 'flood', password: OLD },
  { profile: 'uni', voltmeter: 'peripherals', rebootMs: 300 },
  { profile: 'uni', voltmeter: 'peripherals-top', rebootMs: 300 },
]);
const SWITCH = 0;
const UNI = 1;
const CLIMATE = 2;
const FLOOD = 3;
const UNI_CONFIGURED = 4;
const UNI_CONFIGURED_TOP = 5;

async function methodsSent(device: number): Promise<(string | null)[]> {
  const id = devices.id(device);
  return (await devices.control.requests())
    .filter((e) => e.device === id && e.path === '/rpc' && e.outcome !== 'challenged')
    .map((e) => e.method);
}

describe('checkShellyFirmware', () => {
  it.each<[string, Record<string, unknown>, unknown]>([
    [
      'a newer stable version',
      { ver: '1.4.2', stable: '1.5.1' },
      { version: '1.4.2', updateVersion: '1.5.1' },
    ],
    ['the same version', { ver: '1.5.1', stable: '1.5.1' }, { version: '1.5.1' }],
    ['no stable version', { stable: null }, { version: '1.4.2' }],
  ])('%s', async (_n, state, result) => {
    await devices.control.setState({ device: devices.id(SWITCH), ...state });
    await expect(checkShellyFirmware(shellyLanCall(devices.host(SWITCH), OLD))).resolves.toEqual(
      result,
    );
  });

  it('a failing update check leaves no update', async () => {
    await devices.control.fault({
      device: devices.id(UNI),
      method: 'Shelly.CheckForUpdate',
      kind: 'error',
      code: -114,
      message: 'No connection',
    });
    await expect(checkShellyFirmware(shellyLanCall(devices.host(UNI)))).resolves.toEqual({
      version: '1.4.2',
    });
  });
});

describe('setShellyPassword', () => {
  it('the device takes the new password; then it admits the new one and refuses the old', async () => {
    await setShellyPassword(devices.host(SWITCH), devices.id(SWITCH), NEW, OLD);
    expect(await devices.control.check(devices.id(SWITCH), { password: NEW })).toBe(true);
    await expect(
      shellyRpc(devices.host(SWITCH), 'Shelly.GetStatus', {}, NEW),
    ).resolves.toHaveProperty('switch:0');
    await expect(shellyRpc(devices.host(SWITCH), 'Shelly.GetStatus', {}, OLD)).rejects.toThrow(
      AUTH_FAILED_TEXT,
    );
    // The log never shows the new ha1.
    expect(JSON.stringify(await devices.control.requests())).toContain('"ha1":"<redacted>"');
  });

  it('secures an open device with no current password', async () => {
    await setShellyPassword(devices.host(UNI), devices.id(UNI), NEW, null);
    expect(await devices.control.check(devices.id(UNI), { password: NEW })).toBe(true);
    expect((await devices.control.stateOf(devices.id(UNI))).authSet).toBe(true);
  });
});

describe('pushDevicePassword', () => {
  const record = (i: number, name: string): DeviceRecord => ({
    id: `tqm_sh_${i}`,
    type: 'shelly_sensor',
    name,
    role: 'Switch',
    shellyDeviceId: devices.id(i),
    localIp: devices.host(i),
  });

  it('a sleeping device is named as not updated, the others take it', async () => {
    const result = await pushDevicePassword(NEW, OLD, {
      devices: [
        record(SWITCH, 'Cabin fan'),
        record(CLIMATE, 'Cabin climate'),
        record(FLOOD, 'Bilge'),
      ],
    });
    expect(result.message).toBe(
      'Saved, but 1 device(s) did NOT update: Cabin climate. Sleeping sensors update on next wake; otherwise re-secure them from the device panel (a factory reset + re-pair may be needed).',
    );
    expect(result.updated).toBe(2);
    expect(await devices.control.check(devices.id(SWITCH), { password: NEW })).toBe(true);
    expect(await devices.control.check(devices.id(FLOOD), { password: NEW })).toBe(true);
  });

  it('a 404 page at the address does not count as updated', async () => {
    await devices.control.fault({
      device: devices.id(UNI),
      path: '/rpc',
      kind: 'raw',
      status: 404,
      body: '<html>Not Found</html>',
    });
    const result = await pushDevicePassword(NEW, OLD, { devices: [record(UNI, 'Old address')] });
    expect(result).toMatchObject({ ok: false, updated: 0, failed: ['Old address'] });
    expect((await devices.control.stateOf(devices.id(UNI))).authSet).toBe(false);
  });
});

describe('ensureVoltmeter', () => {
  const uni = () => shellyLanCall(devices.host(UNI));

  it('a running voltmeter ends it: nothing more is asked', async () => {
    await devices.control.setState({
      device: devices.id(UNI),
      status: { 'voltmeter:100': { voltage: 12.4 } },
    });
    await expect(ensureVoltmeter(uni())).resolves.toEqual({ id: 100, rebooted: false });
    expect(await methodsSent(UNI)).toEqual(['Shelly.GetStatus']);
  });

  it('adds one and reboots: the device goes away, then comes back with it', async () => {
    await expect(ensureVoltmeter(uni())).resolves.toEqual({ id: 100, rebooted: true });
    expect(await methodsSent(UNI)).toEqual([
      'Shelly.GetStatus',
      'SensorAddon.GetPeripherals',
      'SensorAddon.AddPeripheral',
      'Shelly.Reboot',
    ]);
    const log = await devices.control.requests();
    expect(log.find((e) => e.method === 'SensorAddon.AddPeripheral')?.params).toEqual({
      type: 'voltmeter',
    });
    // Down: the address refuses; then back with the voltmeter in its status.
    let sawDown = false;
    const started = Date.now();
    for (;;) {
      try {
        const status = (await uni()('Shelly.GetStatus')) as Record<string, unknown>;
        if (sawDown) {
          expect(status['voltmeter:100']).toBeDefined();
          break;
        }
      } catch (e) {
        expect(String(e)).toMatch(/^Request failed: /);
        sawDown = true;
      }
      expect(Date.now() - started).toBeLessThan(60_000);
      await new Promise((r) => setTimeout(r, 100));
    }
  });

  it.each<[string, number]>([
    ['under voltmeter', UNI_CONFIGURED],
    ['at the top level', UNI_CONFIGURED_TOP],
  ])('a configured voltmeter %s is started by a reboot, nothing added', async (_n, device) => {
    await expect(ensureVoltmeter(shellyLanCall(devices.host(device)))).resolves.toEqual({
      id: 100,
      rebooted: true,
    });
    expect(await methodsSent(device)).toEqual([
      'Shelly.GetStatus',
      'SensorAddon.GetPeripherals',
      'Shelly.Reboot',
    ]);
  });

  it('reboot false never reboots', async () => {
    await expect(ensureVoltmeter(uni(), { reboot: false })).resolves.toEqual({
      id: 100,
      rebooted: false,
    });
    expect(await methodsSent(UNI)).not.toContain('Shelly.Reboot');
    expect((await devices.control.stateOf(devices.id(UNI))).pending).toEqual(['voltmeter:100']);
  });

  it('a failing add rejects', async () => {
    await devices.control.fault({
      device: devices.id(UNI),
      method: 'SensorAddon.AddPeripheral',
      kind: 'error',
      code: -108,
      message: 'Peripheral limit reached',
    });
    await expect(ensureVoltmeter(uni())).rejects.toThrow('Peripheral limit reached');
  });
});

describe('the small operations', () => {
  it('setShellyTempUnit("f") sets F', async () => {
    await devices.control.wake(devices.id(CLIMATE), 30);
    await setShellyTempUnit(shellyLanCall(devices.host(CLIMATE)), 'f');
    expect((await devices.control.stateOf(devices.id(CLIMATE))).tempUnit).toBe('F');
  });

  it('setShellySwitch sends Switch.Set and the relay follows', async () => {
    await expect(setShellySwitch(devices.host(SWITCH), 0, true, OLD)).resolves.toEqual({
      was_on: false,
    });
    const sent = (await devices.control.requests()).filter((e) => e.method === 'Switch.Set');
    expect(sent.map((e) => e.params)).toEqual([
      { id: 0, on: true },
      { id: 0, on: true },
    ]);
    const state = await devices.control.stateOf(devices.id(SWITCH));
    expect(state.status['switch:0'].output).toBe(true);
  });
});
