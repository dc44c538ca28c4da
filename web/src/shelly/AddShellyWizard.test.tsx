import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { setupProfile } from '../core/testing/profileFixture';
import { AddShellyWizard, ConfirmType } from './AddShellyWizard';
import { shellyRecord, unknownIdentity } from './AddShellyWizardFlows';

setupProfile();

describe('selection', () => {
  it('offers the access point and the LAN, never Bluetooth', () => {
    render(<AddShellyWizard onClose={() => undefined} />);
    expect(screen.getByText('How would you like to set up your device?')).toBeVisible();
    const choices = screen
      .getAllByRole('button')
      .map((b) => b.textContent)
      .filter((t) => t !== 'Cancel');
    expect(choices).toEqual([
      '📡 Set up via Wi-Fi AP (Recommended)For a brand-new device — join its Wi-Fi hotspot to configure it.',
      '⚙️ Existing Device (Manual IP)For devices already connected to your Wi-Fi.',
    ]);
  });

  it('Cancel closes', () => {
    const onClose = vi.fn();
    render(<AddShellyWizard onClose={onClose} />);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('confirm_type', () => {
  it('without a detected role: High Power Sensor, to be confirmed; the placeholder follows the choice', () => {
    const onAdd = vi.fn();
    render(<ConfirmType identity={{ ...unknownIdentity(), hardware: 'BL-X' }} onAdd={onAdd} />);
    expect(screen.getByText('Detected hardware: BL-X')).toBeVisible();
    expect(screen.getByText('Sensor type (please confirm)')).toBeVisible();
    expect(screen.queryByText(/We identified this device/)).toBeNull();
    const select = screen.getByRole('combobox');
    expect([...select.querySelectorAll('option')].map((o) => [o.textContent, o.value])).toEqual([
      ['High Power Sensor (120v/240v)', 'High Power Sensor'],
      ['Low Power Sensor (10-26v)', 'Low Power Sensor'],
      ['Flood Sensor', 'Flood Sensor'],
      ['Environmental (Temp / Humidity)', 'Environmental Sensor'],
      ['Switch / Relay (fan, lights, fridge)', 'Switch'],
    ]);
    const name = screen.getByLabelText('Name this device');
    const placeholders = [...select.querySelectorAll('option')].map((o) => {
      fireEvent.change(select, { target: { value: o.value } });
      return name.getAttribute('placeholder');
    });
    expect(placeholders).toEqual([
      'e.g. Shore Power',
      'e.g. House Battery',
      'e.g. Bilge Flood Sensor',
      'e.g. Cabin Climate',
      'e.g. Cabin Fan',
    ]);
    fireEvent.change(name, { target: { value: ' Galley fridge ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add Device' }));
    expect(onAdd).toHaveBeenCalledWith('Switch', ' Galley fridge ');
    expect(screen.getByRole('button', { name: 'Adding…' })).toBeDisabled();
  });
});

describe('the record', () => {
  const known = {
    shellyId: 'ShellyPlusHT-80646FE1',
    hardware: 'BL-HT-G3',
    fwVersion: '1.4.2',
    role: 'Environmental Sensor' as const,
  };

  it('a known device: its id, its lower-case mDNS name, firmware; battery by role', () => {
    const record = shellyRecord(known, 'Environmental Sensor', '  ', null);
    expect(record.id).toMatch(/^tqm_sh_[a-z0-9]{9}$/);
    expect(record).toEqual({
      id: record.id,
      type: 'shelly_sensor',
      role: 'Environmental Sensor',
      name: 'Environmental Sensor',
      shellyDeviceId: 'ShellyPlusHT-80646FE1',
      mdnsHost: 'shellyplusht-80646fe1.local',
      fwVersion: '1.4.2',
      batteryPowered: true,
    });
  });

  it.each<[string, boolean]>([
    ['Flood Sensor', true],
    ['Environmental Sensor', true],
    ['Low Power Sensor', false],
    ['High Power Sensor', false],
    ['Switch', false],
  ])('%s is battery powered: %s', (role, battery) => {
    expect(shellyRecord(known, role as never, '', null).batteryPowered).toBe(battery);
  });

  it('an id naming no Shelly gets no mDNS name; the manual path keeps its address', () => {
    const record = shellyRecord(
      { ...known, shellyId: 'A8032AB1C2D3' },
      'Switch',
      'Cabin fan',
      ' 10.0.0.9 ',
    );
    expect(record).toMatchObject({ shellyDeviceId: 'A8032AB1C2D3', localIp: '10.0.0.9' });
    expect(record).not.toHaveProperty('mdnsHost');
  });

  it('the placeholder id gives neither an id nor a host', () => {
    const record = shellyRecord(unknownIdentity(), 'High Power Sensor', '', null);
    expect(record).not.toHaveProperty('shellyDeviceId');
    expect(record).not.toHaveProperty('mdnsHost');
  });
});
