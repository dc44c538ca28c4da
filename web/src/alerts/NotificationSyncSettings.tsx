// "Notification cloud sync": whether the destination list and the offline timings follow the
// vehicle through the cloud or stay on this computer. The parking of the cloud's values while
// local only, and the pushes when sync returns, are the vehicle sync's; this panel only chooses.
import { useEffect, useId, useState } from 'react';
import {
  addNotifPushPending,
  applyNotifShadow,
  clearNotifPushPending,
  clearNotifShadow,
  DEMO_VEHICLE_ID,
  getLocalNotifValues,
  getNotifShadow,
  isNotifSyncEnabled,
  notifShadowDiffers,
  setNotifSyncEnabled,
} from '../core/configSync';
import { getItem } from '../core/profileStorage';
import {
  getActiveVehicleId,
  getVehiclesMap,
  syncRootToActiveVehicle,
} from '../core/VehicleManager';
import { dispatchSettingsUpdated, onWindowEvent } from '../core/windowEvents';
import { NOTIFY_ENDPOINTS_KEY, parseEndpoints } from '../notify/notifyEndpoints';
import { OFFLINE_DEVICE_KEY, OFFLINE_HUB_KEY, readOfflineMinutes } from '../notify/offlineAlerts';
import { Modal } from '../ui/Modal';

function vesselName(): string {
  return getItem('lt_vessel_name')?.trim() || 'this vehicle';
}

/** The three lines a version is summed up by. */
export function versionSummary(values: Record<string, string | undefined>): string[] {
  const n = parseEndpoints(values[NOTIFY_ENDPOINTS_KEY]).length;
  return [
    `${n} notification destination${n === 1 ? '' : 's'}`,
    `Hub offline after ${readOfflineMinutes(values[OFFLINE_HUB_KEY])} min`,
    `Device offline after ${readOfflineMinutes(values[OFFLINE_DEVICE_KEY])} min`,
  ];
}

/** Sync on with this computer's values: every vehicle but the demo pushes them. */
export function keepLocalNotifValues(): void {
  syncRootToActiveVehicle();
  addNotifPushPending(Object.keys(getVehiclesMap()).filter((vid) => vid !== DEMO_VEHICLE_ID));
  setNotifSyncEnabled(true);
  clearNotifShadow();
  dispatchSettingsUpdated();
}

/** Sync on with the values the cloud sent while local only. */
export function takeCloudNotifValues(vid: string): void {
  applyNotifShadow(vid);
  syncRootToActiveVehicle();
  setNotifSyncEnabled(true);
  clearNotifShadow();
  clearNotifPushPending();
  dispatchSettingsUpdated();
}

export function goLocalOnly(): void {
  setNotifSyncEnabled(false);
  clearNotifPushPending();
  dispatchSettingsUpdated();
}

function Summary({ title, hint, lines }: { title: string; hint: string; lines: string[] }) {
  return (
    <div className="glass-card" role="group" aria-label={title}>
      <div style={{ fontWeight: 600 }}>{title}</div>
      <div className="hint">{hint}</div>
      <ul>
        {lines.map((l) => (
          <li key={l}>{l}</li>
        ))}
      </ul>
    </div>
  );
}

export function NotificationSyncSettings() {
  const titleId = useId();
  const [sync, setSync] = useState(isNotifSyncEnabled);
  const [name, setName] = useState(vesselName);
  const [choosing, setChoosing] = useState<string | null>(null);
  useEffect(
    () =>
      onWindowEvent('settings_updated', () => {
        setSync(isNotifSyncEnabled());
        setName(vesselName());
      }),
    [],
  );

  const chooseSync = () => {
    const vid = getActiveVehicleId();
    if (vid && notifShadowDiffers(vid)) {
      setChoosing(vid);
      return;
    }
    keepLocalNotifValues();
    setSync(true);
  };

  const radio = (on: boolean, label: string, hint: string, pick: () => void) => (
    <label style={{ display: 'flex', gap: 8, alignItems: 'flex-start' }}>
      <input type="radio" name={titleId} checked={sync === on} onChange={pick} />
      <span>
        <span style={{ fontWeight: 600 }}>{label}</span>
        <span className="hint" style={{ display: 'block' }}>
          {hint}
        </span>
      </span>
    </label>
  );

  return (
    <section className="glass-card" aria-labelledby={titleId}>
      <h3 id={titleId}>Notification cloud sync</h3>
      <p className="hint">
        Should the settings below — who gets alerted, and the offline-alert timings — be shared with
        your other devices through the cloud? Alarms on this device (sound, volume, repeat) are
        always local either way.
      </p>
      <div role="radiogroup" aria-labelledby={titleId} className="stack">
        {radio(
          true,
          'Sync with the cloud',
          'Change them on any device and every device follows. This is the default.',
          chooseSync,
        )}
        {radio(
          false,
          'Local only',
          'Nothing set below leaves this device, and a change made on another device is set aside instead of applied here. Turning sync back on asks which version to keep.',
          () => {
            goLocalOnly();
            setSync(false);
          },
        )}
      </div>
      {!sync && (
        <p className="hint">{`Local only — these settings apply to ${name} on this device alone.`}</p>
      )}
      {choosing !== null && (
        <Modal
          title="Two versions to choose from"
          actions={
            <>
              <button type="button" className="btn-secondary" onClick={() => setChoosing(null)}>
                Stay local only
              </button>
              <button
                type="button"
                className="btn-secondary"
                onClick={() => {
                  takeCloudNotifValues(choosing);
                  setChoosing(null);
                  setSync(true);
                }}
              >
                Use the cloud version
              </button>
              <button
                type="button"
                className="btn-primary"
                onClick={() => {
                  keepLocalNotifValues();
                  setChoosing(null);
                  setSync(true);
                }}
              >
                Keep this device&apos;s, overwrite the cloud
              </button>
            </>
          }
        >
          <p>{`${name}'s notification settings changed elsewhere while this device was local only. Turning sync on keeps one version and discards the other.`}</p>
          <Summary
            title="This device"
            hint="What you see below now."
            lines={versionSummary(getLocalNotifValues())}
          />
          <Summary
            title="The cloud"
            hint="Set aside while you were local only."
            lines={versionSummary(getNotifShadow(choosing) ?? {})}
          />
          <p className="hint">{`Overwriting replaces the cloud copy on every device you're signed in on. Your answer covers all of your vehicles; the comparison above is ${name}'s.`}</p>
        </Modal>
      )}
    </section>
  );
}
