// The active vehicle's device records that a page lists, read again on every settings_updated.
// A record that did not change keeps its object, so the panels and cards keyed by record id stay
// mounted with their polls, timers and listeners, and do not even re-render.
import { useEffect, useState } from 'react';
import { getDevices, type DeviceRecord } from './VehicleManager';
import { onWindowEvent } from './windowEvents';

export type DeviceMatch = (record: DeviceRecord) => boolean;

function readDevices(match: DeviceMatch): DeviceRecord[] {
  try {
    return getDevices().filter(match);
  } catch {
    return [];
  }
}

/** The new list, with the old record objects wherever a record is unchanged. */
function keepUnchanged(was: DeviceRecord[], now: DeviceRecord[]): DeviceRecord[] {
  const old = new Map(was.map((d) => [d.id, d]));
  const next = now.map((d) => {
    const o = old.get(d.id);
    return o && JSON.stringify(o) === JSON.stringify(d) ? o : d;
  });
  return next.length === was.length && next.every((d, i) => d === was[i]) ? was : next;
}

/** The records `match` selects; pass a `match` that keeps its identity between renders. */
export function useDeviceRecords(match: DeviceMatch): DeviceRecord[] {
  const [state, setState] = useState(() => ({ match, devices: readDevices(match) }));
  let current = state;
  if (state.match !== match) {
    // Another selection: adjusted during render, before anything shows the old one.
    current = { match, devices: keepUnchanged(state.devices, readDevices(match)) };
    setState(current);
  }
  useEffect(
    () =>
      onWindowEvent('settings_updated', () =>
        setState((s) => {
          const devices = keepUnchanged(s.devices, readDevices(s.match));
          return devices === s.devices ? s : { match: s.match, devices };
        }),
      ),
    [],
  );
  return current.devices;
}
