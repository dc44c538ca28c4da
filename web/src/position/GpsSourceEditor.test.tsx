// The GPS source's panel in the device list, with the list's save row: what a save stores, the
// port rule, the notes per kind, and the test of the stored source.
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { failWith } from '../bridge/testing/fakeShell';
import { setupProfile } from '../core/testing/profileFixture';
import type { DeviceRecord } from '../core/VehicleManager';
import { DeviceList } from '../devices';
import { PHONE_NOTE, ROUTER_SIGN_IN_NOTE, SAVE_NOTE } from './GpsSourceEditor';
import { GpsSourcePanel } from './GpsSourcePanel';
import { LOCATION_DENIED_TEXT, NO_COMPUTER_LOCATION_TEXT } from './gpsReaders';
import { PORT_RANGE_TEXT } from './gpsSourceForm';

const { shell } = setupProfile();
const MAC_AGENT = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)';

afterEach(() => {
  vi.restoreAllMocks();
});

const NMEA: DeviceRecord = {
  id: 'tqm_gps_nmea00001',
  type: 'gps_source',
  role: 'GPS',
  name: 'Chartplotter',
  enabled: true,
  gpsSource: 'nmea',
  gpsHost: '192.168.1.10',
  gpsPort: 10111,
  gpsProtocol: 'tcp',
  gpsPollSec: 120,
  gpsMode: 'poll',
};
const PHONE: DeviceRecord = {
  id: 'tqm_gps_phone0001',
  type: 'gps_source',
  role: 'GPS',
  name: 'Phone',
  gpsSource: 'phone',
  gpsMode: 'listen',
  gpsInstallId: 'inst_abcdefghijkl',
};
const PEPLINK: DeviceRecord = {
  id: 'tqm_gps_pep000001',
  type: 'gps_source',
  role: 'GPS',
  name: 'Mast',
  gpsSource: 'peplink',
  gpsHost: '192.168.50.1',
};

let current: DeviceRecord[] = [];

function List({ initial }: { initial: DeviceRecord[] }) {
  const [devices, setDevices] = useState(initial);
  return (
    <DeviceList
      devices={devices}
      setDevices={(update) =>
        setDevices((d) => {
          current = update(d);
          return current;
        })
      }
      expandedId={initial[0]?.id ?? null}
      onToggle={() => undefined}
      onRemove={() => undefined}
      panels={{ gps: GpsSourcePanel }}
    />
  );
}

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const type = (label: string, value: string) =>
  fireEvent.change(field(label), { target: { value } });
const stored = () => current[0] as DeviceRecord;

function renderList(device: DeviceRecord) {
  current = [device];
  render(<List initial={[device]} />);
}

describe('saving', () => {
  it('a cleared port is removed; the address is stored trimmed and the schedule as seconds', () => {
    renderList(NMEA);
    expect(field('Port').placeholder).toBe('auto');
    type('Port', '');
    type('Address', '  192.168.1.20 ');
    type('Update every', '900');
    expect(screen.getByText('Unsaved changes')).toBeVisible();
    expect(screen.getByText(SAVE_NOTE)).toBeVisible();
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(stored()).not.toHaveProperty('gpsPort');
    expect(stored()).toMatchObject({ gpsHost: '192.168.1.20', gpsPollSec: 900 });
    expect(screen.getByText('✓ Saved')).toBeVisible();
    expect(screen.getByText(SAVE_NOTE)).toBeVisible();
  });

  it.each<[string, number | undefined]>([
    ['0', undefined],
    ['-1', undefined],
    ['2000', 2000],
  ])('the port "%s" saves as %s', (port, want) => {
    renderList(NMEA);
    type('Port', port);
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(stored().gpsPort).toBe(want);
    expect('gpsPort' in stored()).toBe(want !== undefined);
  });

  it.each(['70000', '8.5', 'abc'])('the port "%s" is refused and nothing is saved', (port) => {
    renderList(NMEA);
    type('Port', port);
    expect(screen.getByText(PORT_RANGE_TEXT)).toBeVisible();
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(stored()).toEqual(NMEA);
    expect(screen.getByText('Unsaved changes')).toBeVisible();
  });

  it('live mode on an NMEA source shows its note and stores `listen`', () => {
    renderList(NMEA);
    type('Update mode', 'listen');
    expect(screen.getByText(/Live NMEA needs the desktop app\.$/)).toBeVisible();
    expect(screen.getByLabelText('Cloud update while stationary')).toBeVisible();
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(stored().gpsMode).toBe('listen');
  });
});

