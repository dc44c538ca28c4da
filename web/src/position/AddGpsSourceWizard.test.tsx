// The GPS source wizard through its screen, with the fake shell: the kinds each build offers, the
// records a filled-in form stores, the refusals, the sign-in kept out of the record, and the test
// read with what was typed.
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { failWith } from '../bridge/testing/fakeShell';
import { flushSecretWrites } from '../bridge/secretStore';
import { getItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { getDevices, type DeviceRecord } from '../core/VehicleManager';
import { AddGpsSourceWizard, LAN_KIND_REASON, SOCKET_KIND_REASON } from './AddGpsSourceWizard';
import { LOCATION_DENIED_TEXT, PEPLINK_REFUSED_TEXT } from './gpsReaders';
import { ADDRESS_REQUIRED_TEXT, PORT_RANGE_TEXT } from './gpsSourceForm';

const { shell, keyring } = setupProfile();

afterEach(() => {
  vi.restoreAllMocks();
});

const RMC = '$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n';
const MAC_AGENT = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)';
const LINUX_AGENT = 'Mozilla/5.0 (X11; Linux x86_64)';
const LABELS = [
  'This phone / device',
  'Peplink router GPS',
  'Cradlepoint router GPS',
  'NMEA 0183 over TCP/UDP',
];

function open(localDeviceHttp = true) {
  const onClose = vi.fn();
  render(<AddGpsSourceWizard onClose={onClose} localDeviceHttp={localDeviceHttp} />);
  return onClose;
}

const kindButton = (label: string) =>
  screen.getByText(label, { selector: 'strong' }).closest('button') as HTMLButtonElement;

function chooseKind(label: string) {
  fireEvent.click(kindButton(label));
}

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const type = (label: string, value: string) =>
  fireEvent.change(field(label), { target: { value } });
const button = (name: string | RegExp) => screen.getByRole('button', { name });

function added(): DeviceRecord[] {
  return getDevices().filter((d) => d.type === 'gps_source');
}

describe('the kinds', () => {
  it.each<
    [string, { shell: boolean; lan: boolean; agent?: string }, Record<string, string | null>]
  >([
    [
      'a browser build',
      { shell: false, lan: false },
      {
        'This phone / device': null,
        'Peplink router GPS': LAN_KIND_REASON,
        'Cradlepoint router GPS': LAN_KIND_REASON,
        'NMEA 0183 over TCP/UDP': SOCKET_KIND_REASON,
      },
    ],
    [
      'LAN access outside the shell',
      { shell: false, lan: true },
      {
        'This phone / device': null,
        'Peplink router GPS': null,
        'Cradlepoint router GPS': null,
        'NMEA 0183 over TCP/UDP': SOCKET_KIND_REASON,
      },
    ],
    [
      'the desktop shell with a location service (macOS)',
      { shell: true, lan: true },
      Object.fromEntries(LABELS.map((l) => [l, null])),
    ],
    [
      'the desktop shell without a location service (Linux)',
      { shell: true, lan: true, agent: LINUX_AGENT },
      Object.fromEntries(LABELS.slice(1).map((l) => [l, null])),
    ],
  ])('%s', (_name, env, reasons) => {
    if (!env.shell) shell.uninstall();
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(env.agent ?? MAC_AGENT);
    open(env.lan);
    expect(
      screen.getAllByRole('button', { name: /router GPS|phone|NMEA/ }).map((b) => b.textContent),
    ).toEqual(Object.keys(reasons).map((label) => expect.stringContaining(label)));
    for (const [label, reason] of Object.entries(reasons)) {
      const b = kindButton(label);
      if (reason === null) {
        expect(b).toBeEnabled();
        expect(b).not.toHaveTextContent(LAN_KIND_REASON);
      } else {
        expect(b).toBeDisabled();
        expect(b).toHaveTextContent(reason);
      }
    }
  });

  it('choosing a kind fills in its port; "← Change" goes back to the kinds', () => {
    open();
    chooseKind('NMEA 0183 over TCP/UDP');
    expect(field('Port').value).toBe('10110');
    fireEvent.click(button('← Change'));
    chooseKind('Peplink router GPS');
    expect(field('Port').value).toBe('443');
    expect(field('Router username').value).toBe('admin');
    expect(field('Name').placeholder).toBe('Peplink router GPS');
  });
});

