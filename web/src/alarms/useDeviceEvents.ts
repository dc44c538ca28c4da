// The active vehicle's devices with every device's merged log and the issues among it, for the
// pages that show activity. Re-read on each settings change and every 5 s: a log write
// announces nothing, and an alarm entry must not wait for some setting to change.
import { useEffect, useState } from 'react';
import { getDevices, type DeviceRecord } from '../core/VehicleManager';
import { onWindowEvent } from '../core/windowEvents';
import { activeIssues, collectDeviceEvents, type MergedEvent } from './eventLog';

export const DEVICE_EVENTS_REFRESH_MS = 5_000;

export interface DeviceEvents {
  devices: DeviceRecord[];
  events: MergedEvent[];
  issues: MergedEvent[];
  /** When this was read: the clock the relative times count from. */
  now: number;
}

function readDeviceEvents(): DeviceEvents {
  let devices: DeviceRecord[];
  try {
    devices = getDevices();
  } catch {
    devices = [];
  }
  const now = Date.now();
  const events = collectDeviceEvents(devices);
  return { devices, events, issues: activeIssues(events, now), now };
}

export function useDeviceEvents(): DeviceEvents {
  const [state, setState] = useState(readDeviceEvents);
  useEffect(() => {
    const reread = () => setState(readDeviceEvents());
    const stop = onWindowEvent('settings_updated', reread);
    const timer = setInterval(reread, DEVICE_EVENTS_REFRESH_MS);
    return () => {
      stop();
      clearInterval(timer);
    };
  }, []);
  return state;
}
