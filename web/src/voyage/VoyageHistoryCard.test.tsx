// The voyage card over a cloud in memory: what it offers by source, recording and ending, the
// list, an opened track on the map, deleting, its errors and its units.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { formatDateTimeInZone } from '../core/vehicleLocation';
import { saveDevices, type DeviceRecord } from '../core/VehicleManager';
import { setupFakeMapEngine } from '../map/testing/fakeMapEngine';
import { writeVehicleLocation } from '../position';
import { memoryCloud, type MemoryCloud } from './testing/memoryCloud';
import { useVoyageLog } from './useVoyageLog';
import { readVoyage, type VoyageFields } from './voyageDocs';
import {
  DELETE_QUESTION,
  INTRO_TEXT,
  NO_SOURCE_TEXT,
  NONE_TEXT,
  ONE_FIX_TEXT,
  RECORDING_NOTE,
  VoyageHistoryCard,
  type VoyageStore,
} from './VoyageHistoryCard';
import { FINISH_FAILED_TEXT, voyageWritesIdle } from './voyageRecorder';
import { readActiveVoyage, saveActiveVoyage, type ActiveVoyage } from './voyageState';

setupProfile();
const engine = setupFakeMapEngine();

const T0 = Date.UTC(2026, 6, 1, 9, 0, 0);
const VID = 'v_card0001';
const NMEA: DeviceRecord = {
  id: 'tqm_gps_card00001',
  type: 'gps_source',
  name: 'Boat NMEA',
  enabled: true,
  gpsSource: 'nmea',
};
const ROUTER: DeviceRecord = {
  id: 'tqm_net_0011aabbccdd',
  type: 'network_device',
  name: 'Travel router',
  enabled: true,
  netVendor: 'glinet',
  netProvidesGps: true,
};

let cloud: MemoryCloud;
/** Failures the store gives, by operation. */
let failing: Set<keyof VoyageStore>;

function storeOf(c: MemoryCloud): VoyageStore {
  const gate = async (op: keyof VoyageStore) => {
    if (failing.has(op)) throw new Error(`${op} refused`);
  };
  return {
    async listVoyages() {
      await gate('listVoyages');
      return [...c.voyages.entries()]
        .map(([id, d]) => readVoyage(id, d))
        .sort((a, b) => (a.id < b.id ? 1 : -1));
    },
    async loadTrack(vid, id) {
      await gate('loadTrack');
      return c.loadTrack(vid, id);
    },
    async deleteVoyage(_vid, id) {
      await gate('deleteVoyage');
      c.chunks.delete(id);
      c.voyages.delete(id);
    },
  };
}

beforeEach(() => {
  vi.useFakeTimers({
    toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'],
  });
  vi.setSystemTime(T0);
  vi.stubGlobal('fetch', () => Promise.resolve(new Response('', { status: 404 })));
  cloud = memoryCloud();
  failing = new Set();
  setItem('lt_active_vehicle_id', VID);
});

afterEach(async () => {
  await voyageWritesIdle();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

const card = () => within(screen.getByRole('region', { name: 'Voyage history' }));
const rowText = (label: string) =>
  document.querySelector(`[data-row="${label}"]`)?.textContent ?? null;

/** The card with the recorder's loop beside it, as the app root runs it. */
function WithLoop({ store }: { store: VoyageStore }) {
  useVoyageLog(cloud);
  return <VoyageHistoryCard cloud={cloud} store={store} />;
}

async function show() {
  render(<WithLoop store={storeOf(cloud)} />);
  await settle();
}

async function settle(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 50; i++) await Promise.resolve();
  });
}

function ended(id: string, over: Partial<VoyageFields> = {}): void {
  cloud.voyages.set(id, {
    name: 'Bay crossing',
    startedAt: T0 - 3_900_000,
    endedAt: T0,
    distanceM: 1_609.344,
    fixCount: 3,
    chunkCount: 1,
    ...over,
  });
}

function recording(over: Partial<ActiveVoyage> = {}): ActiveVoyage {
  const state: ActiveVoyage = {
    id: `${String(T0 - 125_000).padStart(13, '0')}_rec001`,
    vid: VID,
    name: 'Now',
    startedAt: T0 - 125_000,
    chunkIndex: 1,
    chunkFixes: [
      { ts: T0 - 10_000, lat: 43, lon: 5 },
      { ts: T0 - 5_000, lat: 43.001, lon: 5 },
    ],
    priorFixCount: 500,
    lastFlushAt: T0,
    dirty: true,
    lastFixTs: T0 - 5_000,
    pendingChunks: [],
    ...over,
  };
  saveActiveVoyage(state);
  return state;
}

