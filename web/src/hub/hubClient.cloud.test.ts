// The hub client against the hub and cloud stand-ins, through the real routedFetch and the real
// lan_http_request (berthlark-ipc). The hub stand-in runs in this process on free loopback
// ports and is registered at the cloud stand-in as the hub of v_1. Keys are never compared as
// values in assertions (a failure would print them): the hub's log holds their fingerprints.
import { beforeEach, describe, expect, it } from 'vitest';
import { cloudHubSettings, registerHub, secretMark } from 'testbed/hub/client';
import { routedFetch } from '../bridge/nativeFetch';
import { DEFAULT_WORKER_URL } from '../bridge/workerBase';
import { setIdTokenSource } from '../core/cloudAuth';
import { getItem, setItem } from '../core/profileStorage';
import { apiCalls, setupCloudStandIn, signIn, testbed } from '../core/testing/cloudStandIn';
import { setupProfile } from '../core/testing/profileFixture';
import {
  getHubIdentity,
  getHubKey,
  getHubStatus,
  hubStatusSafe,
  localHubPresence,
  pollHubLinkTapState,
  postHubBootstrap,
  probeHubAt,
  refreshHubKeys,
  sendHubValveCommand,
  setHubConfig,
  setHubToken,
  updateHub,
} from './hubClient';
import { reachHubStandIn, setupHubStandIn } from './testing/hubStandIn';
import { answerLanHttpNatively } from './testing/nativeLanHttp';

const { shell, keyring } = setupProfile();
setupCloudStandIn();

const VID = 'v_1';
const VALVE = '7E3F1A2B004B1201';
const KEY_401 =
  'The hub does not recognise this account’s key yet. If it has just been set up, give it a few minutes to sync with the cloud.';

let user: testbed.TestUser;

const stand = setupHubStandIn({
  valves: [{ id: VALVE, gatewayId: 'GW1', name: 'Tank', speed: 6 }],
});

beforeEach(async () => {
  answerLanHttpNatively(shell);
  user = await signIn();
  await seedVehicle(VID, user.uid);
  await registerHub(VID, stand.hub.controlUrl);
  reachHubStandIn(stand, VID);
});

async function seedVehicle(vid: string, owner: string, others: string[] = []): Promise<void> {
  await testbed.seedDoc(`vehicles/${vid}`, {
    owner,
    allowedUsers: [owner, ...others],
    members: Object.fromEntries(
      [owner, ...others].map((uid) => [uid, { role: 'coowner', email: `${uid}@berthlark.test` }]),
    ),
  });
}

async function cloudLog(path: string): Promise<testbed.LoggedRequest[]> {
  return apiCalls(await testbed.requests(), path);
}

const storedKey = () => getItem(`lt_hub_key_${VID}`);

describe('the hub key', () => {
  it('is fetched once with the token, kept in the secret store, and sent to the hub', async () => {
    expect(await getHubStatus()).toMatchObject({ hubId: 'hub_standin01', keysSynced: 1 });
    await getHubStatus();

    const fetches = await cloudLog('/api/hub/key');
    expect(fetches.map((r) => [r.method, r.query, r.uid, r.status])).toEqual([
      ['GET', { vid: VID }, user.uid, 200],
    ]);
    const key = storedKey();
    expect(key).toBeTruthy();
    expect(keyring.has(`lt_hub_key_${VID}`)).toBe(true);
    expect(localStorage.getItem(`lt_hub_key_${VID}`)).toBeNull();

    const seen = await stand.control.requests();
    expect(seen.map((r) => [r.road, r.path, r.key, r.member])).toEqual([
      ['lan', '/api/hub/status', 'known', user.uid],
      ['lan', '/api/hub/status', 'known', user.uid],
    ]);
    expect(seen[0]?.headers['x-zorv-key'] === secretMark(key ?? '')).toBe(true);
  });

  it('fails with the texts of a missing vehicle or token, a non-member and an empty answer', async () => {
    const outsider = await testbed.createUser();
    await seedVehicle('v_2', outsider.uid);
    await expect(getHubKey({ vid: 'v_2' })).rejects.toThrow(
      'Could not get this account’s hub key (HTTP 403).',
    );

    await testbed.addFault({
      match: { method: 'GET', path: '/api/hub/key' },
      respond: { status: 200, body: { ok: true } },
    });
    await expect(getHubKey()).rejects.toThrow('The server did not return a hub key.');

    setItem('lt_active_vehicle_id', '');
    await expect(getHubKey()).rejects.toThrow('No active vehicle.');
    setItem('lt_active_vehicle_id', VID);
    setIdTokenSource(null);
    await expect(getHubKey()).rejects.toThrow('Sign in to manage this vehicle’s hub.');
    expect(storedKey()).toBeNull();
  });
});

