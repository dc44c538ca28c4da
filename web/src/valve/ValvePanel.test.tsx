// The valve panel through its real hooks, with the hub scripted at the hub client's seam and
// fake timers: rights, units, the run buttons and their commands, the delayed tank fill, the
// status and volume texts, the run information, the chart's waiting text and the write-back.
// The server-observed document is a held value here (its hook is tested against the emulator).
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getItem, removeItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import type { DeviceRecord } from '../core/VehicleManager';
import { dispatchSettingsUpdated, onWindowEvent } from '../core/windowEvents';
import { installFakeAudio } from '../test/fakeAudio';
import { answerNotifications } from '../test/fakeNotifications';
import { MONITOR_ONLY_NOTE } from './panel/statusTexts';
import { writeBackValveProfile } from './panel/useProfileWriteBack';
import { readValveInputs } from './panel/valveKeys';
import { scriptHub, type ScriptedHub } from './testing/scriptedHub';
import { MONITOR_ONLY_TEXT } from './session/types';
import { followSyncedGateway } from './localPolling';
import { ValvePanel } from './ValvePanel';
import type { ServerValveState } from './valveState';

const box = vi.hoisted(() => ({
  user: null as { uid: string } | null,
  server: null as ServerValveState | null,
}));
vi.mock('../core/auth', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../core/auth')>()),
  currentUser: () => box.user,
  onUser: (listener: (u: unknown) => void) => {
    listener(box.user);
    return () => undefined;
  },
}));
vi.mock('./useValveServerState', () => ({ useValveServerState: () => box.server }));
vi.mock('./valveHistory', async (importOriginal) => ({
  ...(await importOriginal<typeof import('./valveHistory')>()),
  pullValveHistory: async () => ({ usage: {}, events: [] }),
  pushValveHistory: async () => undefined,
}));

const { shell } = setupProfile();
installFakeAudio();

const T0 = new Date(2025, 5, 1, 10, 0, 0).getTime();
const VALVE: DeviceRecord = {
  id: 'tqm_lt_1',
  type: 'linktap_valve',
  name: 'Fresh tank',
  linktapGatewayId: 'GW1',
  linktapDeviceId: 'D1',
  normalRunDaily: false,
  normalRunHours: 0,
  normalRunMinutes: 30,
  normalRunVolumeL: 379,
  normalRunAutoRestart: false,
};
const HUB_RECORD = { id: 'hub_a1', type: 'network_device', hubRole: true };
const closed = (patch: Record<string, unknown> = {}) => ({
  devId: 'D1',
  watering: '0',
  signal: 72,
  battery: 90,
  vol_l: 0,
  ...patch,
});

let hub: ScriptedHub;

const advance = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
const flush = () => advance(0);

async function mount(device: DeviceRecord = VALVE) {
  const view = render(<ValvePanel device={device} />);
  await flush();
  return view;
}

const click = async (name: string | RegExp) => {
  fireEvent.click(screen.getByRole('button', { name }));
  await flush();
};
const logMessages = () =>
  (JSON.parse(getItem('lt_event_log_D1') ?? '[]') as { message: string }[]).map((e) => e.message);
const opens = () => hub.commands.filter((c) => c.action === 'open');
const text = (testId: string) => screen.getByTestId(testId).textContent;

beforeEach(() => {
  vi.useFakeTimers({
    toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'],
  });
  vi.setSystemTime(T0);
  box.user = null;
  box.server = null;
  answerNotifications(shell, 'granted');
  setItem('lt_active_vehicle_id', 'v_1');
  setItem('lt_hub_key_v_1', 'k-test');
  setItem('lt_devices', JSON.stringify([HUB_RECORD, VALVE]));
  setItem('lt_gateway_ip', '127.0.0.2');
  setItem('lt_gateway_id', 'GW1');
  setItem('lt_is_local_polling', 'true');
  setItem('lt_is_cloud_polling', 'true');
  setItem('lt_del_secs_D1', '0');
  hub = scriptHub(shell, closed());
});

