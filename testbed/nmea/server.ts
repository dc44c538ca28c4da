// NMEA source stand-in: TCP servers that stream sentences (or misbehave) and UDP senders,
// driven by a JSON script, logging what they did as JSON lines, so a suite in another
// network namespace can check what the program received against what was sent.
//
//   tsx testbed/nmea/server.ts --script FILE --log FILE [--ready FILE]
//
// Every address must be loopback or in the harness's 10.213.0.0/16; anything else is refused
// at start. The script (read once at start):
//   { "tcp": [{ "listen": "ADDR:PORT", "modes": [MODE, ...] }, ...],
//     "udp": [{ "from": ADDR, "to": "ADDR:PORT", "everyMs": N, "startMs": N, "count": N,
//               "datagrams": [DATA, ...] }, ...] }
// Each accepted connection takes the next mode of its listener's list; the last one repeats.
// MODE (by "mode"):
//   track        {steps: [{lat, lon, hdop, secs}], everyMs}: one RMC and one GGA per tick
//                (1000 ms by default), correct checksums, CRLF; each step lasts `secs` ticks'
//                worth of seconds, the last one forever
//   lines        {lines, everyMs}: one line (CRLF added) per tick, round and round
//   silent       accept, send nothing, never close
//   close        close at once
//   burst-pause  {lines, pauseMs}: all lines at once, a pause, then close
//   flood        {bytes, bytesPerSec?}: that many bytes of ASCII sentences as fast as the socket
//                takes them (or paced), then close
//   split        {parts: [DATA], gapMs}: each part in its own segment (TCP_NODELAY), gapMs apart
//   drop-after   {lines, after, everyMs}: like lines, closing after `after` lines
// DATA: {"text": T} (UTF-8), {"base64": B} or {"bytes": N} (N bytes of ASCII).
// UDP senders send the datagrams in order, round and round, every `everyMs` ms, from a socket
// bound to `from`, beginning after `startMs`, `count` in all (forever when absent).
//
// The log, each entry with `at` (milliseconds since the epoch): {"type":"listen", listen} per server; {"type":"accept", conn, listen, remote, mode};
// {"type":"write", conn, bytes, base64} per write (flood logs bytes only); {"type":"close",
// conn}; {"type":"datagram", from, to, bytes, base64}. "ready" is printed (and written to --ready) once
// every server listens and every sender's socket is bound.
import dgram from 'node:dgram';
import { appendFileSync, readFileSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { pathToFileURL } from 'node:url';
import { fixSentences, sentence, type Step } from './sentences.js';

interface Data {
  text?: string;
  base64?: string;
  bytes?: number;
}

interface Mode {
  mode: 'track' | 'lines' | 'silent' | 'close' | 'burst-pause' | 'flood' | 'split' | 'drop-after';
  steps?: Step[];
  lines?: string[];
  everyMs?: number;
  pauseMs?: number;
  bytes?: number;
  bytesPerSec?: number;
  parts?: Data[];
  gapMs?: number;
  after?: number;
}

interface TcpSpec {
  listen: string;
  modes: Mode[];
}

interface UdpSpec {
  from: string;
  to: string;
  everyMs?: number;
  startMs?: number;
  count?: number;
  datagrams: Data[];
}

interface Script {
  tcp?: TcpSpec[];
  udp?: UdpSpec[];
}

function parseArgs(argv: string[]): { script: string; log: string; ready?: string } {
  const opts: { script: string; log: string; ready?: string } = { script: '', log: '' };
  for (let i = 0; i < argv.length; i += 2) {
    const value = argv[i + 1];
    if (value === undefined) throw new Error(`missing value after ${argv[i]}`);
    if (argv[i] === '--script') opts.script = value;
    else if (argv[i] === '--log') opts.log = value;
    else if (argv[i] === '--ready') opts.ready = value;
    else throw new Error(`unknown option ${argv[i]}`);
  }
  if (!opts.script || !opts.log) throw new Error('usage: server.ts --script FILE --log FILE');
  return opts;
}

function splitAddress(spec: string): { host: string; port: number } {
  const m = /^\[([^\]]+)\]:(\d+)$/.exec(spec) ?? /^([^:]+):(\d+)$/.exec(spec);
  if (!m || m[1] === undefined || m[2] === undefined) throw new Error(`bad address ${spec}`);
  return { host: m[1], port: Number(m[2]) };
}

export function dataBytes(d: Data): Buffer {
  if (d.base64 !== undefined) return Buffer.from(d.base64, 'base64');
  if (d.bytes !== undefined) return asciiBytes(d.bytes);
  return Buffer.from(d.text ?? '', 'utf8');
}