describe('the direct road', () => {
  it('a GET has no content type or body; a config change carries JSON', async () => {
    await getHubStatus();
    expect(await setHubConfig({ name: 'A' })).toEqual({ ok: true, shellyIngestArmed: false });
    const [get, post] = await stand.control.requests();
    expect(get?.headers['content-type']).toBeUndefined();
    expect(get?.body).toBeNull();
    expect(post?.headers['content-type']).toBe('application/json');
    expect(post?.body).toEqual({ name: 'A' });
    expect((await stand.control.state()).name).toBe('A');
  });

  it('a stale stored key: one 401, one forced fetch, then success with the fresh key kept', async () => {
    setItem(`lt_hub_key_${VID}`, 'stale-key-0001');
    expect(await getHubStatus()).toMatchObject({ hubId: 'hub_standin01' });
    expect((await stand.control.requests()).map((r) => [r.key, r.status])).toEqual([
      ['unknown', 401],
      ['known', 200],
    ]);
    expect(await cloudLog('/api/hub/key')).toHaveLength(1);
    expect(
      storedKey() !== 'stale-key-0001' && keyring.get(`lt_hub_key_${VID}`) === storedKey(),
    ).toBe(true);
  });

  it('a hub that knows neither key: the 401 text, two requests, no relay; a refresh mends it', async () => {
    await cloudHubSettings({ holdSync: true });
    setItem(`lt_hub_key_${VID}`, 'stale-key-0001');
    await expect(getHubStatus()).rejects.toThrow(KEY_401);
    expect((await stand.control.requests()).map((r) => r.status)).toEqual([401, 401]);
    expect(await cloudLog('/api/hub/relay')).toEqual([]);

    await refreshHubKeys(VID);
    expect((await cloudLog('/api/hub/keys/refresh')).map((r) => [r.body, r.status])).toEqual([
      [{ vid: VID }, 200],
    ]);
    expect(await getHubStatus()).toMatchObject({ keysSynced: 1 });
  });

  const long = 'E'.repeat(250);
  it.each([
    [{ status: 500, json: { error: long } }, `The hub refused: ${'E'.repeat(200)} (HTTP 500)`],
    [{ status: 403 }, 'Your role on this vehicle does not allow that.'],
    [
      { status: 404, text: 'Not Found' },
      'That hub does not offer this — it may be running an older version.',
    ],
    [{ status: 418 }, 'The hub refused the request (HTTP 418).'],
    [{ status: 200, text: 'OK' }, 'The hub sent an answer that is not JSON (HTTP 200).'],
    [{ status: 204 }, null],
    [{ status: 200 }, null],
  ])('the hub’s answer %j is final: %j', async (answer, result) => {
    await getHubKey();
    await stand.control.script({ path: '/api/hub/config', road: 'lan', ...answer });
    const call = setHubConfig({ heartbeatSecs: 30 });
    if (result === null) expect(await call).toBeNull();
    else await expect(call).rejects.toThrow(result);
    expect(await cloudLog('/api/hub/relay')).toEqual([]);
  });

  it('an old hub without the update endpoint answers with the older-version text', async () => {
    await stand.control.setState({ oldHub: true });
    await expect(updateHub()).rejects.toThrow('That hub does not offer this');
  });
});

