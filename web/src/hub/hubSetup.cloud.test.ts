// Signing a hub, re-issuing its credential and removing it, against the cloud stand-in (with the
// Auth emulator) and an in-process hub stand-in, over real HTTP on loopback: the cloud calls
// through the web view's fetch, the hub calls through the real routedFetch and lan_http_request.
// Credentials are compared by fingerprint only, never printed.
import { beforeEach, describe, expect, it } from 'vitest';
import { registerHub } from 'testbed/hub/client';
import { agentEnrolFault, agentEnrolments } from 'testbed/lib/client';
import { routedFetch } from '../bridge/nativeFetch';
import { getItem } from '../core/profileStorage';
import { apiCalls, setupCloudStandIn, signIn, testbed } from '../core/testing/cloudStandIn';
import { setupProfile } from '../core/testing/profileFixture';
import { getDevices } from '../core/VehicleManager';
import type { FetchFn } from '../core/cloudApi';
import type { HubFetch } from './hubClient';
import { locateRegisteredHub } from './hubDiscovery';
import { bootstrapHub, rotateHubToken, teardownHub, type HubSetupOptions } from './hubSetup';
import { REPORT_REASONS, resolveSensorReportTarget } from './reportTarget';
import { reachHubStandIn, setupHubStandIn } from './testing/hubStandIn';
import { answerLanHttpNatively } from './testing/nativeLanHttp';

const { shell } = setupProfile();
setupCloudStandIn();
const stand = setupHubStandIn();

const VID = 'v_1';
const HUB_ID = 'hub_standin01';
const NAME = 'Hub — this computer';

let user: testbed.TestUser;
let order: string[] = [];

// The real roads, each call noted in one sequence so the order across hub and cloud shows.
const options: HubSetupOptions = {
  fetchFn: ((url, init) => {
    order.push(`cloud ${init?.method ?? 'GET'} ${new URL(url).pathname}`);
    return fetch(url, init);
  }) as FetchFn,
  hubFetchFn: ((url, init) => {
    order.push(`hub ${init?.method ?? 'GET'} ${new URL(url).pathname}`);
    return routedFetch(url, init);
  }) as HubFetch,
};

async function seedVehicle(members: Record<string, string>): Promise<void> {
  await testbed.seedDoc(`vehicles/${VID}`, {
    owner: user.uid,
    allowedUsers: [user.uid, ...Object.keys(members)],
    members: {
      [user.uid]: { role: 'coowner' },
      ...Object.fromEntries(Object.entries(members).map(([uid, role]) => [uid, { role }])),
    },
  });
}

const enrolCalls = async () => apiCalls(await testbed.requests(), '/api/agent/enroll');
const hubToken = async () => (await stand.control.state()).token as string | null;

beforeEach(async () => {
  order = [];
  answerLanHttpNatively(shell);
  user = await signIn();
  await seedVehicle({});
  await registerHub(VID, stand.hub.controlUrl);
  reachHubStandIn(stand, VID);
});

