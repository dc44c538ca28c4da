// The nickname field typed key by key, with the stored settings re-read between keys as other
// screens and the sync do, and the vehicle selector's label for an empty nickname.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { useEffect, useState } from 'react';
import { describe, expect, it } from 'vitest';
import { vehicleChoices } from './vehicleChoices';
import { EMPTY_NICKNAME_HINT, VesselNicknameField } from './VesselNicknameField';

/** The page's binding reduced to its two roads: its own write, and a re-read from outside. */
let readBack: (v: string) => void = () => undefined;

function Harness() {
  const [value, setValue] = useState('');
  const [stored, setStored] = useState<string[]>([]);
  useEffect(() => {
    readBack = setValue;
  }, []);
  return (
    <>
      <VesselNicknameField
        value={value}
        onChange={(v) => {
          setValue(v);
          setStored((s) => [...s, v]);
        }}
      />
      <output data-testid="last">{stored.at(-1) ?? ''}</output>
    </>
  );
}

const field = () => screen.getByRole('textbox', { name: 'Vessel Nickname' });

describe('VesselNicknameField', () => {
  it('keeps every key typed while an older value is read back in between', () => {
    render(<Harness />);
    fireEvent.click(screen.getByRole('button', { name: 'Edit' }));
    let typed = '';
    for (const key of 'Dev Boat') {
      typed += key;
      fireEvent.change(field(), { target: { value: typed } });
      // A re-read landing after the third key puts an older name back.
      if (typed === 'Dev ') act(() => readBack('Dev'));
    }
    expect(field()).toHaveValue('Dev Boat');
    expect(screen.getByTestId('last')).toHaveTextContent('Dev Boat');
    act(() => readBack('Dev'));
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    // Closing stores what the field showed once more.
    expect(screen.getByTestId('last')).toHaveTextContent('Dev Boat');
    expect(screen.queryByRole('textbox')).toBeNull();
    expect(screen.getByText('Dev Boat', { selector: 'span' })).toBeTruthy();
  });

  it('an empty nickname says how the vehicle is listed, and the selector uses that, not the id', () => {
    render(<Harness />);
    expect(screen.getByText(EMPTY_NICKNAME_HINT)).toBeTruthy();
    expect(screen.getByText('Unnamed vehicle')).toBeTruthy();
    const vehicles = { v_devboat01: { config: { lt_vessel_name: '' } } } as never;
    expect(vehicleChoices(vehicles, 'v_devboat01', '  ')).toEqual([
      { id: 'v_devboat01', label: 'Unnamed vehicle' },
    ]);
  });
});
