// The hubs of the hub-discovery run, each a hub stand-in on port 8722 with its control API on
// 8723 at its own address. "lan": four hubs on the harness's lan side, an adoptable one (.7),
// a damaged one (.8), the vehicle's own (.9, "hub_abc") and a rogue that claims the vehicle
// under another id (.10). "app": one hub beside the program, free, answering at 127.0.0.1 and
// at the app side's own address, as a hub listening on every interface does. Prints "ready"
// once every port listens.
//
//   node --import tsx hubs.ts lan|app
import { HubStandIn, type HubOptions } from 'testbed/hub/hub.js';

const VID = 'v_1';

const SIDES: Record<string, HubOptions[]> = {
  lan: [
    { host: '10.213.0.7', state: { hubId: 'hub_new07', adoptable: true } },
    {
      host: '10.213.0.8',
      state: { hubId: 'hub_dmg08', adoptable: false, configDamaged: true, registered: true },
    },
    {
      host: '10.213.0.9',
      state: { hubId: 'hub_abc', adoptable: false, registered: true, vid: VID },
    },
    {
      host: '10.213.0.10',
      state: { hubId: 'hub_rogue', adoptable: false, registered: true, vid: VID },
    },
  ],
  app: [
    {
      host: '127.0.0.1',
      extraHosts: ['10.213.0.1'],
      state: { hubId: 'hub_here01', adoptable: false, registered: false },
    },
  ],
};

async function main(side: string | undefined): Promise<void> {
  const hubs = side === undefined ? undefined : SIDES[side];
  if (!hubs) throw new Error('usage: hubs.ts lan|app');
  const started = await Promise.all(
    hubs.map((o) => HubStandIn.start({ ...o, port: 8722, controlPort: 8723, quiet: true })),
  );
  console.log('ready');
  const stop = () => {
    void Promise.all(started.map((h) => h.stop())).finally(() => process.exit(0));
    setTimeout(() => process.exit(0), 2000).unref();
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

main(process.argv[2]).catch((e: unknown) => {
  console.error(`hub-discovery hubs: ${e instanceof Error ? e.message : String(e)}`);
  process.exit(1);
});
