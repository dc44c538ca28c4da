// The router advisories and the GPS, USB receiver and badge views.
import { describe, expect, it } from 'vitest';
import type { DeviceRecord } from '../core/VehicleManager';
import {
  gpsHealthView,
  routerBadge,
  routerHealthIssues,
  usbReceiverView,
  type RouterCheckResult,
} from './routerAdvice';

const router = (fields: Partial<DeviceRecord> = {}): DeviceRecord => ({
  id: 'tqm_net_a1',
  type: 'network_device',
  name: 'Galley router',
  netVendor: 'glinet',
  netHost: '10.213.0.7',
  ...fields,
});

const okModem = { sim: 'ok' as const, carrier: 'Acme', mode: 'LTE', rsrp: -85, connected: true };

describe('routerHealthIssues', () => {
  // Each case: the record, the check result → [severity, title] in order.
  it.each<[string, Partial<DeviceRecord>, RouterCheckResult, [string, string][]]>([
    [
      'SIM ok, RSRP −115, WAN down',
      {},
      { modem: { ...okModem, rsrp: -115 }, wan: { wan: 'lte', up: false } },
      [
        ['ok', 'Cellular: Acme · LTE'],
        ['warn', 'Weak cellular signal (RSRP -115 dBm — very weak)'],
        ['warn', 'No WAN uplink'],
      ],
    ],
    [
      'refused password, whatever else',
      {},
      { authFailed: true, unreachable: true, modem: okModem },
      [['error', 'Router password refused']],
    ],
    [
      'unreachable without cloud reporting',
      {},
      { unreachable: true, modem: okModem },
      [['error', 'Router unreachable']],
    ],
    [
      'unreachable with cloud reporting',
      {},
      { unreachable: true, cloudReporting: true, modem: okModem, wan: { wan: 'lte', up: true } },
      [
        ['info', 'Not on the vehicle’s network'],
        ['ok', 'Cellular: Acme · LTE'],
        ['ok', 'Signal good (RSRP -85 dBm)'],
      ],
    ],
    ['GL.iNet 3.215', { netFirmware: '3.215' }, {}, [['info', 'Legacy 3.x firmware']]],
    ['GL.iNet 4.0.5', {}, { probe: { firmware: '4.0.5' } }, [['warn', 'Firmware too old']]],
    ['GL.iNet 4.1.2', { netFirmware: '4.1.2' }, {}, [['info', 'Limited scan']]],
    [
      'Cradlepoint 4.0.5',
      { netVendor: 'cradlepoint', netFirmware: '4.0.5' },
      {},
      [['info', 'Limited scan']],
    ],
    [
      'Peplink 3.2',
      { netVendor: 'peplink' },
      { probe: { firmware: '3.2' } },
      [['info', 'Limited scan']],
    ],
    ['SIM missing', {}, { modem: { sim: 'missing' } }, [['error', 'No SIM detected']]],
    ['SIM locked', {}, { modem: { sim: 'locked' } }, [['error', 'SIM locked']]],
    ['SIM unregistered', {}, { modem: { sim: 'unregistered' } }, [['warn', 'SIM not registered']]],
    [
      'registered, not connected, poor signal',
      {},
      { modem: { sim: 'ok', rsrp: -105, connected: false } },
      [
        ['warn', 'No cellular data connection'],
        ['info', 'Weak cellular signal (RSRP -105 dBm — poor)'],
      ],
    ],
    [
      'GPS off on a position source',
      { netProvidesGps: true },
      { gpsHealth: { state: 'off' } },
      [['warn', 'GPS is switched off']],
    ],
    [
      'GPS acquiring on a position source',
      { netProvidesGps: true },
      { gpsHealth: { state: 'acquiring', sats: 3 } },
      [['info', 'GPS acquiring']],
    ],
    [
      'GPS health of a router that is not a position source',
      {},
      { gpsHealth: { state: 'off' } },
      [['info', 'Limited scan']],
    ],
    [
      'USB receiver',
      { netProvidesGps: true, netGpsKind: 'nmea' },
      { gpsHealth: { state: 'off' } },
      [['ok', 'USB GPS receiver']],
    ],
    ['nothing', {}, {}, [['info', 'Limited scan']]],
  ])('%s', (_name, fields, result, expected) => {
    const got = routerHealthIssues(router(fields), result);
    expect(got.map((a) => [a.severity, a.title])).toEqual(expected);
  });

  it('names the saved address, or says there is none', () => {
    const [withHost] = routerHealthIssues(router(), { unreachable: true });
    expect(withHost?.detail).toBe(
      "No response at 10.213.0.7. Check power and that you're on the vehicle's network.",
    );
    const [without] = routerHealthIssues(router({ netHost: '' }), { unreachable: true });
    expect(without?.detail).toBe(
      "No response at its saved address. Check power and that you're on the vehicle's network.",
    );
    const [away] = routerHealthIssues(router({ netHost: undefined }), {
      unreachable: true,
      cloudReporting: true,
    });
    expect(away?.detail).toBe(
      'No response at its saved address — that is normal away from the vehicle. Everything below is what the router itself last reported to the cloud.',
    );
  });

  it('offers the GPS switch-on with a receiver that is off', () => {
    const [gps] = routerHealthIssues(router({ netProvidesGps: true }), {
      gpsHealth: { state: 'off' },
    });
    expect(gps?.fix).toEqual({ action: 'enable_gps', label: 'Enable GPS' });
    expect(gps?.detail).toBe(
      "the modem's GPS receiver isn't running — turn it on to use this router for position",
    );
    expect(routerHealthIssues(router(), { authFailed: true })[0]?.detail).toBe(
      "The saved admin password no longer works — it was probably changed on the router. Open this device's settings panel and enter the current password.",
    );
  });
});

describe('views', () => {
  it.each([
    [{ state: 'fix', sats: 8 }, true, '✅', 'GPS working', 'position fixed using 8 satellites'],
    [{ state: 'fix' }, true, '✅', 'GPS working', 'position fixed'],
    [
      { state: 'acquiring' },
      true,
      '🛰️',
      'GPS acquiring',
      '0 satellites in view, waiting for a position — this can take a few minutes with a clear view of the sky',
    ],
    [{ state: 'no-signal' }, false, '📡', 'No GPS signal', expect.stringContaining('NMEA feed')],
  ] as const)('gpsHealthView %o', (health, ok, icon, title, detail) => {
    expect(gpsHealthView(health)).toMatchObject({ ok, icon, title, detail });
  });

  it('shows the USB receiver and the badges', () => {
    expect(usbReceiverView()).toMatchObject({ ok: true, icon: '🛰️', title: 'USB GPS receiver' });
    expect(routerBadge({ hubRole: true, netAgentEnrolled: true })).toBe('HUB');
    expect(routerBadge({ netAgentEnrolled: true })).toBe('HUB-LITE');
    expect(routerBadge({})).toBeNull();
  });
});
