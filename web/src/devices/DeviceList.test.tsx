import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DeviceRecord } from '../core/VehicleManager';
import { DeviceList } from './DeviceList';
import type { DevicePanelProps, SetDevices } from './deviceListTypes';

const FLOOD: DeviceRecord = {
  id: 'tqm_sh_flood0001',
  type: 'shelly_sensor',
  role: 'Flood Sensor',
  name: 'Bilge',
  shellyDeviceId: 'shellyflood-1',
};
const VALVE: DeviceRecord = {
  id: 'tqm_lt_valve0001',
  type: 'linktap_valve',
  name: 'Tank',
  linktapDeviceId: '7E3F1A2B',
  enabled: false,
};

/** The list over a state of its own, as the settings page holds it. */
function Harness({
  initial,
  onRemove = () => undefined,
  panels,
}: {
  initial: DeviceRecord[];
  onRemove?: (d: DeviceRecord) => void;
  panels?: Parameters<typeof DeviceList>[0]['panels'];
}) {
  const [devices, setState] = useState(initial);
  const [expanded, setExpanded] = useState<string | null>(null);
  const setDevices: SetDevices = (update) => {
    const next = update(devices);
    latest = next;
    setState(next);
  };
  return (
    <DeviceList
      devices={devices}
      setDevices={setDevices}
      expandedId={expanded}
      onToggle={(id) => setExpanded((e) => (e === id ? null : id))}
      onRemove={onRemove}
      panels={panels}
    />
  );
}

let latest: DeviceRecord[] = [];

afterEach(() => {
  latest = [];
  vi.useRealTimers();
});

function row(id: string) {
  return within(screen.getByTestId(`device-row-${id}`));
}

