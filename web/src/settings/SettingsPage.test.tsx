// The Settings page over the real stores and the secret cache's in-memory backend, with the
// cloud API replaced by a recording stub. The suites against the stand-ins are in
// SettingsPage.cloud.test.tsx.
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { applyCloudVehicleConfig } from '../core/configSync';
import type { CloudOptions, FetchFn } from '../core/cloudApi';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import {
  addNewVehicle,
  createLocalVehicle,
  getActiveVehicleId,
  getDevices,
  getVehiclesMap,
  saveDevices,
  switchVehicle,
  type DeviceRecord,
} from '../core/VehicleManager';
import { storeVehicleWifiLocal } from '../core/vehicleSecretsClient';
import {
  dispatchSettingsUpdated,
  emitWindowEvent,
  isSyncingCloud,
  onWindowEvent,
} from '../core/windowEvents';
import type { AddDeviceWizardProps } from '../devices';
import { SettingsPage, type SettingsPageProps } from './SettingsPage';

const { shell } = setupProfile();

let stops: (() => void)[] = [];
afterEach(() => {
  for (const stop of stops) stop();
  stops = [];
});

interface Sent {
  method: string;
  url: string;
}

/** A cloud API that answers `status` to everything and records what was asked (never bodies). */
function stubCloud(status = 200): { sent: Sent[]; cloud: CloudOptions } {
  const sent: Sent[] = [];
  const fetchFn: FetchFn = async (url, init = {}) => {
    sent.push({ method: String(init.method), url });
    return new Response(status < 300 ? '{"ok":true}' : '{"error":"x"}', { status });
  };
  return { sent, cloud: { fetchFn, base: 'https://cloud.test', getToken: () => 'tok' } };
}

function mount(props: Partial<SettingsPageProps> = {}) {
  return render(<SettingsPage user={null} cloud={stubCloud().cloud} {...props} />);
}

function listen(event: 'settings_updated' | 'navigate_view') {
  const seen: unknown[] = [];
  stops.push(
    onWindowEvent(event, (detail) =>
      seen.push(event === 'settings_updated' ? isSyncingCloud() : detail),
    ),
  );
  return seen;
}

/** Two local vehicles, Alpha active. */
function twoVehicles(): { alpha: string; bravo: string } {
  const alpha = createLocalVehicle('Alpha', 'boat');
  const bravo = addNewVehicle('Bravo', 'boat');
  return { alpha, bravo };
}

function tabButtons() {
  return within(screen.getByRole('tablist', { name: 'Settings' })).getAllByRole('tab');
}

function openAdvanced() {
  fireEvent.click(screen.getByRole('button', { name: '▸ Advanced Vehicle Settings' }));
}

function selector() {
  return screen.getByLabelText('Active Vehicle Profile') as HTMLSelectElement;
}

describe('the frame', () => {
  it('has the five tabs in order, the current one primary; follows `tab` and calls onTab', () => {
    const onTab = vi.fn();
    const { rerender } = mount({ onTab });
    expect(tabButtons().map((t) => t.textContent)).toEqual([
      'Vehicle',
      'Devices',
      'Notifications',
      'Crew Sharing',
      'Support',
    ]);
    const primary = () => tabButtons().filter((t) => t.className === 'btn-primary');
    expect(primary().map((t) => t.textContent)).toEqual(['Vehicle']);

    fireEvent.click(screen.getByRole('tab', { name: 'Crew Sharing' }));
    expect(onTab).toHaveBeenLastCalledWith('crew');
    expect(primary().map((t) => t.textContent)).toEqual(['Crew Sharing']);

    rerender(<SettingsPage user={null} tab="devices" onTab={onTab} />);
    expect(primary().map((t) => t.textContent)).toEqual(['Devices']);
    const sub = within(screen.getByRole('tablist', { name: 'Devices' })).getAllByRole('tab');
    expect(sub.map((t) => [t.textContent, t.getAttribute('aria-selected')])).toEqual([
      ['+ Add a device', 'false'],
      ['Configuration', 'true'],
      ['Advanced Options', 'false'],
    ]);
  });

  it('"Open Friends →" dispatches navigate_view "friends"', () => {
    const seen = listen('navigate_view');
    mount({ tab: 'crew' });
    expect(screen.getByText(/Friends have their own page\./)).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Open Friends →' }));
    expect(seen).toEqual(['friends']);
  });
});

