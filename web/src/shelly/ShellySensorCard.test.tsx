// The sensor card over its real reader, with the devices answered by the fake shell, the
// sensor-state document fed by the test, and fake timers for the schedules.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { routedFetch } from '../bridge/nativeFetch';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { formatTimeInZone } from '../core/vehicleLocation';
import type { DeviceRecord } from '../core/VehicleManager';
import { emitWindowEvent } from '../core/windowEvents';
import statuses from './fixtures/statuses.json';
import {
  ASLEEP_HINT,
  ASLEEP_TEXT,
  LOADING_TEXT,
  OFF_LAN_NOTE,
  READ_NOW_HINT,
  UNKNOWN_TYPE_TEXT,
  VIEW_ONLY_TEXT,
} from './sensorCard';
import { ShellyCategoryPage } from './ShellyCategoryPage';
import { ShellySensorCard } from './ShellySensorCard';
import { fakeShellyLan, type FakeShellyLan } from './testing/fakeDevices';
import { COLLECTING_TREND_TEXT } from './TrendSparkline';

const docs = vi.hoisted(() => new Map<string, (data: Record<string, unknown>) => void>());
vi.mock('./useShellyStatus', async (importOriginal) => ({
  ...(await importOriginal<typeof import('./useShellyStatus')>()),
  // The document each card follows, handed to the test to feed.
  useSensorStateDocument: (
    shellyId: string,
    active: boolean,
    onData: (data: Record<string, unknown>) => void,
  ) => {
    if (active && shellyId) docs.set(shellyId, onData);
  },
}));

const { shell } = setupProfile();
const START = Date.UTC(2026, 2, 1, 10, 0, 0);
const HOST = '10.0.0.8';
const CLOUD_STATUS = /^https:\/\/shelly-cloud\.test\/device\/status\?/;
let lan: FakeShellyLan;
let httpLoaded = false;

beforeEach(async () => {
  // The https road loads the shell's HTTP module on its first request, which fake timers would
  // hold up: it is loaded once here, on the real clock.
  if (!httpLoaded) {
    await routedFetch('https://load.test/').catch(() => undefined);
    shell.http.reset();
    httpLoaded = true;
  }
  vi.useFakeTimers({ now: START });
  setItem('lt_tz', 'UTC');
  lan = fakeShellyLan(shell);
  docs.clear();
});

afterEach(() => {
  cleanup();
  lan.release();
  vi.useRealTimers();
});

/** Lets the reads in flight finish, after moving the clock on by `ms`. */
async function advance(ms = 0): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
    for (let i = 0; i < 100; i++) await Promise.resolve();
  });
}

function device(fields: Partial<DeviceRecord>): DeviceRecord {
  return { id: 'tqm_sh_card00001', type: 'shelly_sensor', ...fields };
}

async function showCard(fields: Partial<DeviceRecord>) {
  const view = render(<ShellySensorCard device={device(fields)} />);
  await advance();
  return view;
}

function feedDocument(shellyId: string, data: Record<string, unknown>): void {
  const feed = docs.get(shellyId);
  if (!feed) throw new Error(`no card follows ${shellyId}`);
  act(() => feed(data));
}

function withKeys(status: unknown): void {
  setItem('sh_server', 'shelly-cloud.test');
  setItem('sh_auth_key', 'cloud-key-1');
  shell.http.route(CLOUD_STATUS, {
    status: 200,
    body: JSON.stringify({ isok: true, data: { device_status: status } }),
  });
}

/** Reads after each whole second from 0 to 60 s. */
async function readsEachSecond(count: () => number): Promise<number[]> {
  const seen = [count()];
  for (let s = 1; s <= 60; s++) {
    await advance(1000);
    seen.push(count());
  }
  return seen;
}

const every = (ms: number) => Array.from({ length: 61 }, (_, s) => 1 + Math.floor((s * 1000) / ms));

const mains = { role: 'High Power Sensor', localIp: HOST, shellyDeviceId: 'pm-card-1' };
const flood = { role: 'Flood Sensor', localIp: HOST, shellyDeviceId: 'flood-card-1' };

