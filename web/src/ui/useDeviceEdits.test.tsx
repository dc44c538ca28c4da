import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';
import {
  EditSaveRow,
  useDeviceEdits,
  type EditableRecord,
  type SetRecords,
} from './useDeviceEdits';

const STORED: EditableRecord = { id: 'r1', localIp: '10.0.0.5', name: 'Bilge', other: 7 };

let writes: EditableRecord[][] = [];

function Field({
  record,
  setRecords,
}: {
  record: EditableRecord;
  setRecords: SetRecords<EditableRecord>;
}) {
  const edits = useDeviceEdits(record, setRecords);
  return (
    <>
      <input
        aria-label="address"
        value={edits.value('localIp')}
        onChange={(e) => edits.set('localIp', e.target.value)}
      />
      <input
        aria-label="name"
        value={edits.value('name')}
        onChange={(e) => edits.set('name', e.target.value)}
      />
      <EditSaveRow edits={edits} note="Applies at the next poll." />
    </>
  );
}

function Harness({ initial = [STORED] }: { initial?: EditableRecord[] }) {
  const [records, setState] = useState(initial);
  const setRecords: SetRecords<EditableRecord> = (update) => {
    const next = update(records);
    writes.push(next);
    setState(next);
  };
  return (
    <>
      <Field record={records[0] as EditableRecord} setRecords={setRecords} />
      <button
        type="button"
        onClick={() => setRecords((rs) => rs.map((r) => ({ ...r, localIp: '10.0.0.9' })))}
      >
        moved
      </button>
    </>
  );
}

const type = (field: string, value: string) =>
  fireEvent.change(screen.getByRole('textbox', { name: field }), { target: { value } });
const pending = () => screen.queryByText('Unsaved changes');

describe('useDeviceEdits and EditSaveRow', () => {
  it.each<[string, () => void, { pending: boolean; shown: string }]>([
    [
      'typing the stored address leaves nothing pending',
      () => type('address', '10.0.0.5'),
      { pending: false, shown: '10.0.0.5' },
    ],
    [
      'typing another address is pending',
      () => type('address', '10.0.0.6'),
      { pending: true, shown: '10.0.0.6' },
    ],
    [
      'typing back to the stored value drops the edit',
      () => {
        type('address', '10.0.0.6');
        type('address', '10.0.0.5');
      },
      { pending: false, shown: '10.0.0.5' },
    ],
    [
      '"Discard" restores the stored value',
      () => {
        type('address', '10.0.0.6');
        fireEvent.click(screen.getByRole('button', { name: 'Discard' }));
      },
      { pending: false, shown: '10.0.0.5' },
    ],
    [
      'a stored value that comes to equal the edit leaves nothing pending',
      () => {
        type('address', '10.0.0.9');
        fireEvent.click(screen.getByRole('button', { name: 'moved' }));
      },
      { pending: false, shown: '10.0.0.9' },
    ],
  ])('%s', (_name, act, want) => {
    writes = [];
    render(<Harness />);
    act();
    expect(pending() !== null).toBe(want.pending);
    expect(screen.getByRole('textbox', { name: 'address' })).toHaveValue(want.shown);
    if (!want.pending) {
      // Neither pending nor saved: the row shows nothing, its note included.
      expect(screen.queryByText('Applies at the next poll.')).toBeNull();
      expect(screen.queryByRole('button', { name: 'Save' })).toBeNull();
    }
    expect(writes.filter((w) => w[0]?.localIp !== '10.0.0.9')).toEqual([]);
  });

  it('"Save" writes only the changed field, then "✓ Saved" shows until the next keystroke', () => {
    writes = [];
    render(<Harness />);
    type('address', '10.0.0.6');
    type('name', 'Aft');
    type('name', 'Bilge');
    expect(screen.getByText('Applies at the next poll.')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(writes).toEqual([[{ ...STORED, localIp: '10.0.0.6' }]]);
    expect(pending()).toBeNull();
    expect(screen.getByRole('status')).toHaveTextContent('✓ Saved');
    expect(screen.getByRole('textbox', { name: 'address' })).toHaveValue('10.0.0.6');
    type('address', '10.0.0.7');
    expect(screen.queryByText('✓ Saved')).toBeNull();
    expect(pending()).not.toBeNull();
  });
});
