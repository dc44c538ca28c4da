import { describe, expect, it } from 'vitest';
import { setIdTokenSource } from './cloudAuth';
import { getItem, setItem } from './profileStorage';
import { apiCalls, setupCloudStandIn, signIn, testbed } from './testing/cloudStandIn';
import { setupProfile } from './testing/profileFixture';
import {
  cacheDevicePassword,
  resolveDevicePassword,
  storeDevicePassword,
} from './vehicleSecretsClient';

setupProfile();
setupCloudStandIn();

/** A vehicle document whose owner is `owner`, with further members by role. */
async function seedVehicle(
  vid: string,
  owner: string,
  members: Record<string, string> = {},
): Promise<void> {
  await testbed.seedDoc(`vehicles/${vid}`, {
    owner,
    allowedUsers: [owner, ...Object.keys(members)],
    members: Object.fromEntries(
      Object.entries(members).map(([uid, role]) => [
        uid,
        { role, email: `${role}@berthlark.test` },
      ]),
    ),
  });
}

describe('the Device Password against the cloud', () => {
  it('a password cached for A is not B’s: B’s comes from the cloud and is cached with both keys', async () => {
    const owner = await signIn();
    await seedVehicle('v_bravo0001', owner.uid);
    expect(await storeDevicePassword('v_bravo0001', 'BravoPw23')).toBe(true);

    cacheDevicePassword('v_alpha0001', 'AlphaPw23');
    setItem('lt_active_vehicle_id', 'v_bravo0001');
    expect(await resolveDevicePassword('v_bravo0001')).toBe('BravoPw23');
    expect([getItem('sh_local_password'), getItem('sh_local_password_vid')]).toEqual([
      'BravoPw23',
      'v_bravo0001',
    ]);

    const gets = apiCalls(await testbed.requests(), '/api/devicepw').filter(
      (r) => r.method === 'GET',
    );
    expect(gets).toHaveLength(1);
    expect(gets[0]).toMatchObject({ query: { vid: 'v_bravo0001' }, uid: owner.uid, status: 200 });

    // Now served from the cache, without another call.
    expect(await resolveDevicePassword('v_bravo0001')).toBe('BravoPw23');
    expect(apiCalls(await testbed.requests(), '/api/devicepw')).toHaveLength(2);
  });

  it('a legacy cache without a vehicle is adopted by the first vehicle that asks, with no call', async () => {
    await signIn();
    setItem('sh_local_password', 'LegacyPw2');
    expect(await resolveDevicePassword('v_alpha0001')).toBe('LegacyPw2');
    expect(getItem('sh_local_password_vid')).toBe('v_alpha0001');
    expect(await resolveDevicePassword('v_bravo0001')).toBeNull();
    // B asked the cloud, which has nothing for it; the adopted cache stays A's.
    const calls = apiCalls(await testbed.requests(), '/api/devicepw');
    expect(calls.map((r) => [r.method, r.query.vid, r.status])).toEqual([
      ['GET', 'v_bravo0001', 404],
    ]);
    expect(getItem('sh_local_password_vid')).toBe('v_alpha0001');
  });

  it('without a token the result is null and the stand-in hears nothing', async () => {
    setIdTokenSource(null);
    expect(await resolveDevicePassword('v_alpha0001')).toBeNull();
    expect(await storeDevicePassword('v_alpha0001', 'AlphaPw23')).toBe(false);
    expect(apiCalls(await testbed.requests(), '/api/devicepw')).toEqual([]);
  });

  it('storeDevicePassword is true for a co-owner and false for a monitor (403)', async () => {
    const owner = await testbed.createUser();
    const coowner = await testbed.createUser();
    const monitor = await testbed.createUser();
    await seedVehicle('v_shared001', owner.uid, {
      [coowner.uid]: 'coowner',
      [monitor.uid]: 'monitor',
    });

    setIdTokenSource(() => coowner.idToken);
    expect(await storeDevicePassword('v_shared001', 'CoownPw23')).toBe(true);
    setIdTokenSource(() => monitor.idToken);
    expect(await storeDevicePassword('v_shared001', 'MonitPw23')).toBe(false);
    // Nor may the monitor read it.
    expect(await resolveDevicePassword('v_shared001')).toBeNull();

    const calls = apiCalls(await testbed.requests(), '/api/devicepw');
    expect(calls.map((r) => [r.method, r.uid, r.status])).toEqual([
      ['POST', coowner.uid, 200],
      ['POST', monitor.uid, 403],
      ['GET', monitor.uid, 403],
    ]);
    // The co-owner's password stood.
    setIdTokenSource(() => owner.idToken);
    expect(await resolveDevicePassword('v_shared001')).toBe('CoownPw23');
  });

  it('a 500 or a dropped connection gives false or null, never a throw', async () => {
    await signIn();
    await testbed.addFault({
      match: { method: 'POST', path: '/api/devicepw' },
      respond: { status: 500 },
      times: 1,
    });
    await testbed.addFault({
      match: { method: 'GET', path: '/api/devicepw' },
      close: true,
      times: 1,
    });
    expect(await storeDevicePassword('v_alpha0001', 'AlphaPw23', {}, { cacheLocally: true })).toBe(
      false,
    );
    setItem('sh_local_password', '');
    expect(await resolveDevicePassword('v_alpha0001')).toBeNull();
    const calls = apiCalls(await testbed.requests(), '/api/devicepw');
    expect(calls.map((r) => [r.method, r.fault])).toEqual([
      ['POST', 'respond'],
      ['GET', 'close'],
    ]);
  });
});
