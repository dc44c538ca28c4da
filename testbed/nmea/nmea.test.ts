// The NMEA stand-in's own cases: the sentences of its track mode (what the front end's RMC and
// GGA reading will be tested against, so checksums and fields must be right) and its address
// fence.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { addressAllowed } from './server.js';
import { checksum, degrees, fixSentences } from './sentences.js';

test('the checksum is the XOR of the body, two upper-case hex digits', () => {
  assert.equal(checksum('GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,'), '47');
  assert.equal(checksum('A'), '41');
  assert.equal(checksum(''), '00');
});

test('coordinates as degrees and minutes', () => {
  const cases: [number, number, string][] = [
    [54.3201, 2, '5419.2060'],
    [-33.8568, 2, '3351.4080'],
    [-151.2153, 3, '15112.9180'],
    [7.5, 3, '00730.0000'],
    [10.999999999, 2, '1100.0000'],
  ];
  for (const [value, width, text] of cases)
    assert.equal(degrees(value, width), text, String(value));
});

test('one RMC and one GGA per fix, each with its own checksum and CRLF', () => {
  const at = new Date(Date.UTC(2026, 11, 16, 17, 5, 9));
  const text = fixSentences({ lat: -33.8568, lon: -151.2153, hdop: 1.4 }, at);
  const lines = text.split('\r\n');
  assert.equal(lines.pop(), '');
  assert.equal(lines.length, 2);
  for (const line of lines) {
    const m = /^\$([^*]*)\*([0-9A-F]{2})$/.exec(line);
    assert.ok(m, line);
    assert.equal(m[2], checksum(m[1] ?? ''), line);
  }
  assert.ok(lines[0]?.startsWith('$GPRMC,170509.00,A,3351.4080,S,15112.9180,W,0.0,0.0,161226,'));
  assert.ok(lines[1]?.startsWith('$GPGGA,170509.00,3351.4080,S,15112.9180,W,1,08,1.4,'));
});

test('the stand-in takes loopback and harness addresses only', () => {
  const cases: [string, boolean][] = [
    ['127.0.0.1', true],
    ['::1', true],
    ['10.213.0.7', true],
    ['10.213.0.99', true],
    ['10.214.0.1', false],
    ['192.168.1.10', false],
    ['0.0.0.0', false],
    ['8.8.8.8', false],
    ['localhost', false],
    ['10.213.0.300', false],
  ];
  for (const [address, allowed] of cases) assert.equal(addressAllowed(address), allowed, address);
});