describe('what it offers', () => {
  it.each([
    ['an NMEA source', [NMEA], true],
    ['only a GL.iNet router that provides the position', [ROUTER], true],
    ['a disabled source', [{ ...NMEA, enabled: false }], false],
    ['no source', [], false],
  ])('with %s', async (_, devices, offered) => {
    saveDevices(devices);
    await show();
    expect(card().getByText('Off')).toBeInTheDocument();
    expect(card().getByText(NONE_TEXT)).toBeInTheDocument();
    if (offered) {
      expect(card().getByText(INTRO_TEXT)).toBeInTheDocument();
      expect(card().getByLabelText('Name')).toHaveAttribute('placeholder', 'Optional');
      expect(card().getByRole('button', { name: 'Start voyage' })).toBeInTheDocument();
    } else {
      expect(card().getByText(NO_SOURCE_TEXT)).toBeInTheDocument();
      expect(card().queryByRole('button')).toBeNull();
    }
  });
});

describe('recording', () => {
  it('starts with the typed name, counts fixes, moves "Elapsed" and ends', async () => {
    saveDevices([NMEA]);
    await show();
    fireEvent.change(card().getByLabelText('Name'), { target: { value: ' Harbour run ' } });
    fireEvent.click(card().getByRole('button', { name: 'Start voyage' }));
    await settle();
    expect(card().getByText('Recording')).toBeInTheDocument();
    expect(rowText('Started')).toBe(formatDateTimeInZone(T0));
    expect(rowText('Fixes recorded')).toBe('0');
    expect(rowText('Elapsed')).toBe('0 s');
    expect(card().getByText(RECORDING_NOTE)).toBeInTheDocument();
    expect(card().getByText('in progress')).toBeInTheDocument();
    // The recording row has no delete button.
    expect(card().queryByRole('button', { name: /^Delete voyage/ })).toBeNull();

    act(() => vi.advanceTimersByTime(30_000));
    expect(rowText('Elapsed')).toBe('30 s');

    const id = readActiveVoyage()?.id ?? '';
    let release: () => void = () => {};
    cloud.chunkGate = () => new Promise<void>((r) => (release = r));
    act(() => writeVehicleLocation({ lat: 43.02, lon: 5, ts: T0 + 31_000, src: 'nmea' }));
    expect(rowText('Fixes recorded')).toBe('1');
    // The open chunk's write at the end waits: "Finishing…" meanwhile.
    fireEvent.click(card().getByRole('button', { name: 'End voyage' }));
    await settle();
    expect(card().getByRole('button', { name: 'Finishing…' })).toBeDisabled();
    release();
    await settle();
    expect(card().getByText('Off')).toBeInTheDocument();
    expect(cloud.voyages.get(id)).toMatchObject({ name: 'Harbour run', fixCount: 1 });
    expect(card().getByRole('button', { name: 'Delete voyage Harbour run' })).toBeInTheDocument();
  });

  it('a start the cloud refuses says recording goes on here, with the reason, and records', async () => {
    saveDevices([NMEA]);
    cloud.voyageGate = () => new Error('Missing or insufficient permissions.');
    await show();
    fireEvent.click(card().getByRole('button', { name: 'Start voyage' }));
    await settle();
    expect(
      card().getByText(
        '⚠️ Could not start the voyage in the cloud — recording locally. (Missing or insufficient permissions.)',
      ),
    ).toBeInTheDocument();
    expect(card().getByText('Recording')).toBeInTheDocument();
    act(() => writeVehicleLocation({ lat: 43.02, lon: 5, ts: T0 + 31_000, src: 'nmea' }));
    expect(rowText('Fixes recorded')).toBe('1');
  });

  it('shows prior plus open fixes of a stored voyage, and a failed end keeps it', async () => {
    saveDevices([NMEA]);
    const state = recording({ pendingChunks: [{ n: 0, fixes: [{ ts: 1, lat: 1, lon: 1 }] }] });
    ended(state.id, { name: 'Now', endedAt: null });
    cloud.chunkGate = () => 'fail';
    await show();
    expect(rowText('Fixes recorded')).toBe('502');
    expect(rowText('Elapsed')).toBe('2 m');
    fireEvent.click(card().getByRole('button', { name: 'End voyage' }));
    await settle();
    expect(card().getByText(`⚠️ ${FINISH_FAILED_TEXT}`)).toBeInTheDocument();
    expect(card().getByText('Recording')).toBeInTheDocument();
    expect(readActiveVoyage()?.id).toBe(state.id);
  });
});

