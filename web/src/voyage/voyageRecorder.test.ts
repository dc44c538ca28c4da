// The recorder's loop, start and end over a cloud in memory: which vehicle records, the order
// of writes, its events, and a closed chunk whose write failed reaching the cloud later.
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { onWindowEvent } from '../core/windowEvents';
import { writeVehicleLocation } from '../position';
import { memoryCloud, type MemoryCloud } from './testing/memoryCloud';
import { useVoyageLog } from './useVoyageLog';
import {
  endVoyage,
  FINISH_FAILED_TEXT,
  startVoyage,
  START_FAILED_TEXT,
  voyageWritesIdle,
} from './voyageRecorder';
import { readActiveVoyage } from './voyageState';

setupProfile();

const T0 = Date.UTC(2026, 6, 1, 9, 0, 0);
let cloud: MemoryCloud;
let updates = 0;
let offUpdates: () => void = () => {};

beforeEach(() => {
  vi.useFakeTimers({
    toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'],
  });
  vi.setSystemTime(T0);
  cloud = memoryCloud();
  updates = 0;
  offUpdates = onWindowEvent('voyage_updated', () => (updates += 1));
  setItem('lt_active_vehicle_id', 'v_a');
});

afterEach(async () => {
  offUpdates();
  await voyageWritesIdle();
  vi.useRealTimers();
});

/** The vessel's next position, `sec` seconds on, `i` steps north. */
function positionAt(sec: number, i = sec): void {
  vi.setSystemTime(T0 + sec * 1_000);
  act(() => writeVehicleLocation({ lat: 43 + i * 1e-4, lon: 5, ts: Date.now(), src: 'nmea' }));
}

/** Lets every promise that can move do so. */
async function settled(): Promise<void> {
  for (let i = 0; i < 50; i++) await Promise.resolve();
}

const recorded = () => {
  const s = readActiveVoyage();
  return s ? s.priorFixCount + s.chunkFixes.length : null;
};

describe('the loop', () => {
  it('records a voyage of vehicle A only while A is active', async () => {
    expect(await startVoyage('  Harbour run ', cloud)).toBeNull();
    expect(readActiveVoyage()).toMatchObject({ vid: 'v_a', name: 'Harbour run', chunkIndex: 0 });
    renderHook(() => useVoyageLog(cloud));
    setItem('lt_active_vehicle_id', 'v_b');
    positionAt(10);
    positionAt(20);
    expect(recorded()).toBe(0);
    setItem('lt_active_vehicle_id', 'v_a');
    positionAt(30);
    positionAt(40);
    expect(recorded()).toBe(2);
  });

  it('sends voyage_updated for each fix taken and none for a dropped one', async () => {
    await startVoyage('', cloud);
    renderHook(() => useVoyageLog(cloud));
    updates = 0;
    positionAt(10);
    positionAt(11); // a second later: dropped
    act(() => window.dispatchEvent(new Event('settings_updated'))); // the same position
    positionAt(14);
    expect(updates).toBe(2);
    expect(recorded()).toBe(2);
  });

  it('takes the saved position at mount, and a slow write holds the next one', async () => {
    let release: () => void = () => {};
    const slow = new Promise<void>((r) => (release = r));
    cloud.chunkGate = (n) => (n === 0 ? slow : 'ok');
    await startVoyage('', cloud);
    positionAt(5);
    renderHook(() => useVoyageLog(cloud));
    expect(recorded()).toBe(1);
    // A flush a minute on, held; another a minute later waits behind it.
    positionAt(70);
    positionAt(140);
    await settled();
    expect(cloud.calls.filter((c) => c.kind === 'chunk')).toEqual([
      { kind: 'chunk', vid: 'v_a', id: readActiveVoyage()?.id, n: 0, count: 2 },
    ]);
    release();
    await voyageWritesIdle();
    expect(cloud.calls.filter((c) => c.kind === 'chunk').map((c) => c.count)).toEqual([2, 3]);
    expect(cloud.track(readActiveVoyage()?.id ?? '')).toHaveLength(3);
  });
});

describe('start', () => {
  it.each([
    [
      'a failure with a message',
      new Error('Missing or insufficient permissions.'),
      'Could not start the voyage in the cloud — recording locally. (Missing or insufficient permissions.)',
    ],
    ['a failure without one', 'fail' as const, START_FAILED_TEXT],
  ])('%s is told and recording goes on', async (_, gate, text) => {
    cloud.voyageGate = () => gate;
    expect(await startVoyage('x', cloud)).toBe(text);
    renderHook(() => useVoyageLog(cloud));
    positionAt(10);
    positionAt(20);
    expect(recorded()).toBe(2);
  });
});

describe('a closed chunk whose write failed', () => {
  it('is written before the next flush, and an end fails as a whole until it lands', async () => {
    await startVoyage('Long one', cloud);
    const id = readActiveVoyage()?.id ?? '';
    renderHook(() => useVoyageLog(cloud));
    let refuse = true;
    cloud.chunkGate = (n) => (n === 0 && refuse ? 'fail' : 'ok');
    // 500 fixes 5 s apart: the minute's flushes of chunk 0 fail too, the close as well.
    for (let i = 1; i <= 500; i++) positionAt(i * 5);
    await voyageWritesIdle();
    expect(readActiveVoyage()).toMatchObject({ chunkIndex: 1, priorFixCount: 500 });
    expect(readActiveVoyage()?.pendingChunks.map((c) => [c.n, c.fixes.length])).toEqual([[0, 500]]);

    // The end retries chunk 0 first; while that fails the voyage stays here.
    positionAt(2_505);
    expect(await endVoyage(cloud)).toBe(FINISH_FAILED_TEXT);
    expect(readActiveVoyage()).toMatchObject({ id, chunkIndex: 1 });
    expect(cloud.voyages.get(id)?.endedAt).toBeNull();

    // The next flush of chunk 1 writes chunk 0 first.
    refuse = false;
    cloud.calls = [];
    positionAt(2_570);
    await voyageWritesIdle();
    expect(cloud.calls.map((c) => [c.n, c.count])).toEqual([
      [0, 500],
      [1, 2],
    ]);
    expect(readActiveVoyage()?.pendingChunks).toEqual([]);

    expect(await endVoyage(cloud)).toBeNull();
    expect(readActiveVoyage()).toBeNull();
    expect(cloud.track(id)).toHaveLength(502);
    expect(cloud.voyages.get(id)).toMatchObject({ fixCount: 502, chunkCount: 2, name: 'Long one' });
  });
});
