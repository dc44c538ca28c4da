// Router credentials against the cloud stand-in over real HTTP: the local record in the secret
// store, the cloud copy per vehicle and device, and every failure falling back to the local one.
// Passwords are compared, never printed.
import { describe, expect, it } from 'vitest';
import { flushSecretWrites } from '../bridge/secretStore';
import { setIdTokenSource } from './cloudAuth';
import { getItem, removeItem, setItem } from './profileStorage';
import {
  apiCalls,
  setupCloudStandIn,
  signIn,
  testbed,
  waitForRequests,
} from './testing/cloudStandIn';
import { ownerMerge } from './testing/firebaseSession';
import { setupProfile } from './testing/profileFixture';
import {
  deleteRouterCredentials,
  getRouterCredentials,
  saveRouterCredentials,
} from './vehicleSecretsClient';

const { keyring } = setupProfile();
setupCloudStandIn();

const VID = 'v_1';
const ID = 'tqm_net_0a1b2c3d4e5f';
const KEY = `net_cred_${ID}`;

/** A signed-in owner of VID (members by role beside them), with VID active. */
async function ownVehicle(members: Record<string, string> = {}): Promise<testbed.TestUser> {
  const owner = await signIn();
  await ownerMerge(`vehicles/${VID}`, {
    owner: owner.uid,
    allowedUsers: [owner.uid, ...Object.keys(members)],
    members: Object.fromEntries(Object.entries(members).map(([uid, role]) => [uid, { role }])),
  });
  setItem('lt_active_vehicle_id', VID);
  return owner;
}

function plainKeys(): string[] {
  return Object.keys(localStorage);
}

async function netcred() {
  return apiCalls(await testbed.requests(), '/api/netcred');
}

describe('saveRouterCredentials', () => {
  it('stores the record in the secret store only, and the cloud takes it from the signed-in user', async () => {
    const owner = await ownVehicle();
    expect(await saveRouterCredentials(ID, { username: 'admin', password: 'pw1' })).toBe(true);
    await flushSecretWrites();
    expect(JSON.parse(keyring.get(KEY) ?? 'null')).toEqual({ username: 'admin', password: 'pw1' });
    expect(plainKeys().filter((k) => k.startsWith('net_cred_'))).toEqual([]);
    const [post, ...rest] = await netcred();
    expect(rest).toEqual([]);
    expect(post).toMatchObject({
      method: 'POST',
      uid: owner.uid,
      status: 200,
      body: { vid: VID, deviceId: ID, username: 'admin', password: '<redacted>' },
    });
    // What the cloud kept is the typed password.
    removeItem(KEY);
    expect((await getRouterCredentials(ID)).password === 'pw1').toBe(true);
  });

  it('with both fields empty the key is removed, never stored as "{}"', async () => {
    await ownVehicle();
    await saveRouterCredentials(ID, { username: 'root', password: 'pw1' });
    await saveRouterCredentials(ID, { username: '', password: '' });
    await flushSecretWrites();
    expect(getItem(KEY)).toBeNull();
    expect(keyring.has(KEY)).toBe(false);
  });

  it('a one-time 500 gives false and the local record is still written', async () => {
    await ownVehicle();
    await testbed.addFault({
      match: { method: 'POST', path: '/api/netcred' },
      respond: { status: 500 },
      times: 1,
    });
    expect(await saveRouterCredentials(ID, { username: 'admin', password: 'pw1' })).toBe(false);
    expect(JSON.parse(getItem(KEY) ?? 'null')).toEqual({ username: 'admin', password: 'pw1' });
    expect((await netcred()).map((r) => [r.method, r.fault])).toEqual([['POST', 'respond']]);
  });

  it.each([
    ['no token', () => setIdTokenSource(null)],
    ['no active vehicle', () => removeItem('lt_active_vehicle_id')],
  ])('with %s it is false and nothing is sent', async (_name, lose) => {
    await ownVehicle();
    lose();
    expect(await saveRouterCredentials(ID, { username: 'admin', password: 'pw1' })).toBe(false);
    expect(JSON.parse(getItem(KEY) ?? 'null')).toMatchObject({ username: 'admin' });
    expect(await netcred()).toEqual([]);
  });
});

