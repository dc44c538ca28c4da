// The simulated events as they land in the device logs, and how the issue readers take them.
import { describe, expect, it } from 'vitest';
import { activeIssues, collectDeviceEvents, readDeviceLog } from '../alarms/eventLog';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { onWindowEvent } from '../core/windowEvents';
import {
  fireAllSimEvents,
  fireSimEvent,
  SIM_EVENTS,
  SIM_GROUPS,
  simEvent,
  TONE_COLOURS,
} from './simEvents';
import { DEMO_DEVICES } from './testing/demoVehicle';

setupProfile();

describe('the table', () => {
  it('logs only to the demo vehicle’s devices, each seeded with a tile of its kind', () => {
    const seeded = new Map(DEMO_DEVICES.map((d) => [d.id, d]));
    const kinds: Record<string, [string, string]> = {
      'demo-valve': ['linktap_valve', 'Fresh Water'],
      'demo-flood': ['shelly_sensor', 'Flood Sensor'],
      'demo-shore': ['shelly_sensor', 'High Power Sensor'],
      'demo-house-batt': ['shelly_sensor', 'Low Power Sensor'],
      'demo-engine-batt': ['shelly_sensor', 'Low Power Sensor'],
      'demo-climate': ['shelly_sensor', 'Environmental Sensor'],
      'demo-fridge': ['shelly_sensor', 'Environmental Sensor'],
    };
    expect(new Set(SIM_EVENTS.map((e) => e.deviceId))).toEqual(new Set(Object.keys(kinds)));
    for (const [id, [type, role]] of Object.entries(kinds)) {
      expect(seeded.get(id)).toMatchObject({ type, role });
      expect(seeded.get(id)?.name).toBeTruthy();
    }
    expect(SIM_GROUPS.map((g) => `${g.icon} ${g.name}`)).toEqual([
      '💧 Water',
      '🔋 Power',
      '🚨 Flood',
      '🌡️ Climate',
    ]);
    expect(TONE_COLOURS).toEqual({
      danger: '#b3271b',
      warning: '#f59e0b',
      success: '#0b7a4c',
      info: '#0b7a4c',
    });
  });
});

describe('firing', () => {
  it('one event: its entry first in its device’s log, then settings_updated', () => {
    const seen: string[] = [];
    const stop = onWindowEvent('settings_updated', () =>
      seen.push(getItem('lt_event_log_demo-flood') ?? ''),
    );
    fireSimEvent(simEvent('flood-on'), 500);
    fireSimEvent(simEvent('flood-clear'), 600);
    stop();
    expect(readDeviceLog('demo-flood')).toEqual([
      {
        ts: 600,
        type: 'success',
        message: 'Bilge dry again — flood cleared. Valve safe to reopen.',
      },
      {
        ts: 500,
        type: 'danger',
        message: '🚨 Flood detected in the bilge — fresh-water valve auto-closed (safety shutoff).',
      },
    ]);
    // The event follows the write, so every listener reads the new entry.
    expect(seen).toHaveLength(2);
    expect(seen[0]).toContain('"ts":500');
  });

  it('all: seven entries one millisecond apart, the valve’s newest', () => {
    fireAllSimEvents(1_000);
    const order = ['demo-flood', 'demo-shore', 'demo-house-batt', 'demo-engine-batt'];
    order.push('demo-climate', 'demo-fridge', 'demo-valve');
    const types = ['danger', 'danger', 'danger', 'warning', 'danger', 'warning', 'info'];
    order.forEach((id, n) => {
      expect(readDeviceLog(id)).toEqual([
        expect.objectContaining({ ts: 1_000 + n, type: types[n] }),
      ]);
    });
    const merged = collectDeviceEvents(DEMO_DEVICES);
    expect(merged.map((e) => e.deviceId)).toEqual([...order].reverse());
    expect(activeIssues(merged, 2_000).map((e) => e.deviceId)).toEqual(order.slice(0, 6).reverse());
  });

  it('"Flood clear" after "Flood alarm" takes the flood device off the issues', () => {
    fireSimEvent(simEvent('flood-on'), 1_000);
    const issues = () => activeIssues(collectDeviceEvents(DEMO_DEVICES), 5_000);
    expect(issues().map((e) => e.deviceId)).toEqual(['demo-flood']);
    fireSimEvent(simEvent('flood-clear'), 1_001);
    expect(issues()).toEqual([]);
  });

  it('on an ordinary vehicle the device records stay as they were', () => {
    const devices = JSON.stringify([{ id: 'tqm_sh_abc123def', type: 'shelly_sensor' }]);
    setItem('lt_devices', devices);
    fireAllSimEvents(1_000);
    for (const e of SIM_EVENTS) fireSimEvent(e, 2_000);
    expect(getItem('lt_devices')).toBe(devices);
    expect(readDeviceLog('demo-valve')).toHaveLength(3);
  });
});
