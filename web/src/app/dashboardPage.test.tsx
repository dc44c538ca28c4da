// The dashboard section as the app shows it, over its real readers: Shelly devices answered by the fake shell, sensor-state
// documents fed by the test, the map's fake engine and a fixed clock.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appendDeviceEvent } from '../alarms/eventLog';
import { routedFetch } from '../bridge/nativeFetch';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import type { DocData } from '../core/docs';
import { createLocalVehicle, switchVehicle, type DeviceRecord } from '../core/VehicleManager';
import { dispatchSettingsUpdated, onWindowEvent } from '../core/windowEvents';
import { setupFakeMapEngine } from '../map/testing/fakeMapEngine';
import statuses from '../shelly/fixtures/statuses.json';
import { fakeShellyLan, type FakeShellyLan } from '../shelly/testing/fakeDevices';
import { ALL_HIDDEN_TEXT, NO_DEVICES_TEXT, noTileText } from '../dashboard/Dashboard';
import { HUB_ANSWERING_TEXT } from '../dashboard/HubTile';
import { scriptHub } from '../valve/testing/scriptedHub';
import { SECTION_PAGES } from './pages';
import type { SectionKey } from './views';
import { LocationTile, NO_POSITION_TEXT, waitingFixText } from '../dashboard/LocationTile';
import { readReadingHistory } from '../dashboard/readingHistory';
import { routerTileView } from '../dashboard/RouterTile';
import { saveValveLog, valveHistoryId } from '../valve/valveHistory';

// The sensor-state documents the tiles follow, by document id, set by the test before rendering.
const sensorDocs = vi.hoisted(() => new Map<string, Record<string, unknown> | null>());
vi.mock('../core/useSensorStateDoc', () => ({
  useSensorStateDoc: <T,>(docId: string, fold: (p: T | null, d: DocData | null) => T) => ({
    vid: 'v',
    value: sensorDocs.has(docId)
      ? fold(null, (sensorDocs.get(docId) ?? null) as DocData | null)
      : null,
  }),
}));
const { shell } = setupProfile();
const engine = setupFakeMapEngine();
const START = Date.UTC(2026, 2, 1, 14, 0, 0);
let lan: FakeShellyLan;
let navigated: string[] = [];
let stopNav: () => void = () => undefined;

let httpLoaded = false;

beforeEach(async () => {
  // The https road loads the shell's HTTP module on its first request, which fake timers would
  // hold up: it is loaded once, on the real clock.
  if (!httpLoaded) {
    await routedFetch('https://load.test/').catch(() => undefined);
    shell.http.reset();
    httpLoaded = true;
  }
  vi.useFakeTimers({ now: START });
  setItem('lt_tz', 'UTC');
  sensorDocs.clear();
  lan = fakeShellyLan(shell);
  navigated = [];
  stopNav = onWindowEvent('navigate_view', (v) => navigated.push(v));
});

