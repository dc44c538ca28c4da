// The Alerts view as the app loads it, over its real readers: Shelly devices answered by the
// fake shell, valve documents fed by the test, logs seeded in the profile and a fixed clock.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { createElement, memo, Suspense, type ComponentProps } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appendDeviceEvent, type DeviceEvent } from '../alarms/eventLog';
import { clearWatchAlarms, setWatchAlarm } from '../alarms/watchAlarms';
import { setItem } from '../core/profileStorage';
import type { DocData } from '../core/docs';
import { setupProfile } from '../core/testing/profileFixture';
import { formatDateTimeInZone } from '../core/vehicleLocation';
import type { DeviceRecord } from '../core/VehicleManager';
import { onWindowEvent } from '../core/windowEvents';
import statuses from '../shelly/fixtures/statuses.json';
import { fakeShellyLan, type FakeShellyLan } from '../shelly/testing/fakeDevices';
import { AlertsPage } from '../alerts/AlertsPage';
import { saveValveLog, valveHistoryId } from '../valve/valveHistory';
import { VIEW_PAGES } from './pages';
import { resolveView } from './views';

// The valves' sensor-state documents, by document id, set by the test before rendering.
const sensorDocs = vi.hoisted(() => new Map<string, Record<string, unknown>>());
vi.mock('../core/useSensorStateDoc', () => ({
  useSensorStateDoc: <T,>(docId: string, fold: (p: T | null, d: DocData | null) => T) => ({
    vid: 'v',
    value: sensorDocs.has(docId) ? fold(null, sensorDocs.get(docId) as DocData) : null,
  }),
}));
// How often the issues card draws: it only should when its rows changed.
const drawn = vi.hoisted(() => ({ issues: 0 }));
vi.mock('../alerts/AlertCards', async (importOriginal) => {
  const real = await importOriginal<typeof import('../alerts/AlertCards')>();
  type Props = ComponentProps<typeof real.NeedsAttentionCard>;
  return {
    ...real,
    NeedsAttentionCard: memo(function Counted(props: Props) {
      drawn.issues += 1;
      return createElement(real.NeedsAttentionCard, props);
    }),
  };
});

const { shell } = setupProfile();
const START = Date.UTC(2026, 2, 1, 14, 0, 0);
const HOUR = 3_600_000;
let lan: FakeShellyLan;
let navigated: string[] = [];
let stopNav: () => void = () => undefined;

beforeEach(() => {
  vi.useFakeTimers({ now: START });
  setItem('lt_tz', 'UTC');
  sensorDocs.clear();
  drawn.issues = 0;
  lan = fakeShellyLan(shell);
  navigated = [];
  stopNav = onWindowEvent('navigate_view', (v) => navigated.push(v));
});

afterEach(() => {
  cleanup();
  stopNav();
  lan.release();
  clearWatchAlarms();
  vi.useRealTimers();
});

async function settle(ms = 0): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
    for (let i = 0; i < 50; i++) await Promise.resolve();
  });
}

function withDevices(devices: DeviceRecord[]): void {
  setItem('lt_devices', JSON.stringify(devices));
}

function logOf(id: string, entries: DeviceEvent[]): void {
  setItem(`lt_event_log_${id}`, JSON.stringify(entries));
}

async function show() {
  const view = render(<AlertsPage />);
  await settle();
  return view;
}

const card = (name: string) => screen.getByRole('region', { name });
const rowsOf = (name: string) =>
  [...card(name).querySelectorAll('.status-row')].map((r) => r.textContent);

const houseBank: DeviceRecord = {
  id: 'sh_house',
  type: 'shelly_sensor',
  role: 'Low Power Sensor',
  name: 'House Bank',
  localIp: '10.0.0.8',
};
const volts = (voltage: number) => ({
  ...statuses['voltmeter:0'],
  'voltmeter:0': { id: 0, voltage },
});

