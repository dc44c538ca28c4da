import { describe, expect, it, vi } from 'vitest';
import { getItem } from './profileStorage';
import {
  apiCalls,
  setupCloudStandIn,
  signIn,
  testbed,
  waitForRequests,
} from './testing/cloudStandIn';
import { setupProfile } from './testing/profileFixture';
import {
  addNewVehicle,
  createLocalVehicle,
  getActiveVehicleId,
  getVehiclesMap,
} from './VehicleManager';
import { resolveDevicePassword } from './vehicleSecretsClient';
import { onWindowEvent } from './windowEvents';

setupProfile();
setupCloudStandIn();

function devicePasswordPosts(log: testbed.LoggedRequest[]) {
  return apiCalls(log, '/api/devicepw').filter((r) => r.method === 'POST');
}

/** Waits until every cloud call started so far has settled. */
async function settled(fetchSpy: { mock: { results: { value: unknown }[] } }): Promise<void> {
  await Promise.allSettled(fetchSpy.mock.results.map((r) => r.value));
  await new Promise((r) => setTimeout(r, 20));
}

describe('the new vehicle’s Device Password in the cloud', () => {
  it('createLocalVehicle stores it in the cloud under the user’s token and caches the same password', async () => {
    const user = await signIn();
    const vid = createLocalVehicle('Sea Breeze', 'boat');
    expect(getActiveVehicleId()).toBe(vid);

    const [post] = devicePasswordPosts(
      await waitForRequests((log) => devicePasswordPosts(log).length > 0),
    );
    expect(post).toMatchObject({ uid: user.uid, status: 200, body: { vid } });
    const cached = getItem('sh_local_password');
    expect(getItem('sh_local_password_vid')).toBe(vid);
    // What the cloud holds is what this computer cached.
    expect(await resolveDevicePassword(vid, { getToken: () => user.idToken })).toBe(cached);
    const fromCloud = await testbed.cloud(`/api/devicepw?vid=${vid}`, { token: user.idToken });
    expect(fromCloud.body).toEqual({ password: cached });
  });

  it('addNewVehicle stores it in the cloud only: no activation, no local cache', async () => {
    const user = await signIn();
    const vid = addNewVehicle('Second Boat', 'boat');
    expect(getActiveVehicleId()).toBe('');
    expect(getVehiclesMap()[vid]).toBeDefined();

    const [post] = devicePasswordPosts(
      await waitForRequests((log) => devicePasswordPosts(log).length > 0),
    );
    expect(post).toMatchObject({ uid: user.uid, status: 200, body: { vid } });
    expect(getItem('sh_local_password')).toBeNull();
    const fromCloud = await testbed.cloud(`/api/devicepw?vid=${vid}`, { token: user.idToken });
    expect(fromCloud.body?.password).toMatch(/^[A-Za-z2-9]{8}$/);
  });

  it.each<[string, testbed.Fault]>([
    [
      'a 500',
      { match: { method: 'POST', path: '/api/devicepw' }, respond: { status: 500 }, times: 2 },
    ],
    [
      'a dropped connection',
      { match: { method: 'POST', path: '/api/devicepw' }, close: true, times: 2 },
    ],
  ])(
    'with %s on the store both operations still succeed and nothing is shown',
    async (_n, fault) => {
      await signIn();
      await testbed.addFault(fault);
      const fetchSpy = vi.spyOn(globalThis, 'fetch');
      const errors = vi.spyOn(console, 'error');
      const warnings = vi.spyOn(console, 'warn');
      const banner: string[] = [];
      const stop = onWindowEvent('cloud_sync_error', (m) => banner.push(m));
      try {
        const created = createLocalVehicle('Sea Breeze', 'boat');
        const added = addNewVehicle('Second Boat', 'boat');
        expect(Object.keys(getVehiclesMap())).toEqual([created, added]);
        expect(getActiveVehicleId()).toBe(created);
        // The cache does not wait for the cloud.
        expect(getItem('sh_local_password_vid')).toBe(created);

        const log = await waitForRequests((l) => devicePasswordPosts(l).length === 2);
        expect(devicePasswordPosts(log).map((r) => [r.body, r.fault])).toEqual([
          [{ vid: created, password: '<redacted>' }, fault.close ? 'close' : 'respond'],
          [{ vid: added, password: '<redacted>' }, fault.close ? 'close' : 'respond'],
        ]);
        await settled(fetchSpy);
        expect(errors).not.toHaveBeenCalled();
        expect(warnings).not.toHaveBeenCalled();
        expect(banner).toEqual([]);
      } finally {
        stop();
        fetchSpy.mockRestore();
        errors.mockRestore();
        warnings.mockRestore();
      }
    },
  );
});
