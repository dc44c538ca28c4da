// The Shelly cloud stand-in as a process, on this namespace's loopback:
//
//   tsx testbed/shellycloud/main.ts --fixture FILE --dir DIR [--host 127.0.0.1] [--log FILE] [--ready FILE]
//
// The fixture is JSON {authKey?, devices: [{id, status, mode?}]}; the key may come from
// BL_SHELLYCLOUD_KEY instead, so a run's key is on no command line. DIR gets the test CA
// (shellycloud-ca.pem) and leaf. Once it listens, the ready file gets one JSON line
// {port, control, ca}.
import { readFileSync, writeFileSync } from 'node:fs';
import { parseFlags } from '../lib/flags.js';
import { ShellyCloudStandIn, type CloudDevice } from './shellycloud.js';

const args = parseFlags(
  process.argv.slice(2),
  ['fixture', 'dir', 'host', 'log', 'ready'],
  ['fixture', 'dir'],
);
const fixture = JSON.parse(readFileSync(args.fixture as string, 'utf8')) as {
  authKey?: string;
  devices?: CloudDevice[];
};
const authKey = process.env.BL_SHELLYCLOUD_KEY || fixture.authKey;
if (!authKey) throw new Error('an authKey is needed (fixture or BL_SHELLYCLOUD_KEY)');
const stand = await ShellyCloudStandIn.start({
  dir: args.dir as string,
  host: args.host ?? '127.0.0.1',
  authKey,
  devices: fixture.devices ?? [],
  logFile: args.log,
  quiet: true,
});
const ready = { port: stand.port, control: stand.controlUrl, ca: stand.ca };
if (args.ready) writeFileSync(args.ready, `${JSON.stringify(ready)}\n`);
console.log(
  `shellycloud stand-in: https://${stand.host}:${stand.port}; control ${stand.controlUrl}`,
);
const stop = () => {
  void stand.stop().then(() => process.exit(0));
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
