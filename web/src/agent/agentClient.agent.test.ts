// The agent client against fake routers running the real agent, service and door (under the
// procd and uhttpd stand-ins) and the cloud stand-ins, through the real routedFetch and the real
// lan_http_request (berthlark-ipc), all on this namespace's loopback. Keys are compared, never
// printed: a failing assertion must not show one.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { flushSecretWrites } from '../bridge/secretStore';
import { setIdTokenSource } from '../core/cloudAuth';
import { getItem, setItem } from '../core/profileStorage';
import { apiCalls, setupCloudStandIn, signIn, testbed } from '../core/testing/cloudStandIn';
import { setupProfile } from '../core/testing/profileFixture';
import { answerLanHttpNatively } from '../hub/testing/nativeLanHttp';
import {
  agentCommandResultText,
  applyDoorLockdown,
  doorRequest,
  forgetHubPort,
  getDoorKey,
  queueAgentCommand,
  readDoorLockdown,
  readDoorStatus,
  removeDoorKey,
  resolveHubPort,
  sendAgentCommand,
  type AgentRouter,
} from './agentClient';
import { listening, setupRouterLab, until, type FakeRouter } from './testing/fakeRouter';

const { shell, keyring } = setupProfile();
setupCloudStandIn();
const lab = setupRouterLab();

const VID = 'v_1';
const RT = 'rt_1';
const SLOT = `lt_hublite_key_${VID}_${RT}`;
const ROUTER: AgentRouter = { id: RT, netHost: '127.0.0.1', netAgentEnrolled: true };
const STALE = 'f'.repeat(64);
const OTHER = '0123456789abcdef'.repeat(4);
const A1 = 'aa:bb:cc:00:00:01';
const A2 = 'aa:bb:cc:00:00:02';
const KEY_401 =
  'This router did not recognise the app’s management key. If it was set up moments ago, give it a few minutes to sync with the cloud.';

let user: testbed.TestUser;

async function seedVehicle(vid: string, owner: string, extra: Record<string, string> = {}) {
  const all = { [owner]: 'coowner', ...extra };
  await testbed.seedDoc(`vehicles/${vid}`, {
    owner,
    allowedUsers: Object.keys(all),
    members: Object.fromEntries(Object.entries(all).map(([uid, role]) => [uid, { role }])),
  });
}

/** The key the cloud stand-in holds for the router. */
async function cloudKey(deviceId = RT): Promise<string> {
  const r = await testbed.cloud('/__testbed/agent/mgmt-key', {
    method: 'POST',
    body: { vid: VID, deviceId },
  });
  return (r.body as { key: string }).key;
}

async function cloudLog(p: string): Promise<testbed.LoggedRequest[]> {
  return apiCalls(await testbed.requests(), p);
}

async function queued(): Promise<{ vid: string; deviceId: string; id: string; cmd: string }[]> {
  const r = await testbed.cloud('/__testbed/agent/commands');
  return (r.body as { commands: { vid: string; deviceId: string; id: string; cmd: string }[] })
    .commands;
}

function doorCalls(router: FakeRouter) {
  return router.requests().filter((r) => r.path.startsWith('/cgi-bin/mgmt'));
}

function pings(router: FakeRouter) {
  return router.requests().filter((r) => r.path === '/api/hub/ping');
}

// No key in plain local storage, the router's logs, the router shell's or the cloud stand-in's
// output.
function expectKeyKeptSecret(key: string, router?: FakeRouter): void {
  const plain = Object.keys(localStorage).map((k) => localStorage.getItem(k) ?? '');
  expect(plain.some((v) => v.includes(key))).toBe(false);
  const cloudOut = readFileSync(path.join(process.env.TESTBED_RUN_DIR ?? '', 'cloud.log'), 'utf8');
  expect(cloudOut.includes(key)).toBe(false);
  expect(lab.output().includes(key)).toBe(false);
  if (router) {
    for (const f of ['tmp/.test/uhttpd/requests.log', 'tmp/.test/uhttpd/stderr']) {
      expect(router.file(f).includes(key), f).toBe(false);
    }
  }
}

beforeEach(async () => {
  answerLanHttpNatively(shell);
  forgetHubPort();
  user = await signIn();
  await seedVehicle(VID, user.uid);
  setItem('lt_active_vehicle_id', VID);
});

