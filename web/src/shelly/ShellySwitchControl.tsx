// A switch card's button: sets the relay over the LAN, then reads the device again to show the
// state it took. Only a role that may control devices sees it.
import { useEffect, useRef, useState } from 'react';
import { hasPermission } from '../core/configSync';
import { useMyRole } from '../core/useMyRole';
import type { DeviceRecord } from '../core/VehicleManager';
import { OFF_LAN_NOTE, switchButtonView, VIEW_ONLY_TEXT } from './sensorCard';
import { setShellySwitch } from './shellyOps';
import { switchChannel } from './shellyValues';
import { shellyLanCandidates } from './useShellyCardReading';
import { cachedPassword } from './useShellyStatus';

const failureText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export interface ShellySwitchControlProps {
  device: DeviceRecord;
  /** The output as last read; null when the reading does not say. */
  on: boolean | null;
  readNow: (fresh?: boolean) => Promise<void>;
}

export function ShellySwitchControl({ device, on, readNow }: ShellySwitchControlProps) {
  const role = useMyRole();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  if (!hasPermission(role, 'control_devices')) {
    return <p style={{ color: 'var(--text-muted)', margin: 0 }}>{VIEW_ONLY_TEXT}</p>;
  }
  const host = shellyLanCandidates(device)[0] ?? '';
  const view = switchButtonView({ on, busy, hasLan: host !== '' });

  const press = async () => {
    if (on === null || !host) return;
    setBusy(true);
    setError(null);
    try {
      await setShellySwitch(host, switchChannel(device), !on, cachedPassword());
      await readNow(true);
    } catch (e) {
      if (mounted.current) setError(failureText(e));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  return (
    <div className="stack" style={{ gap: 6 }}>
      <button
        type="button"
        className="btn-primary"
        disabled={view.disabled}
        onClick={() => void press()}
      >
        {view.label}
      </button>
      {view.offLan && <p className="hint">{OFF_LAN_NOTE}</p>}
      {error !== null && (
        <p role="alert" style={{ color: 'var(--accent-red)', margin: 0 }}>
          ⚠️ {error}
        </p>
      )}
    </div>
  );
}
