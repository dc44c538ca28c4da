// Checks the log of the device that answers the hub ping with an empty version: it was pinged
// (from the app side, in both sweeps), asked nothing else, and never sent the key header.
//   node logs.mjs DEVICE_LOG
import { readFileSync } from 'node:fs';

const [deviceLog] = process.argv.slice(2);
const requests = readFileSync(deviceLog, 'utf8')
  .split('\n')
  .filter(Boolean)
  .map((l) => JSON.parse(l))
  .filter((e) => e.type === 'request');
const problems = [];
if (requests.length < 2) problems.push(`${requests.length} requests, not one per sweep`);
const others = requests.filter((r) => !/^GET \/api\/hub\/ping HTTP\/1\.[01]$/.test(r.requestLine));
if (others.length) problems.push(`other requests: ${others.map((r) => r.requestLine).join(' | ')}`);
if (requests.some((r) => r.headers.some((h) => /^x-zorv-key\s*:/i.test(h))))
  problems.push('a request carried x-zorv-key');

if (problems.length) {
  console.log(problems.join('; '));
  process.exit(1);
}
