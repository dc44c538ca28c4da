// The flood stop of a valve session: both roads at once when the valve's gateway is known, one
// stop shown however many roads confirm it, and a start still in flight that must not leave
// the valve open, whichever answer arrives first. The hub and the gateway are the fake shell's
// scripted answers; the same against the real stand-ins is in the cloud suite.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeArgs } from '../../bridge/testing/fakeShell';
import { setItem } from '../../core/profileStorage';
import { setupProfile } from '../../core/testing/profileFixture';
import { sessionConfig } from '../testing/sessionConfig';
import { defaultPorts } from './ports';
import { START_CANCELLED_BY_FLOOD_TEXT } from './types';
import { ValveSession } from './ValveSession';

const { shell } = setupProfile();
const HUB = 'http://127.0.0.1:8722';
const T0 = Date.UTC(2025, 5, 1, 12, 0, 0);
const GATEWAY_OK = 'Local API Stop command received by Gateway.';
const HUB_OK = 'Close command sent through the hub, which owns this valve.';

let log: string[];
let flood: () => void;
let hubHangs: boolean;
/** Valve commands the hub has been sent, each answered (and carried out) when released. */
let pending: { action: string; release: () => void }[];
/** The valve as the hub leaves it: each command takes effect when the hub answers it. */
let hubValveOpen: boolean;
let sessions: ValveSession[];

const gatewayPosts = () => shell.callsOf('raw_linktap_post');

function mount(gatewayIp = '127.0.0.2') {
  const session = new ValveSession(
    sessionConfig({ gatewayIp }),
    defaultPorts({
      addLog: (_t, message) => void log.push(message),
      listenFlood: (onFlood) => {
        flood = onFlood;
        return () => undefined;
      },
    }),
  );
  sessions.push(session);
  session.start();
  return session;
}

const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  log = [];
  hubHangs = false;
  pending = [];
  hubValveOpen = false;
  sessions = [];
  setItem('lt_active_vehicle_id', 'v_1');
  setItem('lt_hub_key_v_1', 'k-test');
  setItem('lt_devices', JSON.stringify([{ id: 'hub_a1', type: 'network_device', hubRole: true }]));
  shell.answer('lan_http_request', (args: FakeArgs) => {
    if (args.url === `${HUB}/api/hub/status`) {
      if (hubHangs) return new Promise(() => undefined);
      return { status: 200, body: '{"capabilities":["linktap"]}', headers: {} };
    }
    if (args.url === `${HUB}/api/hub/linktap/valve`) {
      const { action } = JSON.parse(String(args.body)) as { action: string };
      return new Promise((resolve) =>
        pending.push({
          action,
          release: () => {
            hubValveOpen = action === 'open';
            resolve({ status: 200, body: '{"ok":true}', headers: {} });
          },
        }),
      );
    }
    return new Promise(() => undefined);
  });
  shell.answer('raw_linktap_post', '{"ret":0}');
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  vi.setSystemTime(T0);
});

afterEach(() => {
  for (const s of sessions) s.dispose();
  vi.useRealTimers();
});

describe('a flood stop', () => {
  it('with a hub that hangs reaches the gateway at once and counts as done', async () => {
    hubHangs = true;
    const session = mount();
    flood();
    await settle();
    expect(gatewayPosts()).toEqual([
      { ip: '127.0.0.2', payload: '{"cmd":7,"gw_id":"GW1","dev_id":"D1"}' },
    ]);
    expect(log).toContain(GATEWAY_OK);
    expect(session.getSnapshot()).toMatchObject({
      isFloodAlarmActive: true,
      floodStopError: null,
      isCommandLoading: 'stop',
    });
  });

  it('with the hub answering goes both ways and is shown once', async () => {
    const session = mount();
    const shown: string[] = [];
    session.subscribe(() => shown.push(String(session.getSnapshot().isCommandLoading)));
    flood();
    await settle();
    expect(gatewayPosts()).toHaveLength(1);
    expect(pending.map((p) => p.action)).toEqual(['close']);
    pending[0]?.release();
    await settle();
    expect(log.filter((m) => m === GATEWAY_OK || m === HUB_OK).sort()).toEqual(
      [GATEWAY_OK, HUB_OK].sort(),
    );
    // One stop: the loading state went to "stop" once and one refresh follows it.
    expect(shown.filter((s, i) => s === 'stop' && shown[i - 1] !== 'stop')).toHaveLength(1);
    const refresh = vi.spyOn(session, 'refresh');
    await vi.advanceTimersByTimeAsync(3_000);
    expect(refresh).toHaveBeenCalledTimes(1);
  });

  it('without a gateway address keeps to the hub', async () => {
    mount('');
    flood();
    await settle();
    expect(gatewayPosts()).toEqual([]);
    expect(pending.map((p) => p.action)).toEqual(['close']);
  });

  it('a manual stop keeps the hub first, the gateway only when no hub takes it', async () => {
    const session = mount();
    void session.stop('manual');
    await settle();
    expect(gatewayPosts()).toEqual([]);
    expect(pending.map((p) => p.action)).toEqual(['close']);
  });
});

describe('a start in flight when the flood arrives', () => {
  it.each([
    ['the open answered before the close', ['open', 'close']],
    ['the close answered before the open', ['close', 'open']],
  ])('does not leave the valve open: %s', async (_name, order) => {
    const session = mount('');
    const start = session.startRun(10, 50);
    await settle();
    expect(pending.map((p) => p.action)).toEqual(['open']);
    flood();
    await settle();
    expect(pending.map((p) => p.action)).toEqual(['open', 'close']);
    for (const action of order) {
      pending.find((p) => p.action === action)?.release();
      await settle();
    }
    await start;
    await settle();
    // Whatever the hub did last with the first two, the session closes it again.
    for (const p of pending.slice(2)) {
      p.release();
      await settle();
    }
    expect(hubValveOpen).toBe(false);
    expect(pending.at(-1)?.action).toBe('close');
    expect(log).toContain(START_CANCELLED_BY_FLOOD_TEXT);
    expect(session.getSnapshot().isCommandLoading).toBe('stop');
  });

  it('still asking the hub when the flood arrives, it is never sent', async () => {
    const statusAsks: (() => void)[] = [];
    shell.answer('lan_http_request', (args: FakeArgs) => {
      if (args.url === `${HUB}/api/hub/status`) {
        return new Promise((resolve) => {
          statusAsks.push(() =>
            resolve({ status: 200, body: '{"capabilities":["linktap"]}', headers: {} }),
          );
        });
      }
      const { action } = JSON.parse(String(args.body)) as { action: string };
      pending.push({ action, release: () => undefined });
      return { status: 200, body: '{"ok":true}', headers: {} };
    });
    const session = mount();
    const start = session.startRun(10, 50);
    await settle();
    flood();
    await settle();
    for (const answer of statusAsks.splice(0)) answer();
    await start;
    await settle();
    expect(pending.map((p) => p.action)).not.toContain('open');
    expect(gatewayPosts()).toHaveLength(1);
  });
});