describe('the reading schedule', () => {
  it('a mains device with an address is read at mount and then every 8 s', async () => {
    lan.set(HOST, statuses['pm1:0']);
    await showCard(mains);
    expect(await readsEachSecond(() => lan.reads(HOST))).toEqual(every(8000));
    expect(shell.http.requests).toHaveLength(0);
  });

  it('with only both cloud keys, every 15 s from the vendor’s cloud', async () => {
    withKeys(statuses['pm1:0']);
    await showCard({ ...mains, localIp: '' });
    expect(await readsEachSecond(() => shell.http.requests.length)).toEqual(every(15000));
    expect(screen.getByText('121.4')).toBeVisible();
    expect(screen.getByText('☁️ CLOUD')).toBeVisible();
  });

  it('with neither it is never read, and the document still shows its reading', async () => {
    setItem('sh_server', 'shelly-cloud.test');
    await showCard({ ...mains, localIp: '' });
    await advance(60_000);
    expect(shell.callsOf('lan_http_request')).toHaveLength(0);
    expect(shell.http.requests).toHaveLength(0);
    expect(screen.getByText(LOADING_TEXT)).toBeVisible();
    feedDocument('pm-card-1', { v: '117.5', at: START });
    expect(screen.getByText('117.5')).toBeVisible();
    expect(screen.getByText('☁️ CLOUD')).toBeVisible();
  });

  it('a sleepy device is read once at mount, then only on 🔄', async () => {
    lan.set(HOST, statuses['flood:0']);
    await showCard(flood);
    await advance(60_000);
    expect(lan.reads(HOST)).toBe(1);
    fireEvent.click(screen.getByRole('button', { name: READ_NOW_HINT }));
    await advance();
    expect(lan.reads(HOST)).toBe(2);
    expect(screen.getByTitle(READ_NOW_HINT)).toHaveTextContent('🔄');
    expect(screen.getByText('🔋 BATTERY')).toBeVisible();
  });

  it('a disabled record reads nothing, on schedule or on 🔄', async () => {
    lan.set(HOST, statuses['pm1:0']);
    await showCard({ ...mains, enabled: false });
    await advance(60_000);
    render(
      <ShellySensorCard device={device({ ...flood, id: 'tqm_sh_card00002', enabled: false })} />,
    );
    expect(screen.getByRole('button', { name: READ_NOW_HINT })).toBeDisabled();
    await advance(60_000);
    expect(shell.callsOf('lan_http_request')).toHaveLength(0);
  });

  it('unmounting stops the timer', async () => {
    lan.set(HOST, statuses['pm1:0']);
    const { unmount } = await showCard(mains);
    await advance(16_000);
    expect(lan.reads(HOST)).toBe(3);
    unmount();
    await advance(60_000);
    expect(lan.reads(HOST)).toBe(3);
  });
});

