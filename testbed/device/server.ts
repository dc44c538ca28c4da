// Device stand-in: a plain-HTTP device on raw TCP sockets, so it can send anything a real
// (or broken) device might, and log exactly what it was sent.
//
//   tsx testbed/device/server.ts --listen ADDR:PORT [--listen ...] --script FILE --log FILE
//                                [--ready FILE]
//
// ADDR is an IPv4 address or a bracketed IPv6 one ("[::1]:8080"). "ready" is printed on
// standard output (and written to --ready) once every address listens.
//
// The script (JSON, read afresh for every request, so a test may rewrite it between calls):
//   { "routes": { "/path": ROUTE, ..., "*": ROUTE } }
// A request takes the route of its whole target ("/a?b=1"), else of its path, else "*", else
// a plain 404. ROUTE:
//   status     the status line as sent, any text ("HTTP/1.1 200 OK" by default; may be malformed)
//   headers    header lines as sent, in order; each character is one byte (latin1), so
//              "\u00e9" sends 0xE9 and "\t" a tab; repeats are sent as given
//   body       {"text": T, "charset": "utf-8"|"utf-16le"|"utf-16be"|"latin1", "bom": bool}
//              or {"base64": B} or {"repeat": "x", "bytes": N}
//   framing    "length" (Content-Length, the default), "chunked", "close" (ended by closing),
//              or "none" (nothing added: the script's headers say it all)
//   chunkSize  bytes per chunk when chunked (16384)
//   delayMs    wait before sending the head
//   trickleMs  send the body one byte per interval, after the head
//   flood      after the head, send the body (64 KiB of "f" when empty) over and over, as fast
//              as the socket takes it, until the client closes: a body without end
//   behavior   "answer" (default), "silence" (read the request, never answer) or "close"
//              (read the request, close without answering)
//
// The log (JSON lines, appended): {"type":"connection", id, local, remote} for each accepted
// connection and {"type":"request", id, local, requestLine, headers, body, bodyBase64} for each
// request, headers as the raw lines in order and body as latin1 text.
import { appendFileSync, readFileSync, writeFileSync } from 'node:fs';
import net from 'node:net';

interface BodySpec {
  text?: string;
  charset?: string;
  bom?: boolean;
  base64?: string;
  repeat?: string;
  bytes?: number;
}

interface Route {
  status?: string;
  headers?: string[];
  body?: BodySpec;
  framing?: 'length' | 'chunked' | 'close' | 'none';
  chunkSize?: number;
  delayMs?: number;
  trickleMs?: number;
  flood?: boolean;
  behavior?: 'answer' | 'silence' | 'close';
}

interface Script {
  routes?: Record<string, Route>;
}

interface Options {
  listen: string[];
  script: string;
  log: string;
  ready?: string;
}

function parseArgs(argv: string[]): Options {
  const opts: Options = { listen: [], script: '', log: '' };
  for (let i = 0; i < argv.length; i++) {
    const flag = argv[i];
    const value = argv[i + 1];
    if (value === undefined) throw new Error(`missing value after ${flag}`);
    if (flag === '--listen') opts.listen.push(value);
    else if (flag === '--script') opts.script = value;
    else if (flag === '--log') opts.log = value;
    else if (flag === '--ready') opts.ready = value;
    else throw new Error(`unknown option ${flag}`);
    i++;
  }
  if (opts.listen.length === 0 || !opts.script || !opts.log) {
    throw new Error(
      'usage: server.ts --listen ADDR:PORT ... --script FILE --log FILE [--ready FILE]',
    );
  }
  return opts;
}

export function splitAddress(spec: string): { host: string; port: number } {
  const m = /^\[([^\]]+)\]:(\d+)$/.exec(spec) ?? /^([^:]+):(\d+)$/.exec(spec);
  if (!m || m[1] === undefined || m[2] === undefined) throw new Error(`bad listen address ${spec}`);
  return { host: m[1], port: Number(m[2]) };
}

function swap16(buf: Buffer): Buffer {
  const out = Buffer.from(buf);
  out.swap16();
  return out;
}

export function bodyBytes(spec: BodySpec | undefined): Buffer {
  if (!spec) return Buffer.alloc(0);
  if (spec.base64 !== undefined) return Buffer.from(spec.base64, 'base64');
  if (spec.repeat !== undefined) {
    const unit = Buffer.from(spec.repeat, 'latin1');
    const n = spec.bytes ?? 0;
    const out = Buffer.alloc(n);
    if (unit.length > 0) for (let i = 0; i < n; i += unit.length) unit.copy(out, i);
    return out;
  }
  const text = spec.text ?? '';
  const charset = (spec.charset ?? 'utf-8').toLowerCase();
  let bytes: Buffer;
  let bom: Buffer;
  if (charset === 'utf-16le') {
    bytes = Buffer.from(text, 'utf16le');
    bom = Buffer.from([0xff, 0xfe]);
  } else if (charset === 'utf-16be') {
    bytes = swap16(Buffer.from(text, 'utf16le'));
    bom = Buffer.from([0xfe, 0xff]);
  } else if (charset === 'latin1' || charset === 'iso-8859-1') {
    bytes = Buffer.from(text, 'latin1');
    bom = Buffer.alloc(0);
  } else {
    bytes = Buffer.from(text, 'utf8');
    bom = Buffer.from([0xef, 0xbb, 0xbf]);
  }
  return spec.bom ? Buffer.concat([bom, bytes]) : bytes;
}

