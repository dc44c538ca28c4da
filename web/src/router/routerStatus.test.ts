// The router status presentation over telemetry documents.
import { describe, expect, it } from 'vitest';
import {
  normalizeDoorStatus,
  normalizeRouterTelemetry,
  routerCellularView,
  routerProvenance,
  routerWanView,
  signalClass,
  simAdvice,
  wanLabel,
} from './routerStatus';

const NOW = 1_800_000_000_000;

describe('normalizeRouterTelemetry', () => {
  it('reads the extra object when there is one, numbers from numeric texts', () => {
    const rec = normalizeRouterTelemetry({
      ts: NOW,
      extra: {
        rsrp: '-85',
        sim: 'ok',
        carrier: 'Acme',
        mode: 'LTE',
        wan: 'lte',
        up: '1',
        av: '1.4',
        released: 1,
        sats: 'x',
      },
      rsrp: -50,
    });
    expect(rec).toEqual({
      ts: NOW,
      rsrp: -85,
      sim: 'ok',
      carrier: 'Acme',
      mode: 'LTE',
      wan: 'lte',
      up: '1',
      agentVersion: '1.4',
      lockdownReleased: true,
    });
  });

  it('is no record with nothing but a time, and takes updatedAt without ts', () => {
    expect(normalizeRouterTelemetry({ ts: NOW })).toBeNull();
    expect(normalizeRouterTelemetry(null)).toBeNull();
    expect(normalizeRouterTelemetry({ updatedAt: NOW, sim: 5, wan: 'wired' })).toEqual({
      ts: NOW,
      wan: 'wired',
    });
  });

  it('reads the door status in seconds, and nothing while it is pending', () => {
    expect(normalizeDoorStatus({ ts: 1000, wan: 'lte' }, NOW)).toEqual({
      ts: 1_000_000,
      wan: 'lte',
    });
    expect(normalizeDoorStatus({ wan: 'lte' }, NOW)?.ts).toBe(NOW);
    expect(normalizeDoorStatus({ pending: true, wan: 'lte' }, NOW)).toBeNull();
    expect(normalizeDoorStatus({ ts: 1000, released: '1' }, NOW)?.lockdownReleased).toBe(true);
  });

  // The agent names its uplink by source; `wan` itself wins when both are there.
  it.each([
    [{ wanSrc: 'cellular' }, 'lte', 'cellular'],
    [{ wanSrc: 'wired' }, 'wired', 'wired'],
    [{ wanSrc: 'wifi' }, 'repeater', 'Wi‑Fi'],
    [{ wanSrc: 'wifi', wan: 'wired' }, 'wired', 'wired'],
  ])('takes the uplink of %j', (fields, wan, label) => {
    const rec = normalizeDoorStatus({ ts: 1000, up: '1', ...fields }, NOW);
    expect(rec?.wan).toBe(wan);
    expect(wanLabel(rec && routerWanView(rec)?.wan)).toBe(label);
  });

  it('reads an unknown uplink source as no WAN view, not as no uplink', () => {
    for (const wanSrc of ['other', 'starlink', 7]) {
      const rec = normalizeRouterTelemetry({ ts: NOW, extra: { wanSrc, up: '1', sim: 'ok' } });
      expect(rec?.wan).toBeUndefined();
      expect(rec && routerWanView(rec)).toBeNull();
      expect(rec?.up).toBe('1');
    }
  });
});

describe('views', () => {
  it.each([
    [
      { ts: NOW, sim: 'ok', carrier: 'Acme', mode: 'LTE', rsrp: -85, up: '1' },
      true,
      'Acme · LTE',
      'signal good (-85 dBm)',
    ],
    [
      { ts: NOW, sim: 'missing' },
      false,
      'No SIM detected',
      'insert an activated SIM to use cellular',
    ],
    [
      { ts: NOW, sim: 'locked' },
      false,
      'SIM locked',
      'the SIM needs its PIN before the modem can connect',
    ],
    [
      { ts: NOW, sim: 'unregistered' },
      false,
      'Not registered',
      "the SIM isn't registered on a network — check activation and coverage",
    ],
    [
      { ts: NOW, sim: 'ok', up: 0 },
      false,
      'No data connection',
      'registered but not connected — check the APN settings',
    ],
    [{ ts: NOW, sim: 'weird' }, true, 'Connected', 'connected'],
  ])('%j advises %s %s', (rec, ok, title, detail) => {
    expect(simAdvice(routerCellularView(rec))).toMatchObject({ ok, title, detail });
  });

  it('reads the WAN kind and whether it is up', () => {
    expect(routerWanView({ ts: NOW })).toBeNull();
    expect(routerWanView({ ts: NOW, wan: 'lte', up: '1' })).toEqual({ wan: 'lte', up: true });
    expect(routerWanView({ ts: NOW, wan: 'lte', up: '0' })).toEqual({ wan: 'lte', up: false });
    expect(routerWanView({ ts: NOW, wan: 'starlink' })).toEqual({ wan: 'none', up: false });
    expect(routerWanView({ ts: NOW, wan: 'wired' })).toEqual({ wan: 'wired', up: true });
    expect(['wired', 'repeater', 'lte', 'x'].map(wanLabel)).toEqual([
      'wired',
      'Wi‑Fi',
      'cellular',
      'none',
    ]);
  });

  it.each([
    [-80, 'excellent'],
    [-90, 'good'],
    [-100, 'fair'],
    [-110, 'poor'],
    [-111, 'very weak'],
  ])('%i dBm is %s', (rsrp, label) => {
    expect(signalClass(rsrp).label).toBe(label);
  });

  it('says where a reading came from and when it went stale', () => {
    expect(routerProvenance(true, null, NOW)).toEqual({
      source: 'live',
      provenance: 'Read from the router just now',
      stale: false,
    });
    expect(routerProvenance(false, null, NOW)).toEqual({
      source: 'none',
      provenance: '',
      stale: false,
    });
    const at = (ms: number) => routerProvenance(false, { ts: NOW - ms, wan: 'lte' }, NOW);
    expect(at(44 * 60_000)).toMatchObject({
      provenance: 'Reported by the router 44 min ago',
      stale: false,
    });
    expect(at(46 * 60_000)).toMatchObject({ stale: true });
    expect(at(50 * 60_000)).toMatchObject({
      provenance: 'Reported by the router 50 min ago',
      stale: true,
    });
    expect(at(3 * 86_400_000).provenance).toBe('Reported by the router 3 d ago');
    expect(at(3 * 3_600_000).provenance).toBe('Reported by the router 3 h ago');
    expect(at(50 * 3_600_000).provenance).toBe('Reported by the router 2 d ago');
    expect(routerProvenance(false, { ts: 0, wan: 'lte' }, NOW).provenance).toBe(
      'Last reported by the router',
    );
  });
});
