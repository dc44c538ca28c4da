// Own destinations and consent requests through the real cloud client, against the stand-in.
import { describe, expect, it } from 'vitest';
import { requestNotifyConsent } from './verification';
import { getItem, setItem } from '../core/profileStorage';
import { apiCalls, setupCloudStandIn, signIn, testbed } from '../core/testing/cloudStandIn';
import { setupProfile } from '../core/testing/profileFixture';
import { saveVehiclesMap, switchVehicle } from '../core/VehicleManager';
import { isSyncingCloud, onWindowEvent } from '../core/windowEvents';
import {
  NOTIFY_ENDPOINTS_KEY,
  ensurePushEndpoint,
  parseEndpoints,
  saveOwnEndpoints,
  serializeEndpoints,
  setMemberChannel,
  type NotifyEndpoint,
} from '../notify/notifyEndpoints';

setupProfile();
setupCloudStandIn();

const A = 'v_notifya01';
const B = 'v_notifyb01';

async function crewVehicles(owner: string, monitor: string, stored: string): Promise<void> {
  for (const vid of [A, B]) {
    await testbed.seedDoc(`vehicles/${vid}`, {
      allowedUsers: [owner, monitor],
      owner,
      members: { [monitor]: { role: 'monitor' } },
      sh_notify_endpoints: stored,
    });
  }
  saveVehiclesMap({ [A]: { id: A, config: {} }, [B]: { id: B, config: {} } });
  switchVehicle(A);
}

function settingsEvents(): { seen: boolean[]; stop: () => void } {
  const seen: boolean[] = [];
  const stop = onWindowEvent('settings_updated', () => seen.push(isSyncingCloud()));
  return { seen, stop };
}

describe('saveOwnEndpoints', () => {
  it('on the active vehicle stores the cloud’s list and announces it as applied data', async () => {
    const owner = await testbed.createUser();
    const me = await signIn();
    const stored = serializeEndpoints(ensurePushEndpoint([], owner.uid));
    await crewVehicles(owner.uid, me.uid, stored);
    setItem(NOTIFY_ENDPOINTS_KEY, stored);

    const edited = setMemberChannel(
      parseEndpoints(stored),
      { uid: me.uid, channel: 'push', address: me.uid },
      true,
    ).endpoints;
    const events = settingsEvents();
    const result = await saveOwnEndpoints(A, me.uid, edited);
    events.stop();

    expect(result).toEqual({ ok: true, endpoints: edited });
    const doc = await testbed.readDoc(`vehicles/${A}`);
    expect(getItem(NOTIFY_ENDPOINTS_KEY)).toBe(doc?.sh_notify_endpoints);
    expect(events.seen).toEqual([true]);
    // Only the caller's own entry went; the owner's came back from the cloud.
    const [call] = apiCalls(await testbed.requests(), '/api/notify/own-endpoints');
    expect(call?.body).toMatchObject({ vid: A, endpoints: [{ id: `push:${me.uid}` }] });
    expect((call?.body as { endpoints: unknown[] }).endpoints).toHaveLength(1);
  });

  it('for another vehicle leaves the local list alone; a refusal comes back as its text', async () => {
    const owner = await testbed.createUser();
    const me = await signIn();
    await crewVehicles(owner.uid, me.uid, '');
    setItem(NOTIFY_ENDPOINTS_KEY, '[]');
    const events = settingsEvents();

    const own = ensurePushEndpoint([], me.uid);
    const saved = await saveOwnEndpoints(B, me.uid, own, { seedOthers: true });
    expect(saved.ok && saved.endpoints.map((e) => e.id)).toEqual([
      `push:${owner.uid}`,
      `push:${me.uid}`,
    ]);
    const notMine = { ...(own[0] as NotifyEndpoint), id: `push:${owner.uid}`, address: owner.uid };
    expect(await saveOwnEndpoints(B, me.uid, [notMine])).toEqual({
      ok: false,
      error: 'not your destination',
    });
    events.stop();
    expect(getItem(NOTIFY_ENDPOINTS_KEY)).toBe('[]');
    expect(events.seen).toEqual([]);
  });
});

describe('requestNotifyConsent', () => {
  it('sends the trimmed, lower-cased address and passes the status on', async () => {
    const owner = await signIn();
    await crewVehicles(owner.uid, 'someone-else', '');
    const asked = await requestNotifyConsent(A, '  Crew@Example.COM ');
    expect(asked).toMatchObject({ ok: true, reached: true, status: 'pending' });
    const [mail] = await testbed.outbox();
    expect(mail).toMatchObject({ kind: 'notify-consent', to: 'crew@example.com', vid: A });

    await testbed.cloud(`/api/notify/consent?token=${String(mail?.token)}`);
    expect(await requestNotifyConsent(A, 'crew@example.com')).toMatchObject({
      ok: true,
      status: 'confirmed',
    });
    expect(await requestNotifyConsent(A, 'nope')).toMatchObject({
      ok: false,
      reached: true,
      error: 'invalid address',
    });
  });
});
