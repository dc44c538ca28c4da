// The device panel's maintenance actions against the device stand-in, through routedFetch and
// the real lan_http_request, with the vehicle's Device Password cached for the active vehicle.
import { beforeEach, describe, expect, it } from 'vitest';
import { setupProfile } from '../core/testing/profileFixture';
import {
  createLocalVehicle,
  getDevices,
  saveDevices,
  type DeviceRecord,
} from '../core/VehicleManager';
import { cacheDevicePassword } from '../core/vehicleSecretsClient';
import { answerLanHttpNatively } from '../hub/testing/nativeLanHttp';
import {
  applyVoltageOffset,
  checkDeviceFirmware,
  readVoltmeterNow,
  startDeviceFirmwareUpdate,
} from './shellyMaintenance';
import { setupShellyStandIn } from './testing/shellyStandIn';

const { shell } = setupProfile();

const PW = 'Harbour-Key 7';
const devices = setupShellyStandIn([
  { profile: 'uni', password: PW, voltmeter: 'status' },
  { profile: 'switch', password: PW },
  { profile: 'flood', password: PW, asleep: true },
  { profile: 'uni', password: PW },
]);
const UNI = 0;
const SWITCH = 1;
const FLOOD = 2;
const BARE_UNI = 3;

function record(i: number, extra: Partial<DeviceRecord> = {}): DeviceRecord {
  return {
    id: `tqm_sh_dev${i}`,
    type: 'shelly_sensor',
    role: 'Low Power Sensor',
    shellyDeviceId: devices.id(i),
    localIp: devices.host(i),
    ...extra,
  };
}

function stored(i: number): DeviceRecord | undefined {
  return getDevices().find((d) => d.id === `tqm_sh_dev${i}`);
}

/** What device `i` was sent, past the digest challenges. */
async function methodsSent(i: number): Promise<(string | null)[]> {
  return (await devices.control.requests())
    .filter((e) => e.device === devices.id(i) && e.path === '/rpc' && e.outcome !== 'challenged')
    .map((e) => e.method);
}

beforeEach(() => {
  answerLanHttpNatively(shell);
  cacheDevicePassword(createLocalVehicle('Test boat'), PW);
});

function keep(...records: DeviceRecord[]): void {
  saveDevices(records);
}

describe('checkDeviceFirmware', () => {
  it('a record without a host is refused at once', async () => {
    await expect(checkDeviceFirmware({ id: 'tqm_sh_x', shellyDeviceId: 'A1B2' })).resolves.toBe(
      '✗ No local address for this device.',
    );
  });

  it('an offered update is named and stored; once current, it is removed', async () => {
    keep(record(SWITCH));
    await expect(checkDeviceFirmware(record(SWITCH))).resolves.toBe('✓ Update available: v1.5.1');
    expect(stored(SWITCH)).toMatchObject({ fwVersion: '1.4.2', fwUpdateVersion: '1.5.1' });

    await devices.control.setState({ device: devices.id(SWITCH), ver: '1.5.1' });
    await expect(checkDeviceFirmware(stored(SWITCH) as DeviceRecord)).resolves.toBe(
      '✓ Up to date.',
    );
    expect(stored(SWITCH)?.fwVersion).toBe('1.5.1');
    expect(stored(SWITCH)).not.toHaveProperty('fwUpdateVersion');
  });

  it('an asleep battery device is asked to be woken; nothing is stored', async () => {
    keep(record(FLOOD, { batteryPowered: true }));
    await expect(checkDeviceFirmware(record(FLOOD, { batteryPowered: true }))).resolves.toBe(
      "✗ Couldn't reach the device — wake it (press its button) and retry.",
    );
    expect(stored(FLOOD)).not.toHaveProperty('fwVersion');
  });
});

describe('startDeviceFirmwareUpdate', () => {
  it('asks for the stable update', async () => {
    await expect(startDeviceFirmwareUpdate(record(SWITCH))).resolves.toBe(
      '✓ Update started — re-check in a couple minutes once it reboots.',
    );
    const log = await devices.control.requests();
    expect(
      log.find((e) => e.method === 'Shelly.Update' && e.outcome !== 'challenged'),
    ).toMatchObject({ params: { stage: 'stable' } });
  });

  it('a refused update fails', async () => {
    await devices.control.fault({
      device: devices.id(SWITCH),
      method: 'Shelly.Update',
      kind: 'error',
      code: -114,
      message: 'No connection',
    });
    await expect(startDeviceFirmwareUpdate(record(SWITCH))).resolves.toBe(
      '✗ Failed to start the update.',
    );
  });
});

