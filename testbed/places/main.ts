// The place-search stand-in as a process (from testbed/):
//   node --import tsx places/main.ts --dir DIR [--port 8446] [--control-port 8447]
// It makes its test CA in DIR, listens, copies the CA to DIR/ca.pem for the program to trust,
// prints "ready", and ends on SIGTERM or SIGINT.
import { copyFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { parseFlags } from '../lib/flags.js';
import { PlacesStandIn } from './server.js';

const flags = parseFlags(process.argv.slice(2), ['dir', 'port', 'control-port'], ['dir']);
const port = Number(flags.port ?? 8446);
const controlPort = Number(flags['control-port'] ?? 8447);
for (const p of [port, controlPort]) {
  if (!Number.isInteger(p) || p < 0 || p > 65535) {
    console.error('places: --port and --control-port must be port numbers');
    process.exit(2);
  }
}
const dir = flags.dir as string;
mkdirSync(dir, { recursive: true });
const standIn = new PlacesStandIn(dir);
await standIn.start(port, controlPort);
copyFileSync(standIn.ca, join(dir, 'ca.pem'));
console.log(`place search on ${standIn.origin} (control ${standIn.controlOrigin})`);
console.log('ready');

const stop = () => {
  void standIn.stop().then(() => process.exit(0));
  setTimeout(() => process.exit(0), 2000).unref();
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