afterEach(() => {
  vi.useRealTimers();
});

describe('rights', () => {
  it('shows the monitor-only note to monitor_quiet, and its start sends nothing', async () => {
    setItem('lt_my_role', 'monitor_quiet');
    await mount();
    expect(screen.getByRole('note')).toHaveTextContent(MONITOR_ONLY_NOTE);
    await click('▶ START NORMAL RUN');
    expect(hub.commands).toEqual([]);
    expect(logMessages()).toContain(MONITOR_ONLY_TEXT);
  });

  it.each([
    ['control', 'control'],
    ['an unset role', null],
  ])('%s starts the Normal Run from the profile', async (_name, role) => {
    if (role) setItem('lt_my_role', role);
    await mount();
    expect(screen.queryByRole('note')).toBeNull();
    await click('▶ START NORMAL RUN');
    expect(opens()).toEqual([
      { devId: 'D1', action: 'open', durationSecs: 1800, volumeCapL: 379, mode: 'normal' },
    ]);
    expect(screen.getByRole('button', { name: '⏳ STARTING...' })).toBeDisabled();
  });
});

describe('units', () => {
  it('starts an imperial tank fill of 10 gal for 15 min with 37.85 L, and shows 37.85 L as 10.00 Gallons', async () => {
    setItem('lt_input_vol_D1', '10');
    setItem('lt_input_dur_D1', '15');
    await mount();
    await click('💧 START TANK FILL');
    expect(opens()).toEqual([
      { devId: 'D1', action: 'open', durationSecs: 900, volumeCapL: 38, mode: 'normal' },
    ]);
    expect(getItem('lt_target_vol_D1')).toBe('37.85');
    expect(logMessages()).not.toContain(expect.stringMatching(/^Delayed start/));

    hub.valve = closed({ watering: '1', vol_l: 20, flow_lpm: 6, remain_s: 600 });
    await advance(2000);
    expect(text('valve-status')).toBe('OPEN (WATERING)');
    expect(screen.getByRole('button', { name: '🛑 STOP CURRENT CYCLE FIRST' })).toBeDisabled();

    // At the target the software cut-off closes the valve.
    hub.valve = closed({ watering: '1', vol_l: 37.85, flow_lpm: 6, remain_s: 300 });
    await advance(1000);
    expect(text('valve-consumed')).toBe('Volume Consumed10.00 Gallons');
    expect(text('run-consumed')).toBe('Volume Consumed: 10.00 Gallons / 10.00 Gallons Limit');
    expect(hub.commands.at(-1)).toEqual({ devId: 'D1', action: 'close' });
  });
});

describe('wash-down', () => {
  const washButton = () => screen.getByRole('button', { name: /WASH DOWN$/ });

  it.each([
    ['closed', closed(), null, 0, '🌊 START WASH DOWN'],
    ['during a Normal Run', closed({ watering: '1' }), null, 100, '🌊 OVERRIDE WITH WASH DOWN'],
    [
      'open with runMode washdown',
      closed({ watering: '1' }),
      'washdown',
      100,
      '🌊 RESTART WASH DOWN',
    ],
    [
      'open with a 99,999 L target',
      closed({ watering: '1' }),
      null,
      99_999,
      '🌊 RESTART WASH DOWN',
    ],
  ])('%s reads %s', async (_name, valve, runMode, target, label) => {
    hub.valve = valve;
    if (runMode) box.server = { event: '', at: T0, runMode };
    setItem('lt_target_vol_D1', String(target));
    await mount();
    expect(washButton()).toHaveTextContent(label);
  });

  it('with the box ticked sends a wash-down going on into Normal Run; without it, 99,999 L', async () => {
    await mount();
    fireEvent.click(
      screen.getByRole('checkbox', { name: "Start 'Normal Run' when timer expires" }),
    );
    await click('🌊 START WASH DOWN');
    expect(getItem('lt_wd_resume_D1')).toBe('true');
    expect(opens()).toEqual([
      { devId: 'D1', action: 'open', durationSecs: 1800, mode: 'washdown', resumeNormal: true },
    ]);

    await advance(31_000); // the acknowledgement window ends
    fireEvent.click(
      screen.getByRole('checkbox', { name: "Start 'Normal Run' when timer expires" }),
    );
    fireEvent.change(screen.getByRole('combobox', { name: 'Wash down duration' }), {
      target: { value: '5' },
    });
    await click('🌊 START WASH DOWN');
    expect(opens()[1]).toEqual({
      devId: 'D1',
      action: 'open',
      durationSecs: 300,
      mode: 'washdown',
    });
    expect(logMessages()[1]).toBe(
      'Sending API command: START watering. Duration: 5m, Limit: 99999L',
    );
  });
});

