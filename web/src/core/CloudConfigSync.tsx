// Runs the cloud sync of the active vehicle while mounted (the app root mounts it on the start
// screen and in the main layout), and shows its failures on a banner at the top of the window.
import { useEffect, useRef, useState } from 'react';
import type { User } from './auth';
import { useCloudConfig } from './useCloudConfig';
import { windowScheduler, type SyncScheduler } from './syncScheduler';
import { VehicleSync } from './vehicleSync';
import { getActiveVehicleId } from './VehicleManager';
import { onWindowEvent } from './windowEvents';

export interface CloudConfigSyncProps {
  /** The timers of the delayed push and the periodic check (the window's by default). */
  scheduler?: SyncScheduler;
  /**
   * The user the app root has taken over: null while signed out and while a sign-in is held,
   * so nothing is read or written for a user the root has not taken. Without it, the auth
   * client's signed-in user.
   */
  user?: User | null;
}

export function pausedMessage(reason: string): string {
  return `Cloud sync is paused: ${reason}. Retrying…`;
}

function activeVid(): string | null {
  return getActiveVehicleId() || null;
}

export function CloudConfigSync(props: CloudConfigSyncProps) {
  const { scheduler = windowScheduler } = props;
  const [vid, setVid] = useState(activeVid);
  const [message, setMessage] = useState<string | null>(null);
  // One sync per mounted component; it lives as long as the component does.
  const [sync] = useState(() => new VehicleSync({ scheduler, onMessage: setMessage }));
  const cloud = useCloudConfig(vid, 'user' in props ? { user: props.user ?? null } : {});
  const shownPause = useRef<string | null>(null);

  useEffect(() => sync.start(), [sync]);
  useEffect(() => onWindowEvent('settings_updated', () => setVid(activeVid())), []);
  useEffect(() => onWindowEvent('cloud_sync_error', (m) => setMessage(m)), []);

  const { user, userConfig, cloudVehicles, cloudVehiclesLoaded, syncPaused } = cloud;
  useEffect(() => {
    sync.setPaused(syncPaused !== null);
    if (syncPaused !== null) {
      shownPause.current = pausedMessage(syncPaused);
      setMessage(shownPause.current);
    } else if (shownPause.current !== null) {
      // Clears its own text only: a newer message stays.
      const shown = shownPause.current;
      shownPause.current = null;
      setMessage((m) => (m === shown ? null : m));
    }
  }, [sync, syncPaused]);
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
