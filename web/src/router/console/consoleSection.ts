// What the console hands each of its own sections, and the timers of its read-backs.
import { useCallback, useEffect, useRef } from 'react';
import type { DeviceRecord } from '../../core/VehicleManager';
import type { SetDevices } from '../../devices';
import type { RouterMessage, RouterRun } from '../lanSection';
import type { RouterDriver } from '../routerDrivers';

/** Which kinds of change my role may make. */
export interface ConsoleGates {
  /** Every write but the LAN and the Wi-Fi names and passwords. */
  settings: boolean;
  lan: boolean;
  wifiName: boolean;
}

export interface ConsoleSectionProps {
  router: DeviceRecord;
  devices: readonly DeviceRecord[];
  setDevices: SetDevices;
  driver: RouterDriver;
  run: RouterRun;
  /** An action of the console is running: every action button is disabled. */
  busy: boolean;
  onMessage: (message: RouterMessage) => void;
  /** Waits `ms`; fails when the console unmounts or turns to another router first. */
  wait: (ms: number) => Promise<void>;
  gates: ConsoleGates;
}

export class ConsoleGone extends Error {
  constructor() {
    super('');
    this.name = 'ConsoleGone';
  }
}

/**
 * `wait` for the read-backs: each timer is cleared, and its waiter failed, when the console
 * unmounts or `key` (the router shown) changes.
 */
export function useConsoleTimers(key: string) {
  const pending = useRef(new Map<ReturnType<typeof setTimeout>, () => void>());
  useEffect(() => {
    const timers = pending.current;
    return () => {
      for (const [timer, cancel] of timers) {
        clearTimeout(timer);
        cancel();
      }
      timers.clear();
    };
  }, [key]);
  return useCallback(
    (ms: number) =>
      new Promise<void>((resolve, reject) => {
        const timer = setTimeout(() => {
          pending.current.delete(timer);
          resolve();
        }, ms);
        pending.current.set(timer, () => reject(new ConsoleGone()));
      }),
    [],
  );
}
