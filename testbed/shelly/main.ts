// The Shelly stand-in as a process, for runs on the test network's lan side:
//
//   tsx testbed/shelly/main.ts --fixture FILE --control ADDR:PORT [--log FILE] [--ready FILE]
//
// The fixture is JSON {devices: [DeviceInit…]} (shelly.ts); each device listens on its own
// address (port 80 unless given). Once every device and the control API listen, the ready file
// gets the control URL.
import { readFileSync, writeFileSync } from 'node:fs';
import { parseFlags } from '../lib/flags.js';
import { ShellyStandIn, type DeviceInit } from './shelly.js';

const args = parseFlags(
  process.argv.slice(2),
  ['fixture', 'control', 'log', 'ready'],
  ['fixture', 'control'],
);
const fixture = JSON.parse(readFileSync(args.fixture as string, 'utf8')) as {
  devices?: DeviceInit[];
};
const [host = '', portText = ''] = (args.control as string).split(':');
const stand = await ShellyStandIn.start({
  devices: fixture.devices ?? [],
  controlHost: host,
  controlPort: Number(portText),
  quiet: true,
  logFile: args.log,
});
if (args.ready) writeFileSync(args.ready, `${stand.controlUrl}\n`);
console.log(
  `shelly stand-in: ${stand.devices.map((d) => `${d.id}@${d.address}:${d.port}`).join(' ')}; control ${stand.controlUrl}`,
);
const stop = () => {
  void stand.stop().then(() => process.exit(0));
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
