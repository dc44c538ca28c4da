// The modem monitor's pure parts: arming key, intervals, the report decider, the data counter
// and the state notes.
import { describe, expect, it } from 'vitest';
import type { DeviceRecord } from '../core/VehicleManager';
import {
  createDataCounter,
  createReportDecider,
  createStateNotes,
  monitorArmingKey,
  monitorInterval,
  monitorReportFields,
  monitorSample,
  type MonitorSample,
  type StateNoteEntry,
} from './routerMonitor';

const MIB = 1_048_576;
const router = (fields: Partial<DeviceRecord> = {}): DeviceRecord => ({
  id: 'tqm_net_a1',
  type: 'network_device',
  name: 'Galley router',
  netVendor: 'glinet',
  netHost: '10.213.0.7',
  ...fields,
});

describe('arming', () => {
  it('keys on the watched fields of enabled routers with a vendor only', () => {
    const base = monitorArmingKey([router()]);
    expect(monitorArmingKey([router({ name: 'Renamed', netModel: 'X' })])).toBe(base);
    expect(monitorArmingKey([router(), router({ id: 'x', netVendor: undefined })])).toBe(base);
    expect(monitorArmingKey([router(), router({ id: 'y', enabled: false })])).toBe(base);
    expect(monitorArmingKey([router(), { id: 'z', type: 'shelly', netVendor: 'glinet' }])).toBe(
      base,
    );
    for (const change of [
      { netHost: '10.213.0.8' },
      { netPort: 8080 },
      { netPollSec: 30 },
      { netDataUsage: false },
      { netVendor: 'peplink' },
    ]) {
      expect(monitorArmingKey([router(change)])).not.toBe(base);
    }
  });

  it.each([
    [30, 60],
    [undefined, 300],
    [0, 300],
    ['120', 120],
    ['junk', 300],
    [900, 900],
  ])('netPollSec %s runs every %s s', (netPollSec, sec) => {
    expect(monitorInterval(router({ netPollSec }))).toBe(sec);
  });
});

const s = (fields: MonitorSample = {}): MonitorSample => ({
  sim: 'ok',
  mode: 'LTE',
  rsrp: -103,
  wan: 'lte',
  up: true,
  dataMb: 500,
  ...fields,
});

describe('createReportDecider (interval 300 s)', () => {
  // Each case: the report base, the new sample, seconds since the base was reported → sent.
  it.each<[string, MonitorSample, MonitorSample, number, boolean]>([
    ['equal, within the interval', s(), s(), 120, false],
    ['equal, once the interval passed', s(), s(), 300, true],
    ['wan lte → repeater before a minute', s(), s({ wan: 'repeater' }), 59, false],
    ['wan lte → repeater after a minute', s(), s({ wan: 'repeater' }), 60, true],
    ['up lost', s(), s({ up: false }), 60, true],
    ['sim changed', s(), s({ sim: 'missing' }), 60, true],
    ['mode changed', s(), s({ mode: '5G' }), 60, true],
    ['RSRP −103 → −97', s(), s({ rsrp: -97 }), 60, true],
    ['RSRP −103 → −98', s(), s({ rsrp: -98 }), 60, false],
    ['RSRP known → unknown', s(), s({ rsrp: undefined }), 60, true],
    ['RSRP unknown → known', s({ rsrp: undefined }), s(), 60, true],
    ['dataMb +100', s(), s({ dataMb: 600 }), 60, true],
    ['dataMb +99', s(), s({ dataMb: 599 }), 60, false],
    ['dataMb unknown → known', s({ dataMb: undefined }), s({ dataMb: 900 }), 60, false],
    ['sats alone', s(), s({ sats: 9 }), 60, false],
  ])('%s', (_name, base, next, secs, sent) => {
    const decide = createReportDecider(300);
    expect(decide(base, 0)).toBe(true);
    expect(decide(next, secs * 1000)).toBe(sent);
  });

  it('takes a reported sample as the new base and keeps the old base otherwise', () => {
    const decide = createReportDecider(300);
    expect(decide(s(), 0)).toBe(true);
    expect(decide(s({ rsrp: -98 }), 60_000)).toBe(false);
    // Still compared with −103, not −98.
    expect(decide(s({ rsrp: -97 }), 120_000)).toBe(true);
    expect(decide(s({ rsrp: -97 }), 180_000)).toBe(false);
    expect(decide(s({ rsrp: -97 }), 420_000)).toBe(true);
  });

  it('a report the cloud refused is no base: the next run reports again', () => {
    const decide = createReportDecider(300);
    // The first report refused (say, before the webhook secret arrived): the next run sends.
    expect(decide(s(), 0)).toBe(true);
    decide.refused(0);
    expect(decide(s(), 60_000)).toBe(true);
    // A later refusal goes back to the last report that landed, not to none.
    expect(decide(s({ wan: 'repeater' }), 120_000)).toBe(true);
    decide.refused(120_000);
    expect(decide(s({ wan: 'repeater' }), 180_000)).toBe(true);
    expect(decide(s({ wan: 'repeater' }), 240_000)).toBe(false);
    // A refusal of a report a newer one has replaced changes nothing.
    decide.refused(60_000);
    expect(decide(s({ wan: 'repeater' }), 250_000)).toBe(false);
  });
});

