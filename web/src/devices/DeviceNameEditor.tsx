// A row's name, renamed in place while the row is open.
import { useRef, useState, type KeyboardEvent } from 'react';
import type { DeviceRecord } from '../core/VehicleManager';
import { deviceDisplayName } from './deviceGroups';
import { patchDevice, type SetDevices } from './deviceListTypes';

export interface DeviceNameEditorProps {
  device: DeviceRecord;
  expanded: boolean;
  setDevices: SetDevices;
}

export function DeviceNameEditor({ device, expanded, setDevices }: DeviceNameEditorProps) {
  const [draft, setDraft] = useState<string | null>(null);
  // Escape ends editing before the field loses focus; that blur must not save.
  const cancelled = useRef(false);
  // Closing the row ends an unfinished rename without saving it.
  const [wasExpanded, setWasExpanded] = useState(expanded);
  if (wasExpanded !== expanded) {
    setWasExpanded(expanded);
    if (!expanded) setDraft(null);
  }
  const shown = deviceDisplayName(device);
  const editing = expanded && draft !== null;

  const start = () => {
    cancelled.current = false;
    setDraft(typeof device.name === 'string' ? device.name : '');
  };

  const finish = () => {
    if (draft === null) return;
    const name = draft.trim();
    setDraft(null);
    if (cancelled.current) return;
    if (name !== '' && name !== device.name) patchDevice(setDevices, device.id, { name });
  };

  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') finish();
    if (e.key === 'Escape') {
      cancelled.current = true;
      setDraft(null);
    }
  };

  if (editing) {
    return (
      <input
        className="form-input"
        aria-label="Device name"
        autoFocus
        value={draft}
        placeholder={typeof device.role === 'string' ? device.role : ''}
        onChange={(e) => setDraft(e.target.value)}
        onKeyDown={onKey}
        onBlur={finish}
        style={{ padding: '4px 8px', fontWeight: 600 }}
      />
    );
  }
  return (
    <span style={{ display: 'inline-flex', alignItems: 'center', gap: 6 }}>
      <span style={{ fontWeight: 600 }}>{shown}</span>
      {expanded && (
        <button
          type="button"
          title="Rename this device"
          aria-label="Rename this device"
          onClick={start}
          style={{ background: 'none', border: 'none', cursor: 'pointer', padding: 0 }}
        >
          ✏️
        </button>
      )}
    </span>
  );
}
