// The valve's blocks in the settings' device list: the reading sources and the Normal Run
// Profile inputs, through the list frame's slot and the real profile save.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, onTestFinished } from 'vitest';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { getDevices, type DeviceRecord } from '../core/VehicleManager';
import { onWindowEvent } from '../core/windowEvents';
import { DeviceList } from '../devices';
import { LinkTapSettingsPanel } from './LinkTapSettingsPanel';
import { saveNormalRunInput } from './normalRunSettings';
import { NOT_SAVED_TEXT } from './NormalRunProfileInputs';
import { NO_GATEWAY_HINT, SHARED_SOURCES_TEXT } from './ReadingSourcesCard';
import { MIN_RUN_TEXT } from './session/types';

setupProfile();

const valve = (n: number): DeviceRecord => ({
  id: `tqm_lt_${n}`,
  type: 'linktap_valve',
  name: `Valve ${n}`,
  linktapGatewayId: 'GW1',
  linktapDeviceId: `D${n}`,
  normalRunDaily: false,
  normalRunHours: 2,
  normalRunMinutes: 15,
  normalRunVolumeL: 40,
});

function openRow(devices: DeviceRecord[]) {
  setItem('lt_devices', JSON.stringify(devices));
  const first = devices[0] as DeviceRecord;
  render(
    <DeviceList
      devices={devices}
      setDevices={() => undefined}
      expandedId={first.id}
      onToggle={() => undefined}
      onRemove={() => undefined}
      maintenance={{ saveNormalRunInput }}
      panels={{ linktap: LinkTapSettingsPanel }}
    />,
  );
  return screen.getByTestId(`device-row-${first.id}`);
}

function countUpdates() {
  let n = 0;
  onWindowEvent('settings_updated', () => (n += 1));
  return () => n;
}

beforeEach(() => {
  setItem('lt_unit', 'metric');
});

describe('Where readings come from', () => {
  const group = () => screen.getByRole('group', { name: 'Where readings come from' });

  it('names the shared settings only with several valves', () => {
    openRow([valve(1), valve(2)]);
    expect(group()).toHaveTextContent(SHARED_SOURCES_TEXT);
  });

  it('holds the local box until a gateway address is set; each box stores its flag', () => {
    openRow([valve(1)]);
    expect(group()).not.toHaveTextContent(SHARED_SOURCES_TEXT);
    const local = within(group()).getByRole('checkbox', { name: /Read the gateway directly/ });
    const cloud = within(group()).getByRole('checkbox', { name: /cloud readings/ });
    expect(local).toBeDisabled();
    expect(local).toHaveAccessibleDescription(NO_GATEWAY_HINT);

    act(() => {
      setItem('lt_gateway_ip', '192.168.1.20');
      window.dispatchEvent(new Event('settings_updated'));
    });
    expect(local).toBeEnabled();
    const updates = countUpdates();
    for (const [box, key] of [
      [local, 'lt_is_local_polling'],
      [cloud, 'lt_is_cloud_polling'],
    ] as const) {
      fireEvent.click(box);
      expect(getItem(key)).toBe('true');
      fireEvent.click(box);
      expect(getItem(key)).toBe('false');
    }
    expect(updates()).toBe(4);
  });
});

describe('Local Gateway IP', () => {
  it('sits below the reading sources and its address turns the local box on', () => {
    const rechecks: string[] = [];
    const stop = onWindowEvent('device_recheck', (id) => rechecks.push(id));
    onTestFinished(stop);
    openRow([valve(1)]);
    const sources = screen.getByRole('group', { name: 'Where readings come from' });
    const gateway = screen.getByRole('group', { name: 'Local Gateway' });
    expect(
      sources.compareDocumentPosition(gateway) & Node.DOCUMENT_POSITION_FOLLOWING,
    ).toBeTruthy();
    const local = within(sources).getByRole('checkbox', { name: /Read the gateway directly/ });
    expect(local).toBeDisabled();
    const address = within(gateway).getByLabelText('Local Gateway IP');
    fireEvent.change(address, { target: { value: ' 10.213.0.9 ' } });
    fireEvent.keyDown(address, { key: 'Enter' });
    expect(getItem('lt_gateway_ip')).toBe('10.213.0.9');
    expect(local).toBeEnabled();
    expect(rechecks).toEqual(['tqm_lt_1']);
  });
});

describe('Normal Run Profile', () => {
  const group = () => screen.getByRole('group', { name: 'Normal Run Profile' });
  const field = (name: string) => within(group()).getByLabelText(name) as HTMLInputElement;
  const saved = () => getDevices()[0] as DeviceRecord;

  it('clamps the duration as typed and saves it; Daily disables both fields', () => {
    openRow([valve(1)]);
    fireEvent.change(field('hrs'), { target: { value: '30' } });
    expect(field('hrs').value).toBe('23');
    fireEvent.change(field('mins'), { target: { value: '-5' } });
    expect(field('mins').value).toBe('0');
    expect(saved()).toMatchObject({ normalRunHours: 23, normalRunMinutes: 0 });
    expect(getItem('lt_norm_hrs_D1')).toBe('23');

    fireEvent.click(within(group()).getByRole('checkbox', { name: 'Daily (run once per day)' }));
    expect(saved().normalRunDaily).toBe(true);
    expect(field('hrs')).toBeDisabled();
    expect(field('mins')).toBeDisabled();
  });

  it.each([
    ['Apply', () => fireEvent.click(within(group()).getByRole('button', { name: 'Apply' }))],
    ['Enter', (input: HTMLElement) => fireEvent.keyDown(input, { key: 'Enter' })],
  ])('saves a typed volume as a whole number on %s', (_how, press) => {
    openRow([valve(1)]);
    const volume = field('Volume Limit (Liters)');
    const apply = within(group()).getByRole('button', { name: 'Apply' });
    expect(volume.value).toBe('40');
    expect(apply).toBeDisabled();
    fireEvent.change(volume, { target: { value: 'abc' } });
    expect(apply).toBeDisabled();
    fireEvent.change(volume, { target: { value: '40' } });
    expect(apply).toBeDisabled();
    expect(group()).not.toHaveTextContent(NOT_SAVED_TEXT);

    fireEvent.change(volume, { target: { value: '12.7' } });
    expect(apply).toBeEnabled();
    expect(group()).toHaveTextContent(NOT_SAVED_TEXT);
    const updates = countUpdates();
    press(volume);
    expect(saved().normalRunVolumeL).toBe(12);
    expect(volume.value).toBe('12');
    expect(group()).not.toHaveTextContent(NOT_SAVED_TEXT);
    expect(updates()).toBe(1);
  });

  it('refuses a duration of 0 h 0 min with its text, and saves the next good one', () => {
    openRow([{ ...valve(1), normalRunHours: 0, normalRunMinutes: 5 }]);
    fireEvent.change(field('mins'), { target: { value: '0' } });
    expect(group()).toHaveTextContent(MIN_RUN_TEXT);
    expect(saved()).toMatchObject({ normalRunHours: 0, normalRunMinutes: 5 });
    expect(getItem('lt_norm_mins_D1')).toBeNull();
    fireEvent.change(field('mins'), { target: { value: '1' } });
    expect(group()).not.toHaveTextContent(MIN_RUN_TEXT);
    expect(saved().normalRunMinutes).toBe(1);
  });

  it('saves the auto-restart flag on the record and its key', () => {
    openRow([valve(1)]);
    fireEvent.click(within(group()).getByRole('checkbox', { name: /Auto-restart/ }));
    expect(saved().normalRunAutoRestart).toBe(true);
    expect(getItem('lt_auto_restart_D1')).toBe('true');
  });
});
