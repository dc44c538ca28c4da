// Pending edits of a record's text fields over what is stored: an edit that comes back to the
// stored value drops out, and a save writes only what differs. The list is written through the
// caller's setter, so the stored record stays the one source the fields are shown from.
import { useState } from 'react';
import { StatusLine } from './StatusLine';
import { SAVED_FLASH_TEXT } from './useSavedFlash';

/** A stored record with an id, as a list of them holds it. */
export interface EditableRecord {
  id: string;
  [field: string]: unknown;
}

export type SetRecords<R extends EditableRecord> = (update: (records: R[]) => R[]) => void;

/** Shallow-merges `patch` into the record `id` through `setRecords`. */
export function patchRecord<R extends EditableRecord>(
  setRecords: SetRecords<R>,
  id: string,
  patch: Readonly<Partial<R>>,
): void {
  setRecords((records) => records.map((r) => (r.id === id ? { ...r, ...patch } : r)));
}

/** How a stored value reads in a text field. */
function storedText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return '';
}

export interface DeviceEdits {
  /** The field's edited text, else the stored one. */
  value: (field: string) => string;
  set: (field: string, value: string) => void;
  /** Some edited value differs from the stored record. */
  dirty: boolean;
  /** The last save went through and nothing was typed since. */
  saved: boolean;
  /** Writes the changed fields; nothing when none changed. */
  save: () => void;
  /** Drops every edit. */
  discard: () => void;
}

export function useDeviceEdits<R extends EditableRecord>(
  record: R,
  setRecords: SetRecords<R>,
): DeviceEdits {
  const [edits, setEdits] = useState<Readonly<Record<string, string>>>({});
  const [saved, setSaved] = useState(false);
  // Compared with the record as it is now: a value written elsewhere (a scan's new address)
  // that equals an edit leaves nothing pending.
  const changed = Object.entries(edits).filter(([f, v]) => v !== storedText(record[f]));

  return {
    value: (field) => edits[field] ?? storedText(record[field]),
    set: (field, value) => {
      setSaved(false);
      setEdits((prev) => {
        const others = Object.entries(prev).filter(([f]) => f !== field);
        if (value !== storedText(record[field])) others.push([field, value]);
        return Object.fromEntries(others);
      });
    },
    dirty: changed.length > 0,
    saved,
    save: () => {
      if (changed.length === 0) return;
      patchRecord(setRecords, record.id, Object.fromEntries(changed) as Partial<R>);
      setEdits({});
      setSaved(true);
    },
    discard: () => setEdits({}),
  };
}

export const UNSAVED_TEXT = 'Unsaved changes';

export interface EditSaveRowProps {
  edits: DeviceEdits;
  label?: string;
  /** Shown below the row, in secondary text, while the row shows. */
  note?: string;
}

/** "Unsaved changes" with the save and discard buttons, or "✓ Saved" after a save. */
export function EditSaveRow({ edits, label = 'Save', note }: EditSaveRowProps) {
  if (!edits.dirty && !edits.saved) return null;
  return (
    <div className="edit-save-row">
      <div className="row edit-save-actions">
        {edits.dirty ? (
          <>
            <span className="edit-save-pending">{UNSAVED_TEXT}</span>
            <button type="button" className="btn-primary" onClick={edits.save}>
              {label}
            </button>
            <button type="button" className="btn-secondary" onClick={edits.discard}>
              Discard
            </button>
          </>
        ) : (
          <StatusLine inline tone="ok">
            {SAVED_FLASH_TEXT}
          </StatusLine>
        )}
      </div>
      {note !== undefined && <p className="hint edit-save-note">{note}</p>}
    </div>
  );
}
