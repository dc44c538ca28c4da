// "Device Password": the vehicle's Shelly LAN password, shown read-only, changed through a
// confirmation because a change is rolled out to every device.
import { useId, useState } from 'react';
import { generateShellyPassword } from '../core/VehicleManager';
import { ChangePasswordDialog } from './ChangePasswordDialog';
import { CLOUD_SAVE_FAILED_TEXT, type PasswordChangeResult } from './settingsHandlers';
import { StatusLine } from '../ui/StatusLine';

export interface DevicePasswordFieldProps {
  /** The snapshot's `shellyLocalPassword`. */
  value: string;
  /** The user may change the vehicle's secrets. */
  canEdit: boolean;
  /** Rolls `password` out and stores it; resolves with what to show under the field. */
  onChange: (password: string) => Promise<PasswordChangeResult>;
}

export function DevicePasswordField({ value, canEdit, onChange }: DevicePasswordFieldProps) {
  const id = useId();
  const [shown, setShown] = useState(false);
  const [draft, setDraft] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<PasswordChangeResult | null>(null);
  const editing = draft !== null;

  const save = () => {
    if (draft === null) return;
    if (draft === value) setDraft(null);
    else setConfirming(true);
  };

  const confirm = async () => {
    if (draft === null) return;
    setBusy(true);
    try {
      setResult(await onChange(draft));
    } finally {
      setBusy(false);
      setConfirming(false);
      setDraft(null);
    }
  };

  return (
    <div role="group" aria-label="Device Password">
      <label className="form-label" htmlFor={id}>
        Device Password
      </label>
      <div style={{ display: 'flex', gap: 8, flexWrap: 'wrap' }}>
        <input
          id={id}
          className="form-input"
          type={shown ? 'text' : 'password'}
          readOnly={!editing}
          value={editing ? draft : value}
          placeholder="Auto-generated per vehicle"
          onChange={(e) => setDraft(e.target.value)}
          autoComplete="off"
          spellCheck={false}
          style={{ flex: 1, minWidth: 160, fontFamily: 'monospace' }}
        />
        <button type="button" className="btn-secondary" onClick={() => setShown(!shown)}>
          {shown ? 'Hide' : 'Show'}
        </button>
        {!editing && canEdit && (
          <button
            type="button"
            className="btn-secondary"
            onClick={() => {
              setResult(null);
              setDraft(value);
            }}
          >
            Edit
          </button>
        )}
        {editing && (
          <>
            <button
              type="button"
              className="btn-secondary"
              onClick={() => setDraft(generateShellyPassword())}
            >
              🎲 Regenerate
            </button>
            <button type="button" className="btn-primary" disabled={draft === ''} onClick={save}>
              Save
            </button>
            <button type="button" className="btn-secondary" onClick={() => setDraft(null)}>
              Cancel
            </button>
          </>
        )}
      </div>
      {result && (
        <StatusLine>
          <div>{result.message}</div>
          {!result.cloudSaved && (
            <div style={{ color: 'var(--accent-red)' }}>{CLOUD_SAVE_FAILED_TEXT}</div>
          )}
        </StatusLine>
      )}
      {confirming && (
        <ChangePasswordDialog
          busy={busy}
          onCancel={() => setConfirming(false)}
          onConfirm={() => void confirm()}
        />
      )}
    </div>
  );
}
