// The road choice, the acknowledgement rule and the stored cycle as tables; the hub hand-over
// over the real hub client and the fake shell's scripted lan_http_request.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { failWith, type FakeArgs } from '../bridge/testing/fakeShell';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import type { DeviceRecord } from '../core/VehicleManager';
import {
  ackWindowMs,
  clearValveCycle,
  CYCLE_GRACE_MS,
  executorReason,
  hubHasLinkTap,
  pendingCommandRule,
  readValveCycle,
  saveValveCycle,
  sendThroughHub,
  valveExecutor,
  type PendingCommandInput,
} from './valveExecutor';

const { shell } = setupProfile();

describe('the road', () => {
  it.each([
    [false, true, true, 'direct', 'No hub on this vehicle — sending the command directly.'],
    [false, false, false, 'direct', 'No hub on this vehicle — sending the command directly.'],
    [
      true,
      false,
      true,
      'direct',
      'The hub did not answer — sending the command directly this time.',
    ],
    [
      true,
      true,
      false,
      'direct',
      'This hub does not run valve control yet — sending the command directly.',
    ],
    [true, true, true, 'hub', 'Sending through the hub, which owns this valve.'],
  ])(
    'registered %s, reachable %s, linktap %s: %s',
    (hubRegistered, hubReachable, linktap, road, reason) => {
      const input = { hubRegistered, hubReachable, hubHasLinkTap: linktap };
      expect([valveExecutor(input), executorReason(input)]).toEqual([road, reason]);
    },
  );

  it.each([
    [{ capabilities: ['linktap'] }, true],
    [{ capabilities: ['shelly', 'linktap'] }, true],
    [{ capabilities: 'linktap' }, false],
    [{ capabilities: ['shelly'] }, false],
    [{ capabilities: ['LinkTap'] }, false],
    [{}, false],
    [null, false],
  ])('hubHasLinkTap(%j) is %s', (status, has) => {
    expect(hubHasLinkTap(status as never)).toBe(has);
  });
});

describe('the acknowledgement rule', () => {
  const base = { lastCommandTime: 100_000, windowMs: 30_000 };
  it.each([
    ['hub', true, true, 1_000, 'hold'],
    ['hub', true, true, 1_499, 'hold'],
    ['hub', true, true, 1_500, 'ack'],
    ['hub', true, true, 2_000, 'ack'],
    ['hub', false, false, 2_000, 'ack'],
    ['hub', true, false, 10_000, 'hold'],
    ['hub', true, false, 29_999, 'hold'],
    ['hub', true, false, 30_000, 'drop'],
    ['hub', true, false, 31_000, 'drop'],
    ['hub', false, true, 31_000, 'drop'],
    ['server', true, true, 500, 'ack'],
    ['server', true, false, 500, 'none'],
    ['server', true, false, 31_000, 'none'],
    ['hub', null, true, 2_000, 'none'],
    ['hub', null, false, 31_000, 'none'],
    ['server', null, true, 500, 'none'],
  ] as const)(
    '%s road, expected %s, polled %s, %d ms on: %s',
    (road, expected, polled, age, result) => {
      const input: PendingCommandInput = {
        ...base,
        road,
        expected,
        polled,
        now: base.lastCommandTime + age,
      };
      expect(pendingCommandRule(input)).toBe(result);
    },
  );

  it.each([
    [5, 30_000],
    [25, 30_000],
    [31, 36_000],
    [40, 45_000],
    [NaN, 30_000],
  ])('ackWindowMs(%d) is %d', (interval, ms) => {
    expect(ackWindowMs(interval)).toBe(ms);
  });
});

describe('the stored cycle', () => {
  const T0 = 1_700_000_000_000;
  const runEnd = T0 + 10 * 60_000;

  it('round-trips under lt_cycle_<device>, stays valid through the grace, and clears', () => {
    saveValveCycle('D1', { startedAt: T0, targetVolumeL: 40, durationMins: 10 });
    expect(JSON.parse(getItem('lt_cycle_D1') ?? 'null')).toEqual({
      startedAt: T0,
      targetVolumeL: 40,
      durationMins: 10,
    });
    expect(readValveCycle('D1', runEnd + CYCLE_GRACE_MS)).toEqual({
      startedAt: T0,
      targetVolumeL: 40,
      durationMins: 10,
    });
    expect(readValveCycle('D1', runEnd + CYCLE_GRACE_MS + 1)).toBeNull();
    expect(readValveCycle('D2', T0)).toBeNull();
    clearValveCycle('D1');
    expect(getItem('lt_cycle_D1')).toBeNull();
  });

  it.each([
    ['a run that ended over 30 minutes ago', { startedAt: T0 - 41 * 60_000, durationMins: 10 }],
    ['durationMins 0', { startedAt: T0, targetVolumeL: 5, durationMins: 0 }],
    ['a negative durationMins', { startedAt: T0, durationMins: -3 }],
    ['a startedAt that is a text', { startedAt: String(T0), durationMins: 10 }],
    ['no startedAt', { durationMins: 10 }],
    ['a durationMins that is a text', { startedAt: T0, durationMins: '10' }],
    ['unreadable JSON', '{"startedAt":'],
    ['JSON that is not a record', '42'],
    ['null', 'null'],
  ])('reads as none: %s', (_name, stored) => {
    setItem('lt_cycle_D1', typeof stored === 'string' ? stored : JSON.stringify(stored));
    expect(readValveCycle('D1', T0)).toBeNull();
  });

  it('a missing or unreadable targetVolumeL reads as 0', () => {
    for (const record of [
      { startedAt: T0, durationMins: 10 },
      { startedAt: T0, durationMins: 10, targetVolumeL: 'lots' },
    ]) {
      setItem('lt_cycle_D1', JSON.stringify(record));
      expect(readValveCycle('D1', T0)?.targetVolumeL).toBe(0);
    }
  });

  it('storage that throws is ignored on write, read and clear', () => {
    const spies = (['setItem', 'getItem', 'removeItem'] as const).map((op) =>
      vi.spyOn(Storage.prototype, op).mockImplementation(() => {
        throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      }),
    );
    try {
      expect(() =>
        saveValveCycle('D1', { startedAt: T0, targetVolumeL: 0, durationMins: 5 }),
      ).not.toThrow();
      expect(readValveCycle('D1', T0)).toBeNull();
      expect(() => clearValveCycle('D1')).not.toThrow();
    } finally {
      for (const spy of spies) spy.mockRestore();
    }
    expect(getItem('lt_cycle_D1')).toBeNull();
  });
});

