import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { setupFakeShell } from '../bridge/testing/fakeShell';
import type { DeviceRecord } from '../core/VehicleManager';
import { pushDevicePassword, type SetShellyPassword } from './devicePassword';

const shelly = (id: string, fields: Partial<DeviceRecord>): DeviceRecord => ({
  id,
  type: 'shelly_sensor',
  role: 'Flood Sensor',
  ...fields,
});

function recorder(answer: (host: string) => Promise<unknown>) {
  const calls: [string, string, string, string | null][] = [];
  const setShellyPassword: SetShellyPassword = (host, realm, next, current) => {
    calls.push([host, realm, next, current]);
    return answer(host);
  };
  return { calls, setShellyPassword };
}

// Installed for every case, so the default road can never leave the process.
const shell = setupFakeShell();

describe('pushDevicePassword', () => {
  it('asks every reachable Shelly device, by its local IP else its mDNS host', async () => {
    const devices: DeviceRecord[] = [
      shelly('a', { name: 'Bilge', shellyDeviceId: 'shellyflood-a1', localIp: ' 192.168.1.5 ' }),
      shelly('b', { name: 'Cabin', shellyDeviceId: 'shellyht-b2', mdnsHost: 'shellyht-b2.local' }),
      // Not candidates: no address, no Shelly id, not a Shelly.
      shelly('c', { name: 'Nowhere', shellyDeviceId: 'shellyflood-c3' }),
      shelly('d', { name: 'No id', localIp: '192.168.1.7' }),
      { id: 'e', type: 'linktap_valve', shellyDeviceId: 'x', localIp: '192.168.1.8' },
    ];
    const { calls, setShellyPassword } = recorder(async () => ({ ok: true }));
    const result = await pushDevicePassword('NewPw234', 'OldPw234', { devices, setShellyPassword });
    expect(calls).toEqual([
      ['192.168.1.5', 'shellyflood-a1', 'NewPw234', 'OldPw234'],
      ['shellyht-b2.local', 'shellyht-b2', 'NewPw234', 'OldPw234'],
    ]);
    expect(result).toMatchObject({ ok: true, updated: 2, failed: [] });
    expect(result.message).toBe('✓ Password updated on 2 devices.');
  });

  it.each<[string, DeviceRecord[], string]>([
    ['no candidates', [], '✓ Password saved (no reachable Shelly devices to update).'],
    [
      'one device',
      [shelly('a', { shellyDeviceId: 's1', localIp: '10.0.0.2' })],
      '✓ Password updated on 1 device.',
    ],
  ])('the message for %s', async (_n, devices, message) => {
    const { setShellyPassword } = recorder(async () => undefined);
    expect((await pushDevicePassword('N', 'O', { devices, setShellyPassword })).message).toBe(
      message,
    );
  });

  it('names the devices that did not update: a rejection or a failed result record', async () => {
    const devices = [
      shelly('a', { name: 'Bilge', shellyDeviceId: 's1', localIp: '10.0.0.1' }),
      shelly('b', { shellyDeviceId: 's2', localIp: '10.0.0.2' }),
      shelly('c', { name: 'Fine', shellyDeviceId: 's3', localIp: '10.0.0.3' }),
      shelly('d', { name: 'Says no', shellyDeviceId: 's4', localIp: '10.0.0.4' }),
    ];
    const { setShellyPassword } = recorder(async (host) => {
      if (host === '10.0.0.1') throw 'timed out';
      if (host === '10.0.0.2') throw new Error('401');
      if (host === '10.0.0.4') return { ok: false, error: 'Unauthorized' };
      return { ok: true };
    });
    const result = await pushDevicePassword('N', 'O', { devices, setShellyPassword });
    expect(result).toMatchObject({
      ok: false,
      updated: 1,
      failed: ['Bilge', 'Flood Sensor', 'Says no'],
    });
    expect(result.message).toBe(
      'Saved, but 3 device(s) did NOT update: Bilge, Flood Sensor, Says no. Sleeping sensors update on next wake; otherwise re-secure them from the device panel (a factory reset + re-pair may be needed).',
    );
  });

  it('by default each device is asked over its RPC, and an error page is no success', async () => {
    const devices = [
      shelly('a', { name: 'Bilge', shellyDeviceId: 'shellyflood-a1', localIp: '10.0.0.1' }),
      shelly('b', { name: 'Cabin', shellyDeviceId: 'shellyht-b2', localIp: '10.0.0.2' }),
    ];
    shell.answer('lan_http_request', ({ url }) =>
      url === 'http://10.0.0.1/rpc'
        ? { status: 200, body: '{"id":1,"result":null}', headers: {} }
        : { status: 404, body: '<html>Not Found</html>', headers: {} },
    );
    const result = await pushDevicePassword('NewPw234', '', { devices });
    expect(result).toMatchObject({ updated: 1, failed: ['Cabin'] });
    const frame = JSON.parse(String(shell.callsOf('lan_http_request')[0]?.body)) as unknown;
    expect(frame).toEqual({
      id: 1,
      method: 'Shelly.SetAuth',
      params: {
        user: 'admin',
        realm: 'shellyflood-a1',
        ha1: createHash('sha256').update('admin:shellyflood-a1:NewPw234').digest('hex'),
      },
    });
  });

  it('an empty old password is sent as none', async () => {
    const devices = [shelly('a', { shellyDeviceId: 's1', localIp: '10.0.0.1' })];
    const { calls, setShellyPassword } = recorder(async () => undefined);
    await pushDevicePassword('N', '', { devices, setShellyPassword });
    expect(calls[0]?.[3]).toBeNull();
  });
});