describe('bootstrap', () => {
  it('with no hub listening fails with the set-up road’s text and asks the cloud nothing', async () => {
    await stand.control.network('off');
    expect(await bootstrapHub('', options)).toEqual({
      ok: false,
      error:
        'No hub service is answering on this computer. Install the background service first, then set the hub up.',
    });
    expect(await enrolCalls()).toEqual([]);
    expect(getDevices()).toEqual([]);
  });

  it('asks the hub its id, enrols it, hands it the credential, and records the hub', async () => {
    // Both caches hold an answer from before the hub existed.
    const target = () =>
      resolveSensorReportTarget('http://cloud.invalid', 'secret', { getLocalIp: async () => '' });
    expect((await target()).reason).toBe(REPORT_REASONS.noHub);
    expect(await locateRegisteredHub({ localIps: [] })).toBeNull();

    expect(await bootstrapHub('  ', options)).toEqual({ ok: true, hubId: HUB_ID });
    expect(order).toEqual([
      'hub GET /api/hub/identity',
      'cloud POST /api/agent/enroll',
      'hub POST /api/hub/bootstrap',
    ]);
    expect((await enrolCalls()).map((r) => [r.uid, r.body, r.status])).toEqual([
      [user.uid, { vid: VID, deviceId: HUB_ID }, 200],
    ]);
    const [enrolment] = await agentEnrolments();
    const seen = await stand.control.requests();
    expect(seen.map((r) => [r.method, r.path, r.key, r.body])).toEqual([
      ['GET', '/api/hub/identity', 'none', null],
      [
        'POST',
        '/api/hub/bootstrap',
        'none',
        { vid: VID, name: NAME, token: enrolment?.token, heartbeatSecs: 60 },
      ],
    ]);
    expect(await hubToken()).toBe(enrolment?.token);
    expect(await stand.control.state()).toMatchObject({ registered: true, vid: VID, name: NAME });
    expect(getDevices()).toEqual([
      {
        id: HUB_ID,
        type: 'network_device',
        role: 'Hub',
        name: NAME,
        enabled: true,
        hubRole: true,
        netAgentEnrolled: true,
      },
    ]);

    // Both ask again: the target sees the new hub, the locator searches at once.
    expect((await target()).reason).toBe(REPORT_REASONS.noHost);
    await locateRegisteredHub({ localIps: [] });
    expect((await stand.control.requests()).map((r) => r.path)).toContain('/api/hub/ping');
  });

  it('outside the set-up window fails with the hub’s refusal, and records nothing', async () => {
    await stand.control.setState({ adoptable: false });
    expect(await bootstrapHub('Saloon', options)).toEqual({
      ok: false,
      error: 'The hub is not in its set-up window.',
    });
    expect(getDevices()).toEqual([]);
    expect(await hubToken()).toBeNull();
  });

  it('a member who is not owner or co-owner: the cloud refuses, and the hub is never bootstrapped', async () => {
    const admin = await testbed.createUser();
    await seedVehicle({ [admin.uid]: 'admin' });
    const asAdmin = { ...options, getIdToken: () => admin.idToken };
    expect(await bootstrapHub('', asAdmin)).toEqual({
      ok: false,
      error: 'Only the vehicle’s owner or a co-owner can do this.',
    });
    expect((await enrolCalls()).map((r) => r.status)).toEqual([403]);
    expect((await stand.control.requests()).map((r) => r.path)).toEqual(['/api/hub/identity']);
  });
});

describe('a signed hub', () => {
  beforeEach(async () => {
    expect((await bootstrapHub('Saloon hub', options)).ok).toBe(true);
    order = [];
  });

  it('a re-issued credential changes the cloud’s and the hub’s together', async () => {
    const before = await hubToken();
    expect(await rotateHubToken(HUB_ID, options)).toEqual({ ok: true });
    const [enrolment] = await agentEnrolments();
    expect(enrolment?.token).not.toBe(before);
    expect(await hubToken()).toBe(enrolment?.token);
    const tokenCall = (await stand.control.requests()).find((r) => r.path === '/api/hub/token');
    expect([tokenCall?.key, tokenCall?.member]).toEqual(['known', user.uid]);
  });

  it('a hub that refuses the new credential: the refusal, with the cloud already on the new one', async () => {
    const before = await hubToken();
    await stand.control.script({
      method: 'POST',
      path: '/api/hub/token',
      status: 500,
      json: { error: 'disk full' },
    });
    expect(await rotateHubToken(HUB_ID, options)).toEqual({
      ok: false,
      error:
        'A new credential was issued but the hub did not accept it: The hub refused: disk full (HTTP 500)',
    });
    const [enrolment] = await agentEnrolments();
    expect(enrolment?.token !== before && (await hubToken()) === before).toBe(true);
  });

  it('a failed revocation leaves the record and the hub untouched', async () => {
    await agentEnrolFault({ status: 500 });
    expect(await teardownHub(HUB_ID, options)).toEqual({ ok: false, error: 'HTTP 500' });
    expect(getDevices().map((d) => d.id)).toEqual([HUB_ID]);
    expect(order).toEqual(['cloud DELETE /api/agent/enroll']);
    expect(await stand.control.state()).toMatchObject({ registered: true, vid: VID });
    expect((await agentEnrolments()).map((e) => e.revoked)).toEqual([false]);
  });

  it('removal revokes, the hub reopens its set-up window, and the record goes', async () => {
    expect(await teardownHub(HUB_ID, options)).toEqual({ ok: true });
    expect((await agentEnrolments()).map((e) => e.revoked)).toEqual([true]);
    const ping = await (
      await routedFetch(`${stand.hub.lanUrl}/api/hub/ping`)
    ).json<{
      registered: boolean;
      adoptable: boolean;
    }>();
    expect([ping.registered, ping.adoptable]).toEqual([false, true]);
    expect(await hubToken()).toBeNull();
    expect(getDevices()).toEqual([]);
  });

  it('removal succeeds when the hub does not take the clear', async () => {
    await stand.control.script({ method: 'POST', path: '/api/hub/clear', status: 500, json: {} });
    expect(await teardownHub(HUB_ID, options)).toEqual({ ok: true });
    expect((await agentEnrolments()).map((e) => e.revoked)).toEqual([true]);
    expect(getDevices()).toEqual([]);
    expect(getItem('lt_devices')).toBe('[]');
  });
});