describe('the relay', () => {
  it('with the LAN down, carries GET without a body and POST with it, answering like the hub', async () => {
    await getHubKey();
    await stand.control.network('down');
    expect(await getHubStatus()).toMatchObject({ hubId: 'hub_standin01' });
    expect(await setHubToken('t')).toEqual({ ok: true });

    const relayed = await cloudLog('/api/hub/relay');
    expect(relayed.map((r) => [r.body, r.status])).toEqual([
      [{ vid: VID, method: 'GET', path: '/api/hub/status' }, 200],
      // The cloud's log redacts the token; the hub's shows what arrived.
      [{ vid: VID, method: 'POST', path: '/api/hub/token', body: { token: '<redacted>' } }, 200],
    ]);
    const seen = await stand.control.requests();
    expect(seen.map((r) => [r.road, r.path, r.key, r.body])).toEqual([
      ['relay', '/api/hub/status', 'known', null],
      ['relay', '/api/hub/token', 'known', { token: secretMark('t') }],
    ]);

    await stand.control.script({
      path: '/api/hub/status',
      status: 500,
      json: { error: 'disk full' },
    });
    await expect(getHubStatus()).rejects.toThrow('The hub refused: disk full (HTTP 500)');
  });

  it('a direct request whose connection is reset goes to the relay with the same method, path and body', async () => {
    await getHubKey();
    await stand.control.fault({ path: '/api/hub/config', kind: 'reset' });
    expect(await setHubConfig({ name: 'B' })).toMatchObject({ ok: true });
    expect((await stand.control.requests()).map((r) => [r.road, r.outcome, r.body])).toEqual([
      ['lan', 'reset', { name: 'B' }],
      ['relay', 'answered', { name: 'B' }],
    ]);
  });

  it.each([
    [
      'a hub that is off',
      async () => stand.control.network('off'),
      'No hub is connected for this vehicle right now.',
    ],
    [
      'a scripted 503 without a body',
      () =>
        testbed.addFault({ match: { path: '/api/hub/relay' }, respond: { status: 503, text: '' } }),
      'No hub is connected for this vehicle right now.',
    ],
    [
      'a 504 saying "slow"',
      () =>
        testbed.addFault({
          match: { path: '/api/hub/relay' },
          respond: { status: 504, text: 'slow' },
        }),
      'slow',
    ],
    [
      'a hub that never answers the relay',
      async () => {
        await cloudHubSettings({ relayTimeoutMs: 1500 });
        await stand.control.fault({ path: '/api/hub/status', kind: 'hang', road: 'relay' });
      },
      'The hub did not answer in time.',
    ],
  ])('%s', async (_name, arrange, text) => {
    await getHubKey();
    await stand.control.network('down');
    await arrange();
    await expect(getHubStatus()).rejects.toThrow(text);
  });

  it('with no stored key and the cloud unreachable, fails with the relay’s own failure', async () => {
    await testbed.addFault({ match: { path: '/api/hub/key' }, close: true });
    await testbed.addFault({ match: { path: '/api/hub/relay' }, close: true, times: 2 });
    const own = await routedFetch(`${DEFAULT_WORKER_URL}/api/hub/relay`, { method: 'POST' }).then(
      () => 'answered',
      (e: unknown) => String(e),
    );
    expect(own).not.toBe('answered');
    await expect(getHubStatus()).rejects.toThrow(own);
    expect((await testbed.requests()).map((r) => [r.path, r.fault])).toEqual([
      ['/api/hub/relay', 'close'],
      ['/api/hub/key', 'close'],
      ['/api/hub/relay', 'close'],
    ]);
    expect(await stand.control.requests()).toEqual([]);
  });
});

