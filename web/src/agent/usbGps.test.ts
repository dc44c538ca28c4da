import { describe, expect, it } from 'vitest';
import { failWith, setupFakeShell } from '../bridge/testing/fakeShell';
import {
  chooseGpsDevice,
  installUsbGps,
  listSerialPorts,
  parseSerialPorts,
  parseUsbGpsLog,
} from './usbGps';

const shell = setupFakeShell();
const RMC = '$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A';
const H = '192.168.8.1';

describe('parseUsbGpsLog', () => {
  it.each([
    [
      'a sentence wins over everything',
      `[usb-gps] receiver: /dev/ttyACM0\n[usb-gps] OK — receiving NMEA: ${RMC}\n[usb-gps] \n[usb-gps] Done.`,
      { ok: true, driversReady: true, text: `Receiver working — receiving NMEA: ${RMC}` },
    ],
    [
      'the plain dash form',
      'OK - receiving NMEA: $GNGGA,1\r\n',
      { ok: true, driversReady: true, text: 'Receiver working — receiving NMEA: $GNGGA,1' },
    ],
    [
      'an error, its word removed',
      'Updated\n[usb-gps] ERROR: opkg update failed — is the router online?\n',
      { ok: false, driversReady: false, text: 'opkg update failed — is the router online?' },
    ],
    [
      'the update failure in any case still means no drivers',
      '[usb-gps] note: OPKG UPDATE FAILED earlier\n[usb-gps] receiver: /dev/ttyACM0\n[usb-gps] Done.',
      { ok: true, driversReady: false, text: 'Done.' },
    ],
    [
      'a warning with what follows, keep-alive lines dropped',
      '[usb-gps] installing USB serial kernel modules\nZORV_WORKING\n[usb-gps] WARNING: no NMEA in 8s. It may (a cold\nZORV_WORKING\n[usb-gps]          start can take minutes).\n[usb-gps] \n[usb-gps] Done.',
      {
        ok: true,
        driversReady: true,
        text: '⚠️ no NMEA in 8s. It may (a cold start can take minutes). Done.',
      },
    ],
    [
      'the last line otherwise',
      '[usb-gps] receiver: /dev/x\nZORV_WORKING\n',
      { ok: true, driversReady: true, text: 'receiver: /dev/x' },
    ],
    ['nothing at all', '\n  \nZORV_WORKING\n', { ok: true, driversReady: true, text: 'Done.' }],
  ])('%s', (_name, output, want) => {
    expect(parseUsbGpsLog(output)).toEqual(want);
  });
});

describe('parseSerialPorts', () => {
  it.each([
    [
      '/dev/ttyUSB0\n/dev/ttyUSB1\n/dev/ttyUSB2\nZORV_AT_PORT=\n',
      { ports: ['/dev/ttyUSB0', '/dev/ttyUSB1'], atPort: '/dev/ttyUSB2' },
    ],
    [
      '/dev/ttyUSB2\n/dev/ttyUSB3\n  /dev/ttyACM0 \nZORV_AT_PORT="/dev/ttyUSB3"',
      { ports: ['/dev/ttyUSB2', '/dev/ttyACM0'], atPort: '/dev/ttyUSB3' },
    ],
    ["/dev/ttyUSB1\nZORV_AT_PORT='/dev/ttyUSB1'\r\n", { ports: [], atPort: '/dev/ttyUSB1' }],
    [
      // Only whole device paths count; an AT port that is no device path is ignored.
      '/dev/ttyUSB*\n/dev/ttyUSB0;x\nsh: oops\n/dev/ttyUSB0\n/dev/ttyUSB0\nZORV_AT_PORT=ttyUSB0',
      { ports: ['/dev/ttyUSB0'], atPort: '/dev/ttyUSB2' },
    ],
  ])('%j', (output, want) => {
    expect(parseSerialPorts(output)).toEqual(want);
  });
});

