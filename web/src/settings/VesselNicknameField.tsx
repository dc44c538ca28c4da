// "Vessel Nickname": shown as text, edited in place; every keystroke is stored.
import { useId, useState } from 'react';

export interface VesselNicknameFieldProps {
  value: string;
  onChange: (name: string) => void;
}

export function VesselNicknameField({ value, onChange }: VesselNicknameFieldProps) {
  const [editing, setEditing] = useState(false);
  const id = useId();
  return (
    <div>
      <label className="form-label" htmlFor={editing ? id : undefined}>
        Vessel Nickname
      </label>
      <div style={{ display: 'flex', gap: 8, alignItems: 'center' }}>
        {editing ? (
          <input
            id={id}
            className="form-input"
            autoFocus
            value={value}
            placeholder="e.g. Sea Breeze"
            onChange={(e) => onChange(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') setEditing(false);
            }}
            style={{ flex: 1 }}
          />
        ) : (
          <span style={{ flex: 1, fontWeight: 600 }}>{value || 'Unnamed Vessel'}</span>
        )}
        <button type="button" className="btn-secondary" onClick={() => setEditing(!editing)}>
          {editing ? 'Save' : 'Edit'}
        </button>
      </div>
    </div>
  );
}
