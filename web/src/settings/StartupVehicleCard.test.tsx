import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { DocData } from '../core/docs';
import { StartupVehicleCard } from './StartupVehicleCard';

const CHOICES = [
  { id: 'v_first001', label: 'First' },
  { id: 'v_second01', label: 'Second' },
];

/** An updateUserConfig whose writes wait until `settle` is called. */
function slowWrites() {
  const writes: DocData[] = [];
  let settle: () => void = () => undefined;
  const updateUserConfig = (fields: DocData) => {
    writes.push(fields);
    return new Promise<void>((resolve) => {
      settle = resolve;
    });
  };
  return { writes, updateUserConfig, settle: () => settle() };
}

function mode() {
  return screen.getByRole('combobox', { name: 'When the app opens' }) as HTMLSelectElement;
}

describe('the start-up vehicle card', () => {
  it.each<[string, DocData | null, string, DocData]>([
    [
      'a stored local choice is kept',
      { startupMode: 'last', activeVehicleId: 'v_second01' },
      'default',
      { startupMode: 'default', activeVehicleId: 'v_second01' },
    ],
    [
      'a stored choice that is not local gives the first vehicle',
      { activeVehicleId: 'v_gone0001' },
      'default',
      { startupMode: 'default', activeVehicleId: 'v_first001' },
    ],
    [
      'the last used vehicle',
      { startupMode: 'default', activeVehicleId: 'v_first001' },
      'last',
      { startupMode: 'last' },
    ],
  ])('%s', async (_n, userConfig, choose, written) => {
    const slow = slowWrites();
    render(
      <StartupVehicleCard
        userConfig={userConfig}
        choices={CHOICES}
        updateUserConfig={slow.updateUserConfig}
        locked={false}
      />,
    );
    fireEvent.change(mode(), { target: { value: choose } });
    expect(slow.writes).toEqual([written]);
    expect(screen.getByText('Saving…')).toBeInTheDocument();
    expect(mode()).toBeDisabled();
    slow.settle();
    await expect.poll(() => screen.queryByText('Saving…')).toBeNull();
    expect(mode()).toBeEnabled();
  });

  it.each<[DocData | null, string, string | null]>([
    [null, 'Opens whichever vehicle you used last on this device.', null],
    [
      { startupMode: 'default', activeVehicleId: 'v_second01' },
      'Opens this vehicle every time you log in.',
      'v_second01',
    ],
    [
      { startupMode: 'default', activeVehicleId: 'v_gone0001' },
      'No vehicle chosen yet — pick one, or the app opens whichever you used last.',
      '',
    ],
  ])('profile %j reads "%s"', (userConfig, help, vehicle) => {
    render(
      <StartupVehicleCard
        userConfig={userConfig}
        choices={CHOICES}
        updateUserConfig={async () => undefined}
        locked={false}
      />,
    );
    expect(screen.getByText(help)).toBeInTheDocument();
    const second = screen.queryByLabelText('Vehicle to open') as HTMLSelectElement | null;
    expect(second?.value ?? null).toBe(vehicle);
    if (vehicle === '') {
      expect(second?.selectedOptions[0]?.textContent).toBe('Choose a vehicle…');
    }
  });

  it('choosing a vehicle stores it; everything is disabled when locked; nothing without vehicles', () => {
    const slow = slowWrites();
    const { rerender, container } = render(
      <StartupVehicleCard
        userConfig={{ startupMode: 'default', activeVehicleId: 'v_gone0001' }}
        choices={CHOICES}
        updateUserConfig={slow.updateUserConfig}
        locked={false}
      />,
    );
    fireEvent.change(screen.getByLabelText('Vehicle to open'), { target: { value: 'v_first001' } });
    expect(slow.writes).toEqual([{ startupMode: 'default', activeVehicleId: 'v_first001' }]);

    rerender(
      <StartupVehicleCard
        userConfig={{ startupMode: 'default', activeVehicleId: 'v_first001' }}
        choices={CHOICES}
        updateUserConfig={slow.updateUserConfig}
        locked
      />,
    );
    slow.settle();
    expect(mode()).toBeDisabled();
    expect(screen.getByLabelText('Vehicle to open')).toBeDisabled();

    rerender(
      <StartupVehicleCard
        userConfig={null}
        choices={[]}
        updateUserConfig={slow.updateUserConfig}
        locked={false}
      />,
    );
    expect(container).toBeEmptyDOMElement();
  });
});