describe('the device list frame', () => {
  it('shows the groups in order, empty ones with their line, rows with kind and identifier', () => {
    render(<Harness initial={[FLOOD, VALVE]} />);
    const titles = screen.getAllByRole('heading', { level: 3 }).map((h) => h.textContent);
    expect(titles).toEqual([
      '📡 Location / GPS',
      '📶 Connectivity',
      '🚰 Fresh Water',
      '🌊 High Water/Flood',
      '🔋 Batteries',
      '⚡ Shore Power',
      '🌡️ Environment',
      '📷 Cameras',
      '🔌 Control',
    ]);
    expect(screen.getByText('No location / gps devices configured.')).toBeInTheDocument();
    expect(screen.queryByText('No high water/flood devices configured.')).toBeNull();
    expect(screen.queryByText('No fresh water devices configured.')).toBeNull();
    expect(row(VALVE.id).getByText('🚰 LinkTap Valve · 7E3F1A2B')).toBeInTheDocument();
    expect(row(VALVE.id).getByText('Disabled')).toBeInTheDocument();
    expect(row(FLOOD.id).queryByText('Disabled')).toBeNull();
  });

  it('an empty group reads "No fresh water devices configured."; no device at all, one line', () => {
    const { unmount } = render(<Harness initial={[FLOOD]} />);
    expect(screen.getByText('No fresh water devices configured.')).toBeInTheDocument();
    unmount();
    render(<Harness initial={[]} />);
    expect(
      screen.getByText('No devices configured. Go to "+ Add a device" to get started.'),
    ).toBeInTheDocument();
    expect(screen.queryAllByRole('heading')).toEqual([]);
  });

  it('opens one panel at a time, and only an open row offers renaming', () => {
    render(<Harness initial={[FLOOD, VALVE]} />);
    expect(screen.queryByTitle('Rename this device')).toBeNull();
    fireEvent.click(row(FLOOD.id).getByTitle('Device Settings'));
    expect(row(FLOOD.id).getByRole('switch', { name: 'Device Enabled' })).toBeInTheDocument();
    expect(row(FLOOD.id).getByTitle('Rename this device')).toBeInTheDocument();
    fireEvent.click(row(VALVE.id).getByTitle('Device Settings'));
    expect(row(FLOOD.id).queryByRole('switch')).toBeNull();
    expect(row(VALVE.id).getByRole('switch', { name: 'Device Enabled' })).not.toBeChecked();
    fireEvent.click(row(VALVE.id).getByTitle('Device Settings'));
    expect(screen.queryByRole('switch')).toBeNull();
  });

  it.each<[string, (input: HTMLElement) => void, string]>([
    [
      'Enter saves a trimmed name',
      (input) => {
        fireEvent.change(input, { target: { value: '  Forward bilge ' } });
        fireEvent.keyDown(input, { key: 'Enter' });
      },
      'Forward bilge',
    ],
    [
      'leaving the field saves',
      (input) => {
        fireEvent.change(input, { target: { value: 'Aft bilge' } });
        fireEvent.blur(input);
      },
      'Aft bilge',
    ],
    [
      'blanks keep the name',
      (input) => {
        fireEvent.change(input, { target: { value: '   ' } });
        fireEvent.keyDown(input, { key: 'Enter' });
      },
      'Bilge',
    ],
    [
      'Escape cancels',
      (input) => {
        fireEvent.change(input, { target: { value: 'Nope' } });
        fireEvent.keyDown(input, { key: 'Escape' });
      },
      'Bilge',
    ],
  ])('renaming: %s', (_n, edit, name) => {
    render(<Harness initial={[FLOOD]} />);
    fireEvent.click(row(FLOOD.id).getByTitle('Device Settings'));
    fireEvent.click(row(FLOOD.id).getByTitle('Rename this device'));
    const input = row(FLOOD.id).getByRole('textbox', { name: 'Device name' });
    expect(input).toHaveAttribute('placeholder', 'Flood Sensor');
    edit(input);
    expect(row(FLOOD.id).getByText(name)).toBeInTheDocument();
    const stored = latest.find((d) => d.id === FLOOD.id)?.name ?? FLOOD.name;
    expect(stored).toBe(name);
  });

  it('"Device Enabled" off stores enabled false and flashes "✓ Saved" for 1800 ms', () => {
    vi.useFakeTimers();
    render(<Harness initial={[FLOOD]} />);
    fireEvent.click(row(FLOOD.id).getByTitle('Device Settings'));
    fireEvent.click(row(FLOOD.id).getByRole('switch', { name: 'Device Enabled' }));
    expect(latest[0]).toMatchObject({ id: FLOOD.id, enabled: false });
    expect(row(FLOOD.id).getByText('✓ Saved')).toBeInTheDocument();
    expect(row(FLOOD.id).getByText('Disabled')).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1799));
    expect(row(FLOOD.id).queryByText('✓ Saved')).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(row(FLOOD.id).queryByText('✓ Saved')).toBeNull();
  });

  it('"🗑️ Remove device" hands the record over; kind panels sit between the switch and it', () => {
    const onRemove = vi.fn();
    const ShellyPanel = ({ device }: DevicePanelProps) => <p>panel of {device.id}</p>;
    render(
      <Harness initial={[FLOOD, VALVE]} onRemove={onRemove} panels={{ shelly: ShellyPanel }} />,
    );
    fireEvent.click(row(FLOOD.id).getByTitle('Device Settings'));
    const order = [
      row(FLOOD.id).getByRole('switch'),
      row(FLOOD.id).getByText(`panel of ${FLOOD.id}`),
      row(FLOOD.id).getByRole('button', { name: '🗑️ Remove device' }),
    ];
    for (let i = 1; i < order.length; i++) {
      expect(order[i - 1]?.compareDocumentPosition(order[i] as Node)).toBe(
        Node.DOCUMENT_POSITION_FOLLOWING,
      );
    }
    fireEvent.click(order[2] as HTMLElement);
    expect(onRemove).toHaveBeenCalledWith(FLOOD);
    // The Shelly panel is not the valve's.
    fireEvent.click(row(VALVE.id).getByTitle('Device Settings'));
    expect(screen.queryByText(/panel of/)).toBeNull();
  });
});