describe('the port probe', () => {
  it('answers 8722 when the older listener is off, caches it per trimmed host until forgotten', async () => {
    const router = await lab.doorRouter({ key: OTHER, legacyPort: false });
    expect(await resolveHubPort('127.0.0.1')).toBe(8722);
    expect(await resolveHubPort(' 127.0.0.1 ')).toBe(8722);
    expect(pings(router).map((r) => [r.port, r.status])).toEqual([[8722, 200]]);
    forgetHubPort(' 127.0.0.1 ');
    expect(await resolveHubPort('127.0.0.1')).toBe(8722);
    forgetHubPort();
    expect(await resolveHubPort('127.0.0.1')).toBe(8722);
    expect(pings(router)).toHaveLength(3);
  });

  it('with nothing listening answers 8181 and caches nothing; an empty host asks no one', async () => {
    expect(await listening(8722)).toBe(false);
    expect(await resolveHubPort('127.0.0.1')).toBe(8181);
    expect(await resolveHubPort('127.0.0.1')).toBe(8181);
    const urls = shell.callsOf('lan_http_request').map((a) => a.url);
    expect(urls).toEqual([
      'http://127.0.0.1:8722/api/hub/ping',
      'http://127.0.0.1:8181/api/hub/ping',
      'http://127.0.0.1:8722/api/hub/ping',
      'http://127.0.0.1:8181/api/hub/ping',
    ]);
    expect(await resolveHubPort('  ')).toBe(8181);
    expect(await resolveHubPort(null)).toBe(8181);
    expect(shell.callsOf('lan_http_request')).toHaveLength(4);
  });
});

describe('the management key', () => {
  it('is fetched once, kept in the secret store only, fetched anew when forced, and removable', async () => {
    const key = await getDoorKey(RT);
    expect(key === (await cloudKey())).toBe(true);
    expect(keyring.has(SLOT)).toBe(true);
    expect(localStorage.getItem(SLOT)).toBeNull();
    expect((await getDoorKey(RT)) === key).toBe(true);
    expect(
      (await cloudLog('/api/agent/mgmt-key')).map((r) => [r.query.vid, r.query.device]),
    ).toEqual([[VID, RT]]);
    setItem(SLOT, STALE);
    expect((await getDoorKey(RT, true)) === key).toBe(true);
    expect(await cloudLog('/api/agent/mgmt-key')).toHaveLength(2);
    removeDoorKey(VID, RT);
    expect(getItem(SLOT)).toBeNull();
    await flushSecretWrites();
    expect(keyring.has(SLOT)).toBe(false);
    expectKeyKeptSecret(key);
  });

  it('fails with the texts of no vehicle, no token, a non-member and an answer without a key', async () => {
    const outsider = await testbed.createUser();
    await seedVehicle('v_2', outsider.uid);
    const monitor = await testbed.createUser();
    await seedVehicle('v_3', user.uid, { [monitor.uid]: 'monitor' });

    setItem('lt_active_vehicle_id', 'v_2');
    await expect(getDoorKey(RT)).rejects.toThrow(
      "Could not get this router's management key (HTTP 403).",
    );
    setItem('lt_active_vehicle_id', 'v_3');
    setIdTokenSource(() => monitor.idToken);
    await expect(getDoorKey(RT)).rejects.toThrow(
      "Could not get this router's management key (HTTP 403).",
    );
    setIdTokenSource(() => user.idToken);
    setItem('lt_active_vehicle_id', VID);
    await testbed.addFault({
      match: { method: 'GET', path: '/api/agent/mgmt-key' },
      respond: { status: 200, body: {} },
    });
    await expect(getDoorKey(RT)).rejects.toThrow('The server did not return a management key.');
    setIdTokenSource(null);
    await expect(getDoorKey(RT)).rejects.toThrow('Sign in to manage this router.');
    setItem('lt_active_vehicle_id', '');
    await expect(getDoorKey(RT)).rejects.toThrow('No active vehicle.');
    expect([...keyring.keys()].filter((k) => k.startsWith('lt_hublite_key_'))).toEqual([]);
  });
});