describe('readVoltmeterNow', () => {
  it('the raw and the calibrated reading', async () => {
    await devices.control.setState({
      device: devices.id(UNI),
      status: { 'voltmeter:100': { id: 100, voltage: 12.4, xvoltage: 12.71 } },
    });
    await expect(readVoltmeterNow(record(UNI))).resolves.toBe('✓ raw 12.40 V → 12.71 V');
  });

  it('a raw reading alone', async () => {
    await expect(readVoltmeterNow(record(UNI))).resolves.toBe('✓ raw 12.61 V');
  });

  it('a device without a voltmeter', async () => {
    await expect(readVoltmeterNow(record(BARE_UNI))).resolves.toBe(
      '✗ no voltmeter — enable it first',
    );
  });

  it('an unreachable device gives its failure', async () => {
    await expect(readVoltmeterNow(record(FLOOD))).resolves.toMatch(/^✗ \S/);
  });
});

describe('applyVoltageOffset', () => {
  const uni = () => record(UNI, { voltCalOffset: 0.2 });

  it.each<[string, string, number]>([
    ['0.32', '✓ Offset +0.32 V written to the device (local + cloud now corrected).', 0.32],
    ['-0.15', '✓ Offset -0.15 V written to the device (local + cloud now corrected).', -0.15],
    [' +.5 ', '✓ Offset +0.5 V written to the device (local + cloud now corrected).', 0.5],
  ])('%j is written to the device and stored as a number', async (typed, line, n) => {
    keep(uni());
    await expect(applyVoltageOffset(uni(), typed)).resolves.toBe(line);
    const cal = (await devices.control.stateOf(devices.id(UNI))).xvoltage;
    expect(cal).toEqual({ 'voltmeter:100': { expr: `x + (${String(n)})`, unit: 'V' } });
    expect(stored(UNI)?.voltCalOffset).toBe(n);
    // The device's own reading now carries it.
    const status = await readVoltmeterNow(uni());
    expect(status).toBe(`✓ raw 12.61 V → ${(12.61 + n).toFixed(2)} V`);
  });

  it('0 clears the expression and removes the stored offset', async () => {
    keep(uni());
    await expect(applyVoltageOffset(uni(), '0')).resolves.toBe(
      '✓ Offset cleared on the device — showing raw reading.',
    );
    expect((await devices.control.stateOf(devices.id(UNI))).xvoltage).toEqual({
      'voltmeter:100': { expr: null, unit: null },
    });
    expect(stored(UNI)).not.toHaveProperty('voltCalOffset');
  });

  it('a blank entry applies the stored number', async () => {
    keep(uni());
    await expect(applyVoltageOffset(uni(), '  ')).resolves.toBe(
      '✓ Offset +0.2 V written to the device (local + cloud now corrected).',
    );
    expect((await devices.control.stateOf(devices.id(UNI))).xvoltage).toEqual({
      'voltmeter:100': { expr: 'x + (0.2)', unit: 'V' },
    });
  });

  it.each<[string, string, unknown]>([
    ['letters', 'abc', undefined],
    ['a formula that closes the bracket', '0.3)+x*0', undefined],
    ['an exponent', '1e3', undefined],
    ['a number whose text has an exponent', '0.0000001', undefined],
    ['a trailing dot and more', '1.2.3', undefined],
    ['Infinity', 'Infinity', undefined],
    ['blank, with a formula stored as the offset', '', '0.3)+x'],
    ['blank, with a non-finite stored offset', '', Number.NaN],
  ])('%s is refused and nothing is sent', async (_n, typed, storedOffset) => {
    keep(record(UNI, { voltCalOffset: storedOffset }));
    await expect(
      applyVoltageOffset(record(UNI, { voltCalOffset: storedOffset }), typed),
    ).resolves.toBe('✗ Enter a numeric offset (e.g. 0.32 or -0.15).');
    expect(await devices.control.requests()).toEqual([]);
  });

  it('a device without a voltmeter is told to enable it', async () => {
    await expect(applyVoltageOffset(record(BARE_UNI), '0.3')).resolves.toBe(
      '✗ No voltmeter component — tap “Enable voltmeter” first.',
    );
    expect(await methodsSent(BARE_UNI)).toEqual(['Shelly.GetStatus']);
  });

  it('a record without a host is refused', async () => {
    await expect(applyVoltageOffset({ id: 'tqm_sh_x' }, '0.3')).resolves.toBe(
      '✗ No local address for this device.',
    );
  });

  it('an asleep battery device fails with the advice to wake it', async () => {
    await expect(
      applyVoltageOffset(record(FLOOD, { batteryPowered: true }), '0.3'),
    ).resolves.toMatch(/^✗ .+ — wake the device and retry$/);
  });
});