describe('the list', () => {
  it('names each voyage (its start when unnamed) with distance and duration, newest first', async () => {
    ended('1782896400000_aaaaaa', { name: '', startedAt: T0 - 45_000 });
    ended('1782896500000_bbbbbb', { endedAt: null });
    ended('1782896600000_cccccc');
    await show();
    const items = card().getAllByRole('listitem');
    expect(items.map((li) => li.textContent)).toEqual([
      'Bay crossing1.0 mi · 1 h 5 m🗑',
      'Bay crossingin progress🗑',
      `${formatDateTimeInZone(T0 - 45_000)}1.0 mi · 45 s🗑`,
    ]);
    expect(
      card().getByRole('button', { name: `Delete voyage ${formatDateTimeInZone(T0 - 45_000)}` }),
    ).toBeInTheDocument();
  });

  it('reads distances and speeds in kilometres when the unit is metric', async () => {
    setItem('lt_unit', 'metric');
    ended('1782896600000_cccccc');
    await show();
    expect(card().getByText('1.6 km · 1 h 5 m')).toBeInTheDocument();
  });
});

describe('an opened voyage', () => {
  const ID = '1782896600000_cccccc';

  it('loads, then shows the track centred on its middle fix and the six figures', async () => {
    ended(ID);
    cloud.chunks.set(
      ID,
      new Map([
        [0, [T0, 43, 5, T0 + 5_000, 43.001, 5]],
        [1, [T0 + 10_000, 43.002, 5]],
      ]),
    );
    let release: () => void = () => {};
    const load = cloud.loadTrack;
    cloud.loadTrack = async (vid, id) => {
      await new Promise<void>((r) => (release = r));
      return load(vid, id);
    };
    await show();
    fireEvent.click(card().getByRole('button', { name: 'Bay crossing' }));
    await settle();
    expect(card().getByText('Loading the track…')).toBeInTheDocument();
    release();
    await settle();
    expect(engine.map().options).toMatchObject({ center: [5, 43.001], zoom: 11 });
    expect(JSON.stringify(engine.map().options.style.sources.track)).toContain('43.002');
    // The middle fix is not where the vessel is.
    expect(engine.markers).toHaveLength(0);
    expect(['Distance', 'Duration', 'Average speed', 'Top speed', 'Fixes'].map(rowText)).toEqual([
      '0.1 mi',
      '10 s',
      '49.7 mph',
      '49.7 mph',
      '3',
    ]);
    expect(document.querySelectorAll('[data-row="Started"]')[0]?.textContent).toBe(
      formatDateTimeInZone(T0 - 3_900_000),
    );
  });

  it('with one fix says it is not enough for a track', async () => {
    ended(ID);
    cloud.chunks.set(ID, new Map([[0, [T0, 43, 5]]]));
    await show();
    fireEvent.click(card().getByRole('button', { name: 'Bay crossing' }));
    await settle();
    expect(card().getByText(ONE_FIX_TEXT)).toBeInTheDocument();
    expect(engine.maps).toHaveLength(0);
    expect(rowText('Fixes')).toBe('1');
  });
});

describe('deleting', () => {
  it('asks, and on "Delete" leaves no voyage', async () => {
    ended('1782896600000_cccccc');
    await show();
    fireEvent.click(card().getByRole('button', { name: 'Delete voyage Bay crossing' }));
    const dialog = within(screen.getByRole('dialog'));
    expect(dialog.getByText(DELETE_QUESTION)).toBeInTheDocument();
    fireEvent.click(dialog.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(cloud.voyages.size).toBe(1);

    fireEvent.click(card().getByRole('button', { name: 'Delete voyage Bay crossing' }));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }));
    await settle();
    expect(cloud.voyages.size).toBe(0);
    expect(card().getByText(NONE_TEXT)).toBeInTheDocument();
  });
});

describe('errors', () => {
  it.each([
    ['listVoyages', 'Could not load voyages.', async () => {}],
    [
      'loadTrack',
      'Could not load that track.',
      async () => {
        fireEvent.click(card().getByRole('button', { name: 'Bay crossing' }));
        await settle();
      },
    ],
    [
      'deleteVoyage',
      'Could not delete that voyage.',
      async () => {
        fireEvent.click(card().getByRole('button', { name: 'Delete voyage Bay crossing' }));
        fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }));
        await settle();
      },
    ],
  ] as const)('a failing %s shows "⚠️ %s"', async (op, text, provoke) => {
    ended('1782896600000_cccccc');
    failing.add(op);
    await show();
    await provoke();
    expect(card().getByText(`⚠️ ${text}`)).toBeInTheDocument();
  });
});