describe('per kind', () => {
  it('a phone source has no address, its own note, and its stored mode', () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(MAC_AGENT);
    renderList(PHONE);
    expect(screen.getByText(PHONE_NOTE)).toBeVisible();
    expect(screen.queryByLabelText('Address')).toBeNull();
    expect(screen.queryByLabelText('Port')).toBeNull();
    expect(field('Update mode').value).toBe('listen');
    expect(field('Cloud update while stationary').value).toBe('120');
    expect(screen.queryByText(ROUTER_SIGN_IN_NOTE)).toBeNull();
  });

  it('a phone source in a shell without a location service says so, and its test gets the shell’s text', async () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (X11; Linux x86_64)');
    shell.answer('macos_current_position', failWith(NO_COMPUTER_LOCATION_TEXT));
    // The web view's own request is what the shell denies: it must not be asked.
    const getCurrentPosition = vi.fn();
    Object.defineProperty(navigator, 'geolocation', {
      configurable: true,
      value: { getCurrentPosition },
    });
    renderList(PHONE);
    expect(screen.getByText(`⚠️ ${NO_COMPUTER_LOCATION_TEXT}`)).toBeVisible();
    expect(screen.queryByText(PHONE_NOTE)).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '🧪 Test GPS' }));
    await waitFor(() =>
      expect(screen.getAllByText(`⚠️ ${NO_COMPUTER_LOCATION_TEXT}`)).toHaveLength(2),
    );
    expect(shell.callsOf('macos_current_position')).toHaveLength(1);
    expect(getCurrentPosition).not.toHaveBeenCalled();
    expect(screen.queryByText(LOCATION_DENIED_TEXT, { exact: false })).toBeNull();
    Reflect.deleteProperty(navigator, 'geolocation');
  });

  it('a router source has the sign-in note and no mode', () => {
    renderList(PEPLINK);
    expect(screen.getByText(ROUTER_SIGN_IN_NOTE)).toBeVisible();
    expect(screen.queryByLabelText('Update mode')).toBeNull();
    expect(screen.getByText(/^Source:/)).toHaveTextContent('Source: Peplink router GPS');
  });
});

describe('"🧪 Test GPS"', () => {
  it('reads the stored source and shows "✓ " with the fix, or "⚠️ " with the failure', async () => {
    shell.answer(
      'read_nmea',
      '$GPGGA,123519,4807.038,N,01131.000,E,1,08,1.2,545.4,M,46.9,M,,*4D\r\n',
    );
    renderList(NMEA);
    const row = screen.getByTestId(`device-row-${NMEA.id}`);
    fireEvent.click(within(row).getByRole('button', { name: '🧪 Test GPS' }));
    expect(
      await within(row).findByText('✓ Fix acquired: 48.1173° N, 11.5167° E (±6 m)'),
    ).toBeVisible();
    expect(shell.callsOf('read_nmea')).toEqual([
      { host: '192.168.1.10', port: 10111, protocol: 'tcp', timeoutMs: 5000 },
    ]);
    shell.answer('read_nmea', '');
    fireEvent.click(within(row).getByRole('button', { name: '🧪 Test GPS' }));
    expect(await within(row).findByText(/^⚠️ Connected, but no valid position/)).toBeVisible();
  });
});