describe('an empty vehicle', () => {
  it('is all normal, with no events', async () => {
    await show();
    expect(screen.getByText('✅ All systems normal').parentElement?.textContent).toBe(
      '✅ All systems normal — no active issues in the last 24 hours.',
    );
    expect(screen.getByText("No events recorded yet across this vehicle's devices.")).toBeTruthy();
    expect(screen.queryByRole('region', { name: 'Active now' })).toBeNull();
    expect(screen.queryByRole('region', { name: 'Needs attention' })).toBeNull();
  });
});

describe('live issues', () => {
  it('a battery at the critical threshold is listed "now" until it recovers', async () => {
    lan.set('10.0.0.8', volts(11.8));
    withDevices([houseBank]);
    await show();
    expect(card('Needs attention').className).toBe('glass-card danger alerts-issues');
    expect(within(card('Needs attention')).getByText('Needs attention (1)')).toBeTruthy();
    expect(rowsOf('Needs attention')).toEqual(['🚨House Bank — CRITICAL · 11.80 Vnow']);
    lan.set('10.0.0.8', volts(12.6));
    await settle(12_000);
    expect(screen.queryByRole('region', { name: 'Needs attention' })).toBeNull();
    expect(screen.getByText('✅ All systems normal')).toBeTruthy();
  });

  it('a reporter repeating the same reading does not redraw the rows', async () => {
    lan.set('10.0.0.8', volts(11.8));
    withDevices([houseBank]);
    await show();
    // Past the first refresh of the logs, then across one more Shelly read alone.
    await settle(11_000);
    const before = drawn.issues;
    const reads = lan.reads('10.0.0.8');
    await settle(1_500);
    expect(lan.reads('10.0.0.8')).toBe(reads + 1);
    expect(drawn.issues).toBe(before);
    // The log refresh brings nothing new either.
    await settle(5_000);
    expect(drawn.issues).toBe(before);
  });

  it('a nameless valve with a leak is "Fresh Water Valve" with "LEAK"; a disabled sensor is not read', async () => {
    sensorDocs.set('linktap_LT1', { event: 'alarm', at: START, alarm: 'leak' });
    lan.set('10.0.0.9', volts(10));
    withDevices([
      { id: 'lt_valve', type: 'linktap_valve', linktapDeviceId: 'LT1' },
      { ...houseBank, id: 'sh_off', localIp: '10.0.0.9', enabled: false },
    ]);
    await show();
    expect(rowsOf('Needs attention')).toEqual(['🚨Fresh Water Valve — LEAKnow']);
    expect(lan.reads('10.0.0.9')).toBe(0);
  });
});

describe('logged issues', () => {
  it('lists the newest warning of the last 24 h with its date and time; a live row hides its own', async () => {
    const at = START - 20 * HOUR;
    withDevices([
      { id: 'gps1', type: 'gps_source', name: 'Boat NMEA' },
      { id: 'r1', type: 'network_device', name: 'Mast Router' },
      { id: 'r2', type: 'network_device', name: 'Old Router' },
      { ...houseBank },
    ]);
    logOf('gps1', [{ ts: at, type: 'warning', message: 'Fix lost.' }]);
    logOf('r1', [
      { ts: START - HOUR, type: 'info', message: 'Back.' },
      { ts: START - 2 * HOUR, type: 'warning', message: 'Signal weak.' },
    ]);
    logOf('r2', [{ ts: START - 25 * HOUR, type: 'danger', message: 'Down.' }]);
    logOf('sh_house', [{ ts: START - HOUR, type: 'danger', message: 'Battery low.' }]);
    lan.set('10.0.0.8', volts(11.8));
    await show();
    expect(rowsOf('Needs attention')).toEqual([
      '🚨House Bank — CRITICAL · 11.80 Vnow',
      `⚠️Boat NMEA — Fix lost.${formatDateTimeInZone(at)}`,
    ]);
  });

  it("a valve's own log (kept under its LinkTap id) feeds the list and the events", async () => {
    const galley: DeviceRecord = {
      id: 'lt_valve',
      type: 'linktap_valve',
      name: 'Fresh water',
      linktapDeviceId: 'LT1',
    };
    withDevices([galley]);
    // Written as the valve writes it, through its own store.
    saveValveLog(valveHistoryId(galley), [
      { ts: START - 1000, type: 'danger', message: 'CRITICAL: Flood Sensor Triggered!' },
      { ts: START - 2000, type: 'info', message: 'Normal run started.' },
    ]);
    await show();
    expect(rowsOf('Needs attention')).toEqual([
      `🚨Fresh water — CRITICAL: Flood Sensor Triggered!${formatDateTimeInZone(START - 1000)}`,
    ]);
    expect(rowsOf('Recent events')).toHaveLength(2);
  });

  it('an entry appended while the page is open shows within 5 s', async () => {
    withDevices([{ id: 'gps1', type: 'gps_source', name: 'Boat NMEA' }]);
    await show();
    appendDeviceEvent('gps1', { ts: Date.now(), type: 'danger', message: 'ANCHOR DRAGGING: out.' });
    await settle(5_000);
    expect(rowsOf('Needs attention')).toHaveLength(1);
    expect(rowsOf('Recent events')).toHaveLength(1);
  });
});

