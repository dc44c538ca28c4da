import { describe, expect, it } from 'vitest';
import { checkShellyFirmware, ensureVoltmeter, setShellyTempUnit } from './shellyOps';
import type { RpcParams, ShellyCall } from './shellyRpc';

type Script = Record<string, unknown | ((params: RpcParams) => unknown)>;

/** A call function answering from a table by method; a missing method or an Error rejects. */
function scripted(script: Script) {
  const calls: [string, RpcParams][] = [];
  const call: ShellyCall = async (method, params = {}) => {
    calls.push([method, params]);
    if (!(method in script)) throw new Error(`Method ${method} not found`);
    const answer = script[method];
    const value =
      typeof answer === 'function' ? (answer as (p: RpcParams) => unknown)(params) : answer;
    if (value instanceof Error) throw value;
    return value;
  };
  return { call, methods: () => calls.map(([m]) => m), calls };
}

describe('ensureVoltmeter', () => {
  it.each<[string, Script, { reboot?: boolean }, unknown, string[]]>([
    [
      'one already running',
      { 'Shelly.GetStatus': { 'input:0': {}, 'voltmeter:100': { voltage: 12.6 } } },
      {},
      { id: 100, rebooted: false },
      ['Shelly.GetStatus'],
    ],
    [
      'a configured one under voltmeter, started by a reboot',
      {
        'Shelly.GetStatus': { 'input:0': {} },
        'SensorAddon.GetPeripherals': { voltmeter: { 'voltmeter:101': {} }, ds18b20: {} },
        'Shelly.Reboot': null,
      },
      {},
      { id: 101, rebooted: true },
      ['Shelly.GetStatus', 'SensorAddon.GetPeripherals', 'Shelly.Reboot'],
    ],
    [
      'a configured one at the top level, no reboot asked',
      { 'Shelly.GetStatus': {}, 'SensorAddon.GetPeripherals': { 'voltmeter:102': {} } },
      { reboot: false },
      { id: 102, rebooted: false },
      ['Shelly.GetStatus', 'SensorAddon.GetPeripherals'],
    ],
    [
      'none yet: added, and a failing reboot ignored',
      {
        'Shelly.GetStatus': {},
        'SensorAddon.GetPeripherals': { voltmeter: {} },
        'SensorAddon.AddPeripheral': { 'voltmeter:100': {} },
        'Shelly.Reboot': new Error('connection closed'),
      },
      {},
      { id: 100, rebooted: true },
      [
        'Shelly.GetStatus',
        'SensorAddon.GetPeripherals',
        'SensorAddon.AddPeripheral',
        'Shelly.Reboot',
      ],
    ],
    [
      'an add that names no voltmeter',
      {
        'Shelly.GetStatus': {},
        'SensorAddon.GetPeripherals': {},
        'SensorAddon.AddPeripheral': {},
      },
      {},
      { id: null, rebooted: false },
      ['Shelly.GetStatus', 'SensorAddon.GetPeripherals', 'SensorAddon.AddPeripheral'],
    ],
  ])('%s', async (_n, script, options, result, methods) => {
    const device = scripted(script);
    await expect(ensureVoltmeter(device.call, options)).resolves.toEqual(result);
    expect(device.methods()).toEqual(methods);
  });

  it('asks to add a voltmeter, and a failing add rejects', async () => {
    const device = scripted({
      'Shelly.GetStatus': {},
      'SensorAddon.GetPeripherals': {},
      'SensorAddon.AddPeripheral': new Error('No add-on attached'),
    });
    await expect(ensureVoltmeter(device.call)).rejects.toThrow('No add-on attached');
    expect(device.calls.at(-1)).toEqual(['SensorAddon.AddPeripheral', { type: 'voltmeter' }]);
    expect(device.methods()).not.toContain('Shelly.Reboot');
  });
});

describe('checkShellyFirmware', () => {
  it.each<[string, Script, unknown]>([
    [
      'a newer stable version',
      {
        'Shelly.GetDeviceInfo': { ver: '1.4.2' },
        'Shelly.CheckForUpdate': { stable: { version: '1.5.0' } },
      },
      { version: '1.4.2', updateVersion: '1.5.0' },
    ],
    [
      'the same version',
      {
        'Shelly.GetDeviceInfo': { ver: '1.4.2' },
        'Shelly.CheckForUpdate': { stable: { version: '1.4.2' } },
      },
      { version: '1.4.2' },
    ],
    [
      'only a beta',
      {
        'Shelly.GetDeviceInfo': { ver: '1.4.2' },
        'Shelly.CheckForUpdate': { beta: { version: '1.6.0-beta1' } },
      },
      { version: '1.4.2' },
    ],
    ['a failing check', { 'Shelly.GetDeviceInfo': { ver: '1.4.2' } }, { version: '1.4.2' }],
    [
      'a failing info',
      { 'Shelly.CheckForUpdate': { stable: { version: '1.5.0' } } },
      { updateVersion: '1.5.0' },
    ],
  ])('%s', async (_n, script, result) => {
    await expect(checkShellyFirmware(scripted(script).call)).resolves.toEqual(result);
  });
});

it.each<[string, string]>([
  ['f', 'F'],
  ['c', 'C'],
  ['x', 'C'],
])('setShellyTempUnit(%j) sends %j', async (unit, sent) => {
  const device = scripted({ 'HT_UI.SetConfig': { restart_required: false } });
  await setShellyTempUnit(device.call, unit);
  expect(device.calls).toEqual([['HT_UI.SetConfig', { config: { temperature_unit: sent } }]]);
});
