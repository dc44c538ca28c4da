// One Shelly stand-in for a suite, running in this process with its devices on 127.0.0.2 and
// up, reset before each test. For the cloud suites only (it starts servers). Inside the test
// network harness the devices take port 80, as real ones do; elsewhere free ports, and their
// host texts carry the port.
//
//   const stand = setupShellyStandIn([{ profile: 'switch', password: 'pw' }, { profile: 'flood' }]);
//   await shellyRpc(stand.host(0), 'Shelly.GetStatus', {}, 'pw');
//   expect(await stand.control.check(stand.id(0), { password: 'pw' })).toBe(true);
import { afterAll, beforeAll, beforeEach } from 'vitest';
import { ShellyControl } from 'testbed/shelly/client';
import { ShellyStandIn, type DeviceInit } from 'testbed/shelly/shelly';

export type DeviceSpec = Omit<DeviceInit, 'address' | 'port'> & { address?: string };

export interface ShellyStandInSuite {
  readonly stand: ShellyStandIn;
  readonly control: ShellyControl;
  /** The host text the client is given for device `i` ("127.0.0.2", or with its port). */
  host(i: number): string;
  /** Device `i`'s own id (its realm). */
  id(i: number): string;
}

/** Starts the stand-in before the suite, resets it before each test, stops it after. */
export function setupShellyStandIn(devices: DeviceSpec[]): ShellyStandInSuite {
  let running: { stand: ShellyStandIn; control: ShellyControl } | null = null;
  const live = () => {
    if (!running) throw new Error('the Shelly stand-in is not running');
    return running;
  };
  const port = process.env.BL_NS ? 80 : 0;
  beforeAll(async () => {
    const stand = await ShellyStandIn.start({
      quiet: true,
      controlPort: 0,
      devices: devices.map((d, i) => ({ address: `127.0.0.${2 + i}`, port, ...d })),
    });
    running = { stand, control: new ShellyControl(stand.controlUrl) };
  });
  afterAll(async () => {
    await running?.stand.stop();
    running = null;
  });
  beforeEach(async () => {
    await live().stand.reset();
  });
  return {
    get stand() {
      return live().stand;
    },
    get control() {
      return live().control;
    },
    host(i) {
      const d = live().stand.devices[i];
      if (!d) throw new Error(`no device ${i}`);
      return d.port === 80 ? d.address : `${d.address}:${d.port}`;
    },
    id(i) {
      const d = live().stand.devices[i];
      if (!d) throw new Error(`no device ${i}`);
      return d.id;
    },
  };
}
