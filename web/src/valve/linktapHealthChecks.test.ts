// The LinkTap health findings as a table, and the reachability scan through the real bridge
// to the fake shell's `raw_linktap_post`.
import { describe, expect, it } from 'vitest';
import { failWith, setupFakeShell } from '../bridge/testing/fakeShell';
import type { DeviceRecord } from '../core/VehicleManager';
import { linktapHealthChecks, type LinkTapCheckContext } from './linktapHealthChecks';

const shell = setupFakeShell();

const VALVE: DeviceRecord = {
  id: 'tqm_lt_1',
  type: 'linktap_valve',
  linktapGatewayId: 'GW1',
  linktapDeviceId: 'D1',
};
const GATEWAY = { gatewayIp: '192.168.1.20', gatewayId: 'GW1' };
const ON_BOARD: LinkTapCheckContext = { signedIn: true, localDeviceHttp: true };

const titles = (findings: { severity: string; title: string }[]) =>
  findings.map((f) => `${f.severity}: ${f.title}`);

describe('linktapHealthChecks', () => {
  it.each([
    ['all in place', VALVE, GATEWAY, ON_BOARD, []],
    [
      'no linktapDeviceId',
      { ...VALVE, linktapDeviceId: undefined },
      GATEWAY,
      ON_BOARD,
      ['error: Valve not fully mapped'],
    ],
    [
      'context without LAN access',
      VALVE,
      { gatewayIp: '', gatewayId: '' },
      { ...ON_BOARD, localDeviceHttp: false, scan: true },
      ['info: Read-only in the web app'],
    ],
    [
      'no gateway address',
      VALVE,
      { gatewayIp: ' ', gatewayId: 'GW1' },
      { ...ON_BOARD, scan: true },
      ['warn: Local gateway address not set'],
    ],
    [
      'an address but no id',
      VALVE,
      { ...GATEWAY, gatewayId: '' },
      ON_BOARD,
      ['warn: No local gateway ID'],
    ],
    [
      'signed out, unmapped, no address: in order',
      { id: 'tqm_lt_2', type: 'linktap_valve' },
      { gatewayIp: '', gatewayId: '' },
      { signedIn: false, localDeviceHttp: true },
      ['error: Valve not fully mapped', 'warn: Local gateway address not set', 'info: Signed out'],
    ],
  ])('%s', async (_name, device, settings, context, want) => {
    expect(titles(await linktapHealthChecks(device, settings, context))).toEqual(want);
    expect(shell.callsOf('raw_linktap_post')).toEqual([]);
  });

  it('scans the gateway with the exact body and reports it reachable', async () => {
    shell.answer('raw_linktap_post', '{"ret":0,"is_watering":false}');
    const findings = await linktapHealthChecks({ ...VALVE, linktapDeviceId: 'D/1' }, GATEWAY, {
      ...ON_BOARD,
      scan: true,
    });
    expect(shell.callsOf('raw_linktap_post')).toEqual([
      { ip: '192.168.1.20', payload: '{"cmd":3,"gw_id":"GW1","dev_id":"D/1"}' },
    ]);
    expect(findings).toEqual([
      {
        severity: 'ok',
        title: 'Local gateway reachable',
        detail: 'Reached the LinkTap gateway at 192.168.1.20 — the on-LAN fast path is available.',
      },
    ]);
  });

  it('reports a gateway that does not answer, with empty ids in the body', async () => {
    shell.answer('raw_linktap_post', failWith('Failed to connect: timed out after 3000 ms'));
    const findings = await linktapHealthChecks(
      { id: 'tqm_lt_1', type: 'linktap_valve' },
      { gatewayIp: '192.168.1.20', gatewayId: '' },
      { ...ON_BOARD, scan: true },
    );
    expect(shell.callsOf('raw_linktap_post')[0]?.payload).toBe('{"cmd":3,"gw_id":"","dev_id":""}');
    expect(findings.at(-1)).toEqual({
      severity: 'warn',
      title: 'Local gateway not reachable',
      detail:
        "Couldn't reach the gateway at 192.168.1.20. Cloud control still works; check you're on the boat's network for the faster local path.",
    });
  });
});
