// The demo vehicle's seed gives every tile a reading: each device has its sensor-state document,
// and the readers the tiles use find a value in it.
import seed from 'testbed/seed/dev.json';
import { describe, expect, it } from 'vitest';
import { hasValveReport } from '../dashboard/ValveTile';
import { DEMO_DEVICES } from '../demo/testing/demoVehicle';
import { sensorStateToStatus } from '../shelly/sensorState';
import type { ServerValveState } from '../valve/valveState';

const documents = seed.documents as Record<string, Record<string, unknown> | undefined>;
const stateOf = (docId: string) => documents[`vehicles/demo-vehicle/sensorState/${docId}`];

describe('the demo vehicle seed', () => {
  it.each(DEMO_DEVICES.map((d) => [d.name ?? d.id, d] as const))('%s has a reading', (_n, d) => {
    if (d.type === 'linktap_valve') {
      const doc = stateOf(
        `linktap_${typeof d.linktapDeviceId === 'string' ? d.linktapDeviceId : d.id}`,
      );
      // "$now" is written as the load's time.
      const at = doc?.at === '$now' ? Date.now() : doc?.at;
      expect(hasValveReport({ ...(doc ?? {}), at } as ServerValveState)).toBe(true);
      return;
    }
    const id = typeof d.shellyDeviceId === 'string' ? d.shellyDeviceId : '';
    expect(id).not.toBe('');
    expect(Object.keys(sensorStateToStatus(d.role, stateOf(id)))).not.toHaveLength(0);
  });
});