describe('the body by role', () => {
  const colorOf = (text: string) => getComputedStyle(screen.getByText(text)).color;

  it('shore power: one decimal, the card badge, the nominal voltage and the trend caption', async () => {
    lan.set(HOST, { ...statuses['pm1:0'], 'pm1:0': { id: 0, voltage: 114 } });
    const { container } = await showCard(mains);
    expect(screen.getByText('114.0')).toBeVisible();
    expect(screen.getByText('V')).toBeVisible();
    expect(colorOf('LOW')).toBe('rgb(245, 158, 11)');
    expect(screen.getByText('nominal 120 V')).toBeVisible();
    expect(screen.getByText('Voltage trend (V)')).toBeVisible();
    expect(screen.getByText(COLLECTING_TREND_TEXT)).toBeVisible();
    await advance(8000);
    expect(screen.queryByText(COLLECTING_TREND_TEXT)).toBeNull();
    expect(container.querySelector('svg path')?.getAttribute('stroke')).toBe('#f59e0b');
  });

  it('battery: two decimals in the badge colour, the caption, five dashed thresholds inside 11.4..15.4', async () => {
    lan.set(HOST, { 'voltmeter:0': { id: 0, voltage: 12.5, xvoltage: 12.71 } });
    const { container } = await showCard({ ...mains, role: 'Low Power Sensor' });
    expect(colorOf('12.71')).toBe('rgb(11, 122, 76)');
    expect(screen.getByText('V')).toBeVisible();
    expect(screen.getByText('NORMAL')).toBeVisible();
    expect(screen.getByText('Battery Monitor')).toBeVisible();
    expect(
      screen.getByText('Voltage trend · nominal 12.6 V · thresholds 11.8 / 12.2 / 13.6 / 15 V'),
    ).toBeVisible();
    await advance(8000);
    const lines = [...container.querySelectorAll('line')];
    expect(lines.map((l) => l.getAttribute('stroke-dasharray'))).toEqual(Array(5).fill('3 3'));
    const yOf = (v: number) => 5 + (1 - (v - 11.4) / 4) * 54;
    expect(lines.map((l) => Number(l.getAttribute('y1')))).toEqual(
      [11.8, 12.2, 12.6, 13.6, 15].map((v) => expect.closeTo(yOf(v), 6)),
    );
  });

  it('climate: the user’s unit, the badge, humidity and battery, the trend caption in the unit', async () => {
    lan.set(HOST, {
      'temperature:0': { id: 0, tC: 21.5 },
      'humidity:0': { id: 0, rh: 55 },
      'devicepower:0': { id: 0, battery: { percent: 64 } },
    });
    await showCard({ ...flood, role: 'Environmental Sensor' });
    expect(screen.getByText('70.7')).toBeVisible();
    expect(screen.getByText('°F')).toBeVisible();
    expect(screen.getByText('NORMAL')).toBeVisible();
    expect(screen.getByText('💧 55% RH')).toBeVisible();
    expect(screen.getByText('🔋 64%')).toBeVisible();
    expect(screen.getByText('Temperature trend (°F)')).toBeVisible();
  });

  it('flood: wet, then dry since the time the change was seen', async () => {
    lan.set(HOST, statuses['flood:0']);
    await showCard(flood);
    expect(screen.getByText('🚨 FLOOD DETECTED')).toBeVisible();
    expect(screen.getByText('🔋 80%')).toBeVisible();
    expect(screen.queryByText(/ since /)).toBeNull();
    await advance(90_000);
    act(() =>
      emitWindowEvent('shelly_status', {
        deviceId: 'flood-card-1',
        status: { 'flood:0': { id: 0, alarm: false }, 'temperature:0': { id: 0, tC: 18.5 } },
      }),
    );
    expect(screen.getByText('✅ DRY (SAFE)')).toBeVisible();
    expect(screen.getByText('🌡️ 65.3°F')).toBeVisible();
    expect(screen.getByText(`Dry since ${formatTimeInZone(START + 90_000)}`)).toBeVisible();
  });

  it('another role: "Unknown Shelly Type"', async () => {
    lan.set(HOST, statuses['switch:0']);
    await showCard({ ...mains, role: 'Pump' });
    expect(screen.getByText(UNKNOWN_TYPE_TEXT)).toBeVisible();
    expect(screen.getByText('Shelly Pump')).toBeVisible();
  });
});

describe('without a reading', () => {
  it('a sleepy device loads while its mount read runs, then is asleep, not loading', async () => {
    lan.set(HOST, 'hang');
    await showCard(flood);
    expect(screen.getByText(LOADING_TEXT)).toBeVisible();
    expect(screen.queryByText(ASLEEP_TEXT)).toBeNull();
    lan.release();
    await advance();
    expect(screen.getByText(ASLEEP_TEXT)).toBeVisible();
    expect(screen.getByText(ASLEEP_HINT)).toBeVisible();
    expect(screen.queryByText(LOADING_TEXT)).toBeNull();
  });

  it('a mains device loads until its read fails, then shows the error', async () => {
    lan.set(HOST, 'hang');
    await showCard(mains);
    expect(screen.getByText(LOADING_TEXT)).toBeVisible();
    lan.release();
    await advance();
    expect(screen.getByText('⚠️ Unreachable on local network')).toBeVisible();
    expect(screen.queryByText(LOADING_TEXT)).toBeNull();
  });
});

