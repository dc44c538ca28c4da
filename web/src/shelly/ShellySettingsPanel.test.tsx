// The Shelly panel in the device list frame, over a device list of its own state. The
// maintenance actions are the panel's handlers, answered here; the RPC paths run against the
// Shelly stand-in in the cloud suite.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { setupProfile } from '../core/testing/profileFixture';
import type { DeviceRecord } from '../core/VehicleManager';
import { DeviceList, type DeviceMaintenanceHandlers, type SetDevices } from '../devices';
import { ShellySettingsPanel } from './ShellySettingsPanel';

const { shell } = setupProfile();

const FLOOD: DeviceRecord = {
  id: 'tqm_sh_flood0001',
  type: 'shelly_sensor',
  role: 'Flood Sensor',
  name: 'Bilge',
  shellyDeviceId: 'shellyflood-a1b2c3',
};
const CLIMATE: DeviceRecord = {
  id: 'tqm_sh_clim00001',
  type: 'shelly_sensor',
  role: 'Environmental Sensor',
  name: 'Cabin',
  shellyDeviceId: 'shellyplusht-d4e5f6',
  localIp: '10.0.0.21',
};
const UNI: DeviceRecord = {
  id: 'tqm_sh_uni000001',
  type: 'shelly_sensor',
  role: 'Low Power Sensor',
  name: 'House bank',
  shellyDeviceId: 'shellyplusuni-0a0b0c',
  localIp: '10.0.0.22',
  voltCalOffset: 0.32,
  webhookCloudBase: 'http://127.0.0.1:1',
};

let stored: DeviceRecord[] = [];

function Harness({
  initial,
  maintenance = {},
}: {
  initial: DeviceRecord[];
  maintenance?: DeviceMaintenanceHandlers;
}) {
  const [devices, setState] = useState(initial);
  const [expanded, setExpanded] = useState<string | null>(null);
  const setDevices: SetDevices = (update) => {
    setState((prev) => {
      const next = update(prev);
      stored = next;
      return next;
    });
  };
  return (
    <DeviceList
      devices={devices}
      setDevices={setDevices}
      expandedId={expanded}
      onToggle={(id) => setExpanded((e) => (e === id ? null : id))}
      onRemove={() => undefined}
      maintenance={maintenance}
      panels={{ shelly: ShellySettingsPanel }}
    />
  );
}

const row = (id: string) => within(screen.getByTestId(`device-row-${id}`));
const toggle = (id: string) => fireEvent.click(row(id).getByTitle('Device Settings'));
const storedOf = (id: string) => stored.find((d) => d.id === id);
const battery = (id: string) =>
  row(id).getByRole('checkbox', { name: "🔋 Battery-powered (don't poll — alerts via push)" });

function open(record: DeviceRecord, maintenance?: DeviceMaintenanceHandlers) {
  stored = [record];
  render(<Harness initial={[record]} maintenance={maintenance} />);
  toggle(record.id);
}

/** A handler whose answer the test gives when it likes. */
function held() {
  let answer: (line: string) => void = () => undefined;
  const fn = vi.fn(
    () =>
      new Promise<string>((resolve) => {
        answer = resolve;
      }),
  );
  return { fn, answer: (line: string) => act(() => answer(line)) };
}

describe('the battery box', () => {
  it('a flood record without the field is ticked; unticking stores false, which stays after reopening', () => {
    vi.useFakeTimers();
    try {
      open(FLOOD);
      expect(battery(FLOOD.id)).toBeChecked();
      fireEvent.click(battery(FLOOD.id));
      expect(storedOf(FLOOD.id)?.batteryPowered).toBe(false);
      expect(row(FLOOD.id).getByText('✓ Saved')).toBeInTheDocument();
      act(() => vi.advanceTimersByTime(1800));
      expect(row(FLOOD.id).queryByText('✓ Saved')).toBeNull();
      toggle(FLOOD.id);
      toggle(FLOOD.id);
      expect(battery(FLOOD.id)).not.toBeChecked();
    } finally {
      vi.useRealTimers();
    }
  });

  it.each<[string, DeviceRecord, boolean]>([
    ['an environmental sensor without the field is unticked', CLIMATE, false],
    [
      'a flood sensor stored as mains-powered is unticked',
      { ...FLOOD, batteryPowered: false },
      false,
    ],
    [
      'an environmental sensor stored as battery-powered is ticked',
      { ...CLIMATE, batteryPowered: true },
      true,
    ],
  ])('%s', (_name, record, ticked) => {
    open(record);
    expect((battery(record.id) as HTMLInputElement).checked).toBe(ticked);
    fireEvent.click(battery(record.id));
    expect(storedOf(record.id)?.batteryPowered).toBe(!ticked);
  });
});