describe('the delayed tank fill', () => {
  const delay = async (mins: string, secs: string) => {
    fireEvent.change(screen.getByLabelText('Delay Start (Min / Sec)'), { target: { value: mins } });
    fireEvent.change(screen.getByLabelText('Seconds'), { target: { value: secs } });
    await flush();
  };

  it('starts at once without a note for 0 min 0 s', async () => {
    await mount();
    await delay('0', '0');
    await click('💧 START TANK FILL');
    expect(opens()).toHaveLength(1);
    expect(logMessages().some((m) => m.startsWith('Delayed'))).toBe(false);
  });

  it('waits 1 min 30 s with its note; a second press leaves one start', async () => {
    await mount();
    await delay('1', '30');
    await click('💧 START TANK FILL');
    expect(logMessages()).toContain('Delayed start activated. Tank fill will start in 1m 30s.');
    await advance(10_000);
    await click('💧 START TANK FILL');
    await advance(89_000);
    expect(opens()).toHaveLength(0);
    await advance(1_000);
    expect(opens()).toHaveLength(1);
    await advance(120_000);
    expect(opens()).toHaveLength(1);
  });

  it.each([
    ['a flood event', () => shell.emit('flood-alarm', null)],
    [
      'the stop button',
      () => fireEvent.click(screen.getByRole('button', { name: '🛑 Stop Water (Close Valve)' })),
    ],
  ])('%s during the wait cancels it', async (_name, act) => {
    await mount();
    await delay('1', '30');
    await click('💧 START TANK FILL');
    await advance(30_000);
    act();
    await advance(120_000);
    expect(opens()).toHaveLength(0);
    expect(hub.commands.filter((c) => c.action === 'close')).toHaveLength(1);
    expect(logMessages().filter((m) => m === 'Delayed tank fill cancelled.')).toHaveLength(1);
  });
});