describe('the wrappers', () => {
  it('refuse before any call', async () => {
    const outside = () => shell.uninstall();
    const inside = () => undefined;
    const cases: [() => void, () => Promise<unknown>, unknown][] = [
      [
        outside,
        () => installUsbGps(H, 'pw', false),
        {
          ok: false,
          driversReady: false,
          text: 'Installing USB GPS drivers needs the desktop app.',
        },
      ],
      [
        inside,
        () => installUsbGps('', 'pw', false),
        { ok: false, driversReady: false, text: 'This router has no saved address.' },
      ],
      [
        inside,
        () => installUsbGps(H, '', true),
        { ok: false, driversReady: false, text: "The router's admin password is needed." },
      ],
      [
        outside,
        () => listSerialPorts(H, 'pw'),
        {
          ok: false,
          ports: [],
          error: 'Listing serial devices needs the desktop app and the router password.',
        },
      ],
      [
        inside,
        () => listSerialPorts(H, ''),
        {
          ok: false,
          ports: [],
          error: 'Listing serial devices needs the desktop app and the router password.',
        },
      ],
      [
        inside,
        () => listSerialPorts('', 'pw'),
        {
          ok: false,
          ports: [],
          error: 'Listing serial devices needs the desktop app and the router password.',
        },
      ],
      [
        outside,
        () => chooseGpsDevice(H, 'pw', null),
        { ok: false, error: 'Choosing the GPS device needs the desktop app.' },
      ],
      [
        inside,
        () => chooseGpsDevice('', 'pw', null),
        { ok: false, error: 'This router has no saved address.' },
      ],
      [
        inside,
        () => chooseGpsDevice(H, '', '/dev/ttyACM0'),
        { ok: false, error: "The router's admin password is needed." },
      ],
    ];
    for (const [prepare, call, want] of cases) {
      shell.reset().install();
      prepare();
      expect(await call()).toEqual(want);
      expect(shell.calls).toEqual([]);
    }
  });

  it('pass their arguments and read the answers', async () => {
    shell.answers({
      setup_usb_gps: `[usb-gps] OK — receiving NMEA: ${RMC}\n`,
      list_router_serial_ports: '/dev/ttyACM0\nZORV_AT_PORT=\n',
      set_agent_gps_device: 'GPS receiver setting applied.',
    });
    expect(await installUsbGps(H, 'pw', true)).toMatchObject({ ok: true, driversReady: true });
    expect(await listSerialPorts(H, 'pw', 2222)).toEqual({
      ok: true,
      ports: ['/dev/ttyACM0'],
      atPort: '/dev/ttyUSB2',
    });
    expect(await chooseGpsDevice(H, 'pw', null)).toEqual({
      ok: true,
      message: 'GPS receiver setting applied.',
    });
    expect(shell.callsOf('setup_usb_gps')).toEqual([{ host: H, password: 'pw', force: true }]);
    expect(shell.callsOf('list_router_serial_ports')).toEqual([
      { host: H, password: 'pw', port: 2222 },
    ]);
    expect(shell.callsOf('set_agent_gps_device')).toEqual([
      { host: H, password: 'pw', device: null },
    ]);
  });

  it('give a failure its text, else their own fallback', async () => {
    const cases: [unknown, string, string, string][] = [
      [
        failWith('SSH sign-in failed'),
        'SSH sign-in failed',
        'SSH sign-in failed',
        'SSH sign-in failed',
      ],
      [
        failWith(''),
        'The USB GPS setup failed.',
        'Could not list the router’s serial devices.',
        'The GPS setting could not be applied.',
      ],
    ];
    for (const [answer, install, list, choose] of cases) {
      shell.reset().install();
      shell.answers({
        setup_usb_gps: answer as never,
        list_router_serial_ports: answer as never,
        set_agent_gps_device: answer as never,
      });
      expect(await installUsbGps(H, 'pw', false)).toEqual({
        ok: false,
        driversReady: false,
        text: install,
      });
      expect(await listSerialPorts(H, 'pw')).toEqual({ ok: false, ports: [], error: list });
      expect(await chooseGpsDevice(H, 'pw', '/dev/ttyACM0')).toEqual({ ok: false, error: choose });
    }
  });
});