describe('the LinkTap long poll', () => {
  it('outlives a hub that holds it 10 s, with no relay call', async () => {
    const { rev } = await pollHubLinkTapState({ since: null, waitSecs: 0 });
    await stand.control.fault({ path: '/api/hub/linktap/state', kind: 'hold', seconds: 10 });
    const started = Date.now();
    const answer = await pollHubLinkTapState({ since: rev as number, waitSecs: 60 });
    expect(Date.now() - started).toBeGreaterThanOrEqual(9_500);
    expect(answer.rev).toBe(rev);
    expect(await cloudLog('/api/hub/relay')).toEqual([]);
  }, 120_000);

  it('a valve command answers a held poll with the valve watering', async () => {
    const first = await pollHubLinkTapState({ since: null, waitSecs: 0 });
    expect(first.valves).toEqual([expect.objectContaining({ devId: VALVE, watering: '0' })]);
    const held = pollHubLinkTapState({ since: first.rev as number, waitSecs: 60 });
    await new Promise((r) => setTimeout(r, 300));
    await sendHubValveCommand({
      devId: VALVE,
      action: 'open',
      durationSecs: 600,
      volumeCapL: 13,
      mode: 'normal',
    });
    const next = await held;
    expect(next.rev).not.toBe(first.rev);
    expect(next.valves).toEqual([
      expect.objectContaining({ devId: VALVE, watering: '1', cap_l: 13, flow_lpm: 6 }),
    ]);
  });

  it('through the relay it asks for a wait of 15', async () => {
    await getHubKey();
    await stand.control.network('down');
    await pollHubLinkTapState({ since: 'older', waitSecs: 60 });
    const [relayed] = await cloudLog('/api/hub/relay');
    expect((relayed?.body as { path?: string }).path).toBe(
      '/api/hub/linktap/state?since=older&wait=15',
    );
  });
});

describe('the set-up road', () => {
  it('with nothing listening fails with its text', async () => {
    await stand.control.network('off');
    await expect(getHubIdentity()).rejects.toThrow(
      'No hub service is answering on this computer. Install the background service first, then set the hub up.',
    );
  });

  it('sends no key, uses the configured port for a given host, and checks the hub id', async () => {
    await getHubKey();
    expect(await getHubIdentity('127.0.0.1')).toEqual({ hubId: 'hub_standin01' });
    await stand.control.script({ path: '/api/hub/identity', status: 200, json: {} });
    await expect(getHubIdentity()).rejects.toThrow('The hub did not return an id.');
    expect(
      (await stand.control.requests()).map((r) => [r.path, r.key, r.headers['x-zorv-key']]),
    ).toEqual([
      ['/api/hub/identity', 'none', undefined],
      ['/api/hub/identity', 'none', undefined],
    ]);
  });

  it('bootstrap is refused outside the set-up window and taken inside it', async () => {
    const body = { vid: VID, name: 'Saloon hub', token: 'device-credential', heartbeatSecs: 60 };
    await stand.control.setState({ adoptable: false });
    await expect(postHubBootstrap(body)).rejects.toThrow('The hub is not in its set-up window.');
    await stand.control.setState({ adoptable: true, configDamaged: true });
    await expect(postHubBootstrap(body)).rejects.toThrow('configuration is damaged');
    await stand.control.setState({ configDamaged: false });
    expect(await postHubBootstrap(body)).toMatchObject({ ok: true });
    expect(await stand.control.state()).toMatchObject({
      registered: true,
      adoptable: false,
      vid: VID,
      name: 'Saloon hub',
      token: secretMark('device-credential'),
    });
    expect(await localHubPresence()).toEqual({ present: true, registered: true });
  });
});

describe('calls that never fail', () => {
  it('probeHubAt: a bad port sends nothing, a live hub answers, it never uses the relay', async () => {
    expect(await probeHubAt('127.0.0.1', 0)).toEqual({ reachable: false });
    expect(await stand.control.requests()).toEqual([]);
    expect(await probeHubAt('127.0.0.1', stand.hub.lanPort)).toMatchObject({
      reachable: true,
      status: { hubId: 'hub_standin01' },
    });
    await stand.control.network('down');
    expect(await probeHubAt('127.0.0.1', stand.hub.lanPort)).toEqual({ reachable: false });
    expect(await cloudLog('/api/hub/relay')).toEqual([]);
  });

  it('localHubPresence and hubStatusSafe report a hub that is off', async () => {
    await stand.control.network('off');
    expect(await localHubPresence()).toEqual({ present: false, registered: false });
    expect(await hubStatusSafe()).toEqual({
      reachable: false,
      error: 'No hub is connected for this vehicle right now.',
    });
  });
});
