#!/usr/bin/env node
// bin/systemctl and bin/loginctl of the service manager stand-in, in plain JavaScript so they
// start fast: forwards TOOL's argv and $XDG_CONFIG_HOME to the manager at $SERVICEMGR_SOCKET
// and prints its standard output, standard error and exit status as its own.
//   forward.mjs TOOL ARG...
import http from 'node:http';

const [tool, ...argv] = process.argv.slice(2);
const socketPath = process.env.SERVICEMGR_SOCKET;
if (!socketPath) {
  process.stderr.write(`${tool}: SERVICEMGR_SOCKET is not set\n`);
  process.exit(1);
}
const body = JSON.stringify({ tool, argv, xdgConfigHome: process.env.XDG_CONFIG_HOME ?? '' });
const req = http.request(
  { socketPath, path: '/call', method: 'POST', headers: { 'Content-Type': 'application/json' } },
  (res) => {
    const chunks = [];
    res.on('data', (c) => chunks.push(c));
    res.on('end', () => {
      const answer = JSON.parse(Buffer.concat(chunks).toString('utf8'));
      process.stdout.write(answer.stdout ?? '');
      process.stderr.write(answer.stderr ?? '', () => process.exit(answer.exit ?? 1));
    });
  },
);
req.on('error', (e) => {
  process.stderr.write(`${tool}: no service manager at ${socketPath}: ${e.message}\n`);
  process.exit(1);
});
req.end(body);