describe('door requests', () => {
  it('status, an unknown action and a command without a verb, with the cloud’s key', async () => {
    const key = await cloudKey();
    const router = await lab.doorRouter({ key });
    // The state file as the agent writes it at a modem report (this router has no modem).
    await router.sh(
      "router_agent write_state modem.measurement 'up=1&mode=LTE&rssi=-65&av=0.14.4'",
    );
    const state = JSON.parse(router.file('tmp/zorv-hub-lite.state')) as unknown;
    expect(state).toMatchObject({ event: 'modem.measurement', mode: 'LTE', rssi: '-65' });
    expect(await doorRequest(ROUTER, 'action=status')).toEqual({ ok: true, answer: state });
    expect(await readDoorStatus(ROUTER)).toEqual(state);
    expect(await doorRequest(ROUTER, 'action=zzz')).toEqual({
      ok: false,
      status: 404,
      error:
        'This router’s hub-lite does not offer that — it is running a version older than 0.14.3.',
    });
    expect(await doorRequest(ROUTER, 'action=command', { method: 'POST' })).toEqual({
      ok: false,
      status: 400,
      error: 'The router refused: cmd required (HTTP 400)',
    });
    const seen = doorCalls(router);
    expect(seen.map((r) => [r.port, r.method, r.path, r.status])).toEqual([
      [8181, 'GET', '/cgi-bin/mgmt?action=status', 200],
      [8181, 'GET', '/cgi-bin/mgmt?action=status', 200],
      [8181, 'GET', '/cgi-bin/mgmt?action=zzz', 404],
      [8181, 'POST', '/cgi-bin/mgmt?action=command', 400],
    ]);
    // The door admitted the key, so it came as `Bearer <key>`; a GET has no content type.
    expect(seen[0]?.headers.Authorization).toBe('[redacted]');
    expect(Object.keys(seen[0]?.headers ?? {}).map((h) => h.toLowerCase())).not.toContain(
      'content-type',
    );
    expect(await cloudLog('/api/agent/mgmt-key')).toHaveLength(1);
    expectKeyKeptSecret(key, router);
  });

  it('a stale stored key: one 401, one key fetch, one repeat that succeeds', async () => {
    const router = await lab.doorRouter({ key: await cloudKey() });
    setItem(SLOT, STALE);
    expect(await readDoorStatus(ROUTER)).not.toBeNull();
    expect(doorCalls(router).map((r) => r.status)).toEqual([401, 200]);
    expect(await cloudLog('/api/agent/mgmt-key')).toHaveLength(1);
    expect(getItem(SLOT) === (await cloudKey())).toBe(true);
  });

  it('a router that holds another key than the cloud: the key text, after one repeat', async () => {
    const router = await lab.doorRouter({ key: OTHER });
    expect(await doorRequest(ROUTER, 'action=status')).toEqual({
      ok: false,
      status: 401,
      error: KEY_401,
    });
    expect(doorCalls(router).map((r) => r.status)).toEqual([401, 401]);
  });

  it('no door to use: a router without a key yet, nothing on 8181, no address', async () => {
    const router = await lab.doorRouter({ key: null });
    expect(await doorRequest(ROUTER, 'action=status')).toBeNull();
    expect(doorCalls(router).map((r) => r.status)).toEqual([503]);
    await router.sh('router_stop');
    await until(async () => !(await listening(8181)), 'the router to go');
    expect(await doorRequest(ROUTER, 'action=status')).toBeNull();
    const before = shell.callsOf('lan_http_request').length;
    expect(await doorRequest({ ...ROUTER, netHost: '' }, 'action=status')).toBeNull();
    expect(await doorRequest({ id: RT }, 'action=status')).toBeNull();
    expect(shell.callsOf('lan_http_request')).toHaveLength(before);
  });

  describe('answers the door never gives, from the device stand-in on 8181', () => {
    let dir = '';
    let device: ChildProcess | null = null;
    const file = (n: string) => path.join(dir, n);
    const script = (route: Record<string, unknown>) =>
      writeFileSync(file('script.json'), JSON.stringify({ routes: { '*': route } }));

    beforeAll(async () => {
      dir = mkdtempSync(path.join(tmpdir(), 'bl-door-device-'));
      script({});
      device = spawn(
        'node',
        ['--import', 'tsx', 'device/server.ts', '--listen', '127.0.0.1:8181'].concat([
          '--script',
          file('script.json'),
          '--log',
          file('device.log'),
          '--ready',
          file('ready'),
        ]),
        { cwd: path.resolve(process.cwd(), '../testbed'), stdio: 'ignore' },
      );
      await until(() => existsSync(file('ready')), 'the device stand-in');
    });

    afterAll(() => {
      device?.kill();
      rmSync(dir, { recursive: true, force: true });
    });

    it.each<[string, Record<string, unknown>, unknown]>([
      [
        '418 without a body',
        { status: 'HTTP/1.1 418 Teapot' },
        { ok: false, status: 418, error: 'The router refused the request (HTTP 418).' },
      ],
      [
        '500 with a long plain body',
        { status: 'HTTP/1.1 500 Oops', body: { text: `${'a'.repeat(200)}${'b'.repeat(50)}` } },
        { ok: false, status: 500, error: `The router refused: ${'a'.repeat(200)} (HTTP 500)` },
      ],
      ['200 with "OK"', { body: { text: 'OK' } }, { ok: true, answer: {} }],
    ])('%s', async (_name, route, want) => {
      script(route);
      setItem(SLOT, OTHER);
      expect(await doorRequest(ROUTER, 'action=status')).toEqual(want);
      const lines = readFileSync(file('device.log'), 'utf8').trim().split('\n');
      const last = JSON.parse(lines[lines.length - 1] ?? '{}') as { headers?: string[] };
      expect(last.headers?.includes(`Authorization: Bearer ${OTHER}`)).toBe(true);
    });
  });
});

