// The valve session's poll loop on its real roads, wired as the panel wires it:
// the hub stand-in on a free loopback port (long polls held at most 10 s), reached through the
// real lan_http_request (berthlark-ipc) with the hub key seeded in the secret store; the cloud
// stand-in's relay; the server-observed document in the Firestore emulator. Real timers.
import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { registerHub, type LoggedRequest } from 'testbed/hub/client';
import type { FakeAnswer, FakeHandler, FakeShell } from '../bridge/testing/fakeShell';
import { getItem } from '../core/profileStorage';
import { apiCalls, setupCloudStandIn, testbed } from '../core/testing/cloudStandIn';
import {
  settle,
  setupFirebaseSession,
  signInNewUser,
  until,
} from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import { seedHubKey, setupHubStandIn } from '../hub/testing/hubStandIn';
import { answerLanHttpNatively } from '../hub/testing/nativeLanHttp';
import { useComposedValve, type ComposedValveOptions } from './testing/composedValve';
import { POLL_FAILED_TEXT } from './session/types';
import { hourKey } from './valveHistory';

const { shell } = setupProfile();
setupCloudStandIn();
setupFirebaseSession();

const VID = 'v_poll00001';
const VALVE = '7E3F1A2B004B1300';
const STATE_PATH = '/api/hub/linktap/state';
const SERVER_DOC = `vehicles/${VID}/sensorState/linktap_${VALVE}`;
const MAX_HOLD_SECS = 10;
const COMPOSED_ERROR = `Failed to connect to gateway (Native Proxy): ${POLL_FAILED_TEXT}`;

/** One lan_http_request as the page made it: when it was asked and when its answer came. */
interface TimedCall {
  url: string;
  start: number;
  end: number | null;
}
let lanCalls: TimedCall[];

// The real command, with each call's times noted on the way through.
function answerNativelyTimed(s: FakeShell): void {
  let native: FakeHandler | null = null;
  answerLanHttpNatively({
    answer: (_cmd: string, a: FakeAnswer) => (native = a as FakeHandler),
  } as unknown as FakeShell);
  s.answer('lan_http_request', async (args) => {
    const call: TimedCall = { url: String(args.url), start: Date.now(), end: null };
    lanCalls.push(call);
    try {
      return await native?.(args);
    } finally {
      call.end = Date.now();
    }
  });
}

/** The call's end; fails when it is still under way. */
function endOf(c: TimedCall | undefined): number {
  if (c?.end == null) throw new Error(`${c?.url ?? 'that call'} has not ended`);
  return c.end;
}

/** Unmounts and waits until the loop's last calls (a poll failing over to the relay) have
 *  ended, so none lands in the next test's request logs. */
async function endQuietly(unmount: () => void): Promise<void> {
  unmount();
  let seen = -1;
  while (seen !== lanCalls.length || lanCalls.some((c) => c.end === null)) {
    seen = lanCalls.length;
    await settle(1000);
  }
}

function nth<T>(list: readonly T[], i: number): T {
  const v = list[i];
  if (v === undefined) throw new Error(`only ${list.length} entries, not ${i + 1}`);
  return v;
}

const statePolls = () => lanCalls.filter((c) => c.url.includes(STATE_PATH));
const relayCalls = () => lanCalls.filter((c) => c.url.endsWith('/api/hub/relay'));
const hubStateRequests = async (): Promise<LoggedRequest[]> =>
  (await stand.control.requests()).filter((r) => r.path === STATE_PATH);
const cloudRelayCalls = async () => apiCalls(await testbed.requests(), '/api/hub/relay');

async function hubStateRequestsUntil(n: number): Promise<LoggedRequest[]> {
  let log: LoggedRequest[] = [];
  const end = Date.now() + 15_000;
  while ((log = await hubStateRequests()).length < n) {
    if (Date.now() > end) throw new Error(`the hub saw ${log.length} state polls, not ${n}`);
    await settle(50);
  }
  return log;
}

const stand = setupHubStandIn({
  maxHoldSecs: MAX_HOLD_SECS,
  valves: [{ id: VALVE, gatewayId: 'GW1', name: 'Tank', speed: 6 }],
});

beforeEach(async () => {
  lanCalls = [];
  answerNativelyTimed(shell);
  const user = await signInNewUser();
  await testbed.seedDoc(`vehicles/${VID}`, {
    owner: user.uid,
    allowedUsers: [user.uid],
    members: { [user.uid]: { role: 'coowner', email: user.email } },
  });
  await registerHub(VID, stand.hub.controlUrl);
  await seedHubKey(stand, VID);
});

function mountValve(patch: Partial<ComposedValveOptions> = {}) {
  return renderHook(() =>
    useComposedValve({
      device: { id: 'tqm_lt_poll00001', linktapDeviceId: VALVE, enabled: true },
      gatewayIp: '127.0.0.2',
      gatewayId: 'GW1',
      isLocalPollingActive: true,
      isCloudPollingActive: true,
      ...patch,
    }),
  );
}