describe('getRouterCredentials', () => {
  it('a local password is enough: nothing is sent', async () => {
    await ownVehicle();
    setItem(KEY, JSON.stringify({ username: 'root', password: 'local-pw' }));
    expect(await getRouterCredentials(ID)).toEqual({ username: 'root', password: 'local-pw' });
    expect(await netcred()).toEqual([]);
  });

  it('with only a user name it asks the cloud; a password without a user name comes back without one and is stored', async () => {
    const owner = await ownVehicle();
    // The cloud's copy: a password and an empty user name.
    expect(await saveRouterCredentials(ID, { password: 'p' })).toBe(true);
    setItem(KEY, JSON.stringify({ username: 'root' }));
    const got = await getRouterCredentials(ID);
    expect(got).toEqual({ password: 'p' });
    expect(Object.hasOwn(got, 'username')).toBe(false);
    expect(JSON.parse(getItem(KEY) ?? 'null')).toEqual({ password: 'p' });
    const get = (await netcred()).filter((r) => r.method === 'GET');
    expect(get).toEqual([
      expect.objectContaining({ query: { vid: VID, device: ID }, uid: owner.uid, status: 200 }),
    ]);
  });

  it.each([
    ['a cloud 404', async () => undefined, 404],
    [
      'a dropped connection',
      () => testbed.addFault({ match: { method: 'GET', path: '/api/netcred' }, close: true }),
      0,
    ],
    [
      "a monitor's 403",
      async (monitor: testbed.TestUser) => setIdTokenSource(() => monitor.idToken),
      403,
    ],
  ])('%s gives the local record unchanged', async (_name, arrange, status) => {
    const monitor = await testbed.createUser();
    await ownVehicle({ [monitor.uid]: 'monitor' });
    setItem(KEY, JSON.stringify({ username: 'root' }));
    await arrange(monitor);
    expect(await getRouterCredentials(ID)).toEqual({ username: 'root' });
    expect(getItem(KEY)).toBe('{"username":"root"}');
    const calls = (await netcred()).map((r) => [r.method, r.status]);
    expect(calls).toEqual([['GET', status]]);
  });

  it('without a token it gives the local record and sends nothing', async () => {
    await ownVehicle();
    setItem(KEY, JSON.stringify({ username: 'root' }));
    setIdTokenSource(null);
    expect(await getRouterCredentials(ID)).toEqual({ username: 'root' });
    expect(await netcred()).toEqual([]);
  });

  it('an unreadable local value reads as {} and asks the cloud', async () => {
    await ownVehicle();
    setItem(KEY, '{"username": "ro');
    expect(await getRouterCredentials(ID)).toEqual({});
    expect((await netcred()).map((r) => [r.method, r.query.device, r.status])).toEqual([
      ['GET', ID, 404],
    ]);
  });
});

describe('query values', () => {
  it('are URL-encoded: a device id with "&" and "=" arrives whole', async () => {
    await ownVehicle();
    const odd = 'tqm_net_a&device=b c';
    expect(await getRouterCredentials(odd)).toEqual({});
    await deleteRouterCredentials(odd);
    expect((await netcred()).map((r) => [r.method, r.query])).toEqual([
      ['GET', { vid: VID, device: odd }],
      ['DELETE', { vid: VID, device: odd }],
    ]);
  });
});

describe('deleteRouterCredentials', () => {
  it('removes the local record and the cloud copy', async () => {
    await ownVehicle();
    await saveRouterCredentials(ID, { username: 'root', password: 'pw1' });
    await deleteRouterCredentials(ID);
    expect(getItem(KEY)).toBeNull();
    expect(await getRouterCredentials(ID)).toEqual({});
    expect((await netcred()).map((r) => [r.method, r.status])).toEqual([
      ['POST', 200],
      ['DELETE', 200],
      ['GET', 404],
    ]);
  });

  it('swallows a 500: the local record is gone all the same', async () => {
    await ownVehicle();
    setItem(KEY, JSON.stringify({ username: 'root', password: 'pw1' }));
    await testbed.addFault({
      match: { method: 'DELETE', path: '/api/netcred' },
      respond: { status: 500 },
    });
    await expect(deleteRouterCredentials(ID)).resolves.toBeUndefined();
    expect(getItem(KEY)).toBeNull();
    await waitForRequests((log) => apiCalls(log, '/api/netcred').length === 1);
  });
});
