// Multicast-DNS responder stand-in: announces the service instances of a fixture and answers
// queries for them, so a browse has something real to find. It runs only inside the test
// network harness (scripts/netns), never on this machine's own interfaces.
//
//   tsx testbed/mdns/responder.ts --fixture FILE [--interface ADDR] [--log FILE] [--ready FILE]
//
// The fixture (JSON): {"instances": [INSTANCE, ...], "rawPackets": [HEX, ...]}, each INSTANCE
//   {"name": "LinkTap-GW-B", "type": "_http._tcp.local", "host": "gw-b.local", "port": 80,
//    "a": ["10.213.0.9"], "aaaa": ["fd00::9"], "txt": ["k=v"], "answer": "full" | "split"}
// "full" (the default) answers a PTR question with the PTR and puts SRV, TXT, A and AAAA in the
// additional section; "split" answers each question with its own records only, so the asker
// has to follow PTR to SRV to the addresses itself. "rawPackets" are sent as they are, to the
// same destination, before every answer (malformed packets for a browser to survive).
// An INSTANCE may also carry "announce": [{"afterMs": 300, "from": "10.213.0.10",
// "a": [...], "aaaa": [...]}, ...]: after every query the responder answers, each entry sends
// the instance again, unasked, afterMs later, by multicast: its PTR, SRV, TXT and addresses (the
// entry's "a" and "aaaa" where given, else the instance's own), from the address "from" (an
// address of this side; default the responder's own). So a device shows up on a second
// address, moves to a new one, or pushes a service type nobody asked for.
//
// Queries from port 5353 are answered by multicast; one-shot queries from any other port by
// unicast to the asker, with its id and questions and a TTL of 10 s. Each query is logged as a
// JSON line {from, port, questions: [{name, type}]} to --log.
import { appendFileSync, readFileSync, writeFileSync } from 'node:fs';
import dgram from 'node:dgram';
import { pathToFileURL } from 'node:url';
import makeMdns from 'multicast-dns';
import type { Answer, Question } from 'dns-packet';
import { requireHarnessSide } from './harness.js';

export interface Announcement {
  afterMs: number;
  from?: string;
  a?: string[];
  aaaa?: string[];
}

export interface Instance {
  name: string;
  type: string;
  host: string;
  port: number;
  a?: string[];
  aaaa?: string[];
  txt?: string[];
  answer?: 'full' | 'split';
  announce?: Announcement[];
}

export interface Fixture {
  instances?: Instance[];
  rawPackets?: string[];
}

const TTL = 120;
const GROUP = '224.0.0.251';
const UNICAST_TTL = 10;

const plain = (name: string) => name.replace(/\.+$/, '').toLowerCase();

/** The records that answer `question` from `instances`: the answers and the additional ones. */
export function answersFor(
  instances: Instance[],
  question: Question,
  ttl = TTL,
): { answers: Answer[]; additionals: Answer[] } {
  const answers: Answer[] = [];
  const additionals: Answer[] = [];
  const q = plain(question.name);
  const any = (question.type as string) === 'ANY';
  for (const inst of instances) {
    const type = inst.type.replace(/\.+$/, '');
    const full = `${inst.name}.${type}`;
    const host = inst.host.replace(/\.+$/, '');
    const srv: Answer = {
      type: 'SRV',
      name: full,
      ttl,
      data: { port: inst.port, target: host, priority: 0, weight: 0 },
    };
    const txt: Answer = { type: 'TXT', name: full, ttl, data: inst.txt ?? [] };
    const addresses: Answer[] = [
      ...(inst.a ?? []).map((data): Answer => ({ type: 'A', name: host, ttl, data })),
      ...(inst.aaaa ?? []).map((data): Answer => ({ type: 'AAAA', name: host, ttl, data })),
    ];
    const split = inst.answer === 'split';
    if ((question.type === 'PTR' || any) && q === plain(type)) {
      answers.push({ type: 'PTR', name: type, ttl, data: full });
      if (!split) additionals.push(srv, txt, ...addresses);
    }
    if ((question.type === 'SRV' || any) && q === plain(full)) {
      answers.push(srv);
      if (!split) additionals.push(...addresses);
    }
    if ((question.type === 'TXT' || any) && q === plain(full)) answers.push(txt);
    if (q === plain(host)) {
      answers.push(...addresses.filter((r) => any || r.type === question.type));
    }
  }
  return { answers, additionals };
}

