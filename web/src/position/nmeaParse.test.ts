import { describe, expect, it } from 'vitest';
import type { Fix } from './fix';
import { NMEA_PENDING_MAX, NmeaLineBuffer, parseNmeaFix } from './nmeaParse';

// "$", the body, "*" and the XOR of the body as two upper-case hex digits.
const checksum = (body: string) => {
  let x = 0;
  for (const c of body) x ^= c.charCodeAt(0);
  return x.toString(16).toUpperCase().padStart(2, '0');
};
const nmea = (body: string) => `$${body}*${checksum(body)}`;

const RMC_BODY = 'GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W';
const RMC = `$${RMC_BODY}*6A`;
const GGA = nmea('GPGGA,123519,4807.038,N,01131.000,E,1,08,1.2,545.4,M,46.9,M,,');
const MUNICH = { lat: 48.1173, lon: 11 + 31 / 60 };

describe('parseNmeaFix', () => {
  it('the checksum of the example line is 6A', () => {
    expect(checksum(RMC_BODY)).toBe('6A');
  });

  it.each<[string, string, Fix | undefined]>([
    ['the RMC line with *6A', RMC, MUNICH],
    ['the RMC line with *6B', `$${RMC_BODY}*6B`, undefined],
    ['the RMC line with *6a', `$${RMC_BODY}*6a`, MUNICH],
    ['the RMC line without a checksum', `$${RMC_BODY}`, MUNICH],
    ['a checksum of one digit', `$${RMC_BODY}*6`, undefined],
    ['RMC status V', nmea(RMC_BODY.replace(',A,', ',V,')), undefined],
    [
      'GGA quality 0',
      nmea('GPGGA,123519,4807.038,N,01131.000,E,0,08,1.2,545.4,M,46.9,M,,'),
      undefined,
    ],
    ['60 minutes of latitude', nmea(RMC_BODY.replace('4807.038', '4860.000')), undefined],
    [
      '59.9999 minutes',
      nmea(RMC_BODY.replace('4807.038', '4859.9999')),
      { lat: 48 + 59.9999 / 60, lon: MUNICH.lon },
    ],
    ['a missing hemisphere', nmea(RMC_BODY.replace(',N,', ',,')), undefined],
    ['a lower-case hemisphere', nmea(RMC_BODY.replace(',E,', ',e,')), undefined],
    ['a hemisphere of the other axis', nmea(RMC_BODY.replace(',N,', ',E,')), undefined],
    ['a negative coordinate', nmea(RMC_BODY.replace('4807.038', '-4807.038')), undefined],
    ['a coordinate with letters', nmea(RMC_BODY.replace('01131.000', '0113I.000')), undefined],
    ['a missing longitude', nmea(RMC_BODY.replace('01131.000', '')), undefined],
    ['GGA with HDOP 1.2', GGA, { ...MUNICH, acc: 6 }],
    [
      'GGA without HDOP',
      nmea('GPGGA,123519,4807.038,N,01131.000,E,1,08,,545.4,M,46.9,M,,'),
      MUNICH,
    ],
    [
      'S and W',
      nmea('GPRMC,1,A,3351.408,S,15112.918,W,0,0,010126,,'),
      { lat: -(33 + 51.408 / 60), lon: -(151 + 12.918 / 60) },
    ],
    ['a GN talker', nmea(RMC_BODY.replace('GPRMC', 'GNRMC')), MUNICH],
    [
      'an RMC then a GGA',
      `${nmea(RMC_BODY.replace('4807.038', '4807.000'))}\n${GGA}`,
      { lat: 48 + 7 / 60, lon: MUNICH.lon },
    ],
    [
      'a GGA then an RMC',
      `${GGA}\n${nmea(RMC_BODY.replace('4807.038', '4807.000'))}`,
      { lat: 48 + 7 / 60, lon: MUNICH.lon },
    ],
    [
      'two RMCs give the last',
      `${RMC}\n${nmea(RMC_BODY.replace('4807.038', '4807.000'))}`,
      { lat: 48 + 7 / 60, lon: MUNICH.lon },
    ],
    [
      'a valid RMC stays when a later one is void',
      `${RMC}\n${nmea(RMC_BODY.replace(',A,', ',V,'))}`,
      MUNICH,
    ],
    ['CRLF, blank lines and blanks', `\r\n  ${RMC}  \r\n\r\n\r\n`, MUNICH],
    ['CR alone ends a line', `${nmea('GPGSV,1,1,00')}\r${RMC}\r`, MUNICH],
    ['text before "$" is no sentence', `>> ${RMC}`, undefined],
    ['0,0 is no fix', nmea('GPRMC,1,A,0000.000,N,00000.000,E,0,0,010126,,'), undefined],
    ['another sentence type', nmea('GPGLL,4807.038,N,01131.000,E,123519,A'), undefined],
    ['nothing', '', undefined],
  ])('%s', (_name, text, fix) => {
    const got = parseNmeaFix(text);
    if (fix === undefined) {
      expect(got).toBeUndefined();
      return;
    }
    expect(got?.lat).toBeCloseTo(fix.lat, 9);
    expect(got?.lon).toBeCloseTo(fix.lon, 9);
    expect(got?.acc).toBe(fix.acc);
  });
});

describe('NmeaLineBuffer', () => {
  it('hands on what ended at a line feed and keeps the rest', () => {
    const lines = new NmeaLineBuffer();
    expect(lines.push('$GPRMC,1')).toBeNull();
    expect(lines.push('23,A\r\n$GPG')).toBe('$GPRMC,123,A\r');
    expect(lines.pending).toBe(4);
    expect(lines.push('GA\n')).toBe('$GPGGA');
    expect(lines.pending).toBe(0);
  });

  it('keeps at most 4,096 characters of a line that never ends', () => {
    const lines = new NmeaLineBuffer();
    for (let i = 0; i < 5; i++) expect(lines.push('a'.repeat(1000))).toBeNull();
    for (let i = 0; i < 5; i++) expect(lines.push('b'.repeat(1000))).toBeNull();
    expect(NMEA_PENDING_MAX).toBe(4096);
    expect(lines.pending).toBe(4096);
    // What is kept is what arrived last.
    expect(lines.push('\n')).toBe('b'.repeat(4096));
    expect(lines.pending).toBe(0);
  });
});
