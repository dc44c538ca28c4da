// A build that cannot reach the local network: discovery finds nothing without asking, the
// locator gives null, and the report target is the cloud with the browser's reason.
import { describe, expect, it, vi } from 'vitest';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { discoverHubs, locateRegisteredHub } from './hubDiscovery';
import { REPORT_REASONS, resolveSensorReportTarget } from './reportTarget';
import { FakeLan } from './testing/fakeLan';

vi.mock('../bridge/buildTarget', () => ({
  isNativeBuild: () => false,
  canReachLocalNetwork: () => false,
}));

const { shell } = setupProfile();

describe('outside a native build', () => {
  it('discovers nothing, locates nothing and reports to the cloud, asking nothing', async () => {
    setItem('lt_active_vehicle_id', 'v_1');
    setItem('lt_hub_key_v_1', 'key-of-tester');
    setItem('lt_devices', JSON.stringify([{ id: 'hub_abc', hubRole: true }]));
    const lan = new FakeLan().hub('127.0.0.1', {});
    expect(await discoverHubs({ fetchFn: lan.fetchFn, localIps: ['10.0.0.5'] })).toEqual([]);
    expect(await locateRegisteredHub({ fetchFn: lan.fetchFn, localIps: ['10.0.0.5'] })).toBeNull();
    expect(await resolveSensorReportTarget('https://cloud.test', 'secret')).toEqual({
      kind: 'cloud',
      base: 'https://cloud.test',
      reason: REPORT_REASONS.noLan,
    });
    expect(lan.requests).toEqual([]);
    expect(shell.callsOf('lan_http_request')).toEqual([]);
  });
});
