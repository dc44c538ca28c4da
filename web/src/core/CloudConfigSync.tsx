// Runs the cloud sync of the active vehicle while mounted (the app root mounts it on the start
// screen and in the main layout), and shows its failures on a banner at the top of the window.
import { useEffect, useState } from 'react';
import { useCloudConfig } from './useCloudConfig';
import { windowScheduler, type SyncScheduler } from './syncScheduler';
import { VehicleSync } from './vehicleSync';
import { getActiveVehicleId } from './VehicleManager';
import { onWindowEvent } from './windowEvents';

export interface CloudConfigSyncProps {
  /** The timers of the delayed push and the periodic check (the window's by default). */
  scheduler?: SyncScheduler;
}

function activeVid(): string | null {
  return getActiveVehicleId() || null;
}

export function CloudConfigSync({ scheduler = windowScheduler }: CloudConfigSyncProps) {
  const [vid, setVid] = useState(activeVid);
  const [message, setMessage] = useState<string | null>(null);
  // One sync per mounted component; it lives as long as the component does.
  const [sync] = useState(() => new VehicleSync({ scheduler, onMessage: setMessage }));
  const cloud = useCloudConfig(vid);

  useEffect(() => sync.start(), [sync]);
  useEffect(() => onWindowEvent('settings_updated', () => setVid(activeVid())), []);
  useEffect(() => onWindowEvent('cloud_sync_error', (m) => setMessage(m)), []);

  const { user, userConfig, cloudVehicles, cloudVehiclesLoaded } = cloud;
  const { configVid, activeVehicleConfig, activeVehicleConfigPending } = cloud;
  useEffect(() => {
    sync.setUser(user ? { uid: user.uid } : null);
  }, [sync, user]);
  useEffect(() => sync.setUserConfig(userConfig), [sync, userConfig]);
  useEffect(
    () => sync.setCloudVehicles(cloudVehicles, cloudVehiclesLoaded),
    [sync, cloudVehicles, cloudVehiclesLoaded],
  );
  useEffect(
    () => sync.setVehicleDoc(configVid, activeVehicleConfig, activeVehicleConfigPending),
    [sync, configVid, activeVehicleConfig, activeVehicleConfigPending],
  );

  if (message === null) return null;
  return (
    <div
      role="alert"
      style={{
        position: 'fixed',
        top: 0,
        left: 0,
        right: 0,
        zIndex: 2147483647,
        display: 'flex',
        alignItems: 'center',
        gap: 12,
        padding: '10px 16px',
        background: '#7a1f1f',
        color: '#fff',
        font: '14px/1.4 system-ui, sans-serif',
      }}
    >
      <span style={{ flex: 1 }}>⚠️ {message}</span>
      <button type="button" onClick={() => setMessage(null)}>
        Dismiss
      </button>
    </div>
  );
}