describe('header and status', () => {
  it.each([
    [{ battery: 0 }, '🔋 —', false, 'LINK OK (72%)'],
    [{ battery: 12, signal: 0 }, '🔋 12%', true, 'LINK OK'],
    [{ battery: 50, rf: '0' }, '🔋 50%', false, 'GATEWAY OFFLINE'],
  ])('%o', async (patch, battery, red, link) => {
    hub.valve = closed(patch);
    await mount();
    expect(text('valve-battery')).toBe(battery);
    expect(screen.getByTestId('valve-battery').style.color).toBe(red ? 'var(--accent-red)' : '');
    expect(text('valve-link')).toBe(link);
  });

  it('says when the gateway is offline since its last report, and "Never" before any poll', async () => {
    hub.hold = true;
    await mount();
    expect(text('valve-refresh')).toBe('Data refreshed every 5s (local) • Last update: Never');
    expect(text('valve-connection')).toBe('DISCONNECTED');
    hub.valve = closed({ rf: '0' });
    hub.release();
    await flush();
    expect(text('valve-status')).toMatch(/^⚠ UNKNOWN — GATEWAY OFFLINE \(last report 10:00:00\b/);
  });

  it.each([
    // local flag, cloud flag, signed in, hub answers, text
    ['true', 'true', true, true, 'CLOUD & LOCAL CONNECTED'],
    ['true', 'true', false, true, 'LOCAL CONNECTED'],
    ['false', 'true', true, false, 'CLOUD CONNECTED'],
    ['true', 'false', true, true, 'LOCAL CONNECTED'],
    ['false', 'false', true, false, 'DISCONNECTED'],
  ])('local %s, cloud %s, signed in %s → %s', async (local, cloud, signedIn, answers, want) => {
    box.user = signedIn ? { uid: 'u1' } : null;
    box.server = { event: 'x', at: T0 - 1000, isWatering: false };
    if (!answers) hub.valve = null;
    await mount();
    setItem('lt_is_local_polling', local);
    setItem('lt_is_cloud_polling', cloud);
    act(() => dispatchSettingsUpdated());
    await advance(32_000);
    expect(text('valve-connection')).toBe(want);
  });

  it('with the hub down and the cloud flag unstored, shows a server state 3 s old, connected', async () => {
    box.user = { uid: 'u1' };
    box.server = { event: 'flow', at: T0 - 3_000, isWatering: true, flow: 4 };
    hub.valve = null;
    removeItem('lt_is_cloud_polling');
    await mount();
    // The re-read: each road follows its stored flag alone, so the cloud road is off now.
    act(() => dispatchSettingsUpdated());
    await advance(32_000);
    expect(text('valve-connection')).toBe('LOCAL CONNECTED');
    expect(text('valve-status')).toBe('OPEN (WATERING)');
    expect(document.body).not.toHaveTextContent('Polling failed');
  });

  it.each([
    ['applied cloud data', true, 'LOCAL CONNECTED'],
    ['a local change', false, 'DISCONNECTED'],
  ])('a valve that came by sync, flags unstored, then %s: %s', async (_what, syncing, want) => {
    const stop = followSyncedGateway();
    try {
      box.user = null;
      removeItem('lt_is_local_polling');
      removeItem('lt_is_cloud_polling');
      await mount();
      act(() => dispatchSettingsUpdated({ syncingCloud: syncing }));
      await advance(32_000);
      expect(text('valve-connection')).toBe(want);
      expect(getItem('lt_is_local_polling')).toBe(syncing ? 'true' : null);
    } finally {
      stop();
    }
  });

  it('shows "CONNECTED" for a hub answer without a gateway address', async () => {
    setItem('lt_gateway_ip', '');
    setItem('lt_is_cloud_polling', 'false');
    await mount();
    act(() => dispatchSettingsUpdated());
    await advance(32_000);
    expect(text('valve-connection')).toBe('CONNECTED');
    expect(text('valve-refresh')).toMatch(/^Data refreshed every 31s \(cloud\)/);
  });
});

describe('volume and run information', () => {
  beforeEach(() => {
    box.user = { uid: 'u1' };
    hub.valve = null; // the server-observed road
  });

  it('off the boat the volume is not measurable', async () => {
    box.server = { event: 'x', at: T0, isWatering: true, flow: 3, runCapLitres: 100 };
    await mount();
    expect(text('valve-consumed')).toBe('Volume Consumed— not measurable off-boat');
    expect(text('run-volume-remaining')).toBe(
      'Unknown — volume isn’t measurable away from the boat',
    );
  });

  it('an estimated volume carries "~" and "(estimated)"', async () => {
    box.server = { event: 'x', at: T0, isWatering: true, flow: 3, cycleLitres: 37.85 };
    await mount();
    expect(text('valve-consumed')).toBe('Volume Consumed~10.00 Gallons (estimated)');
  });

  it.each([
    [
      'a server cap of 0, adopted',
      { runCapLitres: 0, runProvenance: 'adopted', runDurationSecs: 3600, remainSecs: 1800 },
      'Active Run Progress (Started Externally)',
      'No limit',
      '0h 30m',
    ],
    ['no targets', {}, 'Active Run Progress (Started Externally)', 'Unknown', 'Unknown / Infinite'],
    [
      'a hub-started run',
      { runCapLitres: 200, runProvenance: 'app', runDurationSecs: 600 },
      'Active Run Progress',
      '~52.83 Gallons',
      'Unknown / Infinite',
    ],
  ])('%s', async (_name, fields, heading, remaining, time) => {
    box.server = { event: 'x', at: T0, isWatering: true, cycleLitres: 0, ...fields };
    await mount();
    const progress = screen.getByRole('region', { name: 'Active Run Progress' });
    expect(within(progress).getByRole('heading').textContent).toBe(heading);
    expect(text('run-volume-remaining')).toBe(remaining);
    expect(text('run-time-remaining')).toBe(time);
  });
});

it("shows the chart's waiting text with one sample, and the chart from two", async () => {
  setItem('lt_unit', 'metric');
  await mount();
  hub.valve = null;
  await advance(1000);
  const chart = screen.getByRole('region', { name: 'Flow Timeline Logs' });
  expect(chart).toHaveTextContent('Awaiting flow rate data logs...');
  hub.valve = closed({ watering: '1', flow_lpm: 20 });
  await advance(6000);
  expect(within(chart).getByRole('img').getAttribute('data-y-max')).toBe('24');
});

describe('write-back', () => {
  const watchedKey = /^lt_(norm_|auto_restart_|input_|del_|wash_|wd_|target_|devices$)/;

  function recordWrites() {
    const writes: string[] = [];
    const real = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (this: Storage, k, v) {
      if (watchedKey.test(k)) writes.push(`${k}=${v}`);
      real.call(this, k, v);
    });
    let events = 0;
    const stop = onWindowEvent('settings_updated', () => (events += 1));
    return { writes, events: () => events, stop };
  }

  beforeEach(() => {
    for (const [k, v] of [
      ['lt_norm_daily_D1', 'false'],
      ['lt_norm_hrs_D1', '0'],
      ['lt_norm_mins_D1', '30'],
      ['lt_norm_vol_D1', '100'],
      ['lt_auto_restart_D1', 'false'],
    ])
      setItem(k as string, v as string);
  });

  it('an unchanged profile writes no key and sends no further settings_updated', async () => {
    await mount();
    const rec = recordWrites();
    act(() => dispatchSettingsUpdated());
    await advance(1000);
    rec.stop();
    vi.restoreAllMocks();
    expect(rec.writes).toEqual([]);
    expect(rec.events()).toBe(1);
  });

  it('a unit change rewrites only the volume key, once, and leaves the record', async () => {
    await mount();
    const rec = recordWrites();
    setItem('lt_unit', 'metric');
    act(() => dispatchSettingsUpdated());
    await advance(1000);
    rec.stop();
    vi.restoreAllMocks();
    expect(rec.writes).toEqual(['lt_norm_vol_D1=379']);
    expect(rec.events()).toBe(2);
    expect(
      writeBackValveProfile(VALVE, 'D1', {
        profile: { daily: false, hours: 0, minutes: 30, volume: 379 },
        autoRestart: false,
        unit: 'metric',
        inputs: readValveInputs('D1'),
      }),
    ).toBe(false);
  });

  it('a changed input writes its key and one settings_updated, and the re-read writes nothing', async () => {
    await mount();
    const rec = recordWrites();
    fireEvent.change(screen.getByLabelText('Max Duration (Mins)'), { target: { value: '20' } });
    await advance(1000);
    rec.stop();
    vi.restoreAllMocks();
    expect(rec.writes).toEqual(['lt_input_dur_D1=20']);
    expect(rec.events()).toBe(1);
  });
});
