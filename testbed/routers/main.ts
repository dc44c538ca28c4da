// The router stand-ins as a process, for runs on the test network's lan side:
//
//   tsx testbed/routers/main.ts --fixture FILE --control ADDR:PORT [--certs DIR] [--log FILE] [--ready FILE]
//
// The fixture is JSON {routers: [RouterInit…]} (frame.ts). Once every listener and the control
// API listen, the ready file gets {"control": URL, "ca": {trusted, untrusted}}.
import { readFileSync, writeFileSync } from 'node:fs';
import { parseFlags } from '../lib/flags.js';
import { RoutersStandIn, type RouterInit } from './frame.js';

const args = parseFlags(
  process.argv.slice(2),
  ['fixture', 'control', 'certs', 'log', 'ready'],
  ['fixture', 'control'],
);
const fixture = JSON.parse(readFileSync(args.fixture as string, 'utf8')) as {
  routers?: RouterInit[];
};
const [host = '', portText = ''] = (args.control as string).split(':');
const stand = await RoutersStandIn.start({
  routers: fixture.routers ?? [],
  controlHost: host,
  controlPort: Number(portText),
  certDir: args.certs,
  logFile: args.log,
});
if (args.ready) {
  writeFileSync(args.ready, JSON.stringify({ control: stand.controlUrl, ca: stand.ca }) + '\n');
}
console.log(
  `router stand-ins: ${stand.routers
    .map(
      (r) =>
        `${r.name}@${r.listeners.map((l) => `${l.address}:${l.port}${l.tls ? `/${l.tls}` : ''}`).join(',')}`,
    )
    .join(' ')}; control ${stand.controlUrl}`,
);
const stop = () => {
  void stand.stop().then(() => process.exit(0));
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
