// A Peplink or Cradlepoint router stand-in for a suite, running in this process on plain http
// at port 80 (the only port a Peplink base address is http on), at the address the suite
// names, or at another loopback address when a parallel suite holds that one. Reset before
// each test; for the cloud suites only.
//
//   const routers = setupRestStandIn('cradlepoint', '127.0.0.3', { password: 'pw' });
//   const session = await login(routers.device(), { password: 'pw' });
import { afterAll, beforeAll, beforeEach } from 'vitest';
import { RoutersControl } from 'testbed/routers/client';
import type { CradlepointInit } from 'testbed/routers/cradlepoint/cradlepoint';
import { RoutersStandIn, type RouterInit } from 'testbed/routers/frame';
import type { PeplinkInit } from 'testbed/routers/peplink/peplink';

type Inits = { peplink: PeplinkInit; cradlepoint: CradlepointInit };

export interface RestStandInSuite<V extends keyof Inits> {
  readonly stand: RoutersStandIn;
  readonly control: RoutersControl;
  /** The router's device record (port 80). */
  device(): { netVendor: V; netHost: string; netPort: number };
  /** Its base address as the drivers form it. */
  base(): string;
}

// Fallback addresses, away from the other suites' 127.0.0.1-3.
const FALLBACKS = Array.from({ length: 16 }, (_, i) => `127.0.41.${i + 2}`);

export function setupRestStandIn<V extends keyof Inits>(
  vendor: V,
  address: string,
  init: Inits[V],
): RestStandInSuite<V> {
  let running: { stand: RoutersStandIn; control: RoutersControl } | null = null;
  const live = () => {
    if (!running) throw new Error('the router stand-in is not running');
    return running;
  };
  beforeAll(async () => {
    let last: unknown;
    for (const a of [address, ...FALLBACKS]) {
      const router = { vendor, name: vendor, listen: [{ address: a, port: 80 }], ...init };
      try {
        const stand = await RoutersStandIn.start({
          routers: [router as RouterInit],
          controlPort: 0,
          quiet: true,
        });
        running = { stand, control: new RoutersControl(stand.controlUrl) };
        return;
      } catch (e) {
        last = e;
      }
    }
    throw last;
  });
  afterAll(async () => {
    await running?.stand.stop();
    running = null;
  });
  beforeEach(() => {
    live().stand.reset();
  });
  const host = () => live().stand.routers[0]?.listeners[0]?.address ?? '';
  return {
    get stand() {
      return live().stand;
    },
    get control() {
      return live().control;
    },
    device: () => ({ netVendor: vendor, netHost: host(), netPort: 80 }),
    base: () => `http://${host()}`,
  };
}
