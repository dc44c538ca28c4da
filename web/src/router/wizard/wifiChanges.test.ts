import { describe, expect, it } from 'vitest';
import type { WifiRadio } from '../routerTypes';
import {
  WIFI_PASSWORD_LONG_TEXT,
  WIFI_PASSWORD_SHORT_TEXT,
  wifiChanges,
  wifiChangeSummary,
  wifiPasswordProblem,
} from './wifiChanges';

const radios: WifiRadio[] = [
  {
    device: 'mt798111',
    band: '2g',
    channels: [],
    encryptions: [],
    networks: [
      { iface: 'wifi2g', ssid: 'GL-X3000-abc', key: 'goodlife', enabled: true },
      { iface: 'guest2g', ssid: 'Guest', enabled: true, guest: true },
      { iface: 'off2g', ssid: 'Old', enabled: false },
      { iface: '', ssid: 'NoIface', enabled: true },
    ],
  },
  {
    device: 'mt798112',
    band: '5g',
    channels: [],
    encryptions: [],
    networks: [{ iface: 'wifi5g', ssid: 'BoatNet', key: 'harbour-pass-1', enabled: true }],
  },
];

describe('wifiChanges', () => {
  it.each<[string, string, string | undefined, object[]]>([
    [
      'enabled main networks that differ; guests, disabled and nameless ones untouched',
      'BoatNet',
      'harbour-pass-1',
      [{ iface: 'wifi2g', ssid: 'BoatNet', key: 'harbour-pass-1' }],
    ],
    [
      'a different key changes a network with the same name',
      'BoatNet',
      'new-pass-99',
      [
        { iface: 'wifi2g', ssid: 'BoatNet', key: 'new-pass-99' },
        { iface: 'wifi5g', ssid: 'BoatNet', key: 'new-pass-99' },
      ],
    ],
    [
      'without a password only the name counts',
      'BoatNet',
      undefined,
      [{ iface: 'wifi2g', ssid: 'BoatNet' }],
    ],
    ['an empty name changes nothing', '', 'harbour-pass-1', []],
  ])('%s', (_, name, password, want) => {
    expect(wifiChanges(radios, name, password)).toEqual(want);
  });

  it('summarises by count', () => {
    const one = wifiChanges(radios, 'BoatNet', 'harbour-pass-1');
    expect(wifiChangeSummary('Set Wi-Fi', one)).toBe('Set Wi-Fi on 1 network');
    expect(wifiChangeSummary('Set Wi-Fi', [...one, ...one, ...one])).toBe(
      'Set Wi-Fi on 3 networks',
    );
    expect(wifiChangeSummary('Set Wi-Fi', [])).toBe('Set Wi-Fi on 0 networks');
  });
});

describe('wifiPasswordProblem', () => {
  it.each<[string, string | null]>([
    ['', null],
    ['1234567', WIFI_PASSWORD_SHORT_TEXT],
    ['12345678', null],
    ['x'.repeat(63), null],
    ['x'.repeat(64), WIFI_PASSWORD_LONG_TEXT],
  ])('%j', (text, want) => {
    expect(wifiPasswordProblem(text)).toBe(want);
  });
});