describe('sendThroughHub', () => {
  const HUB = 'http://127.0.0.1:8722';
  type Reply = { status: number; body?: string } | ReturnType<typeof failWith>;
  let status: Reply;
  let valve: Reply;
  let log: [string, string][];
  const addLog = (type: string, message: string) => log.push([type, message]);
  const hubCalls = () =>
    shell.callsOf('lan_http_request').map((a) => `${String(a.method)} ${String(a.url)}`);

  const devices = (list: DeviceRecord[]) => setItem('lt_devices', JSON.stringify(list));
  const hubRecord: DeviceRecord = { id: 'hub_a1', type: 'network_device', hubRole: true };

  beforeEach(() => {
    log = [];
    status = { status: 200, body: JSON.stringify({ hubId: 'hub_a1', capabilities: ['linktap'] }) };
    valve = { status: 200, body: '{"ok":true}' };
    setItem('lt_active_vehicle_id', 'v_1');
    setItem('lt_hub_key_v_1', 'k-test');
    shell.answer('lan_http_request', (args: FakeArgs) => {
      const reply = args.url === `${HUB}/api/hub/status` ? status : valve;
      return 'status' in reply ? { ...reply, body: reply.body ?? '', headers: {} } : reply;
    });
  });

  it.each<[string, DeviceRecord[]]>([
    ['no devices', []],
    ['a disabled hub', [{ ...hubRecord, enabled: false }]],
    ['a valve only', [{ id: 'tqm_lt_abcdefghi', type: 'linktap_valve' }]],
  ])('with %s: false at once, nothing asked, nothing logged', async (_name, list) => {
    devices(list);
    expect(await sendThroughHub('close', 'D1', addLog)).toBe(false);
    expect([hubCalls(), log]).toEqual([[], []]);
  });

  it.each<[string, DeviceRecord]>([
    ['hubRole', { id: 'tqm_net_001122334455', type: 'network_device', hubRole: true }],
    ['a hub_ id', { id: 'hub_a1', type: 'network_device' }],
  ])('a hub by %s that runs valve control takes an open with its extra fields', async (_n, hub) => {
    devices([hub]);
    const extra = { durationSecs: 600, volumeCapL: 20, mode: 'normal' as const };
    expect(await sendThroughHub('open', 'D1', addLog, extra)).toBe(true);
    expect(hubCalls()).toEqual([`GET ${HUB}/api/hub/status`, `POST ${HUB}/api/hub/linktap/valve`]);
    const sent = shell.callsOf('lan_http_request')[1];
    expect(JSON.parse(String(sent?.body))).toEqual({ devId: 'D1', action: 'open', ...extra });
    expect(log).toEqual([['success', 'Open command sent through the hub, which owns this valve.']]);
  });

  it.each<[string, () => void, [string, string]]>([
    [
      'no answer (and no sign-in for the relay)',
      () => (status = failWith('Failed to connect: Connection refused')),
      ['info', 'The hub did not answer — sending the command directly this time.'],
    ],
    [
      'no linktap capability',
      () => (status = { status: 200, body: '{"capabilities":["shelly"]}' }),
      ['info', 'This hub does not run valve control yet — sending the command directly.'],
    ],
    [
      'a refusal of the command',
      () => (valve = { status: 500, body: '{"error":"busy"}' }),
      [
        'warning',
        'The hub could not run that command (The hub refused: busy (HTTP 500)) — sending it directly instead.',
      ],
    ],
  ])('a hub with %s: false with its one log line', async (_n, arrange, line) => {
    devices([hubRecord]);
    arrange();
    expect(await sendThroughHub('close', 'D1', addLog)).toBe(false);
    expect(log).toEqual([line]);
  });
});