describe('the blocks', () => {
  it('shows the identity, and the blocks of the role only', () => {
    open(FLOOD);
    expect(row(FLOOD.id).getByText('shellyflood-a1b2c3')).toBeInTheDocument();
    expect(row(FLOOD.id).getByText('Role:').nextSibling).toHaveTextContent('Flood Sensor');
    expect(row(FLOOD.id).getByRole('group', { name: 'Temperature display' })).toBeInTheDocument();
    // The sync is for the climate sensor's own display; the voltage block for the Uni.
    expect(row(FLOOD.id).queryByRole('button', { name: /Sync °C\/°F/ })).toBeNull();
    expect(row(FLOOD.id).queryByText('🎯 Voltage calibration')).toBeNull();
  });

  it('the local address saves on Enter, trimmed as typed; "Test" waits for a stored address', () => {
    open(FLOOD);
    const test = row(FLOOD.id).getByRole('button', { name: 'Test' });
    expect(test).toBeDisabled();
    const input = row(FLOOD.id).getByRole('textbox', { name: 'Local IP Address' });
    expect(input).toHaveAttribute('placeholder', 'e.g. 192.168.1.50');
    fireEvent.change(input, { target: { value: ' 10.0.0.30 ' } });
    expect(input).toHaveValue('10.0.0.30');
    expect(row(FLOOD.id).getByText('Unsaved changes')).toBeInTheDocument();
    expect(test).toBeDisabled();
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(storedOf(FLOOD.id)).toEqual({ ...FLOOD, localIp: '10.0.0.30' });
    expect(row(FLOOD.id).getByText('✓ Saved')).toBeInTheDocument();
    expect(row(FLOOD.id).getByRole('button', { name: 'Test' })).toBeEnabled();
  });

  it('"Fahrenheit (°F)" stores "f"; the app preference removes the field', () => {
    open({ ...CLIMATE, tempUnit: 'c' });
    expect(row(CLIMATE.id).getByRole('radio', { name: 'Celsius (°C)' })).toBeChecked();
    fireEvent.click(row(CLIMATE.id).getByRole('radio', { name: 'Fahrenheit (°F)' }));
    expect(storedOf(CLIMATE.id)?.tempUnit).toBe('f');
    fireEvent.click(
      row(CLIMATE.id).getByRole('radio', { name: 'App preference (Settings → General)' }),
    );
    expect(JSON.parse(JSON.stringify(storedOf(CLIMATE.id)))).not.toHaveProperty('tempUnit');
    expect(
      row(CLIMATE.id).getByRole('radio', { name: 'App preference (Settings → General)' }),
    ).toBeChecked();
    expect(
      row(CLIMATE.id).getByRole('button', { name: "📟 Sync °C/°F to the device's own display" }),
    ).toBeEnabled();
  });

  it('the display sync waits for a host', () => {
    open({ ...CLIMATE, localIp: '', shellyDeviceId: '' });
    expect(row(CLIMATE.id).getByRole('button', { name: /Sync °C\/°F/ })).toBeDisabled();
  });
});

describe('firmware', () => {
  it.each<[string, Partial<DeviceRecord>, string, string | null]>([
    [
      'an update recorded',
      { fwVersion: '1.4.0', fwUpdateVersion: '1.4.2' },
      'Current: v1.4.0  •  ⬆️ v1.4.2 available',
      '⬆️ Update Firmware to v1.4.2',
    ],
    ['up to date', { fwVersion: '1.4.0' }, 'Current: v1.4.0', null],
    ['no version known', {}, 'Version unknown — check below.', null],
  ])('%s', (_name, fields, line, button) => {
    open({ ...UNI, ...fields });
    // Exact text: the two spaces around the bullet stay.
    expect(
      row(UNI.id).getByText((_c, el) => el?.tagName === 'P' && el.textContent === line),
    ).toBeInTheDocument();
    const update = row(UNI.id).queryByRole('button', { name: /Update Firmware/ });
    expect(update?.textContent ?? null).toBe(button);
  });

  it('"Check for Update" shows "…" while it runs, then its line, which another block leaves alone', async () => {
    const check = held();
    const read = held();
    open(UNI, { checkFirmware: check.fn, readVoltmeter: read.fn });
    fireEvent.click(row(UNI.id).getByRole('button', { name: 'Check for Update' }));
    expect(row(UNI.id).getByRole('button', { name: '…' })).toBeDisabled();
    expect(row(UNI.id).getByText('Checking…')).toBeInTheDocument();
    expect(check.fn).toHaveBeenCalledWith(UNI);
    await check.answer('✗ Couldn\u2019t reach the device.');
    expect(row(UNI.id).getByText('✗ Couldn\u2019t reach the device.')).toHaveClass(
      'status-line-error',
    );
    fireEvent.click(row(UNI.id).getByRole('button', { name: '🔄 Read now' }));
    await read.answer('✓ raw 12.31 V');
    expect(row(UNI.id).getByText(': ✓ raw 12.31 V')).toBeInTheDocument();
    expect(row(UNI.id).getByText('✗ Couldn\u2019t reach the device.')).toBeInTheDocument();
    // Another row opening closes this one, and its lines with it.
    toggle(UNI.id);
    toggle(UNI.id);
    expect(row(UNI.id).queryByText(/Couldn\u2019t reach/)).toBeNull();
  });
});

