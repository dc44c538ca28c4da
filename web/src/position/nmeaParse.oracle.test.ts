// parseNmeaFix against an independent NMEA parser (a test-only dependency): seeded sentences at
// random positions in every hemisphere, and a file of lines as receivers send them.
import { parseNmeaSentence, type Packet } from 'nmea-simple';
import { describe, expect, it } from 'vitest';
import { parseNmeaFix } from './nmeaParse';
import { seededRandom } from '../test/seededRandom';
import corpusText from './testing/nmea-corpus.txt?raw';

const TOLERANCE = 1e-6;

const checksum = (body: string) => {
  let x = 0;
  for (const c of body) x ^= c.charCodeAt(0);
  return x.toString(16).toUpperCase().padStart(2, '0');
};

// ddmm.mmmmmm (dddmm.mmmmmm for a longitude): six decimals of minutes is 1.7e-8 degrees.
function dm(value: number, width: number): string {
  const a = Math.abs(value);
  let d = Math.floor(a);
  let m = Number(((a - d) * 60).toFixed(6));
  if (m >= 60) {
    d += 1;
    m = 0;
  }
  return `${String(d).padStart(width, '0')}${m.toFixed(6).padStart(9, '0')}`;
}

interface Generated {
  line: string;
  lat: number;
  lon: number;
  hdop?: number;
}

function generate(next: () => number, i: number): Generated {
  const lat = (next() * 2 - 1) * 89.99;
  const lon = (next() * 2 - 1) * 179.99;
  const talker = ['GP', 'GN', 'GL'][i % 3] as string;
  const where = `${dm(lat, 2)},${lat < 0 ? 'S' : 'N'},${dm(lon, 3)},${lon < 0 ? 'W' : 'E'}`;
  const time = `${String(i % 24).padStart(2, '0')}${String(i % 60).padStart(2, '0')}07.00`;
  if (next() < 0.5) {
    const body = `${talker}RMC,${time},A,${where},0.4,12.5,161225,,,A`;
    return { line: `$${body}*${checksum(body)}`, lat, lon };
  }
  const hdop = Math.round((0.5 + next() * 4) * 10) / 10;
  const body = `${talker}GGA,${time},${where},1,09,${hdop.toFixed(1)},12.0,M,30.1,M,,`;
  return { line: `$${body}*${checksum(body)}`, lat, lon, hdop };
}

// The position the oracle reads when it reads one: RMC with status A, GGA with a fix.
function oracleFix(packet: Packet): { lat: number; lon: number; hdop?: number } | undefined {
  if (packet.sentenceId === 'RMC' && packet.status === 'valid') {
    return { lat: packet.latitude, lon: packet.longitude };
  }
  if (packet.sentenceId === 'GGA' && packet.fixType !== 'none') {
    return { lat: packet.latitude, lon: packet.longitude, hdop: packet.horizontalDilution };
  }
  return undefined;
}

function oracle(line: string): Packet | undefined {
  try {
    return parseNmeaSentence(line);
  } catch {
    return undefined;
  }
}

const near = (a: number | undefined, b: number) => a !== undefined && Math.abs(a - b) <= TOLERANCE;

describe('parseNmeaFix and the oracle', () => {
  it('agree on 2,000 generated lines and match the position each was made from', () => {
    const next = seededRandom(0x5eed);
    const hemispheres = new Set<string>();
    for (let i = 0; i < 2000; i++) {
      const g = generate(next, i);
      const ours = parseNmeaFix(g.line);
      const packet = oracle(g.line);
      const theirs = packet && oracleFix(packet);
      if (!theirs || !ours) throw new Error(`no fix from ${g.line}`);
      hemispheres.add(`${g.lat < 0 ? 'S' : 'N'}${g.lon < 0 ? 'W' : 'E'}`);
      for (const [what, a, b] of [
        ['latitude, ours and the oracle', ours.lat, theirs.lat],
        ['longitude, ours and the oracle', ours.lon, theirs.lon],
        ['latitude, ours and the truth', ours.lat, g.lat],
        ['longitude, ours and the truth', ours.lon, g.lon],
      ] as const) {
        if (!near(a, b)) throw new Error(`${what}: ${a} and ${b} in ${g.line}`);
      }
      const acc = g.hdop === undefined ? undefined : (theirs.hdop ?? NaN) * 5;
      if (acc === undefined ? ours.acc !== undefined : !near(ours.acc, acc)) {
        throw new Error(`accuracy ${ours.acc}, the oracle's HDOP × 5 is ${acc}: ${g.line}`);
      }
    }
    expect([...hemispheres].sort()).toEqual(['NE', 'NW', 'SE', 'SW']);
  });

  const corpus = corpusText.split('\n').filter((l) => l !== '');

  it('agree on every line of the corpus the oracle reads; a bad checksum is no fix', () => {
    let read = 0;
    let bad = 0;
    for (const line of corpus.filter((l) => l.includes('*'))) {
      const star = line.lastIndexOf('*');
      const valid =
        parseInt(line.slice(star + 1), 16) === parseInt(checksum(line.slice(1, star)), 16);
      const ours = parseNmeaFix(line);
      if (!valid) {
        bad += 1;
        expect(ours, line).toBeUndefined();
        continue;
      }
      const packet = oracle(line);
      const theirs = packet && oracleFix(packet);
      if (!theirs) {
        expect(ours, line).toBeUndefined();
        continue;
      }
      read += 1;
      expect(near(ours?.lat, theirs.lat) && near(ours?.lon, theirs.lon), line).toBe(true);
      if (theirs.hdop !== undefined) expect(near(ours?.acc, theirs.hdop * 5), line).toBe(true);
    }
    // The corpus holds fixes of each talker, and broken lines.
    expect(read).toBeGreaterThanOrEqual(12);
    expect(bad).toBe(4);
  });

  it('differ by one rule: a line without "*" is read by ours and refused by the oracle', () => {
    const bare = corpus.filter((l) => !l.includes('*'));
    expect(bare.length).toBeGreaterThanOrEqual(3);
    for (const line of bare) {
      expect(oracle(line), line).toBeUndefined();
      // With its checksum added the oracle reads it, and ours reads both alike.
      const withSum = `${line}*${checksum(line.slice(1))}`;
      const packet = oracle(withSum);
      expect(packet, withSum).toBeDefined();
      expect(parseNmeaFix(line)).toEqual(parseNmeaFix(withSum));
      const theirs = packet && oracleFix(packet);
      if (theirs) expect(near(parseNmeaFix(line)?.lat, theirs.lat), line).toBe(true);
      else expect(parseNmeaFix(line), line).toBeUndefined();
    }
  });
});