afterEach(() => {
  cleanup();
  stopNav();
  lan.release();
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

const DashboardSection = SECTION_PAGES.dashboard as NonNullable<typeof SECTION_PAGES.dashboard>;

async function show(onSection?: (section: SectionKey) => void) {
  const view = render(<DashboardSection onSection={onSection} />);
  await settle();
  return view;
}

const tileOf = (id: string) => {
  const box = document.querySelector(`[data-tile="${id}"] .metric-card`);
  if (!box) throw new Error(`no tile ${id}`);
  return box as HTMLElement;
};

const houseBank: DeviceRecord = {
  id: 'sh_house',
  type: 'shelly_sensor',
  role: 'Low Power Sensor',
  name: 'House Bank',
  localIp: '10.0.0.8',
  shellyDeviceId: 'vm-1',
};
const valve: DeviceRecord = {
  id: 'lt_valve',
  type: 'linktap_valve',
  name: 'Galley',
  linktapDeviceId: 'LT1',
};
const router: DeviceRecord = { id: 'net_r1', type: 'network_device', name: 'Mast Router' };

describe('an empty dashboard', () => {
  it('shows the name, the normal chip, the empty texts, and the chip opens alerts', async () => {
    await show();
    expect(screen.getByText('🚤 My Vehicle')).toBeTruthy();
    expect(screen.getByText(NO_DEVICES_TEXT)).toBeTruthy();
    expect(screen.getByText('No events recorded yet.')).toBeTruthy();
    expect(screen.getByText(NO_POSITION_TEXT)).toBeTruthy();
    expect(screen.queryByText('⚙️ Customize')).toBeNull();
    expect(screen.queryByText('All systems normal')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Open alerts — no systems to watch' }));
    fireEvent.click(screen.getByText('View all →'));
    expect(navigated).toEqual(['alerts', 'alerts']);
  });
});

describe('what the dashboard says agrees with the section pages', () => {
  const gps: DeviceRecord = {
    id: 'gps1',
    type: 'gps_source',
    name: 'Boat NMEA',
    gpsSource: 'nmea',
  };
  it.each<[string, DeviceRecord[]]>([
    ['a position source alone', [gps]],
    ['a disabled router alone', [{ ...router, enabled: false }]],
    [
      'a camera and a disabled sensor',
      [
        { id: 'cam1', type: 'camera', name: 'Cockpit' },
        { ...houseBank, enabled: false },
      ],
    ],
  ])('%s: says no enabled device has a tile and opens the device list', async (_n, devices) => {
    withDevices(devices);
    await show();
    expect(screen.queryByText(NO_DEVICES_TEXT)).toBeNull();
    expect(screen.getByText(noTileText(devices.length))).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Open the device list' }));
    expect(navigated).toEqual(['devices']);
  });

  it('a tile without data keeps the chip from "All systems normal"', async () => {
    withDevices([valve]);
    await show();
    expect(
      document.querySelector(
        '[data-level="none"] .status-row-state, .status-row[data-level="none"]',
      ),
    ).not.toBeNull();
    expect(screen.queryByText('All systems normal')).toBeNull();
    expect(screen.getByText('No data from 1 of 1')).toBeTruthy();
    sensorDocs.set('linktap_LT1', { event: 'closed', at: START, isWatering: false });
    withDevices([{ ...valve }]);
    act(() => dispatchSettingsUpdated());
    await settle();
    expect(screen.getByText('All systems normal')).toBeTruthy();
  });

  it('a position source without a fix yet is named, not "add a GPS source"', async () => {
    withDevices([gps]);
    await show();
    expect(screen.queryByText(NO_POSITION_TEXT)).toBeNull();
    expect(screen.getByText(waitingFixText(['Boat NMEA']))).toBeTruthy();
  });

  it('the hub tile says the hub answers, as its panel does', async () => {
    setItem('lt_active_vehicle_id', 'v_1');
    setItem('lt_hub_key_v_1', 'k-test');
    scriptHub(shell, null);
    withDevices([
      {
        id: 'hub_a1',
        type: 'network_device',
        name: 'Saloon hub',
        hubRole: true,
        netAgentEnrolled: true,
      },
    ]);
    await show();
    await settle(100);
    const tile = tileOf('hub_a1');
    expect(tile.textContent).toContain(HUB_ANSWERING_TEXT);
    expect(tile.textContent).not.toContain('Waiting for its first report');
    expect(tile.dataset.level).toBe('ok');
  });
});

describe('Shelly tiles', () => {
  it('a low house bank is a pulsing critical tile, read locally, its reading recorded', async () => {
    lan.set('10.0.0.8', { ...statuses['voltmeter:0'], 'voltmeter:0': { id: 0, voltage: 11.8 } });
    withDevices([houseBank]);
    const opened: string[] = [];
    await show((c) => opened.push(c));
    const tile = tileOf('sh_house');
    expect(tile.className).toContain('metric-crit');
    expect(within(tile).getByText('🏠 Local')).toBeTruthy();
    expect(readReadingHistory('sh_house', START).map((p) => p.v)).toEqual([11.8]);
    expect(screen.getByText('1 needs attention')).toBeTruthy();
    fireEvent.click(tile);
    expect(opened).toEqual(['power']);
  });

  it('a cloud reading says so; the trend draws the stored history in range', async () => {
    setItem(
      'lt_read_hist_sh_house',
      JSON.stringify([
        { t: START - 7_200_000, v: 12.4 },
        { t: START - 1_800_000, v: 12.6 },
      ]),
    );
    setItem('sh_server', 'shelly-cloud.test');
    setItem('sh_auth_key', 'cloud-key-1');
    shell.http.route(/^https:\/\/shelly-cloud\.test\/device\/status\?/, {
      status: 200,
      body: JSON.stringify({ isok: true, data: { device_status: statuses['voltmeter:0'] } }),
    });
    withDevices([{ ...houseBank, localIp: '' }]);
    await show();
    const tile = tileOf('sh_house');
    expect(within(tile).getByText('☁️ Cloud')).toBeTruthy();
    const dAll = tile.querySelector('.trend-line')?.getAttribute('d');
    fireEvent.click(screen.getByText('1 h'));
    expect(getItem('lt_dash_range')).toBe('1h');
    const d1h = tile.querySelector('.trend-line')?.getAttribute('d');
    expect(dAll?.split('L')).toHaveLength(3);
    expect(d1h?.split('L')).toHaveLength(2);
  });

  it('a flood sensor shows its battery, red at 20 %, and no trend; without a reading "No data yet"', async () => {
    const floodStatus = structuredClone(statuses['flood:0']) as Record<string, unknown>;
    (floodStatus['devicepower:0'] as { battery: { percent: number } }).battery.percent = 20;
    lan.set('10.0.0.9', floodStatus);
    withDevices([
      {
        id: 'sh_bilge',
        type: 'shelly_sensor',
        role: 'Flood Sensor',
        name: 'Bilge',
        localIp: '10.0.0.9',
      },
      {
        id: 'sh_fwd',
        type: 'shelly_sensor',
        role: 'Flood Sensor',
        name: 'Forepeak',
        localIp: '10.0.0.10',
      },
    ]);
    await show();
    const bilge = tileOf('sh_bilge');
    const stat = within(bilge).getByText('20%');
    expect(stat.style.color).toBe('rgb(179, 39, 27)');
    expect(within(bilge).getByText('Sensor battery')).toBeTruthy();
    expect(bilge.querySelector('.trend')).toBeNull();
    expect(within(tileOf('sh_fwd')).getByText('No data yet')).toBeTruthy();
  });
});

describe('the valve tile', () => {
  it.each([
    [
      'watering, imperial',
      { event: 'watering', at: START, watering: '1', flow: 5 },
      'imperial',
      '1.3',
      'gal/min',
      'OPEN',
      'warn',
    ],
    [
      'watering, metric',
      { event: 'watering', at: START, watering: '1', flow: 5 },
      'metric',
      '5.0',
      'L/min',
      'OPEN',
      'warn',
    ],
    [
      'leak',
      { event: 'alarm', at: START, alarm: 'leak' },
      'imperial',
      'Closed',
      '',
      'LEAK',
      'crit',
    ],
    ['no document', null, 'imperial', '—', '', null, 'none'],
  ])('%s', async (_name, doc, unit, primary, unitText, badge, level) => {
    setItem('lt_unit', unit);
    sensorDocs.set('linktap_LT1', doc);
    withDevices([valve]);
    await show();
    const tile = tileOf('lt_valve');
    expect(tile.dataset.level).toBe(level);
    expect(tile.querySelector('.metric-value')?.textContent).toBe(primary);
    expect(tile.querySelector('.metric-unit')?.textContent?.trim() ?? '').toBe(unitText);
    expect(tile.querySelector('.metric-badge')?.textContent ?? null).toBe(badge);
    if (badge === 'LEAK') {
      expect((tile.querySelector('.metric-badge') as HTMLElement).style.color).toBe(
        'rgb(179, 39, 27)',
      );
      expect(tile.className).toContain('metric-crit');
    }
    expect(screen.queryByText('CLOSED')).toBeNull();
  });
});

describe('the router tile', () => {
  const AT = START - 60_000;
  it.each([
    [
      'no data, enrolled',
      { netAgentEnrolled: true },
      null,
      'Waiting for its first report…',
      '',
      'none',
    ],
    ['no data', {}, null, 'Not reporting to the cloud yet', '', 'none'],
    [
      'healthy',
      {},
      { ts: AT, sim: 'ok', carrier: 'Acme', mode: 'LTE', rsrp: -85, wan: 'lte', up: '1' },
      'Acme · LTE',
      'cellular',
      'ok',
    ],
    [
      'no SIM',
      {},
      { ts: AT, sim: 'missing', wan: 'lte', up: '1' },
      'No SIM detected',
      'cellular',
      'warn',
    ],
    [
      'uplink down',
      {},
      { ts: AT, sim: 'ok', wan: 'lte', up: '0' },
      'No data connection',
      'cellular (down)',
      'warn',
    ],
    ['no wan', {}, { ts: AT, sim: 'ok' }, 'Connected', 'no uplink', 'ok'],
    [
      '46 min old',
      {},
      { ts: START - 46 * 60_000, sim: 'ok', wan: 'wired' },
      'Connected',
      'wired · not reporting',
      'warn',
    ],
  ])('%s', (_name, fields, rec, title, line, level) => {
    expect(routerTileView({ ...router, ...fields }, rec, START)).toEqual({ level, title, line });
  });

  it('reads the router document and opens connectivity', async () => {
    sensorDocs.set('net_r1', {
      ts: START,
      sim: 'ok',
      carrier: 'Acme',
      mode: 'LTE',
      wan: 'lte',
      up: '1',
    });
    withDevices([router]);
    const opened: string[] = [];
    await show((c) => opened.push(c));
    const tile = tileOf('net_r1');
    expect(within(tile).getByText('Acme · LTE')).toBeTruthy();
    expect(within(tile).getByText('cellular')).toBeTruthy();
    fireEvent.keyDown(tile, { key: 'Enter' });
    expect(opened).toEqual(['connectivity']);
  });
});

describe('the location tile', () => {
  it('shows the fix with both anchor rings and opens the web map', async () => {
    setItem(
      'lt_vehicle_location',
      JSON.stringify({ lat: 44.05, lon: -83.4, ts: START, src: 'nmea' }),
    );
    setItem(
      'lt_anchor_watch',
      JSON.stringify({
        lat: 44.05,
        lon: -83.4,
        radiusM: 60,
        warnRadiusM: 40,
        armedTs: START,
        src: 'nmea',
      }),
    );
    shell.answer('plugin:opener|open', () => null);
    await show();
    expect(screen.getByText('📍 44.0500° N, 83.4000° W')).toBeTruthy();
    const style = JSON.stringify(engine.map().calls);
    expect(style).toContain('#b3271b');
    expect(style).toContain('#f59e0b');
    // The opener's module loads on first use, on the real clock.
    vi.useRealTimers();
    fireEvent.click(screen.getByText('🗺 Open in Maps'));
    const opened = () => shell.callsOf('plugin:opener|open').map((a) => String(a.path));
    await vi.waitFor(() => expect(opened()).toHaveLength(1));
    expect(opened()[0]).toContain('q=44.050000%2C-83.400000');
  });
});

describe('the location tile on the Location page', () => {
  it('ages the fix on its own clock, without a page clock handed in', async () => {
    setItem(
      'lt_vehicle_location',
      JSON.stringify({ lat: 44.05, lon: -83.4, ts: START, src: 'nmea' }),
    );
    render(<LocationTile />);
    expect(screen.getByText('NMEA · just now')).toBeTruthy();
    await settle(3 * 60_000);
    expect(screen.getByText('NMEA · 3 min ago')).toBeTruthy();
  });
});

describe('customising', () => {
  const tiles = () =>
    [...document.querySelectorAll('[data-tile]')].map((t) => t.getAttribute('data-tile'));
  beforeEach(() => {
    withDevices([valve, houseBank, router]);
  });

  it('moves, hides, shows again and resets; the first and last arrows are disabled', async () => {
    await show();
    expect(tiles()).toEqual(['lt_valve', 'sh_house', 'net_r1']);
    fireEvent.click(screen.getByText('⚙️ Customize'));
    expect(screen.getByText('← → to reorder · 🚫 to hide')).toBeTruthy();
    const earlier = screen.getAllByRole('button', { name: 'Move earlier' });
    const later = screen.getAllByRole('button', { name: 'Move later' });
    expect(earlier.map((b) => (b as HTMLButtonElement).disabled)).toEqual([true, false, false]);
    expect(later.map((b) => (b as HTMLButtonElement).disabled)).toEqual([false, false, true]);
    fireEvent.click(earlier[2] as HTMLElement);
    expect(tiles()).toEqual(['lt_valve', 'net_r1', 'sh_house']);
    fireEvent.click(within(tileOf('sh_house')).getByRole('button', { name: 'Hide tile' }));
    expect(screen.getByText('Hidden (1)')).toBeTruthy();
    fireEvent.click(screen.getByText('👁 House Bank'));
    expect(screen.queryByText('Hidden (1)')).toBeNull();
    const vid = Object.keys(JSON.parse(getItem('lt_dash_layout') ?? '{}') as object)[0];
    expect(vid).toBeDefined();
    fireEvent.click(screen.getByText('↺ Reset layout'));
    expect(JSON.parse(getItem('lt_dash_layout') ?? '{}')).toEqual({});
    expect(tiles()).toEqual(['lt_valve', 'sh_house', 'net_r1']);
    fireEvent.click(screen.getByText('✓ Done'));
    expect(screen.queryByRole('button', { name: 'Move earlier' })).toBeNull();
  });

  it.each([
    [null, '48 h'],
    ['2h', '48 h'],
    ['6h', '6 h'],
  ])('a stored range %s presses "%s"', async (stored, label) => {
    if (stored !== null) setItem('lt_dash_range', stored);
    await show();
    const pressed = screen.getAllByRole('button', { pressed: true }).map((b) => b.textContent);
    expect(pressed).toEqual([label]);
  });

  it('says so when every tile is hidden', async () => {
    await show();
    fireEvent.click(screen.getByText('⚙️ Customize'));
    for (const id of ['lt_valve', 'sh_house', 'net_r1']) {
      fireEvent.click(within(tileOf(id)).getByRole('button', { name: 'Hide tile' }));
    }
    expect(screen.getByText(ALL_HIDDEN_TEXT)).toBeTruthy();
    expect(screen.getByText('Hidden (3)')).toBeTruthy();
  });

  it('a vehicle switch shows that vehicle’s layout and leaves editing', async () => {
    const first = createLocalVehicle('Dev Boat');
    withDevices([valve, houseBank, router]);
    const second = createLocalVehicle('Tender');
    withDevices([valve, houseBank, router]);
    setItem(
      'lt_dash_layout',
      JSON.stringify({
        [first]: { order: ['net_r1'], hidden: ['sh_house'] },
        [second]: { order: [], hidden: [] },
      }),
    );
    await show();
    expect(screen.getByText('🚤 Tender')).toBeTruthy();
    fireEvent.click(screen.getByText('⚙️ Customize'));
    act(() => switchVehicle(first));
    await settle();
    expect(screen.getByText('🚤 Dev Boat')).toBeTruthy();
    expect(tiles()).toEqual(['net_r1', 'lt_valve']);
    expect(screen.queryByText('✓ Done')).toBeNull();
  });
});

describe('issues and activity', () => {
  it('lists the first three issues and six events, and a new log entry shows within 5 s', async () => {
    const devices = ['a', 'b', 'c', 'd'].map((id): DeviceRecord => ({
      id: `net_${id}`,
      type: 'network_device',
      name: `Router ${id}`,
    }));
    withDevices(devices);
    for (const [i, d] of devices.entries()) {
      appendDeviceEvent(d.id, { ts: START - (i + 1) * 60_000, type: 'info', message: `ok ${i}` });
      appendDeviceEvent(d.id, { ts: START - i * 1000, type: 'warning', message: `weak ${i}` });
    }
    await show();
    const card = document.querySelector('.dash-issues') as HTMLElement;
    expect(
      within(card)
        .getAllByText(/ — weak /)
        .map((e) => e.textContent),
    ).toEqual(['Router a — weak 0', 'Router b — weak 1', 'Router c — weak 2']);
    const recent = screen.getByText('Recent activity').closest('.glass-card') as HTMLElement;
    expect(recent.querySelectorAll('.activity-row')).toHaveLength(6);
    expect(screen.getByText('4 need attention')).toBeTruthy();

    appendDeviceEvent('net_a', { ts: START + 1000, type: 'danger', message: 'Uplink lost' });
    await settle(5000);
    expect(within(recent).getByText('Uplink lost')).toBeTruthy();
    expect(within(card).getByText('Router a — Uplink lost')).toBeTruthy();
  });

  it("the valve's own log reaches Recent activity, the issues card and the chip", async () => {
    withDevices([valve]);
    saveValveLog(valveHistoryId(valve), [
      { ts: START - 1000, type: 'danger', message: 'CRITICAL: Flood Sensor Triggered!' },
    ]);
    await show();
    const recent = screen.getByText('Recent activity').closest('.glass-card') as HTMLElement;
    expect(within(recent).getByText('CRITICAL: Flood Sensor Triggered!')).toBeTruthy();
    const card = document.querySelector('.dash-issues') as HTMLElement;
    expect(within(card).getByText('Galley — CRITICAL: Flood Sensor Triggered!')).toBeTruthy();
    expect(screen.getByText('1 needs attention')).toBeTruthy();
  });

  it('re-reads on settings_updated', async () => {
    await show();
    withDevices([router]);
    act(() => dispatchSettingsUpdated());
    expect(document.querySelector('[data-tile="net_r1"]')).not.toBeNull();
  });
});