describe('the signal and report lines', () => {
  const withRssi = (status: Record<string, unknown>, rssi: number) => ({
    ...status,
    wifi: { sta_ip: HOST, rssi },
  });

  it('a LAN reading is on-LAN until its RSSI is a minute old', async () => {
    lan.set(HOST, withRssi(statuses['pm1:0'], -62));
    await showCard(mains);
    expect(screen.getByText('📶 Good signal · -62 dBm')).toBeVisible();
    const right = `· ${formatTimeInZone(START)}`;
    expect(screen.getByText(`on-LAN ${right}`)).toBeVisible();
    lan.set(HOST, 'refuse');
    await advance(59_000);
    expect(screen.getByText(`on-LAN ${right}`)).toBeVisible();
    await advance(1_000);
    expect(screen.getByText(`last known ${right}`)).toBeVisible();
  });

  it('a cloud reading is the last known', async () => {
    withKeys(withRssi(statuses['pm1:0'], -62));
    await showCard({ ...mains, localIp: '' });
    expect(screen.getByText('📶 Good signal · -62 dBm')).toBeVisible();
    expect(screen.getByText(/^last known · /)).toBeVisible();
  });

  it('a sleepy device at -72 dBm has a weak signal, in red', async () => {
    lan.set(HOST, withRssi(statuses['flood:0'], -72));
    await showCard(flood);
    const line = screen.getByText('📵 Weak signal · -72 dBm');
    expect(getComputedStyle(line).color).toBe('rgb(179, 39, 27)');
    expect(screen.getByText(/^last known · /)).toBeVisible();
  });

  it.each<[string, boolean]>([
    ['flood.alarm', true],
    ['flood.alarm_off', false],
  ])('the last report %s: red %s', async (event, red) => {
    lan.set(HOST, 'refuse');
    await showCard(flood);
    feedDocument('flood-card-1', { event, at: START - 60_000 });
    const report = screen.getByText(event).parentElement as HTMLElement;
    expect(report).toHaveTextContent(
      `📡 Last report: ${event} · ${formatTimeInZone(START - 60_000)}`,
    );
    expect(getComputedStyle(report).color === 'rgb(179, 39, 27)').toBe(red);
  });
});

describe('the switch', () => {
  const sw = { role: 'Switch', localIp: HOST, shellyDeviceId: 'sw-card-1' };

  it('a status without the channel shows "—" and a disabled button', async () => {
    lan.set(HOST, statuses['pm1:0']);
    await showCard(sw);
    expect(screen.getByText('—')).toBeVisible();
    expect(screen.getByRole('button', { name: 'Turn on' })).toBeDisabled();
  });

  it('sets the record’s channel to the opposite state, then shows what a fresh read finds', async () => {
    lan.set(HOST, statuses['switch:0']);
    await showCard({ ...sw, switchChannel: 1 });
    expect(screen.getByText('⚪ OFF')).toBeVisible();
    fireEvent.click(screen.getByRole('button', { name: 'Turn on' }));
    expect(screen.getByRole('button', { name: 'Working…' })).toBeDisabled();
    await advance();
    expect(screen.getByText('🔌 ON')).toBeVisible();
    expect(screen.getByRole('button', { name: 'Turn off' })).toBeEnabled();
    const frames = shell
      .callsOf('lan_http_request')
      .map((a) => JSON.parse(String(a.body)) as { method: string; params: unknown });
    expect(frames.map((f) => f.method)).toEqual([
      'Shelly.GetStatus',
      'Switch.Set',
      'Shelly.GetStatus',
    ]);
    expect(frames[1]?.params).toEqual({ id: 1, on: true });
  });

  it('without a LAN address the button is disabled, with the note', async () => {
    setItem(
      'sh_last_status_sw-card-1',
      JSON.stringify({ at: START, status: statuses['switch:0'] }),
    );
    await showCard({ ...sw, localIp: '' });
    expect(screen.getByText('🔌 ON')).toBeVisible();
    expect(screen.getByText('⚡ 9.5 W')).toBeVisible();
    expect(screen.getByRole('button', { name: 'Turn off' })).toBeDisabled();
    expect(screen.getByText(OFF_LAN_NOTE)).toBeVisible();
  });

  it('an unset role may switch; a monitor sees every switch as view-only', async () => {
    lan.set(HOST, statuses['switch:0']);
    lan.set('10.0.0.9', statuses['switch:0']);
    setItem(
      'lt_devices',
      JSON.stringify([
        device({ ...sw, name: 'Fridge' }),
        device({ ...sw, id: 'tqm_sh_card00002', name: 'Fan', localIp: '10.0.0.9' }),
      ]),
    );
    render(<ShellyCategoryPage category="switches" />);
    await advance();
    const cards = ['Fridge', 'Fan'].map((name) => screen.getByRole('article', { name }));
    for (const c of cards)
      expect(within(c).getByRole('button', { name: 'Turn off' })).toBeEnabled();
    setItem('lt_my_role', 'monitor');
    act(() => emitWindowEvent('role_updated'));
    for (const c of cards) {
      expect(within(c).getByText(VIEW_ONLY_TEXT)).toBeVisible();
      expect(within(c).queryByRole('button')).toBeNull();
    }
  });
});
