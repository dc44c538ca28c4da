// The ping and the arming call against the hub stand-in, through the real routedFetch and the
// real lan_http_request (berthlark-ipc). The stand-in sits on loopback, so the app's LAN
// address is given as 192.168.8.20 and the probe of that address reaches the stand-in.
// Secrets are never compared as values in assertions (a failure would print them).
import { beforeEach, describe, expect, it } from 'vitest';
import { secretMark } from 'testbed/hub/client';
import { flushSecretWrites } from '../bridge/secretStore';
import { getItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { probeHubAt } from './hubClient';
import { pingHub } from './hubDiscovery';
import {
  REPORT_REASONS,
  resetReportTarget,
  resolveSensorReportTarget,
  type ReportTargetOptions,
} from './reportTarget';
import { seedHubKey, setupHubStandIn } from './testing/hubStandIn';
import { answerLanHttpNatively } from './testing/nativeLanHttp';

const { shell, keyring } = setupProfile();
const stand = setupHubStandIn();

const VID = 'v_1';
const CLOUD = 'https://cloud.test';
const SECRET = 'whsec-cloud-suite-1';
const ARMED = `lt_hub_shelly_armed_${VID}`;

beforeEach(async () => {
  answerLanHttpNatively(shell);
  resetReportTarget();
  await seedHubKey(stand, VID);
  await stand.control.setState({ vid: VID, registered: true, adoptable: false });
});

describe('pingHub against the stand-in', () => {
  const ping = () => pingHub('127.0.0.1', { port: stand.hub.lanPort });
  const script = (answer: { status: number; json?: unknown; text?: string }) =>
    stand.control.script({ path: '/api/hub/ping', ...answer });

  it('gives the record, each flag true only when exactly true', async () => {
    await stand.control.setState({ registered: false, adoptable: true });
    expect(await ping()).toEqual({
      host: '127.0.0.1',
      port: stand.hub.lanPort,
      version: '2.4.1',
      registered: false,
      adoptable: true,
      configDamaged: false,
    });
    await script({
      status: 200,
      json: { ok: true, version: '2.1', registered: 'true', adoptable: 1, configDamaged: true },
    });
    expect(await ping()).toMatchObject({
      version: '2.1',
      registered: false,
      adoptable: false,
      configDamaged: true,
    });
  });

  it.each<[string, { status: number; json?: unknown; text?: string }]>([
    ['an empty version', { status: 200, json: { ok: true, version: '' } }],
    ['ok as text', { status: 200, json: { ok: 'true', version: '2.1' } }],
    ['a 500', { status: 500, json: { ok: true, version: '2.1' } }],
    ['a body that is not JSON', { status: 200, text: 'ok version 2.1' }],
    ['a JSON list', { status: 200, json: [{ ok: true, version: '2.1' }] }],
  ])('is null for %s', async (_, answer) => {
    await script(answer);
    expect(await ping()).toBeNull();
    expect((await stand.control.requests()).map((r) => r.outcome)).toEqual(['scripted']);
  });

  it('is null for a hub that never answers, once its own limit has passed', async () => {
    await stand.control.fault({ path: '/api/hub/ping', kind: 'hang' });
    const started = Date.now();
    expect(await ping()).toBeNull();
    // The ping's own 1.2 s limit, not the hub client's 8 s one.
    expect(Date.now() - started).toBeGreaterThanOrEqual(1_100);
    expect(Date.now() - started).toBeLessThan(8_000);
  });
});

describe('arming the hub', () => {
  // Where the app's LAN address would be, the stand-in answers.
  const options = (): ReportTargetOptions => ({
    hubHost: '127.0.0.1',
    getLocalIp: () => Promise.resolve('192.168.8.20'),
    probe: (_host, port) => probeHubAt('127.0.0.1', port),
  });
  const configCalls = async () =>
    (await stand.control.requests()).filter((r) => r.path === '/api/hub/config');

  it('sends the secret once, keeps it in the secret store, and skips it while armed', async () => {
    const target = await resolveSensorReportTarget(CLOUD, SECRET, options());
    expect(target).toEqual({
      kind: 'hub',
      base: `http://192.168.8.20:${stand.hub.lanPort}`,
      reason: REPORT_REASONS.hub,
    });
    const calls = await configCalls();
    expect(calls.map((r) => [r.method, r.key, r.status])).toEqual([['POST', 'known', 200]]);
    expect(calls[0]?.body).toEqual({ shellySecret: secretMark(SECRET) });
    expect(getItem(ARMED) === SECRET).toBe(true);
    await flushSecretWrites();
    expect(keyring.get(ARMED) === SECRET).toBe(true);
    expect(localStorage.getItem(ARMED)).toBeNull();

    resetReportTarget();
    expect((await resolveSensorReportTarget(CLOUD, SECRET, options())).kind).toBe('hub');
    expect((await configCalls()).length).toBe(1);

    // A new secret re-arms, though the hub says it is armed.
    resetReportTarget();
    await resolveSensorReportTarget(CLOUD, 'whsec-cloud-suite-2', options());
    const again = await configCalls();
    expect(again.length).toBe(2);
    expect(again[1]?.body).toEqual({ shellySecret: secretMark('whsec-cloud-suite-2') });
  });

  it.each<[string, { status: number; json?: unknown }]>([
    ['a hub that stays unarmed', { status: 200, json: { ok: true, shellyIngestArmed: false } }],
    ['a failing call', { status: 500, json: { error: 'config store is read-only' } }],
  ])('with %s, forgets the secret and reports to the cloud', async (_, answer) => {
    await resolveSensorReportTarget(CLOUD, SECRET, options());
    expect(getItem(ARMED) === SECRET).toBe(true);
    // The hub lost its secret (a reset of its own), and now refuses to take it again.
    await stand.hub.reset();
    await seedHubKey(stand, VID);
    await stand.control.setState({ vid: VID, registered: true, adoptable: false });
    await stand.control.script({ path: '/api/hub/config', method: 'POST', ...answer });
    resetReportTarget();
    expect(await resolveSensorReportTarget(CLOUD, SECRET, options())).toEqual({
      kind: 'cloud',
      base: CLOUD,
      reason: REPORT_REASONS.notArmed,
    });
    expect((await configCalls()).map((r) => r.outcome)).toEqual(['scripted']);
    expect(getItem(ARMED)).toBeNull();
    await flushSecretWrites();
    expect(keyring.has(ARMED)).toBe(false);
  });

  it('gives the other-vehicle reason for a hub of another vehicle, and arms nothing', async () => {
    await stand.control.setState({ vid: 'v_2' });
    expect((await resolveSensorReportTarget(CLOUD, SECRET, options())).reason).toBe(
      REPORT_REASONS.otherVehicle,
    );
    expect(await configCalls()).toEqual([]);
  });
});
