// Checks the stand-ins' logs after the discovery suite: every gateway request and mDNS query
// came from the harness's app side; both gateways got the {"cmd":0} probe with
// "Content-Length: 9"; gateway B got the wizard's {"cmd":16} in exactly the program's form;
// the responder was asked for "_http._tcp.local".
//   node discovery-logs.mjs GATEWAY_LOG MDNS_LOG APP_ADDRESS
import { readFileSync } from 'node:fs';

const [gatewayLog, mdnsLog, app] = process.argv.slice(2);
const lines = (file) =>
  readFileSync(file, 'utf8')
    .split('\n')
    .filter(Boolean)
    .map((l) => JSON.parse(l));
const gateway = lines(gatewayLog);
const mdns = lines(mdnsLog);
const problems = [];

const host = (remote) => remote.replace(/^::ffff:/, '').replace(/:\d+$/, '');
const strangers = gateway.filter((e) => host(e.remote) !== app).map((e) => e.remote);
if (strangers.length) problems.push(`gateway requests from ${[...new Set(strangers)].join(', ')}`);
const askers = mdns.filter((q) => q.from !== app).map((q) => q.from);
if (askers.length) problems.push(`mDNS queries from ${[...new Set(askers)].join(', ')}`);

const request = (ip, body) =>
  'POST /api.shtml HTTP/1.1\r\n' +
  `Host: ${ip}\r\n` +
  'Connection: close\r\n' +
  'Content-Type: application/json\r\n' +
  `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;
for (const ip of ['10.213.0.7', '10.213.0.9']) {
  if (!gateway.some((e) => e.gateway === ip && e.raw === request(ip, '{"cmd":0}')))
    problems.push(`no {"cmd":0} probe with Content-Length: 9 at ${ip}`);
}
const list = request('10.213.0.9', '{"cmd":16}');
if (!gateway.some((e) => e.raw === list)) {
  const seen = gateway.filter((e) => e.command?.cmd === 16).map((e) => JSON.stringify(e.raw));
  problems.push(`no exact {"cmd":16} request at 10.213.0.9; cmd 16 requests: ${seen.join(' | ')}`);
}
const browsed = mdns.some((q) =>
  q.questions.some(
    (x) => x.type === 'PTR' && x.name.toLowerCase().replace(/\.$/, '') === '_http._tcp.local',
  ),
);
if (!browsed) problems.push('the responder was never asked for PTR _http._tcp.local');

if (problems.length) {
  console.log(problems.join('; '));
  process.exit(1);
}