describe('the lockdown through the door', () => {
  it('an apply is heard after the reload and the 11 s wait; then read back; nothing once the door is gone', async () => {
    const router = await lab.doorRouter({ key: await cloudKey() });
    const t0 = Date.now();
    const raw = await applyDoorLockdown(ROUTER, { catchAll: true, allowMacs: [A1, A2] });
    expect(Date.now() - t0).toBeGreaterThanOrEqual(11_000);
    expect(raw).not.toBeNull();
    expect(raw).toContain(`src_mac='${A1}'`);
    expect(raw).toContain(`src_mac='${A2}'`);
    expect(router.reloads()).toBe(1);
    const post = doorCalls(router).find((r) => r.method === 'POST');
    expect([post?.path, post?.status, post?.headers['Content-Type']]).toEqual([
      '/cgi-bin/mgmt?action=lockdown&catch=1',
      200,
      'text/plain',
    ]);
    expect(await readDoorLockdown(ROUTER)).toBe(raw);
    await router.sh('router_stop');
    await until(async () => !(await listening(8181)), 'the router to go');
    expect(await readDoorLockdown(ROUTER)).toBeNull();
  });

  it('a router without uci refuses with its text', async () => {
    await lab.doorRouter({ key: await cloudKey(), uci: false });
    expect(
      await doorRequest(ROUTER, 'action=lockdown&catch=1', {
        method: 'POST',
        body: A1,
        timeoutMs: 45_000,
      }),
    ).toEqual({
      ok: false,
      status: 500,
      error: 'The router refused: uci is unavailable on this router (HTTP 500)',
    });
    expect(await applyDoorLockdown(ROUTER, { catchAll: false, allowMacs: [] })).toBeNull();
  });
});

