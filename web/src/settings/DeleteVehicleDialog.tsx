// "Delete Vehicle": the confirmation, which needs the box ticked.
import { useId } from 'react';
import { ActionRow, Modal } from '../ui/Modal';

export interface DeleteVehicleDialogProps {
  /** The vehicle's name; "" when it has none. */
  name: string;
  understood: boolean;
  onUnderstood: (ticked: boolean) => void;
  onCancel: () => void;
  onDelete: () => void;
}

export function DeleteVehicleDialog({
  name,
  understood,
  onUnderstood,
  onCancel,
  onDelete,
}: DeleteVehicleDialogProps) {
  const boxId = useId();
  return (
    <Modal
      title="Delete Vehicle"
      actions={
        <ActionRow
          onCancel={onCancel}
          confirm={{
            label: 'Delete Permanently',
            disabled: !understood,
            danger: true,
            onClick: onDelete,
          }}
        />
      }
    >
      <p>
        Are you sure you want to delete {name.trim() || 'this vehicle'}? This action cannot be
        undone.
      </p>
      <div style={{ display: 'flex', gap: 8, alignItems: 'flex-start' }}>
        <input
          id={boxId}
          type="checkbox"
          checked={understood}
          onChange={(e) => onUnderstood(e.target.checked)}
        />
        <label htmlFor={boxId}>
          I understand that all account information and device data for this vehicle will be
          permanently deleted.
        </label>
      </div>
    </Modal>
  );
}
