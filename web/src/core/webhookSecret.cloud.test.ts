import { describe, expect, it } from 'vitest';
import { flushSecretWrites } from '../bridge/secretStore';
import { getItem } from './profileStorage';
import { apiCalls, setupCloudStandIn, signIn, testbed } from './testing/cloudStandIn';
import { setupProfile } from './testing/profileFixture';
import { saveVehiclesMap, switchVehicle } from './VehicleManager';
import { getStoredWebhookSecret, getWebhookSecret } from './webhookSecret';

const { keyring } = setupProfile();
setupCloudStandIn();

const A = 'v_whsaaaaa1';
const B = 'v_whsbbbbb1';

async function twoVehicles(uid: string, bAllowed: string[] = [uid]): Promise<void> {
  await testbed.seedDoc(`vehicles/${A}`, { allowedUsers: [uid] });
  await testbed.seedDoc(`vehicles/${B}`, { allowedUsers: bAllowed });
  saveVehiclesMap({ [A]: { id: A, config: {} }, [B]: { id: B, config: {} } });
  switchVehicle(A);
}

function secretCalls(log: testbed.LoggedRequest[]) {
  return apiCalls(log, '/api/webhooksecret').map((r) => [r.method, r.query.vid, r.uid, r.status]);
}

describe('getWebhookSecret', () => {
  it('fetches the active vehicle’s secret, keeps it in the secret store, and never reuses another vehicle’s', async () => {
    const user = await signIn();
    await twoVehicles(user.uid);
    const secretA = await getWebhookSecret();
    expect(secretA).toMatch(/^[\w-]{20,}$/);
    expect(await getWebhookSecret()).toBe(secretA);

    switchVehicle(B);
    expect(getStoredWebhookSecret()).toBe('');
    const secretB = await getWebhookSecret();
    expect(secretB).toMatch(/^[\w-]{20,}$/);
    expect(secretB).not.toBe(secretA);
    expect(getStoredWebhookSecret()).toBe(secretB);

    // One request per vehicle, each with the user's Bearer token and the vehicle's id.
    expect(secretCalls(await testbed.requests())).toEqual([
      ['GET', A, user.uid, 200],
      ['GET', B, user.uid, 200],
    ]);
    await flushSecretWrites();
    expect(keyring.get('sh_webhook_secret')).toBe(secretB);
    expect(localStorage.getItem('sh_webhook_secret')).toBeNull();
  });

  it.each<[string, (uid: string) => Promise<void>, number | null]>([
    [
      'a vehicle the user is not a member of (403)',
      async (uid) => twoVehicles(uid, ['someone-else']),
      403,
    ],
    [
      'an unknown vehicle (404)',
      async (uid) => {
        await twoVehicles(uid);
        saveVehiclesMap({ v_nodoc0001: { id: 'v_nodoc0001', config: {} } });
        switchVehicle('v_nodoc0001');
      },
      404,
    ],
    [
      'a server error (500)',
      async (uid) => {
        await twoVehicles(uid);
        await testbed.addFault({ match: { path: '/api/webhooksecret' }, respond: { status: 500 } });
      },
      500,
    ],
    [
      'an answer without a secret',
      async (uid) => {
        await twoVehicles(uid);
        await testbed.addFault({
          match: { path: '/api/webhooksecret' },
          respond: { status: 200, body: { secret: '' } },
        });
      },
      200,
    ],
  ])('gives "" and stores nothing for %s', async (_name, arrange, status) => {
    const user = await signIn();
    await arrange(user.uid);
    if (status === 403) switchVehicle(B);
    expect(await getWebhookSecret()).toBe('');
    expect(getItem('sh_webhook_secret')).toBeNull();
    const calls = secretCalls(await testbed.requests());
    expect(calls).toHaveLength(1);
    expect(calls[0]?.[3]).toBe(status);
  });

  it('sends nothing without a signed-in user or an active vehicle', async () => {
    expect(await getWebhookSecret()).toBe('');
    await signIn();
    expect(await getWebhookSecret()).toBe('');
    expect(secretCalls(await testbed.requests())).toEqual([]);
  });

  it('an answer that arrives after a switch is not kept for the new vehicle', async () => {
    const user = await signIn();
    await twoVehicles(user.uid);
    await testbed.addFault({ match: { path: '/api/webhooksecret' }, delayMs: 300, times: 1 });
    const late = getWebhookSecret();
    await new Promise((r) => setTimeout(r, 50));
    switchVehicle(B);
    expect(await late).toBe('');
    expect(getStoredWebhookSecret()).toBe('');
    const secretB = await getWebhookSecret();
    expect(secretCalls(await testbed.requests()).map((c) => c[1])).toEqual([A, B]);
    expect(getStoredWebhookSecret()).toBe(secretB);
  });
});
