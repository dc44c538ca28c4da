// "Add New Vehicle": the name of the vehicle to create.
import { useState } from 'react';
import { ActionRow, Modal } from '../ui/Modal';

export interface AddVehicleDialogProps {
  onCancel: () => void;
  onCreate: (name: string) => void;
}

export function AddVehicleDialog({ onCancel, onCreate }: AddVehicleDialogProps) {
  const [name, setName] = useState('');
  const blank = name.trim() === '';
  return (
    <Modal
      title="Add New Vehicle"
      actions={
        <ActionRow
          onCancel={onCancel}
          confirm={{ label: 'Create', disabled: blank, onClick: () => onCreate(name.trim()) }}
        />
      }
    >
      <p>What would you like to call this new vehicle?</p>
      <input
        className="form-input"
        aria-label="Vehicle name"
        autoFocus
        value={name}
        placeholder="e.g. Sea Breeze, Second Boat..."
        onChange={(e) => setName(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !blank) onCreate(name.trim());
        }}
        style={{ width: '100%' }}
      />
    </Modal>
  );
}