describe('the hub road', () => {
  it('asks with the last revision; with the hub gone it shows the server state and waits the poll interval', async () => {
    const at = Date.now() - 60_000;
    await testbed.seedDoc(SERVER_DOC, {
      event: 'closed',
      at,
      watering: '0',
      battery: 77,
      signal: 64,
    });
    await stand.control.script({
      path: STATE_PATH,
      status: 200,
      json: { rev: 41, valves: [{ devId: VALVE, watering: '0', battery: 90, signal: 80 }] },
    });
    const { result, unmount } = mountValve();
    await until(() => result.current.serverState !== null, 'the server state');
    // The scripted answer, the poll that asks since 41 (answered with the hub's own revision),
    // and the long poll the hub now holds.
    const log = await hubStateRequestsUntil(3);
    expect(log.map((r) => r.query)).toEqual([
      { wait: '60' },
      { since: '41', wait: '60' },
      { since: expect.not.stringMatching(/^41$/), wait: '60' },
    ]);
    expect(result.current.polling.connectionStatus).toBe('connected');

    // The hub goes away; the relay finds no hub either.
    await stand.control.network('off');
    await until(() => result.current.polling.lastUpdated === at, 'the server state shown');
    expect(result.current.polling).toMatchObject({
      connectionStatus: 'connected',
      isWatering: false,
      battery: 77,
      signal: 64,
    });
    expect(result.current.panel.errorMsg).toBe('');
    expect((await cloudRelayCalls()).map((r) => r.status)).toEqual([503]);

    const failedAt = endOf(nth(relayCalls(), 0));
    await until(() => statePolls().length > 3, 'the next poll', 20_000);
    // After the poll interval (5 s: local polling with a gateway address), not after 500 ms
    // nor after the cloud's 31 s; the upper bound leaves room for a stalled machine.
    const wait = nth(statePolls(), 3).start - failedAt;
    expect(wait).toBeGreaterThanOrEqual(4900);
    expect(wait).toBeLessThan(15_000);
    await endQuietly(unmount);
  });

  it.each([
    [
      'a hub that does not list the valve',
      () => stand.control.valve(VALVE, 'set', { listed: false }),
      0,
    ],
    ['a hub that is off, with no hub at the relay', () => stand.control.network('off'), 1],
  ])(
    '%s, with no server document: disconnected and the composed error',
    async (_name, arrange, relays) => {
      await arrange();
      const { result } = mountValve();
      await until(() => result.current.panel.errorMsg !== '', 'the error');
      expect(result.current.panel.errorMsg).toBe(COMPOSED_ERROR);
      expect(result.current.polling.connectionStatus).toBe('disconnected');
      expect((await cloudRelayCalls()).length).toBe(relays);
    },
  );
});

describe('the long poll', () => {
  it('is held up to 10 s with one answer and no relay call, re-issued 500 ms later: at most 4 requests in 25 s', async () => {
    const { result } = mountValve();
    await settle(25_000);
    const first = nth(statePolls(), 0).start;
    const polls = statePolls().filter((c) => c.start - first < 25_000);
    expect(polls.length).toBeGreaterThanOrEqual(3);
    expect(polls.length).toBeLessThanOrEqual(4);
    // The first poll (no revision yet) is answered at once; the next ones are held.
    const held = nth(polls, 1);
    expect(endOf(held) - held.start).toBeGreaterThanOrEqual(MAX_HOLD_SECS * 1000 - 500);
    const gap = nth(polls, 2).start - endOf(held);
    // 500 ms, not the 5 s poll interval; the upper bound leaves room for a stalled machine.
    expect(gap).toBeGreaterThanOrEqual(490);
    expect(gap).toBeLessThan(4000);
    // Each poll that ended got one answer on the LAN road (the last may still be held).
    const answered = polls.filter((c) => c.end !== null).length;
    const log = await hubStateRequests();
    expect(log.slice(0, answered).map((r) => [r.road, r.status, r.outcome])).toEqual(
      Array.from({ length: answered }, () => ['lan', 200, 'answered']),
    );
    expect(relayCalls()).toEqual([]);
    expect(await cloudRelayCalls()).toEqual([]);
    expect(result.current.polling.connectionStatus).toBe('connected');
    expect(result.current.panel.errorMsg).toBe('');
  }, 120_000);
});

describe('the valve wired as the panel wires it', () => {
  it('acknowledge a start and a stop through the hub within seconds, and put the measured litres in the history', async () => {
    const { result } = mountValve();
    // Settled on a held long poll.
    await hubStateRequestsUntil(2);
    expect(result.current.polling.connectionStatus).toBe('connected');

    await act(() => result.current.commands.executeStartCommand(10, 50));
    expect(result.current.commands.isCommandLoading).toBe('start');
    await until(
      () => result.current.commands.isCommandLoading === false,
      'the start acknowledged',
      6000,
    );
    expect(result.current.polling.isWatering).toBe(true);
    expect(result.current.session.expectedState).toBeNull();

    // A minute of flow at 6 L/min: the hub's answer carries it, the loop adds it to this hour.
    await stand.control.step(60_000);
    const used = () => result.current.history.usageHistory[hourKey(Date.now())] ?? 0;
    await until(() => used() >= 6, 'the minute of flow in the history');
    expect(used()).toBeLessThan(8);
    expect(result.current.polling.volumeSource).toBe('measured');
    expect(result.current.panel.volume).toBeGreaterThanOrEqual(6);
    await until(
      () =>
        getItem(`lt_usage_history_${VALVE}`) ===
        JSON.stringify(result.current.history.usageHistory),
      'the history stored',
    );

    await act(() => result.current.commands.executeStopCommand());
    await until(
      () => result.current.commands.isCommandLoading === false,
      'the stop acknowledged',
      6000,
    );
    expect(result.current.polling.isWatering).toBe(false);
    expect(result.current.history.logs.map((l) => l.message).reverse()).toEqual([
      'Zorvant dashboard initialized.',
      'Sending API command: START watering. Duration: 10m, Limit: 50L',
      'Open command sent through the hub, which owns this valve.',
      '⚠️ Manual valve turn off initiated.',
      'Close command sent through the hub, which owns this valve.',
    ]);
    expect(await cloudRelayCalls()).toEqual([]);
  });
});
