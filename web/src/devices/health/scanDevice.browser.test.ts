// A browser build: the Shelly scan skips everything on the device and sends nothing.
import { describe, expect, it, vi } from 'vitest';
import { setupProfile } from '../../core/testing/profileFixture';
import { scanContext, scanDevice } from './scanDevice';

vi.mock('../../bridge/target', () => ({ BUILD_TARGET: 'browser' }));

const { shell } = setupProfile();

describe('scanDevice in a browser build', () => {
  it('skips the on-device checks, keeps the firmware finding, and asks nothing', async () => {
    const ctx = await scanContext();
    expect(ctx.localDeviceHttp).toBe(false);
    const findings = await scanDevice(
      { id: 'tqm_sh_1', type: 'shelly_sensor', fwUpdateVersion: '1.5.1' },
      '192.168.1.50',
      { ctx, linktap: { gatewayIp: '', gatewayId: '' } },
    );
    expect(findings.map((f) => [f.severity, f.title])).toEqual([
      ['info', 'On-device checks skipped'],
      ['info', 'Firmware update available'],
    ]);
    expect(shell.callsOf('lan_http_request')).toEqual([]);
  });
});
