// The per-user service manager stand-in as a process:
//
//   node --import tsx servicemgr/main.ts serve --root DIR [--ready FILE]     (from testbed/)
//
// Listens on DIR/manager.sock (HTTP over a Unix socket) and keeps each unit's output in
// DIR/logs/<unit>.log. bin/systemctl and bin/loginctl, first on PATH with SERVICEMGR_SOCKET
// naming the socket, forward their argv and $XDG_CONFIG_HOME as POST /call and print what comes
// back. Control, on the same socket (JSON):
//   GET  /__testbed/state   {units: [{name, loaded, enabled, active, state, pid, restarts}],
//                            enabled, linger, calls: [{tool, argv, xdgConfigHome}]}
//   POST /__testbed/reset   every unit stopped, everything forgotten
//   POST /__testbed/fault   {verb, exit?, stderr?, stdoutBytes?, hang?, times? (1)}: the next
//                           calls of that verb answer so (or never, with hang) and do nothing;
//                           {verb, delayMs, timeoutMs?}: they do their work delayMs later, and
//                           answer systemctl's time-out failure at timeoutMs if that comes first
//   POST /__testbed/kill    {unit}: SIGKILL to the unit's process group, as a crash
// On SIGTERM or SIGINT every unit's processes are ended before it exits.
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { homedir } from 'node:os';
import { join, resolve } from 'node:path';
import { parseFlags } from '../lib/flags.js';
import { ServiceManager, type CallIn, type Fault } from './manager.js';

const [command, ...rest] = process.argv.slice(2);
if (command !== 'serve') {
  console.error('usage: servicemgr/main.ts serve --root DIR [--ready FILE]');
  process.exit(2);
}
const flags = parseFlags(rest, ['root', 'ready'], ['root']);
const root = resolve(flags.root as string);
const socket = join(root, 'manager.sock');
mkdirSync(join(root, 'logs'), { recursive: true });
rmSync(socket, { force: true });

const manager = new ServiceManager(
  join(root, 'logs'),
  process.env.XDG_CONFIG_HOME || join(homedir(), '.config'),
);

function readBody(req: http.IncomingMessage): Promise<unknown> {
  return new Promise((done, failed) => {
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => {
      const text = Buffer.concat(chunks).toString('utf8');
      try {
        done(text === '' ? {} : JSON.parse(text));
      } catch (e) {
        failed(e);
      }
    });
    req.on('error', failed);
  });
}

function send(res: http.ServerResponse, status: number, body: unknown): void {
  const text = JSON.stringify(body);
  res.writeHead(status, {
    'Content-Type': 'application/json',
    'Content-Length': Buffer.byteLength(text),
  });
  res.end(text);
}

async function route(req: http.IncomingMessage, res: http.ServerResponse): Promise<void> {
  const body = (await readBody(req)) as Record<string, unknown>;
  const at = `${req.method} ${req.url}`;
  if (at === 'POST /call') {
    const answer = await manager.call(body as unknown as CallIn);
    if (answer === null) return; // a hang: the caller waits until it gives up
    send(res, 200, answer);
  } else if (at === 'GET /__testbed/state') {
    send(res, 200, manager.state());
  } else if (at === 'POST /__testbed/reset') {
    await manager.reset();
    send(res, 200, { ok: true });
  } else if (at === 'POST /__testbed/fault') {
    if (typeof body.verb !== 'string') return send(res, 400, { error: 'verb is needed' });
    manager.addFault(body as unknown as Fault);
    send(res, 200, { ok: true });
  } else if (at === 'POST /__testbed/kill') {
    send(res, 200, { ok: manager.kill(String(body.unit)) });
  } else {
    send(res, 404, { error: `no route ${at}` });
  }
}

const server = http.createServer((req, res) => {
  route(req, res).catch((e: unknown) =>
    send(res, 500, { error: e instanceof Error ? e.message : String(e) }),
  );
});
server.listen(socket, () => {
  if (flags.ready) writeFileSync(flags.ready, `${socket}\n`);
  console.log(`servicemgr on ${socket}`);
});

let ending = false;
const end = (): void => {
  if (ending) return;
  ending = true;
  server.close();
  void manager.stopAll().finally(() => process.exit(0));
};
process.on('SIGTERM', end);
process.on('SIGINT', end);