describe('watch alarms and events', () => {
  it('lists the active watch alarms and follows the registry', async () => {
    setWatchAlarm('zone', 'Left the zone.', START - 180_000);
    await show();
    expect(within(card('Active now')).getByText('Active now (1)')).toBeTruthy();
    expect(rowsOf('Active now')).toEqual(['🛡️Security zone — Left the zone.started 3 min ago']);
    expect(within(card('Active now')).getByText('Security zone').tagName).toBe('STRONG');
    act(() => setWatchAlarm('anchor', 'Dragging.', Date.now()));
    expect(rowsOf('Active now')).toHaveLength(2);
    act(() => clearWatchAlarms());
    expect(screen.queryByRole('region', { name: 'Active now' })).toBeNull();
  });

  it('"Recent events" shows the coloured icon, the cut name, the message and the time', async () => {
    const name = 'A very long device name that cannot fit its cell';
    withDevices([{ id: 'gps1', type: 'gps_source', name }]);
    logOf('gps1', [
      { ts: START - 60_000, type: 'success', message: 'Fix back.' },
      { ts: START - 120_000, type: 'info', message: 'Started.' },
    ]);
    await show();
    const rows = [...card('Recent events').querySelectorAll<HTMLElement>('.alerts-event')];
    expect(rows.map((r) => r.textContent)).toEqual([
      `✅${name}Fix back.${formatDateTimeInZone(START - 60_000)}`,
      `ℹ️${name}Started.${formatDateTimeInZone(START - 120_000)}`,
    ]);
    const [icon, device] = [...(rows[1] as HTMLElement).children] as HTMLElement[];
    expect(icon?.style.color).toBe('var(--text-secondary)');
    expect(device?.style.textOverflow).toBe('ellipsis');
    expect((rows[0]?.firstElementChild as HTMLElement).style.color).toBe('rgb(11, 122, 76)');
  });
});

describe('the view', () => {
  it('is loaded on demand; its buttons go to Systems and to the Notifications tab', async () => {
    const Page = VIEW_PAGES.alerts;
    expect(Page).not.toBeNull();
    if (!Page) return;
    vi.useRealTimers();
    render(
      <Suspense fallback={<p>Loading...</p>}>
        <Page user={null} />
      </Suspense>,
    );
    fireEvent.click(await screen.findByRole('button', { name: '← Systems' }));
    fireEvent.click(screen.getByRole('button', { name: '🔔 Notification preferences' }));
    expect(navigated).toEqual(['systems', 'notifications']);
    expect(resolveView('notifications')).toEqual({ view: 'settings', tab: 'notifications' });
    expect(screen.getByRole('heading', { name: 'Alerts' })).toBeTruthy();
  });
});
