import { describe, expect, it } from 'vitest';
import { flushSecretWrites } from '../bridge/secretStore';
import type { FetchFn } from './cloudApi';
import { getItem, setItem } from './profileStorage';
import { setupProfile } from './testing/profileFixture';
import {
  deleteVehicleWifi,
  fetchVehicleWifi,
  maskSecret,
  readVehicleWifi,
  readVehicleWifiLocal,
  saveVehicleWifi,
  storeVehicleWifiLocal,
} from './vehicleSecretsClient';

const { keyring } = setupProfile();

const BASE = 'https://cloud.test';
const VID = 'v_wifi00001';
const KEY = `sh_wifi_${VID}`;

function cloudStub(answer: () => Response | Promise<Response>) {
  const sent: { url: string; method: string; body: unknown }[] = [];
  const fetchFn: FetchFn = async (url, init = {}) => {
    sent.push({
      url,
      method: String(init.method),
      body: init.body === undefined ? undefined : JSON.parse(String(init.body)),
    });
    return answer();
  };
  return { sent, options: { fetchFn, base: BASE, getToken: () => 'tok' } };
}

const ok = () => new Response('{"ok":true}');

describe('the local Vehicle Wi-Fi record', () => {
  it('stores the trimmed SSID with the password and time, in the secret store only', async () => {
    storeVehicleWifiLocal(VID, '  BoatNet ', 'pw with spaces ', 1234);
    expect(readVehicleWifiLocal(VID)).toEqual({
      ssid: 'BoatNet',
      password: 'pw with spaces ',
      savedAt: 1234,
    });
    await flushSecretWrites();
    expect(keyring.has(KEY)).toBe(true);
    expect(localStorage.getItem(KEY)).toBeNull();
  });

  it.each<[string, string]>([
    ['not JSON', '{oops'],
    ['no SSID', '{"password":"x","savedAt":5}'],
    ['a blank SSID', '{"ssid":"  ","password":"x"}'],
    ['an SSID that is not text', '{"ssid":42}'],
  ])('reads %s as none', (_n, stored) => {
    setItem(KEY, stored);
    expect(readVehicleWifiLocal(VID)).toBeNull();
  });

  it('fills a missing password and time', () => {
    setItem(KEY, '{"ssid":"BoatNet","password":7}');
    expect(readVehicleWifiLocal(VID)).toEqual({ ssid: 'BoatNet', password: '', savedAt: 0 });
  });

  it('a blank SSID removes the record', () => {
    storeVehicleWifiLocal(VID, 'BoatNet', 'pw', 1);
    storeVehicleWifiLocal(VID, '   ', 'pw', 2);
    expect(getItem(KEY)).toBeNull();
  });

  it('readVehicleWifi gives the record only to the owner and co-owners', () => {
    storeVehicleWifiLocal(VID, 'BoatNet', 'pw', 1);
    expect(readVehicleWifi(VID, 'coowner', false)?.ssid).toBe('BoatNet');
    expect(readVehicleWifi(VID, 'monitor', true)?.ssid).toBe('BoatNet');
    for (const role of ['admin', 'control', 'monitor', 'monitor_quiet', null]) {
      expect(readVehicleWifi(VID, role, false)).toBeNull();
    }
  });
});

describe('saveVehicleWifi', () => {
  it('stores locally, then posts the trimmed SSID; true only for a 2xx answer', async () => {
    const { sent, options } = cloudStub(ok);
    expect(await saveVehicleWifi(VID, ' BoatNet ', 'pw', options)).toBe(true);
    expect(sent).toEqual([
      {
        url: `${BASE}/api/wificred`,
        method: 'POST',
        body: { vid: VID, ssid: 'BoatNet', password: 'pw' },
      },
    ]);
    const refused = cloudStub(() => new Response('{"error":"x"}', { status: 500 }));
    expect(await saveVehicleWifi(VID, 'Other', '', refused.options)).toBe(false);
    // The local save stood.
    expect(readVehicleWifiLocal(VID)?.ssid).toBe('Other');
  });

  it('a blank SSID forgets the local record and sends nothing', async () => {
    storeVehicleWifiLocal(VID, 'BoatNet', 'pw', 1);
    const { sent, options } = cloudStub(ok);
    expect(await saveVehicleWifi(VID, '   ', 'pw', options)).toBe(false);
    expect(getItem(KEY)).toBeNull();
    expect(sent).toEqual([]);
  });
});

describe('fetchVehicleWifi', () => {
  it('without view_secrets gives null and sends no request, even with a local record', async () => {
    storeVehicleWifiLocal(VID, 'BoatNet', 'pw', 1);
    const { sent, options } = cloudStub(ok);
    expect(await fetchVehicleWifi(VID, 'monitor', false, options)).toBeNull();
    expect(sent).toEqual([]);
  });

  it('serves the local record without a call', async () => {
    storeVehicleWifiLocal(VID, 'BoatNet', 'pw', 1);
    const { sent, options } = cloudStub(ok);
    expect((await fetchVehicleWifi(VID, 'coowner', false, options))?.ssid).toBe('BoatNet');
    expect(sent).toEqual([]);
  });

  it('fetches the cloud copy and keeps it locally, a password that is not text as ""', async () => {
    const { sent, options } = cloudStub(() => new Response('{"ssid":"CloudNet","password":null}'));
    const got = await fetchVehicleWifi(VID, 'coowner', false, options);
    expect(got).toMatchObject({ ssid: 'CloudNet', password: '' });
    expect(sent.map((s) => [s.method, s.url])).toEqual([
      ['GET', `${BASE}/api/wificred?vid=${VID}`],
    ]);
    expect(readVehicleWifiLocal(VID)?.ssid).toBe('CloudNet');
  });

  it.each<[string, () => Response | Promise<Response>]>([
    ['a 404', () => new Response('{"error":"not found"}', { status: 404 })],
    ['a blank SSID', () => new Response('{"ssid":" ","password":"x"}')],
    ['no answer', () => Promise.reject(new TypeError('Failed to fetch'))],
  ])('gives null and stores nothing for %s', async (_n, answer) => {
    const { options } = cloudStub(answer);
    expect(await fetchVehicleWifi(VID, 'coowner', false, options)).toBeNull();
    expect(getItem(KEY)).toBeNull();
  });
});

describe('deleteVehicleWifi', () => {
  it('removes the local record, then sends the DELETE, ignoring its failure', async () => {
    storeVehicleWifiLocal(VID, 'BoatNet', 'pw', 1);
    const { sent, options } = cloudStub(() => Promise.reject(new TypeError('Failed to fetch')));
    await expect(deleteVehicleWifi(VID, options)).resolves.toBeUndefined();
    expect(getItem(KEY)).toBeNull();
    expect(sent.map((s) => [s.method, s.url])).toEqual([
      ['DELETE', `${BASE}/api/wificred?vid=${VID}`],
    ]);
  });
});

describe('maskSecret', () => {
  it.each<[string, string]>([
    ['', ''],
    ['abcdefgh', '••••••••'],
    ['a'.repeat(20), '•'.repeat(12)],
    ['ünï©ødé!', '••••••••'],
  ])('masks %j', (text, mask) => {
    expect(maskSecret(text)).toBe(mask);
  });
});
