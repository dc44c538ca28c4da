// The publisher's steps over a write seam that can hang or fail: what it writes, what it never
// writes, and its bound of one write in flight and one waiting.
import { describe, expect, it } from 'vitest';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { SHARE_UNTIL_KEY } from './locationShares';
import { createLivePositionPublisher, type PositionFix } from './useLivePositionPublisher';

setupProfile();

const VID = 'v_pubboat01';
const NOW = Date.UTC(2026, 5, 1, 12);

/** A write that stays pending until released, or fails when told to. */
function seam() {
  const calls: PositionFix[] = [];
  const pending: { resolve: () => void; reject: (e: Error) => void }[] = [];
  const write = (fix: PositionFix) => {
    calls.push(fix);
    return new Promise<void>((resolve, reject) => pending.push({ resolve, reject }));
  };
  return { calls, pending, write };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

function fix(ts: number, lat = 43.5, lon = -70.25) {
  setItem('lt_vehicle_location', JSON.stringify({ lat, lon, ts, src: 'nmea' }));
}

function sharing(until: string | null = 'indefinite') {
  setItem('lt_active_vehicle_id', VID);
  if (until !== null) setItem(SHARE_UNTIL_KEY, until);
}

describe('the live-position publisher', () => {
  it('writes one fix once, and nothing for the same fix again', async () => {
    sharing();
    const s = seam();
    const p = createLivePositionPublisher(s.write, () => NOW);
    fix(NOW - 1000);
    p.step();
    p.step();
    s.pending[0]?.resolve();
    await flush();
    p.step();
    expect(s.calls).toEqual([{ vid: VID, ts: NOW - 1000, lat: 43.5, lon: -70.25 }]);
  });

  it.each([
    ['nothing is shared', () => sharing(null)],
    ['the shares have ended', () => sharing(String(NOW - 1))],
    ['no vehicle is active', () => setItem(SHARE_UNTIL_KEY, 'indefinite')],
    [
      'the fix has latitude 91',
      () => {
        sharing();
        fix(NOW, 91);
      },
    ],
    [
      'there is no fix',
      () => {
        sharing();
        setItem('lt_vehicle_location', '');
      },
    ],
  ])('writes nothing when %s', (_name, arrange) => {
    fix(NOW);
    arrange();
    const s = seam();
    createLivePositionPublisher(s.write, () => NOW).step();
    expect(s.calls).toEqual([]);
  });

  it('keeps one write in flight and one waiting, the newest fix', async () => {
    sharing();
    const s = seam();
    const p = createLivePositionPublisher(s.write, () => NOW);
    for (let i = 0; i < 500; i++) {
      fix(NOW + i, 43 + i / 10_000);
      p.step();
    }
    expect(s.calls).toHaveLength(1);
    expect(p.pending()).toEqual({ inFlight: true, waiting: true });

    s.pending[0]?.resolve();
    await flush();
    expect(s.calls).toHaveLength(2);
    expect(s.calls[1]).toEqual({ vid: VID, ts: NOW + 499, lat: 43 + 499 / 10_000, lon: -70.25 });
    s.pending[1]?.resolve();
    await flush();
    expect(p.pending()).toEqual({ inFlight: false, waiting: false });
    expect(s.calls).toHaveLength(2);
  });

  it('drops a failed write without retrying it, and goes on with the next fix', async () => {
    sharing();
    const s = seam();
    const p = createLivePositionPublisher(s.write, () => NOW);
    fix(NOW);
    p.step();
    s.pending[0]?.reject(new Error('offline'));
    await flush();
    p.step();
    expect(s.calls).toHaveLength(1);
    fix(NOW + 1000);
    p.step();
    expect(s.calls).toHaveLength(2);
  });

  it('survives a write that throws at once', () => {
    sharing();
    const p = createLivePositionPublisher(() => {
      throw new Error('broken');
    });
    fix(NOW);
    expect(() => p.step()).not.toThrow();
  });
});