describe('voltage calibration', () => {
  it('is pre-filled with the offset; "Clear" sets "0" and applies it; "Apply" sends what is typed', async () => {
    const apply = vi.fn(async (_d: DeviceRecord, typed: string) =>
      typed === 'abc' ? '✗ Enter a numeric offset (e.g. 0.32 or -0.15).' : `✓ applied ${typed}`,
    );
    open(UNI, { applyVoltageOffset: apply });
    const input = row(UNI.id).getByRole('spinbutton', { name: 'Voltage offset' });
    expect(input).toHaveValue(0.32);
    expect(input).toHaveAttribute('step', '0.01');
    expect(input).toHaveAttribute('placeholder', 'e.g. 0.32');
    fireEvent.click(row(UNI.id).getByRole('button', { name: 'Clear' }));
    expect(input).toHaveValue(0);
    expect(apply).toHaveBeenLastCalledWith(UNI, '0');
    expect(await row(UNI.id).findByText('✓ applied 0')).toHaveClass('status-line-ok');
    fireEvent.change(input, { target: { value: '-0.15' } });
    fireEvent.click(row(UNI.id).getByRole('button', { name: 'Apply' }));
    expect(await row(UNI.id).findByText('✓ applied -0.15')).toBeInTheDocument();
    expect(apply).toHaveBeenLastCalledWith(UNI, '-0.15');
  });
});

describe('the reporting notice', () => {
  it.each<[string, DeviceRecord, string | null, boolean]>([
    ['a sleepy flood sensor never on the LAN', FLOOD, '⚠️ Alerts not verified', true],
    [
      'a flood sensor whose hooks the app wrote',
      { ...FLOOD, webhookCloudBase: 'http://127.0.0.1:1' },
      null,
      false,
    ],
    [
      'a climate sensor never on the LAN',
      { ...CLIMATE, localIp: undefined },
      'Reporting not verified',
      true,
    ],
    [
      'a flood sensor without a Shelly id',
      { ...FLOOD, shellyDeviceId: undefined },
      '⚠️ Alerts not verified',
      false,
    ],
  ])('%s', (_name, record, title, setUp) => {
    open(record);
    const notice = row(record.id).queryByRole('note', { name: 'Reporting' });
    if (title === null) {
      expect(notice).toBeNull();
      return;
    }
    expect(notice).toHaveTextContent(title);
    const button = within(notice as HTMLElement).queryByRole('button', {
      name: 'Set up alerts for this sensor',
    });
    expect(button !== null).toBe(setUp);
    // It sits above the firmware block.
    expect(
      (notice as HTMLElement).compareDocumentPosition(row(record.id).getByText('Firmware')),
    ).toBe(Node.DOCUMENT_POSITION_FOLLOWING);
  });

  it('the set-up, once the sensor answered, stores the cloud base and its address', async () => {
    shell.answer('local_ipv4s', []);
    shell.answer('lan_http_request', (args) => {
      const url = String(args.url);
      if (url === 'http://10.0.0.40/shelly') {
        return { status: 200, body: JSON.stringify({ id: CLIMATE.shellyDeviceId }), headers: {} };
      }
      if (url === 'http://10.0.0.40/rpc') {
        return { status: 200, body: JSON.stringify({ id: 1, result: { hooks: [] } }), headers: {} };
      }
      return { status: 404, body: '', headers: {} };
    });
    // A non-flood sleeper has no hooks to write: the set-up verifies its wake and is done.
    const record = { ...CLIMATE, localIp: '10.0.0.40', role: 'Environmental Sensor' };
    open({ ...record, localIp: '0.0.0.0' });
    // "0.0.0.0" is not a LAN address: the notice stands, and the set-up has no record address.
    fireEvent.change(row(record.id).getByRole('textbox', { name: 'Local IP Address' }), {
      target: { value: '10.0.0.40' },
    });
    fireEvent.click(row(record.id).getByRole('button', { name: 'Save' }));
    // Now on the LAN and not alarm-critical: the notice says nobody wrote its hooks.
    const notice = row(record.id).getByRole('note', { name: 'Reporting' });
    expect(notice).toHaveTextContent('This sensor has no reporting destination set up yet.');
    fireEvent.click(within(notice).getByRole('button', { name: 'Set up alerts for this sensor' }));
    expect(
      await row(record.id).findByText(
        '✅ Verified on the sensor: it will report to the hub and to the cloud.',
      ),
    ).toHaveClass('status-line-ok');
    expect(storedOf(record.id)?.localIp).toBe('10.0.0.40');
    expect(storedOf(record.id)?.webhookCloudBase).toMatch(/^https?:\/\//);
    expect(row(record.id).queryByRole('note', { name: 'Reporting' })).toBeNull();
  });
});