describe('createDataCounter', () => {
  it('counts from the first reading and carries the count across a modem reset', () => {
    const count = createDataCounter();
    expect(count(40 * MIB, 60 * MIB)).toBe(0);
    expect(count(400 * MIB, 500 * MIB)).toBe(800);
    expect(count(4 * MIB, 6 * MIB)).toBe(810);
    expect(count(4 * MIB, 16 * MIB)).toBe(820);
  });

  it('gives none for a reading without both counts and keeps its start', () => {
    const count = createDataCounter();
    expect(count(undefined, 10 * MIB)).toBeUndefined();
    expect(count(0, 100 * MIB)).toBe(0);
    expect(count(10 * MIB, undefined)).toBeUndefined();
    expect(count(50 * MIB, 100 * MIB)).toBe(50);
    expect(count(60 * MIB, 100.6 * MIB)).toBe(61);
  });
});

describe('monitorSample and its report fields', () => {
  const modem = {
    sim: 'ok' as const,
    carrier: 'Acme',
    mode: 'LTE',
    rssi: -60,
    rsrp: -85,
    rsrq: -9,
    sinr: 12,
    connected: false,
  };

  it('takes up from the WAN status, else from the modem', () => {
    expect(monitorSample(modem, { wan: 'wired', up: true }, { state: 'fix', sats: 7 }, 12)).toEqual(
      { sim: 'ok', mode: 'LTE', rsrp: -85, wan: 'wired', up: true, dataMb: 12, sats: 7 },
    );
    expect(monitorSample(modem, null, null, undefined)).toEqual({
      sim: 'ok',
      mode: 'LTE',
      rsrp: -85,
      up: false,
    });
  });

  it('lists the fields in order, up as 1 or 0', () => {
    const sample = monitorSample(modem, { wan: 'lte', up: true }, null, 3);
    const fields = monitorReportFields(modem, sample);
    expect(Object.keys(fields)).toEqual([
      'rssi',
      'rsrp',
      'rsrq',
      'sinr',
      'mode',
      'carrier',
      'sim',
      'wan',
      'up',
      'dataMb',
      'sats',
    ]);
    expect(fields).toMatchObject({ up: 1, wan: 'lte', dataMb: 3, carrier: 'Acme' });
    expect(monitorReportFields(modem, { ...sample, up: false }).up).toBe(0);
  });
});

describe('createStateNotes', () => {
  it('logs changes only, a first good state silently, a first lost one at once', () => {
    const written: [string, StateNoteEntry][] = [];
    const note = createStateNotes(
      (id, e) => written.push([id, e]),
      () => 42,
    );
    const galley = { id: 'r1', name: 'Galley router' };
    note(galley, true, 'connection restored');
    expect(written).toEqual([]);
    note(galley, false, 'could not be reached');
    note(galley, false, 'could not be reached');
    note(galley, true, 'connection restored');
    note({ id: 'r2' }, false, 'needs the router password again');
    expect(written).toEqual([
      ['r1', { ts: 42, type: 'warning', message: 'Galley router: could not be reached' }],
      ['r1', { ts: 42, type: 'info', message: 'Galley router: connection restored' }],
      ['r2', { ts: 42, type: 'warning', message: 'Router: needs the router password again' }],
    ]);
  });
});
