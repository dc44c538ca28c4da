// What a valve panel reads from the local profile: the shared gateway and polling keys, the
// units, the Normal Run profile from the device record, and the panel's per-valve keys. All
// of it is read again on every settings_updated.
import { useEffect, useState } from 'react';
import { currentUser, onUser } from '../../core/auth';
import { getItem } from '../../core/profileStorage';
import type { DeviceRecord } from '../../core/VehicleManager';
import { onWindowEvent } from '../../core/windowEvents';
import { readAutoRestart, readNormalRun, type NormalRunProfile } from '../normalRun';
import { readUnit, type UnitSystem } from './units';
import { readValveInputs, type ValveInputs } from './valveKeys';

export interface SharedValveSettings {
  gatewayIp: string;
  gatewayId: string;
  localPolling: boolean;
  cloudPolling: boolean;
  alertOffline: boolean;
  unit: UnitSystem;
}

function text(key: string): string {
  try {
    return getItem(key) ?? '';
  } catch {
    return '';
  }
}

/**
 * At mount a road counts as on when its flag is "true" or some id is known (a gateway id, or
 * the valve's LinkTap id); on a re-read each road follows its flag alone.
 */
export function readSharedSettings(device: DeviceRecord, atMount: boolean): SharedValveSettings {
  const gatewayId = text('lt_gateway_id');
  const lt = device.linktapDeviceId;
  const idKnown = atMount && (gatewayId !== '' || (typeof lt === 'string' && lt !== ''));
  return {
    gatewayIp: text('lt_gateway_ip').trim(),
    gatewayId,
    localPolling: text('lt_is_local_polling') === 'true' || idKnown,
    cloudPolling: text('lt_is_cloud_polling') === 'true' || idKnown,
    alertOffline: text('lt_alert_offline') !== 'false',
    unit: readUnit(),
  };
}

function sameShared(a: SharedValveSettings, b: SharedValveSettings): boolean {
  return (Object.keys(a) as (keyof SharedValveSettings)[]).every((k) => a[k] === b[k]);
}

function sameInputs(a: ValveInputs, b: ValveInputs): boolean {
  return (Object.keys(a) as (keyof ValveInputs)[]).every((k) => a[k] === b[k]);
}

export interface ValveSettings {
  shared: SharedValveSettings;
  profile: NormalRunProfile;
  autoRestart: boolean;
  inputs: ValveInputs;
  setInputs: (patch: Partial<ValveInputs>) => void;
  signedIn: boolean;
}

export function useValveSettings(device: DeviceRecord, valveId: string): ValveSettings {
  const [shared, setShared] = useState(() => readSharedSettings(device, true));
  const [inputs, setInputsState] = useState(() => readValveInputs(valveId));
  // Bumped by every settings_updated, so the profile is read from the record and keys anew.
  const [, setVersion] = useState(0);
  const [signedIn, setSignedIn] = useState(() => currentUser() !== null);

  useEffect(() => {
    const stopSettings = onWindowEvent('settings_updated', () => {
      setShared((was) => {
        const now = readSharedSettings({ id: valveId }, false);
        return sameShared(was, now) ? was : now;
      });
      setInputsState((was) => {
        const now = readValveInputs(valveId);
        return sameInputs(was, now) ? was : now;
      });
      setVersion((v) => v + 1);
    });
    const stopUser = onUser((u) => setSignedIn(u !== null));
    return () => {
      stopSettings();
      stopUser();
    };
  }, [valveId]);

  // A new valve id means another valve's keys.
  const [loadedId, setLoadedId] = useState(valveId);
  if (loadedId !== valveId) {
    setLoadedId(valveId);
    setInputsState(readValveInputs(valveId));
  }

  const profile = readNormalRun(device, shared.unit);
  const autoRestart = readAutoRestart(device);

  const setInputs = (patch: Partial<ValveInputs>) =>
    setInputsState((was) => ({ ...was, ...patch }));

  return { shared, profile, autoRestart, inputs, setInputs, signedIn };
}
