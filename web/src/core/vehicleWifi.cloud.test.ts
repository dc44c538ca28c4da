// The Vehicle Wi-Fi store against the cloud stand-in, and the Device Password cache across a
// vehicle switch. Request bodies are never printed: assertions look at methods, queries and
// statuses only.
import { describe, expect, it } from 'vitest';
import { setIdTokenSource } from './cloudAuth';
import { getItem, removeItem } from './profileStorage';
import { apiCalls, setupCloudStandIn, signIn, testbed } from './testing/cloudStandIn';
import { untilAsync } from './testing/firebaseSession';
import { setupProfile } from './testing/profileFixture';
import {
  deleteVehicleWifi,
  fetchVehicleWifi,
  readVehicleWifiLocal,
  resolveDevicePassword,
  saveVehicleWifi,
  storeDevicePassword,
} from './vehicleSecretsClient';
import { createLocalVehicle, addNewVehicle, switchVehicle } from './VehicleManager';

setupProfile();
setupCloudStandIn();

async function seedVehicle(vid: string, owner: string, members: Record<string, string> = {}) {
  await testbed.seedDoc(`vehicles/${vid}`, {
    owner,
    allowedUsers: [owner, ...Object.keys(members)],
    members: Object.fromEntries(Object.entries(members).map(([uid, role]) => [uid, { role }])),
  });
}

async function calls(path: string) {
  return apiCalls(await testbed.requests(), path).map((r) => [r.method, r.query.vid, r.status]);
}

describe('the Vehicle Wi-Fi against the cloud', () => {
  it('a co-owner saves it, another computer fetches it into its own store, and it is deleted', async () => {
    const owner = await signIn();
    await seedVehicle('v_wifi00001', owner.uid);
    expect(await saveVehicleWifi('v_wifi00001', ' BoatNet ', 'harbour-2026')).toBe(true);

    // As another computer would: nothing local yet.
    removeItem('sh_wifi_v_wifi00001');
    const fetched = await fetchVehicleWifi('v_wifi00001', 'coowner', true);
    expect(fetched).toMatchObject({ ssid: 'BoatNet' });
    expect(fetched?.password === 'harbour-2026').toBe(true);
    expect(readVehicleWifiLocal('v_wifi00001')?.ssid).toBe('BoatNet');

    await deleteVehicleWifi('v_wifi00001');
    expect(readVehicleWifiLocal('v_wifi00001')).toBeNull();
    expect(await calls('/api/wificred')).toEqual([
      ['POST', undefined, 200],
      ['GET', 'v_wifi00001', 200],
      ['DELETE', 'v_wifi00001', 200],
    ]);
  });

  it('an SSID of blanks removes the record and sends nothing; a 500 still keeps the local copy', async () => {
    const owner = await signIn();
    await seedVehicle('v_wifi00002', owner.uid);
    await testbed.addFault({
      match: { method: 'POST', path: '/api/wificred' },
      respond: { status: 500 },
    });
    expect(await saveVehicleWifi('v_wifi00002', 'BoatNet', 'pw')).toBe(false);
    expect(readVehicleWifiLocal('v_wifi00002')?.ssid).toBe('BoatNet');
    expect(await saveVehicleWifi('v_wifi00002', '   ', 'pw')).toBe(false);
    expect(getItem('sh_wifi_v_wifi00002')).toBeNull();
    expect(await calls('/api/wificred')).toEqual([['POST', undefined, 500]]);
  });

  it('fetchVehicleWifi as a monitor gives null and sends no request', async () => {
    const owner = await testbed.createUser();
    const monitor = await testbed.createUser();
    await seedVehicle('v_wifi00003', owner.uid, { [monitor.uid]: 'monitor' });
    setIdTokenSource(() => monitor.idToken);
    expect(await fetchVehicleWifi('v_wifi00003', 'monitor', false)).toBeNull();
    expect(await calls('/api/wificred')).toEqual([]);
  });
});

describe('the Device Password across a vehicle switch', () => {
  it('switching empties the cache; one GET for the new vehicle fills both keys', async () => {
    const owner = await signIn();
    const alpha = createLocalVehicle('Alpha', 'boat');
    const bravo = addNewVehicle('Bravo', 'boat');
    // Each new vehicle posts a generated Device Password on its own; the stored one comes after.
    await untilAsync(
      async () => (await calls('/api/devicepw')).filter(([m]) => m === 'POST').length === 2,
      'the generated passwords sent',
    );
    await seedVehicle(bravo, owner.uid);
    expect(await storeDevicePassword(bravo, 'BravoPw23')).toBe(true);
    expect(getItem('sh_local_password_vid')).toBe(alpha);

    switchVehicle(bravo);
    expect(getItem('sh_local_password')).toBeNull();
    expect(getItem('sh_local_password_vid')).toBeNull();
    expect(await resolveDevicePassword(bravo)).toBe('BravoPw23');
    expect(getItem('sh_local_password_vid')).toBe(bravo);
    expect(getItem('sh_local_password') === 'BravoPw23').toBe(true);
    const gets = (await calls('/api/devicepw')).filter(([method]) => method === 'GET');
    expect(gets).toEqual([['GET', bravo, 200]]);
    // The secret cache holds it; plain local storage never does.
    expect(localStorage.getItem('sh_local_password')).toBeNull();
  });

  it('storeDevicePassword is false on a 500, and without a token sends nothing', async () => {
    const owner = await signIn();
    await seedVehicle('v_pw0000001', owner.uid);
    await testbed.addFault({
      match: { method: 'POST', path: '/api/devicepw' },
      respond: { status: 500 },
    });
    expect(await storeDevicePassword('v_pw0000001', 'NewPw234')).toBe(false);
    setIdTokenSource(null);
    expect(await storeDevicePassword('v_pw0000001', 'NewPw234')).toBe(false);
    expect(await calls('/api/devicepw')).toEqual([['POST', undefined, 500]]);
  });
});
