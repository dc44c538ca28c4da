// The Settings page's binding to the local profile. Every edit writes the whole 32-field
// snapshot at once and announces it with settings_updated, so it reaches the cloud through the
// sync's delayed push. Any other settings_updated (a cloud apply, a vehicle switch, another
// screen) re-reads the snapshot, the device list and the vehicle map.
//
// The page recognises its own announcements by a token that only this module sees, set for
// exactly the synchronous dispatch: an edit must not make the page re-read what it just wrote.
import { useCallback, useEffect, useRef, useState } from 'react';
import {
  getActiveVehicleId,
  getDevices,
  getVehiclesMap,
  saveDevices,
  type DeviceRecord,
  type VehiclesMap,
} from '../core/VehicleManager';
import { dispatchSettingsUpdated, onWindowEvent } from '../core/windowEvents';
import type { SetDevices } from '../devices';
import {
  readSettingsSnapshot,
  writeSettingsSnapshot,
  type SettingsSnapshot,
} from './settingsSnapshot';

let dispatching: symbol | null = null;

function dispatchOwn(token: symbol): void {
  const previous = dispatching;
  dispatching = token;
  try {
    dispatchSettingsUpdated();
  } finally {
    dispatching = previous;
  }
}

export interface SettingsBinding {
  snapshot: SettingsSnapshot;
  /** Stores the changed fields with the rest of the snapshot and announces the write. */
  update: (patch: Partial<SettingsSnapshot>) => void;
  vehicles: VehiclesMap;
  activeVid: string;
  /** The vehicle the selector shows. */
  selectedVid: string;
  setSelectedVid: (vid: string) => void;
  devices: DeviceRecord[];
  setDevices: SetDevices;
  /** Reads the device list again (after a wizard, a removal). */
  reloadDevices: () => void;
}

export function useSettingsBinding(): SettingsBinding {
  const [token] = useState(() => Symbol('settings page'));
  const [snapshot, setSnapshot] = useState(readSettingsSnapshot);
  const [vehicles, setVehicles] = useState(getVehiclesMap);
  const [activeVid, setActiveVid] = useState(getActiveVehicleId);
  const [selectedVid, setSelectedVid] = useState(getActiveVehicleId);
  const [devices, setDevicesState] = useState(getDevices);
  // The active vehicle as last read, to tell whether the selector was showing it.
  const shownActive = useRef(activeVid);

  const write = useCallback(
    (next: SettingsSnapshot) => {
      writeSettingsSnapshot(next);
      dispatchOwn(token);
    },
    [token],
  );

  // Opening the page writes the snapshot once: absent keys get the values the page shows.
  useEffect(() => write(readSettingsSnapshot()), [write]);

  useEffect(
    () =>
      onWindowEvent('settings_updated', () => {
        if (dispatching === token) return;
        const previous = shownActive.current;
        const active = getActiveVehicleId();
        const map = getVehiclesMap();
        shownActive.current = active;
        setSnapshot(readSettingsSnapshot());
        setDevicesState(getDevices());
        setVehicles(map);
        setActiveVid(active);
        setSelectedVid((shown) => (shown === previous || !(shown in map) ? active : shown));
      }),
    [token],
  );

  const update = useCallback(
    (patch: Partial<SettingsSnapshot>) => {
      // Fields not edited here are taken from the store, so a value another screen wrote
      // without announcing it is not overwritten with what this page read earlier.
      const next = { ...readSettingsSnapshot(), ...patch };
      write(next);
      setSnapshot(next);
    },
    [write],
  );

  const setDevices = useCallback<SetDevices>((change) => {
    const next = change(getDevices());
    saveDevices(next);
    setDevicesState(next);
  }, []);

  const reloadDevices = useCallback(() => setDevicesState(getDevices()), []);

  return {
    snapshot,
    update,
    vehicles,
    activeVid,
    selectedVid,
    setSelectedVid,
    devices,
    setDevices,
    reloadDevices,
  };
}
