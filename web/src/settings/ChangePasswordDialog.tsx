// "Change the device password?": the confirmation before a new Device Password is rolled out.
import { ActionRow, Modal } from '../ui/Modal';

export interface ChangePasswordDialogProps {
  busy: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}

export function ChangePasswordDialog({ busy, onCancel, onConfirm }: ChangePasswordDialogProps) {
  return (
    <Modal
      title="Change the device password?"
      actions={
        <ActionRow
          onCancel={onCancel}
          cancelDisabled={busy}
          confirm={{
            label: busy ? 'Updating…' : 'Yes, change it',
            disabled: busy,
            onClick: onConfirm,
          }}
        />
      }
    >
      <p>
        Are you sure you want to change the device password? This pushes the new password to every
        device on this vehicle. If it fails, a device can become unavailable and might need to be
        factory reset and re-paired.
      </p>
    </Modal>
  );
}