/** The records of an unasked announcement of `inst`, with the addresses `ann` gives. */
export function announcementOf(inst: Instance, ann: Announcement, ttl = TTL): Answer[] {
  const moved: Instance = {
    ...inst,
    a: ann.a ?? inst.a,
    aaaa: ann.aaaa ?? inst.aaaa,
    answer: 'full',
  };
  const { answers, additionals } = answersFor([moved], { type: 'PTR', name: inst.type }, ttl);
  return [...answers, ...additionals];
}

/** A sending-only endpoint on `address` of this side, for announcements from that address. */
function sender(address: string): Promise<ReturnType<typeof makeMdns>> {
  const socket = dgram.createSocket({ type: 'udp4', reuseAddr: true });
  const mdns = makeMdns({ socket, bind: address, multicast: false });
  return new Promise((resolve, reject) => {
    mdns.on('error', reject);
    mdns.on('ready', () => {
      socket.setMulticastInterface(address);
      socket.setMulticastTTL(255);
      socket.setMulticastLoopback(false);
      resolve(mdns);
    });
  });
}

function main(argv: string[]): void {
  const opts: Record<string, string> = {};
  for (let i = 0; i < argv.length; i += 2) {
    const flag = argv[i] ?? '';
    const value = argv[i + 1];
    if (!['--fixture', '--interface', '--log', '--ready'].includes(flag) || value === undefined)
      throw new Error(
        'usage: responder.ts --fixture FILE [--interface ADDR] [--log FILE] [--ready FILE]',
      );
    opts[flag.slice(2)] = value;
  }
  requireHarnessSide();
  if (!opts.fixture) throw new Error('--fixture is required');
  const fixture = JSON.parse(readFileSync(opts.fixture, 'utf8')) as Fixture;
  const instances = fixture.instances ?? [];
  const raw = (fixture.rawPackets ?? []).map((hex) => Buffer.from(hex, 'hex'));

  // Our own socket, so the raw packets leave from the same port as the answers.
  const socket = dgram.createSocket({ type: 'udp4', reuseAddr: true });
  const mdns = makeMdns({ socket, bind: '0.0.0.0', interface: opts.interface, loopback: false });
  mdns.on('error', (err: Error) => {
    console.error(`mdns responder: ${err.message}`);
    process.exit(1);
  });
  mdns.on('query', (query, rinfo) => {
    if (opts.log) {
      const questions = query.questions.map((q) => ({ name: q.name, type: q.type }));
      appendFileSync(
        opts.log,
        JSON.stringify({ from: rinfo.address, port: rinfo.port, questions }) + '\n',
      );
    }
    const unicast = rinfo.port !== 5353;
    const answers: Answer[] = [];
    const additionals: Answer[] = [];
    const seen = new Set<string>();
    const add = (list: Answer[], records: Answer[]) => {
      for (const r of records) {
        const key = JSON.stringify(r);
        if (!seen.has(key)) list.push(r);
        seen.add(key);
      }
    };
    for (const q of query.questions) {
      const found = answersFor(instances, q, unicast ? UNICAST_TTL : TTL);
      add(answers, found.answers);
      add(additionals, found.additionals);
    }
    if (answers.length === 0) return;
    const to = unicast
      ? { port: rinfo.port, address: rinfo.address }
      : { port: 5353, address: GROUP };
    for (const p of raw) socket.send(p, to.port, to.address);
    const response = unicast
      ? { id: query.id, questions: query.questions, answers, additionals }
      : { answers, additionals };
    mdns.respond(response, to);
    for (const inst of instances) {
      for (const ann of inst.announce ?? []) {
        const via = ann.from === undefined ? mdns : senders.get(ann.from);
        setTimeout(() => {
          via?.respond({ answers: announcementOf(inst, ann) }, { port: 5353, address: GROUP });
        }, ann.afterMs);
      }
    }
  });
  const froms = new Set<string>();
  for (const inst of instances)
    for (const ann of inst.announce ?? []) if (ann.from) froms.add(ann.from);
  const senders = new Map<string, ReturnType<typeof makeMdns>>();
  const ready = Promise.all([...froms].map(async (from) => senders.set(from, await sender(from))));
  mdns.on('ready', () => {
    ready.then(
      () => {
        if (opts.ready) writeFileSync(opts.ready, 'ready\n');
        console.log('ready');
      },
      (err: Error) => {
        console.error(`mdns responder: ${err.message}`);
        process.exit(1);
      },
    );
  });
  const stop = () => {
    for (const s of senders.values()) s.destroy();
    mdns.destroy(() => process.exit(0));
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  try {
    main(process.argv.slice(2));
  } catch (e) {
    console.error(`mdns responder: ${e instanceof Error ? e.message : String(e)}`);
    process.exit(1);
  }
}
