// The device kinds the stand-in plays. Ids, apps and models are our own texts, chosen so that
// the program's role detection (flood, plusht, uni, plus1pm, pm) meets each one.

export type ProfileName = 'switch' | 'uni' | 'meter' | 'flood' | 'climate';

export interface Profile {
  app: string;
  model: string;
  /** The id prefix; the MAC's hex follows. */
  idPrefix: string;
  battery: boolean;
  /** The component part of "Shelly.GetStatus" (wifi and sys are added). */
  components: () => Record<string, unknown>;
  /** What "Webhook.ListSupported" names. */
  hookTypes: string[];
  /** Whether the sensor add-on is attached. */
  addon: boolean;
}

export const PROFILES: Record<ProfileName, Profile> = {
  switch: {
    app: 'Plus1PM',
    model: 'BL-SW1PM-G2',
    idPrefix: 'shellyplus1pm',
    battery: false,
    components: () => ({
      'switch:0': {
        id: 0,
        source: 'init',
        output: false,
        apower: 0,
        voltage: 229.8,
        current: 0,
        aenergy: { total: 12.5 },
        temperature: { tC: 41.2, tF: 106.2 },
      },
      'input:0': { id: 0, state: false },
    }),
    hookTypes: [
      'switch.on',
      'switch.off',
      'input.toggle_on',
      'input.toggle_off',
      'switch.overpower',
    ],
    addon: false,
  },
  uni: {
    app: 'PlusUni',
    model: 'BL-UNI-G2',
    idPrefix: 'shellyplusuni',
    battery: false,
    components: () => ({
      'input:0': { id: 0, state: false },
      'input:1': { id: 1, state: false },
      'input:2': { id: 2, percent: 40 },
      'input:3': { id: 3, counts: { total: 0 } },
      'input:4': { id: 4, percent: null },
    }),
    hookTypes: [
      'input.toggle_on',
      'input.toggle_off',
      'input.analog_change',
      'voltmeter.change',
      'voltmeter.measurement',
    ],
    addon: true,
  },
  meter: {
    app: 'PMMini',
    model: 'BL-PM1-G3',
    idPrefix: 'shellypmmini',
    battery: false,
    components: () => ({
      'pm1:0': {
        id: 0,
        voltage: 121.4,
        current: 2.1,
        apower: 254.9,
        freq: 60,
        aenergy: { total: 912.3 },
      },
    }),
    hookTypes: ['pm1.voltage_change', 'pm1.current_change', 'pm1.apower_change'],
    addon: false,
  },
  flood: {
    app: 'Flood',
    model: 'BL-FLD-G4',
    idPrefix: 'shellyflood',
    battery: true,
    components: () => ({
      'flood:0': { id: 0, alarm: false, mute: false },
      'temperature:0': { id: 0, tC: 18.4, tF: 65.1 },
      'devicepower:0': { id: 0, battery: { V: 2.98, percent: 87 }, external: { present: false } },
    }),
    hookTypes: [
      'flood.alarm',
      'flood.alarm_off',
      'flood.cable_unplugged',
      'temperature.change',
      'devicepower.change',
    ],
    addon: false,
  },
  climate: {
    app: 'PlusHT',
    model: 'BL-HT-G3',
    idPrefix: 'shellyplusht',
    battery: true,
    components: () => ({
      'temperature:0': { id: 0, tC: 21.7, tF: 71.1 },
      'humidity:0': { id: 0, rh: 48.2 },
      'devicepower:0': { id: 0, battery: { V: 5.2, percent: 64 }, external: { present: false } },
    }),
    hookTypes: ['temperature.change', 'humidity.change', 'devicepower.change'],
    addon: false,
  },
};

/** "Wifi.Scan" results: a blank SSID, a missing RSSI and a repeated SSID among them. */
export function scanResults(): Record<string, unknown>[] {
  return [
    { ssid: 'Marina-Guest', bssid: '02:00:00:00:01:01', rssi: -71, channel: 6, auth: 0 },
    { ssid: 'BoatNet', bssid: '02:00:00:00:01:02', rssi: -58, channel: 11, auth: 3 },
    { ssid: '   ', bssid: '02:00:00:00:01:03', rssi: -40, channel: 1, auth: 0 },
    { ssid: 'BoatNet', bssid: '02:00:00:00:01:04', rssi: -49, channel: 1, auth: 3 },
    { ssid: 'NoSignal', bssid: '02:00:00:00:01:05', channel: 3, auth: 3 },
    { ssid: '', bssid: '02:00:00:00:01:06', rssi: -30, channel: 9, auth: 0 },
  ];
}
