// The modem monitor: while the app root is mounted, signs in to each router on its own schedule,
// reports its modem readings to the cloud and notes lost and restored connections in the
// router's event log. It runs only where the router's network is this computer's own.
import { useEffect } from 'react';
import { appendDeviceEvent } from '../alarms/eventLog';
import { canReachLocalNetwork } from '../bridge/buildTarget';
import { windowScheduler, type SyncScheduler, type TimerHandle } from '../core/syncScheduler';
import { getRouterCredentials } from '../core/vehicleSecretsClient';
import { getDevices, type DeviceRecord } from '../core/VehicleManager';
import { onWindowEvent } from '../core/windowEvents';
import { hasPositionSource, reportMeasurement } from '../position';
import { getRouterDriver, type RouterDriver } from './routerDrivers';
import {
  createDataCounter,
  createReportDecider,
  createStateNotes,
  FIRST_RUN_MS,
  monitorArmingKey,
  monitorInterval,
  monitoredRouters,
  monitorReportFields,
  monitorSample,
  NO_PASSWORD_TEXT,
  RESTORED_TEXT,
  UNREACHABLE_TEXT,
} from './routerMonitor';
import { onRouterNetwork } from './routerNetwork';
import type { GpsHealth, RouterDevice, WanStatus } from './routerTypes';

export const MODEM_EVENT = 'modem.measurement';

const errorText = (e: unknown): string =>
  e instanceof Error && e.message.trim() !== '' ? e.message : UNREACHABLE_TEXT;

/** The monitor's timers and the time its report decisions are taken at. */
export interface MonitorClock extends SyncScheduler {
  now(): number;
}

const windowClock: MonitorClock = { ...windowScheduler, now: () => Date.now() };
let clock: MonitorClock = windowClock;

/**
 * Replaces the clock of monitors started from now on (a run of the program holds it and moves it
 * on, instead of waiting out real minutes); null restores the window's.
 */
export function setRouterMonitorClock(next: MonitorClock | null): void {
  clock = next ?? windowClock;
}

/** Starts the monitor; the returned function abandons runs in flight and clears every timer. */
export function startRouterMonitor(): () => void {
  const time = clock;
  const notes = createStateNotes(appendDeviceEvent);
  let key: string | null = null;
  // Bumped on every re-arm and on stop: a run that sees another generation writes nothing.
  let generation = 0;
  let timers: (() => void)[] = [];
  // The current records, for the names in notes and the flags read at each run.
  let records = new Map<string, DeviceRecord>();

  const clear = () => {
    generation += 1;
    for (const stop of timers) stop();
    timers = [];
  };

  const arm = (routers: readonly DeviceRecord[]) => {
    clear();
    const gen = generation;
    const live = () => gen === generation;
    for (const router of routers) {
      const driver = getRouterDriver(router.netVendor as string);
      if (!driver?.readModem) continue;
      const interval = monitorInterval(router);
      const decide = createReportDecider(interval);
      const count = createDataCounter();
      const current = () => records.get(router.id) ?? router;
      const run = () => {
        // The run's own time, not its reading's: a slow answer must not push a report back.
        const startedAt = time.now();
        void runOnce(driver, router, current, live, (modem, wan, gps) => {
          const dataMb =
            current().netDataUsage === false ? undefined : count(modem.txBytes, modem.rxBytes);
          const sample = monitorSample(modem, wan, gps, dataMb);
          if (decide(sample, startedAt)) {
            void reportMeasurement(router.id, MODEM_EVENT, monitorReportFields(modem, sample)).then(
              (sent) => sent || decide.refused(startedAt),
            );
          }
        });
      };
      let every: TimerHandle | null = null;
      const first = time.setTimeout(() => {
        run();
        every = time.setInterval(run, interval * 1000);
      }, FIRST_RUN_MS);
      timers.push(() => {
        time.clearTimeout(first);
        if (every !== null) time.clearInterval(every);
      });
    }
  };

  const runOnce = async (
    driver: RouterDriver,
    router: DeviceRecord,
    current: () => DeviceRecord,
    live: () => boolean,
    onReading: (
      modem: Awaited<ReturnType<RouterDriver['readModem']>>,
      wan: WanStatus | null,
      gps: GpsHealth | null,
    ) => void,
  ) => {
    // Off the router's own network nothing is read or sent, and nothing is noted.
    if (!(await onRouterNetwork(router.netHost)) || !live()) return;
    try {
      const creds = await getRouterCredentials(router.id);
      if (!live()) return;
      const password = creds.password;
      if (!password) {
        notes(current(), false, NO_PASSWORD_TEXT);
        return;
      }
      const session = await driver.login(router as RouterDevice, { ...creds, password });
      if (!live()) return;
      const modem = await driver.readModem(session);
      if (!live()) return;
      const wan = await driver.readWan(session).catch(() => null);
      if (!live()) return;
      const gps =
        driver.readGpsHealth && hasPositionSource([current()])
          ? await driver.readGpsHealth(session).catch(() => null)
          : null;
      if (!live()) return;
      onReading(modem, wan, gps);
      notes(current(), true, RESTORED_TEXT);
    } catch (e) {
      if (live()) notes(current(), false, errorText(e));
    }
  };

  const update = () => {
    if (!canReachLocalNetwork()) return;
    const routers = monitoredRouters(getDevices());
    records = new Map(routers.map((r) => [r.id, r]));
    const next = monitorArmingKey(routers);
    if (next === key) return;
    key = next;
    arm(routers);
  };

  update();
  const unsubscribe = onWindowEvent('settings_updated', update);
  return () => {
    unsubscribe();
    clear();
  };
}

/** The monitor, for the app root: started on mount, stopped on unmount. */
export function useRouterMonitor(): void {
  useEffect(() => startRouterMonitor(), []);
}
