// One hub stand-in for a suite, running in this process on free loopback ports and reset
// before each test, and the profile that sends the app to it. For the cloud suites only (it
// starts a server).
//
//   const stand = setupHubStandIn({ valves: [{ id: 'D1', gatewayId: 'GW1', speed: 6 }] });
//   beforeEach(() => seedHubKey(stand, 'v_1'));
//   await stand.control.step(60_000);
import { randomUUID } from 'node:crypto';
import { afterAll, beforeAll, beforeEach } from 'vitest';
import { HubControl } from 'testbed/hub/client';
import { HubStandIn, type HubOptions } from 'testbed/hub/hub';
import { setItem } from '../../core/profileStorage';
import { setHubPort } from '../hubClient';

/** The stand-in's entry in the vehicle's device list. */
export const HUB_RECORD = {
  id: 'hub_standin01',
  type: 'network_device',
  role: 'Hub',
  hubRole: true,
};

export interface HubStandInSuite {
  readonly hub: HubStandIn;
  readonly control: HubControl;
}

/** Starts the stand-in before the suite, resets it before each test, stops it after. */
export function setupHubStandIn(
  options: Omit<HubOptions, 'port' | 'controlPort' | 'quiet'> = {},
): HubStandInSuite {
  let running: HubStandInSuite | null = null;
  const suite: HubStandInSuite = {
    get hub() {
      if (!running) throw new Error('the hub stand-in is not running');
      return running.hub;
    },
    get control() {
      if (!running) throw new Error('the hub stand-in is not running');
      return running.control;
    },
  };
  beforeAll(async () => {
    const hub = await HubStandIn.start({ port: 0, controlPort: 0, quiet: true, ...options });
    running = { hub, control: new HubControl(hub.controlUrl) };
  });
  afterAll(async () => {
    await running?.hub.stop();
    running = null;
  });
  beforeEach(async () => {
    await suite.hub.reset();
  });
  return suite;
}

/** Makes `vid` the active vehicle, its hub the stand-in on its LAN port. */
export function reachHubStandIn(stand: HubStandInSuite, vid: string): void {
  setItem('lt_active_vehicle_id', vid);
  setHubPort(stand.hub.lanPort);
}

/**
 * As `reachHubStandIn`, with a fresh key known to the hub seeded as `vid`'s hub key (so no
 * cloud is asked for it) and the hub in the device list. The key is never printed or compared
 * as a value.
 */
export async function seedHubKey(stand: HubStandInSuite, vid: string): Promise<void> {
  const key = randomUUID();
  await stand.control.keys({ add: { tester: key } });
  setItem(`lt_hub_key_${vid}`, key);
  setItem('lt_devices', JSON.stringify([HUB_RECORD]));
  reachHubStandIn(stand, vid);
}
