// "Vessel Nickname": shown as text, edited in place; every keystroke is stored. While the field
// is open it shows what was typed, so a re-read of the stored settings landing between two keys
// (another screen's write, a sync) cannot take keys back out of it.
import { useState } from 'react';
import { UNNAMED_VEHICLE_TEXT } from '../core/vehicleName';
import { FieldRow } from '../ui/FieldRow';

export const EMPTY_NICKNAME_HINT = `Without a nickname this vehicle is listed as "${UNNAMED_VEHICLE_TEXT}".`;

export interface VesselNicknameFieldProps {
  value: string;
  onChange: (name: string) => void;
}

export function VesselNicknameField({ value, onChange }: VesselNicknameFieldProps) {
  const [draft, setDraft] = useState<string | null>(null);
  const editing = draft !== null;
  const shown = draft ?? value;
  const close = () => {
    // The typed text is stored once more, in case something put an older one back meanwhile.
    if (draft !== null && draft !== value) onChange(draft);
    setDraft(null);
  };
  return (
    <FieldRow label="Vessel Nickname" hint={shown.trim() === '' ? EMPTY_NICKNAME_HINT : undefined}>
      {(id, aria) => (
        <div style={{ display: 'flex', gap: 8, alignItems: 'center' }}>
          {editing ? (
            <input
              id={id}
              className="form-input"
              autoFocus
              value={draft}
              placeholder="e.g. Sea Breeze"
              aria-describedby={aria.describedBy}
              onChange={(e) => {
                setDraft(e.target.value);
                onChange(e.target.value);
              }}
              onKeyDown={(e) => {
                if (e.key === 'Enter') close();
              }}
              style={{ flex: 1 }}
            />
          ) : (
            <span style={{ flex: 1, fontWeight: 600 }}>{value.trim() || UNNAMED_VEHICLE_TEXT}</span>
          )}
          <button
            type="button"
            className="btn-secondary"
            onClick={() => (editing ? close() : setDraft(value))}
          >
            {editing ? 'Save' : 'Edit'}
          </button>
        </div>
      )}
    </FieldRow>
  );
}
