// What every router driver takes and gives: the device and credential fields it reads, its
// result records, and its one kind of error.

/** The fields of a router device record that drivers read. */
export interface RouterDevice {
  id?: string;
  netVendor?: string;
  netHost?: string;
  netPort?: number | string | null;
}

/** The fields of a GPS source that the router GPS reads use instead. */
export interface RouterGpsSource {
  gpsHost?: string;
  gpsPort?: number | string | null;
}

export interface RouterCredentials {
  username?: string;
  password: string;
}

export interface RouterIdentity {
  model?: string;
  firmware?: string;
  mac?: string;
}

export interface GpsHealth {
  state: 'off' | 'fix' | 'acquiring' | 'no-signal';
  sats?: number;
  fix?: { lat: number; lon: number; acc?: number };
}

export interface ModemStatus {
  sim: 'ok' | 'missing' | 'locked' | 'unregistered' | 'unknown';
  carrier?: string;
  mode?: string;
  rssi?: number;
  rsrp?: number;
  rsrq?: number;
  sinr?: number;
  connected?: boolean;
  ip?: string;
  txBytes?: number;
  rxBytes?: number;
}

export interface WanStatus {
  wan: 'lte' | 'wired' | 'repeater' | 'none';
  up: boolean;
  ip?: string;
}

// ---- the management records (GL.iNet only) ----

export type ApnAuth = 'NONE' | 'PAP' | 'CHAP' | 'PAP/CHAP';

/** A cellular APN configuration; its texts are present only when non-empty. */
export interface ApnConfig {
  apn?: string;
  protocol?: string;
  auth?: ApnAuth;
  username?: string;
  password?: string;
  service?: string;
  dialNumber?: string;
  ttl?: number;
  pinCode?: string;
}

export interface LanConfig {
  ip: string;
  netmask: string;
  dhcpStart?: string;
  dhcpEnd?: string;
}

export interface LanListEntry {
  iface: string;
  ip: string;
  /** Empty when the router gives none. */
  netmask: string;
  dhcpStart?: string;
  dhcpEnd?: string;
}

export interface WifiNetwork {
  iface: string;
  ssid: string;
  key?: string;
  encryption?: string;
  enabled: boolean;
  guest?: true;
  hidden?: true;
}

export interface WifiRadio {
  device: string;
  band: string;
  channel?: number;
  channels: number[];
  txpower?: number;
  encryptions: string[];
  networks: WifiNetwork[];
}

/** A change to one network (`iface`) and/or one radio (`device`); absent fields stay. */
export interface WifiChange {
  iface?: string;
  ssid?: string;
  key?: string;
  encryption?: string;
  enabled?: boolean;
  hidden?: boolean;
  device?: string;
  channel?: number;
  txpower?: number;
}

/** A fixed address (DHCP reservation). */
export interface Reservation {
  mac: string;
  ip: string;
  name?: string;
}

export type UplinkBand = '2g' | '5g' | '';

/** A network the router's Wi-Fi uplink can see. */
export interface UplinkNetwork {
  ssid: string;
  bssid?: string;
  band: UplinkBand;
  signal?: number;
  channel?: number;
  secured: boolean;
  encryption?: string;
  saved: boolean;
}

export interface UplinkStatus {
  state: 'idle' | 'connecting' | 'connected' | 'failed';
  ssid?: string;
  band?: string;
  signal?: number;
  channel?: number;
  ip?: string;
  gateway?: string;
}

export interface UplinkJoin {
  ssid: string;
  key?: string;
  bssid?: string;
  /** True unless false. */
  remember?: boolean;
}

export interface SavedUplink {
  ssid: string;
}

export interface UplinkPolicy {
  lockBand: UplinkBand;
  auto: boolean;
}

export type ClientLink = '2g' | '5g' | 'wired' | 'guest2g' | 'guest5g' | 'unknown';

/** A device on the router's network; byte counts as the router reports them. */
export interface RouterClient {
  mac: string;
  ip?: string;
  name?: string;
  online: boolean;
  link: ClientLink;
  blocked: boolean;
  txTotal?: number;
  rxTotal?: number;
  txSession?: number;
  rxSession?: number;
  /** Connected since, in milliseconds since the epoch. */
  since?: number;
}

export interface FirmwareCheck {
  current?: string;
  /** Only when the router offers a newer version. */
  available?: string;
  notes?: string;
  keepsConfig: boolean;
}

export type FirmwareStatus =
  | 'downloading'
  | 'download-failed'
  | 'downloaded'
  | 'verified'
  | 'verify-failed'
  | 'upgrading'
  | 'upgrade-failed'
  | 'untrusted'
  | 'unknown';

export interface FirmwareProgress {
  status: FirmwareStatus;
  message?: string;
  percent?: number;
}

export interface PortForward {
  id?: string | number;
  name?: string;
  proto?: string;
  srcPort?: string;
  destIp: string;
  destPort?: string;
  enabled: boolean;
}

/** A port forward to add: the router gives the id; enabled unless false. */
export type NewPortForward = Omit<PortForward, 'id' | 'enabled'> & { enabled?: boolean };

/** `no-4x`: the router has no 4.x management API (an older one may answer); `gnss-off`. */
export type RouterErrorMark = 'no-4x' | 'gnss-off';

/** A driver's failure: one text, shown as it comes, and an optional mark callers branch on. */
export class RouterError extends Error {
  readonly mark?: RouterErrorMark;

  constructor(message: string, mark?: RouterErrorMark) {
    super(message);
    this.name = 'RouterError';
    if (mark) this.mark = mark;
  }
}
