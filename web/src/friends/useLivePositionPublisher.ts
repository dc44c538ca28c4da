// The live-position publisher: while a share is live, each new fix of the active vehicle is
// written to its live-position document. It has no timer: it runs when the position record is
// rewritten (settings_updated) and when the vehicle's shares change.
import { useEffect } from 'react';
import { onUser } from '../core/auth';
import { subscribeCollection } from '../core/docs';
import { getActiveVehicleId } from '../core/VehicleManager';
import { onWindowEvent } from '../core/windowEvents';
import { readVehicleLocation } from '../position';
import {
  isSharingNow,
  latestShareEnd,
  publishLivePosition,
  readShareUntil,
  sharesFrom,
  writeShareUntil,
} from './locationShares';

export interface PositionFix {
  vid: string;
  lat: number;
  lon: number;
  ts: number;
}

export type PositionWrite = (fix: PositionFix) => Promise<unknown>;

export interface LivePositionPublisher {
  /** Steps 1 to 4: queues the current fix when a share is live and the fix is new. */
  step(): void;
  /** Writes in flight and waiting (at most one each). */
  pending(): { inFlight: boolean; waiting: boolean };
}

/**
 * One write in flight and at most one waiting behind it: a newer fix replaces the waiting one,
 * so an offline spell neither grows a queue nor replays stale fixes after it ends.
 */
export function createLivePositionPublisher(
  write: PositionWrite,
  now: () => number = Date.now,
): LivePositionPublisher {
  let lastKey: string | null = null;
  let inFlight = false;
  let waiting: PositionFix | null = null;

  const run = (fix: PositionFix) => {
    inFlight = true;
    let done: Promise<unknown>;
    try {
      done = Promise.resolve(write(fix));
    } catch (e) {
      done = Promise.reject(e);
    }
    // A failed write is dropped: its key stays remembered, so that fix is not written again.
    void done
      .catch(() => undefined)
      .then(() => {
        inFlight = false;
        const next = waiting;
        waiting = null;
        if (next) run(next);
      });
  };

  return {
    step() {
      if (!isSharingNow(readShareUntil(), now())) return;
      const vid = getActiveVehicleId();
      const location = readVehicleLocation();
      if (!vid || !location) return;
      const key = `${vid}|${location.ts}|${location.lat}|${location.lon}`;
      if (key === lastKey) return;
      lastKey = key;
      const fix = { vid, lat: location.lat, lon: location.lon, ts: location.ts };
      if (inFlight) waiting = fix;
      else run(fix);
    },
    pending: () => ({ inFlight, waiting: waiting !== null }),
  };
}

const writeLivePosition: PositionWrite = (fix) =>
  publishLivePosition(fix.vid, fix.lat, fix.lon, fix.ts);

/**
 * Follows the active vehicle's shares while a user is signed in, so every computer with the
 * vehicle active keeps the mark (and so its writes) in step with shares started anywhere. A
 * failed listener leaves the mark as it is. Returns the stop function.
 */
export function followShares(onChange: () => void): () => void {
  let user: string | null = null;
  let vid = '';
  let unsubscribe: (() => void) | null = null;

  const resubscribe = () => {
    unsubscribe?.();
    unsubscribe = null;
    if (!user || !vid) return;
    unsubscribe = subscribeCollection(
      ['vehicles', vid, 'locationShares'],
      (rows) => {
        writeShareUntil(latestShareEnd(sharesFrom(rows)));
        onChange();
      },
      () => undefined,
    );
  };

  const stopUser = onUser((u) => {
    const next = u?.uid ?? null;
    if (next === user) return;
    user = next;
    resubscribe();
  });
  const stopVehicle = onWindowEvent('settings_updated', () => {
    const next = getActiveVehicleId();
    if (next === vid) return;
    vid = next;
    resubscribe();
  });
  vid = getActiveVehicleId();
  resubscribe();

  return () => {
    stopUser();
    stopVehicle();
    unsubscribe?.();
    unsubscribe = null;
  };
}

/** The publisher, mounted once by the app root. */
export function useLivePositionPublisher(write: PositionWrite = writeLivePosition): void {
  useEffect(() => {
    const publisher = createLivePositionPublisher(write);
    publisher.step();
    const stopEvents = onWindowEvent('settings_updated', () => publisher.step());
    const stopShares = followShares(() => publisher.step());
    return () => {
      stopEvents();
      stopShares();
    };
  }, [write]);
}