function readScript(file: string): Script {
  try {
    return JSON.parse(readFileSync(file, 'utf8')) as Script;
  } catch {
    return {};
  }
}

function pickRoute(script: Script, target: string): Route | undefined {
  const routes = script.routes ?? {};
  const path = target.split('?')[0] ?? target;
  return routes[target] ?? routes[path] ?? routes['*'];
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

async function send(socket: net.Socket, data: Buffer | string): Promise<void> {
  if (socket.destroyed) return;
  if (!socket.write(typeof data === 'string' ? Buffer.from(data, 'latin1') : data)) {
    await new Promise<void>((resolve) => {
      const done = () => {
        socket.off('drain', done);
        socket.off('close', done);
        resolve();
      };
      socket.on('drain', done);
      socket.on('close', done);
    });
  }
}

async function answer(socket: net.Socket, route: Route | undefined): Promise<void> {
  if (!route) {
    await send(socket, 'HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n');
    socket.end();
    return;
  }
  const behavior = route.behavior ?? 'answer';
  if (behavior === 'silence') return;
  if (behavior === 'close') {
    socket.destroy();
    return;
  }
  if (route.delayMs) await sleep(route.delayMs);
  const body = bodyBytes(route.body);
  const framing = route.framing ?? 'length';
  const lines = [route.status ?? 'HTTP/1.1 200 OK', ...(route.headers ?? [])];
  if (framing === 'length') lines.push(`Content-Length: ${body.length}`);
  if (framing === 'chunked') lines.push('Transfer-Encoding: chunked');
  await send(socket, lines.join('\r\n') + '\r\n\r\n');

  if (route.flood) {
    const piece = body.length > 0 ? body : Buffer.alloc(65536, 'f');
    const chunk =
      framing === 'chunked'
        ? Buffer.concat([
            Buffer.from(`${piece.length.toString(16)}\r\n`),
            piece,
            Buffer.from('\r\n'),
          ])
        : piece;
    while (!socket.destroyed) await send(socket, chunk);
    return;
  }
  const chunkSize = Math.max(1, route.chunkSize ?? 16384);
  const pieces: Buffer[] = [];
  const step = route.trickleMs ? 1 : framing === 'chunked' ? chunkSize : 1 << 20;
  for (let i = 0; i < body.length; i += step) pieces.push(body.subarray(i, i + step));
  for (const piece of pieces) {
    if (socket.destroyed) return;
    if (framing === 'chunked') await send(socket, `${piece.length.toString(16)}\r\n`);
    await send(socket, piece);
    if (framing === 'chunked') await send(socket, '\r\n');
    if (route.trickleMs) await sleep(route.trickleMs);
  }
  if (framing === 'chunked') await send(socket, '0\r\n\r\n');
  socket.end();
}

function serve(opts: Options): void {
  let nextId = 1;
  const log = (entry: object) => appendFileSync(opts.log, JSON.stringify(entry) + '\n');
  const handle = (socket: net.Socket) => {
    const id = nextId++;
    const local = `${socket.localAddress}:${socket.localPort}`;
    log({ type: 'connection', id, local, remote: `${socket.remoteAddress}:${socket.remotePort}` });
    let buffered = Buffer.alloc(0);
    let handled = false;
    socket.on('error', () => socket.destroy());
    socket.on('data', (chunk: Buffer) => {
      if (handled) return;
      buffered = Buffer.concat([buffered, chunk]);
      const end = buffered.indexOf('\r\n\r\n');
      if (end < 0) return;
      const head = buffered.subarray(0, end).toString('latin1').split('\r\n');
      const requestLine = head[0] ?? '';
      const headers = head.slice(1);
      const lengthLine = headers.find((h) => /^content-length\s*:/i.test(h));
      const length = lengthLine ? Number(lengthLine.split(':')[1]?.trim() ?? 0) : 0;
      if (buffered.length < end + 4 + length) return;
      handled = true;
      const body = buffered.subarray(end + 4, end + 4 + length);
      log({
        type: 'request',
        id,
        local,
        requestLine,
        headers,
        body: body.toString('latin1'),
        bodyBase64: body.toString('base64'),
      });
      const target = requestLine.split(' ')[1] ?? '/';
      answer(socket, pickRoute(readScript(opts.script), target)).catch(() => socket.destroy());
    });
  };

  let pending = opts.listen.length;
  for (const spec of opts.listen) {
    const { host, port } = splitAddress(spec);
    const server = net.createServer(handle);
    server.on('error', (err) => {
      console.error(`device stand-in: cannot listen on ${spec}: ${err.message}`);
      process.exit(1);
    });
    server.listen({ host, port, ipv6Only: host.includes(':') }, () => {
      if (--pending === 0) {
        if (opts.ready) writeFileSync(opts.ready, 'ready\n');
        console.log('ready');
      }
    });
  }
}

serve(parseArgs(process.argv.slice(2)));
