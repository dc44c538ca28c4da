// What each mounted valve session last read of its valve, for the views that summarise it (the
// dashboard's tile): they show the state the valve panel shows, not a second, slower source.
import { useSyncExternalStore } from 'react';
import type { ValveSnapshot } from './session/types';
import type { ServerValveState } from './valveState';

const states = new Map<string, ServerValveState>();
const listeners = new Set<() => void>();

/** The session's reading in the summary's shape; null before the session heard from the valve. */
export function liveValveSummary(s: ValveSnapshot): ServerValveState | null {
  if (s.lastUpdated === null) return null;
  const alarm = s.isFloodAlarmActive
    ? 'flood'
    : s.isLeak
      ? 'leak'
      : s.isClog
        ? 'clog'
        : s.isBroken
          ? 'broken'
          : undefined;
  return {
    event: 'live',
    at: s.lastUpdated,
    isWatering: s.isWatering,
    flow: s.speed,
    battery: s.battery,
    signal: s.signal,
    ...(alarm ? { alarm } : {}),
  };
}

function same(a: ServerValveState | undefined, b: ServerValveState | null): boolean {
  if (!a || !b) return !a && !b;
  return (
    a.at === b.at &&
    a.isWatering === b.isWatering &&
    a.flow === b.flow &&
    a.battery === b.battery &&
    a.signal === b.signal &&
    a.alarm === b.alarm
  );
}

/** Records (or with null, forgets) what the session of `deviceId` shows. */
export function publishLiveValve(deviceId: string, state: ServerValveState | null): void {
  if (same(states.get(deviceId), state)) return;
  if (state) states.set(deviceId, state);
  else states.delete(deviceId);
  for (const l of [...listeners]) l();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function readLiveValve(deviceId: string): ServerValveState | null {
  return states.get(deviceId) ?? null;
}

/** The live state of the valve record `deviceId`; null while no session has read it. */
export function useLiveValve(deviceId: string): ServerValveState | null {
  return useSyncExternalStore(subscribe, () => readLiveValve(deviceId));
}
