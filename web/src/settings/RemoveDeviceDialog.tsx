// "Remove Device": the confirmation, with the factory-reset choice for a Shelly device.
import { useId } from 'react';
import type { DeviceRecord } from '../core/VehicleManager';
import { deviceDisplayName } from '../devices';
import { factoryResetTarget } from './factoryReset';
import { ActionRow, Modal } from '../ui/Modal';

export const RESET_UNKNOWN_IP_TEXT =
  "⚠️ This device's local IP isn't known, so the reset signal can't be sent. It will only be removed from the app.";
export const RESET_SAME_WIFI_TEXT = 'Requires being on the same Wi-Fi network as the device.';
export const RESET_BROWSER_TEXT =
  "Factory-resetting the sensor as well isn't possible from a browser — that signal goes over your local network. Remove it here, then use the desktop or mobile app on the same Wi-Fi if you also want to wipe the device.";

export interface RemoveDeviceDialogProps {
  device: DeviceRecord;
  reset: boolean;
  onReset: (ticked: boolean) => void;
  /** This build can reach the local network. */
  localNetwork: boolean;
  busy: boolean;
  onCancel: () => void;
  onRemove: () => void;
}

export function RemoveDeviceDialog({
  device,
  reset,
  onReset,
  localNetwork,
  busy,
  onCancel,
  onRemove,
}: RemoveDeviceDialogProps) {
  const boxId = useId();
  const shelly = device.type === 'shelly_sensor';
  const target = factoryResetTarget(device.localIp);
  const resetting = shelly && localNetwork && reset && target !== null;
  return (
    <Modal
      title="Remove Device"
      actions={
        <ActionRow
          onCancel={onCancel}
          cancelDisabled={busy}
          confirm={{
            label: busy ? 'Removing…' : resetting ? 'Reset & Remove' : 'Remove',
            disabled: busy,
            danger: true,
            onClick: onRemove,
          }}
        />
      }
    >
      <p>
        Remove {deviceDisplayName(device)} from this vehicle? It will no longer be monitored in the
        app.
      </p>
      {shelly && localNetwork && (
        <div>
          <div style={{ display: 'flex', gap: 8, alignItems: 'flex-start' }}>
            <input
              id={boxId}
              type="checkbox"
              checked={reset}
              disabled={busy}
              onChange={(e) => onReset(e.target.checked)}
            />
            <label htmlFor={boxId}>
              Also factory reset the device — erases its Wi-Fi credentials and settings so it can be
              set up fresh.
            </label>
          </div>
          <p className="hint">{target === null ? RESET_UNKNOWN_IP_TEXT : RESET_SAME_WIFI_TEXT}</p>
        </div>
      )}
      {shelly && !localNetwork && <p className="hint">{RESET_BROWSER_TEXT}</p>}
    </Modal>
  );
}