describe('sending a command', () => {
  it('"Reboot router" runs on the LAN and the router reboots', async () => {
    const router = await lab.doorRouter({ key: await cloudKey() });
    const result = await sendAgentCommand(ROUTER, 'reboot');
    expect(result).toEqual({ ok: true, door: 'lan' });
    expect(agentCommandResultText(result, 'Reboot router')).toBe(
      'Done — reboot router ran on the router just now.',
    );
    await until(() => router.calls().some((c) => c.startsWith('reboot')), 'the reboot');
    expect(await queued()).toEqual([]);
  });

  it('lockdown_on with an 8 s firewall reload is heard on the LAN, and nothing is queued', async () => {
    const router = await lab.doorRouter({ key: await cloudKey(), reloadDelaySecs: 8 });
    expect(await sendAgentCommand(ROUTER, 'lockdown_on')).toEqual({ ok: true, door: 'lan' });
    expect(router.reloads()).toBe(1);
    expect(await queued()).toEqual([]);
    expect(await cloudLog('/api/agent/command')).toEqual([]);
  });

  it('a door answering 503: the cloud queue when enrolled, the not-reporting text when not', async () => {
    await lab.doorRouter({ key: null });
    const result = await sendAgentCommand(ROUTER, 'report_now');
    expect(result).toEqual({ ok: true, door: 'cloud', pending: 1 });
    expect(agentCommandResultText(result, 'Report now')).toBe(
      'Queued — report now will run when the router next checks in (usually within a few minutes).',
    );
    expect((await queued()).map((c) => [c.vid, c.deviceId, c.cmd])).toEqual([
      [VID, RT, 'report_now'],
    ]);
    const alone = await sendAgentCommand({ ...ROUTER, netAgentEnrolled: false }, 'report_now');
    expect(alone).toEqual({
      ok: false,
      door: 'none',
      error:
        'This router is not reporting to the cloud, and it could not be reached on this network.',
    });
    expect(agentCommandResultText(alone, 'Report now')).toBe(alone.error);
  });

  it('with the older listener off, an enrolled router’s commands go to the cloud queue', async () => {
    const router = await lab.doorRouter({ key: await cloudKey(), legacyPort: false });
    expect(await sendAgentCommand(ROUTER, 'gps_on')).toEqual({
      ok: true,
      door: 'cloud',
      pending: 1,
    });
    expect(doorCalls(router)).toEqual([]);
  });

  it('cloud refusals and their texts', async () => {
    // No router answers: every command takes the cloud road.
    const outsider = await testbed.createUser();
    await seedVehicle('v_2', outsider.uid);
    setItem('lt_active_vehicle_id', 'v_2');
    expect(await sendAgentCommand(ROUTER, 'reboot')).toEqual({
      ok: false,
      door: 'cloud',
      error: 'forbidden',
    });
    setItem('lt_active_vehicle_id', VID);

    await testbed.addFault({
      match: { method: 'POST', path: '/api/agent/command' },
      respond: { status: 502, body: { nope: true } },
    });
    expect(await queueAgentCommand(RT, 'reboot')).toEqual({ ok: false, error: 'HTTP 502' });
    await testbed.addFault({ match: { method: 'POST', path: '/api/agent/command' }, close: true });
    const lost = await sendAgentCommand({ ...ROUTER, netHost: '' }, 'reboot');
    expect(agentCommandResultText(lost, 'Reboot router')).toBe(
      'Could not send that to the router.',
    );

    setIdTokenSource(null);
    expect(await sendAgentCommand(ROUTER, 'reboot')).toEqual({
      ok: false,
      door: 'cloud',
      error: 'Sign in to send a command to this router.',
    });
    setItem('lt_active_vehicle_id', '');
    expect(await sendAgentCommand(ROUTER, 'reboot')).toEqual({
      ok: false,
      door: 'cloud',
      error: 'No active vehicle.',
    });
    expect(await queued()).toEqual([]);
  });

  it('end to end: a queued command reaches a reporting router, runs, and is acknowledged', async () => {
    const token = (
      (
        await testbed.cloud('/__testbed/agent/tokens', {
          method: 'POST',
          body: { vid: VID, deviceId: 'rt_2' },
        })
      ).body as { token: string }
    ).token;
    const router = await lab.reportingRouter({ vid: VID, deviceId: 'rt_2', token });
    expect(await queueAgentCommand('rt_2', 'report_now')).toEqual({ ok: true, pending: 1 });
    const [command] = await queued();
    await router.sh('next_pass 120');
    const { reports } = (await testbed.cloud('/__testbed/agent/reports')).body as {
      reports: { device: string; event: string; ack: string | null }[];
    };
    const acks = reports.filter((r) => r.device === 'rt_2').map((r) => r.ack);
    expect(acks).toContain(command?.id);
    // Acknowledged only after a report that delivered it: the first requests carried none.
    expect(acks[0]).toBeNull();
    expect(router.file('tmp/.test/agent.log')).toContain('command: report_now');
    expect(await queued()).toEqual([]);
  });
});