describe('the record', () => {
  beforeEach(() => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(MAC_AGENT);
  });
  const ROWS: [string, string, () => void, Record<string, unknown>, string[]][] = [
    [
      'a Peplink source without a port',
      'Peplink router GPS',
      () => {
        type('Router address', ' 192.168.1.1 ');
        type('Port', '');
      },
      {
        type: 'gps_source',
        role: 'GPS',
        name: 'Peplink router GPS',
        gpsSource: 'peplink',
        gpsHost: '192.168.1.1',
        gpsPollSec: 120,
        gpsMode: 'poll',
      },
      ['gpsPort', 'gpsProtocol', 'gpsInstallId'],
    ],
    [
      '"15 minutes" on a Cradlepoint, which cannot listen',
      'Cradlepoint router GPS',
      () => {
        type('Name', '  Mast router ');
        type('Router address', '10.0.0.1');
        type('Update every', '900');
      },
      {
        name: 'Mast router',
        gpsSource: 'cradlepoint',
        gpsHost: '10.0.0.1',
        gpsPort: 80,
        gpsPollSec: 900,
        gpsMode: 'poll',
      },
      ['gpsProtocol', 'gpsInstallId'],
    ],
    [
      'a phone source in live mode',
      'This phone / device',
      () => type('Update mode', 'listen'),
      { name: 'This phone / device', gpsSource: 'phone', gpsMode: 'listen', gpsPollSec: 120 },
      ['gpsHost', 'gpsPort', 'gpsProtocol'],
    ],
    [
      'an NMEA source over UDP',
      'NMEA 0183 over TCP/UDP',
      () => {
        type('Source address', '192.168.1.10');
        type('Protocol', 'udp');
        type('Update every', '30');
      },
      {
        gpsSource: 'nmea',
        gpsHost: '192.168.1.10',
        gpsPort: 10110,
        gpsProtocol: 'udp',
        gpsPollSec: 30,
        gpsMode: 'poll',
      },
      ['gpsInstallId'],
    ],
  ];

  it.each(ROWS)('%s', async (_name, kind, fill, want, absent) => {
    const onClose = open();
    chooseKind(kind);
    fill();
    fireEvent.click(button('Add Source'));
    expect(await screen.findByText('GPS Source Added!')).toBeVisible();
    const [record] = added();
    expect(added()).toHaveLength(1);
    expect(record).toMatchObject(want);
    expect(record?.id).toMatch(/^tqm_gps_[a-z0-9]{9}$/);
    for (const key of absent) expect(record).not.toHaveProperty(key);
    // Nothing empty is written.
    for (const value of Object.values(record ?? {})) {
      expect(value === '' || value === undefined || value === null).toBe(false);
    }
    if (kind === 'This phone / device') {
      expect(record?.gpsInstallId).toMatch(/^inst_[a-z0-9]{12}$/);
      expect(record?.gpsInstallId).toBe(getItem('tqm_install_id'));
    }
    fireEvent.click(button('Done'));
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('the sign-in goes to gps_cred_<id> only, never into the record', async () => {
    open();
    chooseKind('Peplink router GPS');
    type('Router address', '192.168.1.1');
    type('Router password', 'p@ss w0rd');
    fireEvent.click(button('Add Source'));
    await screen.findByText('GPS Source Added!');
    const [record] = added();
    await flushSecretWrites();
    expect(JSON.parse(keyring.get(`gps_cred_${record?.id}`) ?? '{}')).toEqual({
      username: 'admin',
      password: 'p@ss w0rd',
    });
    const stored = getItem('lt_devices') ?? '';
    expect(stored).not.toContain('p@ss w0rd');
    expect(stored).not.toMatch(/password|username/i);
  });

  it('a phone or NMEA source keeps no sign-in', async () => {
    open();
    chooseKind('NMEA 0183 over TCP/UDP');
    type('Source address', '127.0.0.1');
    fireEvent.click(button('Add Source'));
    await screen.findByText('GPS Source Added!');
    await flushSecretWrites();
    expect([...keyring.keys()].filter((k) => k.startsWith('gps_cred_'))).toEqual([]);
  });
});

describe('what is refused', () => {
  it('"Add Source" for NMEA with an empty address says why and adds nothing', () => {
    open();
    chooseKind('NMEA 0183 over TCP/UDP');
    type('Source address', '   ');
    expect(button('🧪 Test')).toBeDisabled();
    fireEvent.click(button('Add Source'));
    expect(screen.getByText(ADDRESS_REQUIRED_TEXT)).toBeVisible();
    expect(added()).toEqual([]);
    expect(screen.queryByText('GPS Source Added!')).toBeNull();
  });

  it.each(['70000', '0', '-1', '8.5', 'abc'])('the port "%s" is no port', (port) => {
    open();
    chooseKind('NMEA 0183 over TCP/UDP');
    type('Source address', '127.0.0.1');
    type('Port', port);
    expect(screen.getByText(PORT_RANGE_TEXT)).toBeVisible();
    expect(button('🧪 Test')).toBeDisabled();
    fireEvent.click(button('Add Source'));
    expect(added()).toEqual([]);
    expect(screen.queryByText('GPS Source Added!')).toBeNull();
    type('Port', '65535');
    expect(screen.queryByText(PORT_RANGE_TEXT)).toBeNull();
    expect(button('🧪 Test')).toBeEnabled();
  });

  it('Escape and "Cancel" close without writing', () => {
    const onClose = open();
    chooseKind('Peplink router GPS');
    type('Router address', '192.168.1.1');
    type('Router password', 'secret-pw');
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.click(button('Cancel'));
    expect(onClose).toHaveBeenCalledTimes(2);
    expect(added()).toEqual([]);
    expect([...keyring.keys()].filter((k) => k.startsWith('gps_cred_'))).toEqual([]);
  });
});

describe('"🧪 Test"', () => {
  const result = () => screen.findByTestId('gps-test-result');

  it('reads the typed NMEA source: host, port and protocol, and shows the fix', async () => {
    shell.answer('read_nmea', RMC);
    open();
    chooseKind('NMEA 0183 over TCP/UDP');
    type('Source address', ' 127.0.0.1 ');
    type('Port', '10111');
    fireEvent.click(button('🧪 Test'));
    expect((await result()).textContent).toBe('✓ Fix acquired: 48.1173° N, 11.5167° E');
    expect(shell.callsOf('read_nmea')).toEqual([
      { host: '127.0.0.1', port: 10111, protocol: 'tcp', timeoutMs: 5000 },
    ]);
    expect(added()).toEqual([]);
  });

  it('a failure shows its text; one without a text shows "Test failed."', async () => {
    shell.answer('read_nmea', failWith('connect to 127.0.0.1:10110 refused'));
    open();
    chooseKind('NMEA 0183 over TCP/UDP');
    type('Source address', '127.0.0.1');
    fireEvent.click(button('🧪 Test'));
    expect((await result()).textContent).toBe('connect to 127.0.0.1:10110 refused');
    shell.answer('read_nmea', failWith(''));
    fireEvent.click(button('🧪 Test'));
    await waitFor(() =>
      expect(screen.getByTestId('gps-test-result').textContent).toBe('Test failed.'),
    );
  });

  it('a Peplink without a port reads https on 443 with the typed sign-in, not a stored one', async () => {
    const seen: string[][] = [];
    shell.http.route('https://192.168.1.1/api/info.location', (request) => {
      seen.push(request.init.headers.filter(([k]) => k === 'Authorization').map(([, v]) => v));
      return {
        status: 200,
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({
          stat: 'ok',
          response: { location: { latitude: -33.8568, longitude: 151.2153, accuracy: 5 } },
        }),
      };
    });
    open();
    chooseKind('Peplink router GPS');
    type('Router address', '192.168.1.1');
    type('Port', '');
    type('Router username', '');
    fireEvent.click(button('🧪 Test'));
    expect((await result()).textContent).toBe('✓ Fix acquired: 33.8568° S, 151.2153° E (±5 m)');
    type('Router username', 'ops');
    type('Router password', 'p@ss w0rd');
    fireEvent.click(button('🧪 Test'));
    await waitFor(() => expect(seen).toHaveLength(2));
    expect(seen).toEqual([[], [`Basic ${Buffer.from('ops:p@ss w0rd').toString('base64')}`]]);
  });

  it('a refusing Peplink shows its text', async () => {
    shell.http.route('https://192.168.1.1/api/info.location', {
      status: 200,
      body: JSON.stringify({ stat: 'fail', code: 401 }),
    });
    open();
    chooseKind('Peplink router GPS');
    type('Router address', '192.168.1.1');
    fireEvent.click(button('🧪 Test'));
    expect((await result()).textContent).toBe(PEPLINK_REFUSED_TEXT);
  });

  it.each<[string, string, boolean]>([
    ['a Mac shell, where the settings open', MAC_AGENT, true],
    ['a browser on Linux, where they cannot', LINUX_AGENT, false],
  ])('a refused permission in %s', async (_name, agent, offered) => {
    if (!offered) shell.uninstall();
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(agent);
    shell.answer('macos_current_position', failWith(LOCATION_DENIED_TEXT));
    shell.answer('open_os_location_settings', null);
    Object.defineProperty(navigator, 'geolocation', {
      configurable: true,
      value: {
        getCurrentPosition: (_ok: unknown, fail: (e: { code: number; message: string }) => void) =>
          fail({ code: 1, message: 'User denied Geolocation' }),
      },
    });
    open();
    chooseKind('This phone / device');
    fireEvent.click(button('🧪 Test'));
    expect((await result()).textContent).toBe(LOCATION_DENIED_TEXT);
    const openSettings = screen.queryByRole('button', { name: '🔓 Open Location Settings' });
    if (!offered) {
      expect(openSettings).toBeNull();
      return;
    }
    fireEvent.click(openSettings as HTMLElement);
    await waitFor(() => expect(shell.callsOf('open_os_location_settings')).toHaveLength(1));
    expect(within(document.body).queryByText('GPS Source Added!')).toBeNull();
  });
});
