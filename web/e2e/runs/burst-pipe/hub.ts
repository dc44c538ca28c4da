// The hub of the burst-pipe run: the hub stand-in on 127.0.0.1:8722 (the program's default hub
// address) with its control API on --control-port, the LinkTap capability, one valve
// VALVE0000001 "Galley Tap" of gateway GWE2E0000001 (linked, signal 80, metering, 6 L/min while
// open), and an idle long poll held the full 60 s a real hub may hold it. The driver registers it for the vehicle once the
// vehicle exists. Prints "ready" once both ports listen.
//
//   node --import tsx hub.ts --control-port PORT
import { HubStandIn } from 'testbed/hub/hub.js';

export const VALVE = { id: 'VALVE0000001', name: 'Galley Tap', gatewayId: 'GWE2E0000001' };
export const IDLE_HOLD_SECS = 60;

async function main(argv: string[]): Promise<void> {
  const at = argv.indexOf('--control-port');
  const controlPort = at >= 0 ? Number(argv[at + 1]) : NaN;
  if (!Number.isInteger(controlPort) || controlPort <= 0 || controlPort > 65535)
    throw new Error('usage: hub.ts --control-port PORT');
  const hub = await HubStandIn.start({
    host: '127.0.0.1',
    port: 8722,
    controlPort,
    quiet: true,
    maxHoldSecs: IDLE_HOLD_SECS,
    state: { hubId: 'hub_e2e01', name: 'Hub — this computer', capabilities: ['linktap'] },
    valves: [{ ...VALVE, speed: 6, flags: { rf: true, signal: 80, meters: true } }],
  });
  console.log('ready');
  const stop = () => {
    void hub.stop().finally(() => process.exit(0));
    setTimeout(() => process.exit(0), 2000).unref();
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

main(process.argv.slice(2)).catch((e: unknown) => {
  console.error(`burst-pipe hub: ${e instanceof Error ? e.message : String(e)}`);
  process.exit(1);
});