// `n` bytes of well-formed sentences, the last one cut where the count ends.
function asciiBytes(n: number): Buffer {
  const unit = Buffer.from(sentence('GPTXT,01,01,02,flood of sentences'), 'latin1');
  const out = Buffer.alloc(n);
  for (let i = 0; i < n; i += unit.length) unit.copy(out, i);
  return out;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

// Loopback and the test harness's subnets only: a script can never aim it at a real network.
export function addressAllowed(address: string): boolean {
  if (address === '::1') return true;
  const m = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(address);
  if (!m) return false;
  const p = m.slice(1).map(Number);
  if (p.some((x) => x > 255)) return false;
  return p[0] === 127 || (p[0] === 10 && p[1] === 213);
}

function fence(script: Script): void {
  const addresses = [
    ...(script.tcp ?? []).map((t) => splitAddress(t.listen).host),
    ...(script.udp ?? []).flatMap((u) => [u.from, splitAddress(u.to).host]),
  ];
  for (const a of addresses) {
    if (!addressAllowed(a)) {
      console.error(`nmea stand-in: refusing ${a}: loopback and the test harness only`);
      process.exit(1);
    }
  }
}

function main(): void {
  const opts = parseArgs(process.argv.slice(2));
  const script = JSON.parse(readFileSync(opts.script, 'utf8')) as Script;
  fence(script);
  const log = (entry: object) =>
    appendFileSync(opts.log, JSON.stringify({ at: Date.now(), ...entry }) + '\n');
  let nextConn = 1;
  let pending = (script.tcp?.length ?? 0) + (script.udp?.length ?? 0);
  const ready = () => {
    if (opts.ready) writeFileSync(opts.ready, 'ready\n');
    console.log('ready');
  };
  const readyOne = () => {
    if (--pending === 0) ready();
  };
  if (pending === 0) ready();

  for (const spec of script.tcp ?? []) {
    let accepted = 0;
    const server = net.createServer((socket) => {
      const conn = nextConn++;
      const mode = spec.modes[Math.min(accepted++, spec.modes.length - 1)] ?? { mode: 'silent' };
      log({
        type: 'accept',
        conn,
        listen: spec.listen,
        remote: `${socket.remoteAddress}:${socket.remotePort}`,
        mode: mode.mode,
      });
      socket.on('error', () => socket.destroy());
      socket.on('close', () => log({ type: 'close', conn }));
      serve(socket, conn, mode, log).catch(() => socket.destroy());
    });
    server.on('error', (err) => {
      console.error(`nmea stand-in: cannot listen on ${spec.listen}: ${err.message}`);
      process.exit(1);
    });
    const { host, port } = splitAddress(spec.listen);
    server.listen({ host, port }, () => {
      log({ type: 'listen', listen: spec.listen });
      readyOne();
    });
  }

  for (const spec of script.udp ?? []) {
    const socket = dgram.createSocket('udp4');
    socket.on('error', (err) => {
      console.error(`nmea stand-in: udp sender from ${spec.from}: ${err.message}`);
      process.exit(1);
    });
    socket.bind({ address: spec.from, port: 0 }, () => {
      readyOne();
      sendLoop(socket, spec, log).catch(() => socket.close());
    });
  }
}

type Log = (entry: object) => void;

async function write(socket: net.Socket, conn: number, data: Buffer, log: Log, quiet = false) {
  if (socket.destroyed) return;
  log(
    quiet
      ? { type: 'write', conn, bytes: data.length }
      : { type: 'write', conn, bytes: data.length, base64: data.toString('base64') },
  );
  if (!socket.write(data)) {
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

async function serve(socket: net.Socket, conn: number, mode: Mode, log: Log): Promise<void> {
  const every = mode.everyMs ?? 1000;
  const lines = mode.lines ?? [];
  switch (mode.mode) {
    case 'silent':
      return;
    case 'close':
      socket.destroy();
      return;
    case 'track': {
      const steps = mode.steps ?? [{ lat: 0, lon: 0 }];
      let step = 0;
      let ticksInStep = 0;
      while (!socket.destroyed) {
        const s = steps[step] ?? steps[steps.length - 1];
        if (!s) return;
        await write(socket, conn, Buffer.from(fixSentences(s, new Date()), 'latin1'), log);
        ticksInStep++;
        if (step < steps.length - 1 && ticksInStep * every >= (s.secs ?? 1) * 1000) {
          step++;
          ticksInStep = 0;
        }
        await sleep(every);
      }
      return;
    }
    case 'lines':
    case 'drop-after': {
      let sent = 0;
      while (!socket.destroyed && lines.length > 0) {
        if (mode.mode === 'drop-after' && sent >= (mode.after ?? 0)) {
          socket.destroy();
          return;
        }
        await write(socket, conn, Buffer.from(`${lines[sent % lines.length]}\r\n`, 'utf8'), log);
        sent++;
        await sleep(every);
      }
      return;
    }
    case 'burst-pause':
      await write(socket, conn, Buffer.from(lines.map((l) => `${l}\r\n`).join(''), 'utf8'), log);
      await sleep(mode.pauseMs ?? 1000);
      socket.destroy();
      return;
    case 'flood': {
      const total = mode.bytes ?? 0;
      const chunk = 16384;
      const started = Date.now();
      for (let sent = 0; sent < total && !socket.destroyed;) {
        const n = Math.min(chunk, total - sent);
        await write(socket, conn, asciiBytes(n), log, true);
        sent += n;
        if (mode.bytesPerSec) {
          const due = started + (sent / mode.bytesPerSec) * 1000;
          if (due > Date.now()) await sleep(due - Date.now());
        }
      }
      socket.end();
      return;
    }
    case 'split':
      socket.setNoDelay(true);
      for (const [i, part] of (mode.parts ?? []).entries()) {
        if (i > 0) await sleep(mode.gapMs ?? 200);
        await write(socket, conn, dataBytes(part), log);
      }
      return;
  }
}

async function sendLoop(socket: dgram.Socket, spec: UdpSpec, log: Log): Promise<void> {
  const { host, port } = splitAddress(spec.to);
  if (spec.startMs) await sleep(spec.startMs);
  for (let i = 0; spec.count === undefined || i < spec.count; i++) {
    const d = spec.datagrams[i % spec.datagrams.length];
    if (!d) return;
    const data = dataBytes(d);
    await new Promise<void>((resolve) => socket.send(data, port, host, () => resolve()));
    log({
      type: 'datagram',
      from: spec.from,
      to: spec.to,
      bytes: data.length,
      base64: data.toString('base64'),
    });
    await sleep(spec.everyMs ?? 1000);
  }
}

// Run as a program, not when a suite imports it.
if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) main();
