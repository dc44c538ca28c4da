// GL.iNet router stand-ins for a suite, running in this process: the first on 127.0.0.2 at
// port 80 (the driver's default, so its base address carries no port) when that port is free,
// the others on free ports of 127.0.0.1; `alsoAt` gives a router more listeners (the same port,
// when it could be had, on other addresses). Reset before each test; for the cloud suites only.
//
//   const routers = setupGlinetStandIn([{ password: 'pw' }, { mode: '3x' }]);
//   const session = await login(routers.device(0), { password: 'pw' });
//   expect((await routers.control.requests()).map((e) => e.method)).toEqual(['challenge', 'login']);
import { afterAll, beforeAll, beforeEach } from 'vitest';
import { RoutersControl } from 'testbed/routers/client';
import { RoutersStandIn, type RouterInit } from 'testbed/routers/frame';
import type { GlinetInit } from 'testbed/routers/glinet/glinet';

export type GlinetSuiteInit = GlinetInit & { alsoAt?: string[] };

export interface GlinetStandInSuite {
  readonly stand: RoutersStandIn;
  readonly control: RoutersControl;
  /** Router `i`'s name in the stand-in (faults and state name it). */
  name(i: number): string;
  /** A device record for router `i`. */
  device(i: number): { netVendor: 'glinet'; netHost: string; netPort: number };
  /** Router `i`'s base address as the driver forms it (at its listener `k`). */
  base(i: number, k?: number): string;
}

async function startOn(inits: GlinetSuiteInit[], firstPort: number): Promise<RoutersStandIn> {
  const routers: RouterInit[] = inits.map(({ alsoAt = [], ...init }, i) => {
    const port = i === 0 ? firstPort : 0;
    return {
      vendor: 'glinet',
      name: `glinet-${i}`,
      listen: [i === 0 ? '127.0.0.2' : '127.0.0.1', ...alsoAt].map((address) => ({
        address,
        port,
      })),
      ...init,
    };
  });
  return RoutersStandIn.start({ routers, controlPort: 0, quiet: true });
}

export function setupGlinetStandIn(inits: GlinetSuiteInit[]): GlinetStandInSuite {
  let running: { stand: RoutersStandIn; control: RoutersControl } | null = null;
  const live = () => {
    if (!running) throw new Error('the router stand-in is not running');
    return running;
  };
  beforeAll(async () => {
    let stand: RoutersStandIn;
    try {
      stand = await startOn(inits, 80);
    } catch {
      // Port 80 is taken (or not ours to bind) on this machine: any port shows the same.
      stand = await startOn(inits, 0);
    }
    running = { stand, control: new RoutersControl(stand.controlUrl) };
  });
  afterAll(async () => {
    await running?.stand.stop();
    running = null;
  });
  beforeEach(() => {
    live().stand.reset();
  });
  const listener = (i: number, k = 0) => {
    const l = live().stand.routers[i]?.listeners[k];
    if (!l) throw new Error(`no listener ${k} of router ${i}`);
    return l;
  };
  return {
    get stand() {
      return live().stand;
    },
    get control() {
      return live().control;
    },
    name: (i) => `glinet-${i}`,
    device: (i) => ({
      netVendor: 'glinet',
      netHost: listener(i).address,
      netPort: listener(i).port,
    }),
    base: (i, k = 0) => {
      const l = listener(i, k);
      return l.port === 80 ? `http://${l.address}` : `http://${l.address}:${l.port}`;
    },
  };
}