describe('the snapshot binding', () => {
  it('opening the page stores the alarm defaults that are absent, leaving the rest', () => {
    setItem('lt_alarm_repeat', 'once');
    const seen = listen('settings_updated');
    mount();
    expect(getItem('lt_alarm_sound')).toBe('siren');
    expect(getItem('lt_alarm_repeat')).toBe('once');
    // One unflagged announcement, so the write is pushed like any edit.
    expect(seen).toEqual([false]);
  });

  it('typing after "Edit" stores the name at every keystroke', () => {
    twoVehicles();
    mount();
    expect(screen.getByText('Alpha')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Edit' }));
    const input = screen.getByPlaceholderText('e.g. Sea Breeze');
    const seen = listen('settings_updated');
    const stored: (string | null)[] = [];
    for (let i = 1; i <= 'Sea Breeze'.length; i++) {
      fireEvent.change(input, { target: { value: 'Sea Breeze'.slice(0, i) } });
      stored.push(getItem('lt_vessel_name'));
    }
    expect(stored.at(0)).toBe('S');
    expect(stored.at(-1)).toBe('Sea Breeze');
    expect(stored).toHaveLength(10);
    expect(seen).toEqual(Array(10).fill(false));
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(screen.getByText('Sea Breeze')).toBeInTheDocument();
    expect(selector().selectedOptions[0]?.textContent).toBe('Sea Breeze (Active)');
  });

  it('the page’s own announcement triggers no re-read; any other one does', () => {
    const { alpha } = twoVehicles();
    mount();
    const options = () => [...selector().options].map((o) => o.textContent);
    // A vehicle written behind the page's back, without an announcement.
    const map = getVehiclesMap();
    map.v_quiet0001 = { id: 'v_quiet0001', config: { lt_vessel_name: 'Quiet' } };
    setItem('lt_vehicles', JSON.stringify(map));

    fireEvent.click(screen.getByRole('button', { name: 'Edit' }));
    fireEvent.change(screen.getByPlaceholderText('e.g. Sea Breeze'), { target: { value: 'A2' } });
    expect(options()).toEqual(['A2 (Active)', 'Bravo']);

    act(() => dispatchSettingsUpdated());
    expect(options()).toEqual(['A2 (Active)', 'Bravo', 'Quiet']);
    expect(getActiveVehicleId()).toBe(alpha);
  });

  it('a cloud apply refreshes the fields, and a switch elsewhere moves the selector', () => {
    const { bravo } = twoVehicles();
    mount();
    act(() => applyCloudVehicleConfig({ lt_vessel_name: 'From Cloud', lt_unit: 'metric' }));
    expect(screen.getByText('From Cloud')).toBeInTheDocument();
    expect((screen.getByLabelText('Units') as HTMLSelectElement).value).toBe('metric');

    act(() => switchVehicle(bravo));
    expect(selector().value).toBe(bravo);
    expect(selector().selectedOptions[0]?.textContent).toBe('Bravo (Active)');
    expect(screen.getByText('Bravo')).toBeInTheDocument();
  });

  it('a selector showing another vehicle stays on it when the active one changes', () => {
    const { alpha, bravo } = twoVehicles();
    const third = addNewVehicle('Charlie', 'boat');
    mount();
    fireEvent.change(selector(), { target: { value: third } });
    act(() => switchVehicle(bravo));
    expect(selector().value).toBe(third);
    expect(getActiveVehicleId()).not.toBe(alpha);
  });
});

describe('the vehicle selector and creation', () => {
  it('marks the active vehicle; "Switch" only for another one, and it switches', () => {
    const { alpha, bravo } = twoVehicles();
    mount();
    expect([...selector().options].map((o) => o.textContent)).toEqual(['Alpha (Active)', 'Bravo']);
    const switchButton = screen.getByRole('button', { name: 'Switch' });
    expect(switchButton).toBeDisabled();
    fireEvent.change(selector(), { target: { value: bravo } });
    expect(switchButton).toBeEnabled();
    fireEvent.click(switchButton);
    expect(getActiveVehicleId()).toBe(bravo);
    expect([...selector().options].map((o) => o.textContent)).toEqual(['Alpha', 'Bravo (Active)']);
    expect(screen.getByRole('button', { name: 'Switch' })).toBeDisabled();
    expect(alpha).not.toBe(bravo);
  });

  it('"+ New" asks for a name, refuses blanks, and creates and switches to a boat', () => {
    const { alpha } = twoVehicles();
    mount();
    fireEvent.click(screen.getByRole('button', { name: '+ New' }));
    const dialog = within(screen.getByRole('dialog', { name: 'Add New Vehicle' }));
    expect(dialog.getByText('What would you like to call this new vehicle?')).toBeInTheDocument();
    const create = dialog.getByRole('button', { name: 'Create' });
    const input = dialog.getByPlaceholderText('e.g. Sea Breeze, Second Boat...');
    expect(create).toBeDisabled();
    fireEvent.change(input, { target: { value: '   ' } });
    expect(create).toBeDisabled();
    fireEvent.change(input, { target: { value: '  Second Boat ' } });
    fireEvent.click(create);
    expect(screen.queryByRole('dialog')).toBeNull();
    const active = getActiveVehicleId();
    expect(active).not.toBe(alpha);
    expect(getVehiclesMap()[active]?.config).toMatchObject({
      lt_vessel_name: 'Second Boat',
      lt_vehicle_type: 'boat',
    });
    expect(selector().selectedOptions[0]?.textContent).toBe('Second Boat (Active)');
  });

  it.each<[string, string]>([
    ['imperial', 'Match units (°F)'],
    ['metric', 'Match units (°C)'],
  ])('under %s the temperature choice reads "%s"', (unit, label) => {
    setItem('lt_unit', unit);
    mount();
    const temp = screen.getByLabelText('Temperature') as HTMLSelectElement;
    expect([...temp.options].map((o) => o.textContent)).toEqual([
      label,
      'Fahrenheit (°F)',
      'Celsius (°C)',
    ]);
    fireEvent.change(temp, { target: { value: 'c' } });
    expect(getItem('lt_temp_unit')).toBe('c');
  });

  it('the time zone lists the runtime’s zones and stores the choice', () => {
    mount();
    const zone = screen.getByLabelText('Time Zone') as HTMLSelectElement;
    expect([...zone.options].map((o) => o.value)).toContain('Pacific/Kiritimati');
    fireEvent.change(zone, { target: { value: 'Pacific/Kiritimati' } });
    expect(getItem('lt_tz')).toBe('Pacific/Kiritimati');
  });

  // The computer's zone is stubbed to one the runtime lists but not first, so an unmatched select
  // (which shows its first option) cannot pass for it.
  it.each<[string, string | null, string, string]>([
    ['empty: the computer’s zone, kept empty', '', 'Asia/Tokyo', ''],
    ['absent: the computer’s zone, written as shown', null, 'Asia/Tokyo', 'Asia/Tokyo'],
    ['a listed zone', 'Pacific/Kiritimati', 'Pacific/Kiritimati', 'Pacific/Kiritimati'],
    ['a zone the runtime does not list', 'Mars/Olympus', 'Mars/Olympus', 'Mars/Olympus'],
  ])('the time zone with lt_tz %s', (_case, stored, shown, saved) => {
    const real = Intl.DateTimeFormat.prototype.resolvedOptions;
    const spy = vi
      .spyOn(Intl.DateTimeFormat.prototype, 'resolvedOptions')
      .mockImplementation(function (this: Intl.DateTimeFormat) {
        return { ...real.call(this), timeZone: 'Asia/Tokyo' };
      });
    try {
      if (stored !== null) setItem('lt_tz', stored);
      mount();
      const zone = screen.getByLabelText('Time Zone') as HTMLSelectElement;
      expect(zone.value).toBe(shown);
      expect(zone.selectedOptions[0]?.textContent).toBe(shown);
      // Another field's edit writes the whole snapshot back.
      fireEvent.change(screen.getByLabelText('Units'), { target: { value: 'metric' } });
      expect(getItem('lt_unit')).toBe('metric');
      expect(getItem('lt_tz')).toBe(saved);
      expect(zone.value).toBe(shown);
    } finally {
      spy.mockRestore();
    }
  });
});

describe('deleting the vehicle', () => {
  it('is disabled, with the line, while only one vehicle exists', () => {
    createLocalVehicle('Solo', 'boat');
    mount();
    expect(screen.getByRole('button', { name: 'Delete this Vehicle' })).toBeDisabled();
    expect(
      screen.getByText(
        'You cannot delete your only vehicle. To remove everything, delete your account in the Account tab.',
      ),
    ).toBeInTheDocument();
  });

  it('"Delete Permanently" needs the box ticked, then deletes the active vehicle here', () => {
    const { alpha, bravo } = twoVehicles();
    mount();
    fireEvent.click(screen.getByRole('button', { name: 'Delete this Vehicle' }));
    const dialog = within(screen.getByRole('dialog', { name: 'Delete Vehicle' }));
    expect(
      dialog.getByText('Are you sure you want to delete Alpha? This action cannot be undone.'),
    ).toBeInTheDocument();
    const remove = dialog.getByRole('button', { name: 'Delete Permanently' });
    expect(remove).toBeDisabled();
    fireEvent.click(
      dialog.getByLabelText(
        'I understand that all account information and device data for this vehicle will be permanently deleted.',
      ),
    );
    expect(remove).toBeEnabled();
    fireEvent.click(remove);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(Object.keys(getVehiclesMap())).toEqual([bravo]);
    expect(getActiveVehicleId()).toBe(bravo);
    expect(alpha in getVehiclesMap()).toBe(false);
    expect(screen.getByRole('button', { name: 'Delete this Vehicle' })).toBeDisabled();
  });
});

describe('the Device Password field', () => {
  function field() {
    return within(screen.getByRole('group', { name: 'Device Password' }));
  }

  function passwordInput() {
    return field().getByPlaceholderText('Auto-generated per vehicle') as HTMLInputElement;
  }

  it('"🎲 Regenerate" gives 8 characters with at least 2 capitals, 3 small letters and 2 digits', () => {
    createLocalVehicle('Alpha', 'boat');
    mount();
    openAdvanced();
    fireEvent.click(field().getByRole('button', { name: 'Show' }));
    const before = passwordInput().value;
    expect(before).toHaveLength(8);
    fireEvent.click(field().getByRole('button', { name: 'Edit' }));
    for (let i = 0; i < 20; i++) {
      fireEvent.click(field().getByRole('button', { name: '🎲 Regenerate' }));
      const pw = passwordInput().value;
      expect(pw).toMatch(/^[A-HJ-NP-Za-km-z2-9]{8}$/);
      expect(pw.replace(/[^A-Z]/g, '').length).toBeGreaterThanOrEqual(2);
      expect(pw.replace(/[^a-z]/g, '').length).toBeGreaterThanOrEqual(3);
      expect(pw.replace(/[^0-9]/g, '').length).toBeGreaterThanOrEqual(2);
    }
    // Nothing is stored before the change is confirmed.
    expect(getItem('sh_local_password')).toBe(before);
  });

  it('an unchanged "Save" just closes editing; "Cancel" drops an edit', () => {
    createLocalVehicle('Alpha', 'boat');
    mount();
    openAdvanced();
    const before = passwordInput().value;
    fireEvent.click(field().getByRole('button', { name: 'Edit' }));
    fireEvent.click(field().getByRole('button', { name: 'Save' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(field().getByRole('button', { name: 'Edit' })).toBeInTheDocument();

    fireEvent.click(field().getByRole('button', { name: 'Edit' }));
    fireEvent.change(passwordInput(), { target: { value: 'Changed23' } });
    fireEvent.click(field().getByRole('button', { name: 'Cancel' }));
    expect(passwordInput().value).toBe(before);
    expect(passwordInput()).toHaveAttribute('readonly');
  });

  async function changeTo(password: string) {
    fireEvent.click(field().getByRole('button', { name: 'Edit' }));
    fireEvent.change(passwordInput(), { target: { value: password } });
    fireEvent.click(field().getByRole('button', { name: 'Save' }));
    const dialog = within(screen.getByRole('dialog', { name: 'Change the device password?' }));
    expect(
      dialog.getByText(/This pushes the new password to every device on this vehicle\./),
    ).toBeInTheDocument();
    fireEvent.click(dialog.getByRole('button', { name: 'Yes, change it' }));
    expect(dialog.getByRole('button', { name: 'Updating…' })).toBeDisabled();
    await field().findByRole('status');
    expect(screen.queryByRole('dialog')).toBeNull();
  }

  it('a confirmed change with no Shelly device is saved here and in the cloud', async () => {
    const vid = createLocalVehicle('Alpha', 'boat');
    const { sent, cloud } = stubCloud(200);
    mount({ cloud });
    openAdvanced();
    await changeTo('NewPass23');
    expect(field().getByRole('status')).toHaveTextContent(
      '✓ Password saved (no reachable Shelly devices to update).',
    );
    expect(field().getByRole('status')).not.toHaveTextContent('✗');
    expect([getItem('sh_local_password'), getItem('sh_local_password_vid')]).toEqual([
      'NewPass23',
      vid,
    ]);
    expect(sent).toEqual([{ method: 'POST', url: 'https://cloud.test/api/devicepw' }]);
    expect(passwordInput().value).toBe('NewPass23');
  });

  it('a refused cloud save adds the ✗ line; a Shelly device that did not take it is named', async () => {
    createLocalVehicle('Alpha', 'boat');
    saveDevices([
      {
        id: 'tqm_sh_bilge0001',
        type: 'shelly_sensor',
        role: 'Flood Sensor',
        name: 'Bilge',
        shellyDeviceId: 'shellyflood-1',
        localIp: '192.168.1.50',
      },
    ]);
    mount({ cloud: stubCloud(500).cloud });
    openAdvanced();
    await changeTo('NewPass23');
    const status = field().getByRole('status');
    expect(status).toHaveTextContent('Saved, but 1 device(s) did NOT update: Bilge.');
    expect(status).toHaveTextContent(
      "✗ The new password could not be saved to the cloud — this vehicle's other devices still use the old one. Save it again when online.",
    );
    // Stored here all the same: the devices that did take it know the new one.
    expect(getItem('sh_local_password')).toBe('NewPass23');
  });

  it('a member who may not change secrets sees no "Edit"', () => {
    createLocalVehicle('Alpha', 'boat');
    setItem('lt_my_role', 'admin');
    mount();
    openAdvanced();
    expect(passwordInput()).toHaveAttribute('readonly');
    expect(field().queryByRole('button', { name: 'Edit' })).toBeNull();
  });
});

describe('the Vehicle Wi-Fi card', () => {
  function card() {
    return within(screen.getByRole('group', { name: 'Vehicle Wi-Fi' }));
  }

  const router = (fields: Partial<DeviceRecord> = {}): DeviceRecord => ({
    id: 'tqm_net_0a1b2c3d4e5f',
    type: 'network_device',
    role: 'Connectivity',
    name: 'Mast Router',
    ...fields,
  });

  it.each<[string, string, DeviceRecord[], boolean, string[]]>([
    [
      'a monitor without a router',
      'monitor',
      [],
      false,
      ["Only the owner or a co-owner can see or change the vehicle's network password."],
    ],
    [
      'an enabled router with a stored network',
      'coowner',
      [router()],
      true,
      ['🔒 Controlled by Mast Router. This vehicle is on BoatNet.', 'Open router settings →'],
    ],
    [
      'a router takes precedence over a monitor’s line',
      'monitor',
      [router({ name: '' })],
      true,
      ['🔒 Controlled by the router.'],
    ],
    [
      'only a hub',
      'coowner',
      [{ id: 'hub_abc', type: 'network_device', role: 'Hub', hubRole: true }],
      false,
      ['No network saved for this vehicle yet.', '+ Save a network'],
    ],
    ['a disabled router', 'coowner', [router({ enabled: false })], true, ['📶 BoatNet']],
  ])('%s', (_n, role, devices, stored, shown) => {
    const vid = createLocalVehicle('Alpha', 'boat');
    setItem('lt_my_role', role);
    saveDevices(devices);
    if (stored) storeVehicleWifiLocal(vid, 'BoatNet', 'pw', 1);
    mount();
    openAdvanced();
    for (const text of shown) expect(card().getByText(text)).toBeInTheDocument();
  });

  it('"Open router settings →" navigates to the devices tab', () => {
    createLocalVehicle('Alpha', 'boat');
    saveDevices([router()]);
    const seen = listen('navigate_view');
    mount();
    openAdvanced();
    fireEvent.click(card().getByRole('button', { name: 'Open router settings →' }));
    expect(seen).toEqual(['devices']);
  });

  it('saves, shows masked then revealed, and forgets a network', async () => {
    const vid = createLocalVehicle('Alpha', 'boat');
    const { sent, cloud } = stubCloud(500);
    mount({ cloud });
    openAdvanced();
    fireEvent.click(card().getByRole('button', { name: '+ Save a network' }));
    fireEvent.change(card().getByPlaceholderText('e.g. BoatNetwork'), {
      target: { value: ' BoatNet ' },
    });
    fireEvent.change(card().getByLabelText('Password'), { target: { value: 'harbour-2026' } });
    fireEvent.click(card().getByRole('button', { name: 'Save' }));
    // The cloud refused (500), but the copy on this computer stands.
    expect(card().getByText('Saved on this device.')).toBeInTheDocument();
    expect(card().getByText('📶 BoatNet')).toBeInTheDocument();
    expect(card().getByText(/^•{12} · saved /)).toBeInTheDocument();
    fireEvent.click(card().getByRole('button', { name: '👁️ Reveal' }));
    expect(card().getByText(/^harbour-2026 · saved /)).toBeInTheDocument();
    fireEvent.click(card().getByRole('button', { name: '🙈 Hide' }));
    await waitFor(() =>
      expect(sent).toEqual([{ method: 'POST', url: 'https://cloud.test/api/wificred' }]),
    );

    fireEvent.click(card().getByRole('button', { name: 'Forget' }));
    expect(card().getByText('Network forgotten.')).toBeInTheDocument();
    expect(card().getByText('No network saved for this vehicle yet.')).toBeInTheDocument();
    expect(getItem(`sh_wifi_${vid}`)).toBeNull();
  });

  it('an open network reads "(open network)"; an SSID of blanks forgets it and sends nothing', async () => {
    const vid = createLocalVehicle('Alpha', 'boat');
    storeVehicleWifiLocal(vid, 'OpenNet', '', 0);
    const { sent, cloud } = stubCloud();
    mount({ cloud });
    openAdvanced();
    expect(card().getByText('(open network)')).toBeInTheDocument();
    fireEvent.click(card().getByRole('button', { name: 'Edit' }));
    fireEvent.change(card().getByPlaceholderText('e.g. BoatNetwork'), { target: { value: '   ' } });
    fireEvent.click(card().getByRole('button', { name: 'Save' }));
    expect(card().getByText('Network forgotten.')).toBeInTheDocument();
    expect(getItem(`sh_wifi_${vid}`)).toBeNull();
    await new Promise((r) => setTimeout(r, 50));
    expect(sent).toEqual([]);
  });

  it('follows role_updated', () => {
    const vid = createLocalVehicle('Alpha', 'boat');
    storeVehicleWifiLocal(vid, 'BoatNet', 'pw', 0);
    mount();
    openAdvanced();
    expect(card().getByText('📶 BoatNet')).toBeInTheDocument();
    act(() => {
      setItem('lt_my_role', 'control');
      emitWindowEvent('role_updated');
    });
    expect(card().queryByText('📶 BoatNet')).toBeNull();
    expect(
      card().getByText(
        "Only the owner or a co-owner can see or change the vehicle's network password.",
      ),
    ).toBeInTheDocument();
  });
});

describe('devices: the list, removal and the add-device tiles', () => {
  const shelly = (localIp?: string): DeviceRecord => ({
    id: 'tqm_sh_bilge0001',
    type: 'shelly_sensor',
    role: 'Flood Sensor',
    name: 'Bilge',
    shellyDeviceId: 'shellyflood-1',
    ...(localIp === undefined ? {} : { localIp }),
  });

  function openRemoval() {
    fireEvent.click(screen.getByTitle('Device Settings'));
    fireEvent.click(screen.getByRole('button', { name: '🗑️ Remove device' }));
    return within(screen.getByRole('dialog', { name: 'Remove Device' }));
  }

  const RESET =
    'Also factory reset the device — erases its Wi-Fi credentials and settings so it can be set up fresh.';
  const UNKNOWN =
    "⚠️ This device's local IP isn't known, so the reset signal can't be sent. It will only be removed from the app.";

  it('"🗑️ Remove device" opens the dialog unticked; a known address offers "Reset & Remove"', () => {
    createLocalVehicle('Alpha', 'boat');
    saveDevices([shelly('192.168.1.50')]);
    mount({ tab: 'devices' });
    const dialog = openRemoval();
    expect(
      dialog.getByText(
        'Remove Bilge from this vehicle? It will no longer be monitored in the app.',
      ),
    ).toBeInTheDocument();
    const box = dialog.getByLabelText(RESET);
    expect(box).not.toBeChecked();
    expect(
      dialog.getByText('Requires being on the same Wi-Fi network as the device.'),
    ).toBeVisible();
    expect(dialog.getByRole('button', { name: 'Remove' })).toBeInTheDocument();
    fireEvent.click(box);
    expect(dialog.getByRole('button', { name: 'Reset & Remove' })).toBeInTheDocument();
    fireEvent.click(dialog.getByRole('button', { name: 'Cancel' }));
    expect(getDevices()).toHaveLength(1);
  });

  it.each<[string, string | undefined]>([
    ['no local IP', undefined],
    ['an address aimed elsewhere', '127.0.0.1:8722/api/hub/clear?'],
  ])('%s: the ⚠️ line, no "Reset & Remove", nothing sent, the record removed', async (_n, ip) => {
    createLocalVehicle('Alpha', 'boat');
    saveDevices([shelly(ip)]);
    mount({ tab: 'devices' });
    const dialog = openRemoval();
    expect(dialog.getByText(UNKNOWN)).toBeInTheDocument();
    fireEvent.click(dialog.getByLabelText(RESET));
    expect(dialog.queryByRole('button', { name: 'Reset & Remove' })).toBeNull();
    fireEvent.click(dialog.getByRole('button', { name: 'Remove' }));
    await screen.findByText('No devices configured. Go to "+ Add a device" to get started.');
    expect(getDevices()).toEqual([]);
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(shell.calls.filter((c) => c.cmd === 'lan_http_request')).toEqual([]);
  });

  it('a browser build explains that it cannot reset the sensor', () => {
    createLocalVehicle('Alpha', 'boat');
    saveDevices([shelly('192.168.1.50')]);
    mount({ tab: 'devices', localNetwork: false });
    const dialog = openRemoval();
    expect(dialog.queryByRole('checkbox')).toBeNull();
    expect(
      dialog.getByText(/^Factory-resetting the sensor as well isn't possible from a browser/),
    ).toBeInTheDocument();
  });

  it('the tiles open a landed wizard as an overlay; closing it reloads the list', () => {
    createLocalVehicle('Alpha', 'boat');
    function FakeWizard({ onClose }: AddDeviceWizardProps) {
      return (
        <button
          type="button"
          onClick={() => {
            // As a wizard that stores its record without announcing it.
            setItem('lt_devices', JSON.stringify([shelly('192.168.1.50')]));
            onClose();
          }}
        >
          Finish wizard
        </button>
      );
    }
    mount({ tab: 'devices', wizards: { shelly: FakeWizard } });
    fireEvent.click(screen.getByRole('tab', { name: '+ Add a device' }));
    const tiles = screen.getAllByRole('button').filter((b) => b.className === 'tile-btn');
    expect(tiles.map((t) => t.querySelector('span:nth-child(2)')?.textContent)).toEqual([
      'Hub',
      'Shelly Sensor',
      'LinkTap Valve',
      'GPS / Location',
      'Router / Connectivity',
      'Camera',
    ]);
    expect(tiles.filter((t) => t.textContent?.includes('Not built yet'))).toHaveLength(5);
    fireEvent.click(tiles[1] as HTMLElement);
    expect(screen.getByTestId('modal-backdrop')).toHaveStyle({
      background: 'rgba(0, 0, 0, 0.8)',
    });
    fireEvent.click(screen.getByRole('button', { name: 'Finish wizard' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(screen.getByRole('tab', { name: 'Configuration' }));
    expect(screen.getByText('Bilge')).toBeInTheDocument();
  });
});
