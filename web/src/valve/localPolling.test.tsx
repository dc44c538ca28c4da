// The LinkTap start-up step: what it stores (app/startupLocalPolling.test.tsx: that it has run
// when the app first renders).
import { describe, expect, it } from 'vitest';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { throwingStorage } from '../test/storage';
import { LOCAL_POLLING_KEY, migrateLocalPolling } from './localPolling';

setupProfile();

const valve = (enabled?: boolean) =>
  enabled === undefined
    ? { id: 'v', type: 'linktap_valve' }
    : { id: 'v', type: 'linktap_valve', enabled };
const other = { id: 'h', type: 'network_device', hubRole: true };

describe('migrateLocalPolling', () => {
  it.each([
    { case: 'no devices key', ip: '10.0.0.5', devices: undefined, stored: 'true' },
    { case: 'no valves', ip: '10.0.0.5', devices: [other], stored: 'true' },
    { case: 'one enabled valve', ip: '10.0.0.5', devices: [valve(false), valve()], stored: 'true' },
    {
      case: 'a stored "false" too',
      ip: '10.0.0.5',
      devices: [valve(true)],
      before: 'false',
      stored: 'true',
    },
    { case: 'all valves disabled', ip: '10.0.0.5', devices: [valve(false), other], stored: null },
    { case: 'no gateway address', ip: undefined, devices: [valve()], stored: null },
    { case: 'a blank gateway address', ip: '  ', devices: [], before: 'false', stored: 'false' },
    { case: 'devices that are not JSON', ip: '10.0.0.5', devices: '[{', stored: null },
    { case: 'devices that are not a list', ip: '10.0.0.5', devices: '{}', stored: null },
  ])('$case', ({ ip, devices, before, stored }) => {
    if (ip !== undefined) setItem('lt_gateway_ip', ip);
    if (devices !== undefined) {
      setItem('lt_devices', typeof devices === 'string' ? devices : JSON.stringify(devices));
    }
    if (before !== undefined) setItem(LOCAL_POLLING_KEY, before);
    expect(() => migrateLocalPolling()).not.toThrow();
    expect(getItem(LOCAL_POLLING_KEY)).toBe(stored);
  });

  it('swallows a profile that cannot be read or written', () => {
    expect(() => migrateLocalPolling(throwingStorage)).not.toThrow();
    const full = {
      getItem: (key: string) => (key === 'lt_gateway_ip' ? '10.0.0.5' : null),
      setItem: throwingStorage.setItem,
    };
    expect(() => migrateLocalPolling(full)).not.toThrow();
  });
});
