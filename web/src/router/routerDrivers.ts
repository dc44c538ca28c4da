// The router drivers: one per vendor, each a description (`meta`), a table of what it can do
// (`capabilities`) and its operations. `getRouterDriver` maps a device record's `netVendor` to
// its driver; other keys have none.
import type { Fix } from '../position';
import * as cradlepoint from './cradlepoint';
import * as glinet from './glinet';
import * as glinetManage from './glinetManage';
import * as peplink from './peplink';
import type {
  ApnConfig,
  FirmwareCheck,
  FirmwareProgress,
  GpsHealth,
  LanConfig,
  LanListEntry,
  ModemStatus,
  NewPortForward,
  PortForward,
  Reservation,
  RouterClient,
  RouterCredentials,
  RouterDevice,
  RouterIdentity,
  SavedUplink,
  UplinkJoin,
  UplinkNetwork,
  UplinkPolicy,
  UplinkStatus,
  WanStatus,
  WifiChange,
  WifiRadio,
} from './routerTypes';

export { RouterError, type RouterErrorMark } from './routerTypes';
export type {
  ApnAuth,
  ApnConfig,
  ClientLink,
  FirmwareCheck,
  FirmwareProgress,
  FirmwareStatus,
  LanConfig,
  LanListEntry,
  NewPortForward,
  PortForward,
  Reservation,
  RouterClient,
  SavedUplink,
  UplinkBand,
  UplinkJoin,
  UplinkNetwork,
  UplinkPolicy,
  UplinkStatus,
  WifiChange,
  WifiNetwork,
  WifiRadio,
} from './routerTypes';

export type RouterVendor = 'glinet' | 'peplink' | 'cradlepoint';

export interface RouterMeta {
  vendor: RouterVendor;
  label: string;
  icon: string;
  blurb: string;
  defaultPort: number;
  needsCreds: boolean;
  transport: 'lan';
}

export const CAPABILITY_NAMES = [
  'gps',
  'modemStatus',
  'wanStatus',
  'dataUsage',
  'apnRead',
  'apnWrite',
  'lanConfigRead',
  'lanConfigWrite',
  'wifiRead',
  'wifiWrite',
  'dhcpReservations',
  'portForwarding',
  'uplinkWifi',
  'clientList',
  'adminPassword',
  'firmwareUpdate',
  'ping',
  'lockdown',
  'reboot',
] as const;

export type RouterCapability = (typeof CAPABILITY_NAMES)[number];
export type RouterCapabilities = Readonly<Record<RouterCapability, boolean>>;

/** The session a driver's `login` gives; what it holds is the driver's own business. */
export type RouterSession = unknown;

export interface RouterDriver<S = RouterSession> {
  meta: RouterMeta;
  capabilities: RouterCapabilities;
  login(device: RouterDevice, credentials: RouterCredentials): Promise<S>;
  probe(session: S): Promise<RouterIdentity>;
  readGps(session: S): Promise<Fix>;
  readModem(session: S): Promise<ModemStatus>;
  readWan(session: S): Promise<WanStatus>;
  readGpsHealth?(session: S): Promise<GpsHealth>;
  // The management operations (GL.iNet only).
  readApn?(session: S): Promise<ApnConfig>;
  writeApn?(session: S, apn: ApnConfig): Promise<void>;
  autoConnectModem?(session: S): Promise<void>;
  rebootModem?(session: S): Promise<void>;
  readLan?(session: S): Promise<LanConfig>;
  readLanList?(session: S): Promise<LanListEntry[]>;
  writeLan?(session: S, lan: LanConfig): Promise<void>;
  readWifi?(session: S): Promise<WifiRadio[]>;
  writeWifi?(session: S, change: WifiChange): Promise<void>;
  readNetMode?(session: S): Promise<string>;
  readReservations?(session: S): Promise<Reservation[]>;
  addReservation?(session: S, entry: Reservation): Promise<void>;
  removeReservation?(session: S, mac: string): Promise<void>;
  scanUplinks?(session: S): Promise<UplinkNetwork[]>;
  readUplink?(session: S): Promise<UplinkStatus>;
  joinUplink?(session: S, request: UplinkJoin): Promise<void>;
  disconnectUplink?(session: S): Promise<void>;
  readSavedUplinks?(session: S): Promise<SavedUplink[]>;
  forgetUplink?(session: S, ssid: string): Promise<void>;
  readUplinkPolicy?(session: S): Promise<UplinkPolicy>;
  writeUplinkPolicy?(session: S, policy: UplinkPolicy): Promise<void>;
  readClients?(session: S): Promise<RouterClient[]>;
  blockClient?(session: S, mac: string, block: boolean): Promise<void>;
  setAdminPassword?(session: S, oldPassword: string, newPassword: string): Promise<void>;
  checkFirmware?(session: S): Promise<FirmwareCheck>;
  upgradeFirmware?(session: S, keep: boolean): Promise<void>;
  firmwareProgress?(session: S): Promise<FirmwareProgress>;
  ping?(session: S, address: string): Promise<string>;
  readPortForwards?(session: S): Promise<PortForward[]>;
  addPortForward?(session: S, entry: NewPortForward): Promise<void>;
  removePortForward?(session: S, id: string | number): Promise<void>;
  reboot?(session: S): Promise<void>;
}

export const ROUTER_META: Readonly<Record<RouterVendor, RouterMeta>> = {
  glinet: {
    vendor: 'glinet',
    label: 'GL.iNet router',
    icon: '📶',
    blurb:
      'GL.iNet Spitz-class cellular routers (GL-X3000 / XE3000 / X750V2), managed on your LAN.',
    defaultPort: 80,
    needsCreds: true,
    transport: 'lan',
  },
  peplink: {
    vendor: 'peplink',
    label: 'Peplink / Pepwave router',
    icon: '🛰️',
    blurb: 'Peplink Balance and Pepwave MAX routers, managed on your LAN.',
    defaultPort: 443,
    needsCreds: true,
    transport: 'lan',
  },
  cradlepoint: {
    vendor: 'cradlepoint',
    label: 'Cradlepoint router',
    icon: '📡',
    blurb: 'Cradlepoint CBA/IBR series (NCOS), managed on your LAN — no NetCloud account needed.',
    defaultPort: 80,
    needsCreds: true,
    transport: 'lan',
  },
};

const MONITORING: ReadonlySet<RouterCapability> = new Set(['gps', 'modemStatus', 'wanStatus']);

function capabilities(has: (c: RouterCapability) => boolean): RouterCapabilities {
  return Object.fromEntries(CAPABILITY_NAMES.map((c) => [c, has(c)])) as Record<
    RouterCapability,
    boolean
  >;
}

export const ROUTER_CAPABILITIES: Readonly<Record<RouterVendor, RouterCapabilities>> = {
  glinet: capabilities(() => true),
  peplink: capabilities((c) => MONITORING.has(c)),
  cradlepoint: capabilities((c) => MONITORING.has(c) || c === 'dataUsage'),
};

const glinetDriver: RouterDriver<glinet.GlinetSession> = {
  meta: ROUTER_META.glinet,
  capabilities: ROUTER_CAPABILITIES.glinet,
  login: glinet.login,
  probe: glinet.probe,
  readGps: glinet.readGps,
  readModem: glinet.readModem,
  readWan: glinet.readWan,
  readGpsHealth: glinet.readGpsHealth,
  readApn: glinetManage.readApn,
  writeApn: glinetManage.writeApn,
  autoConnectModem: glinetManage.autoConnectModem,
  rebootModem: glinetManage.rebootModem,
  readLan: glinetManage.readLan,
  readLanList: glinetManage.readLanList,
  writeLan: glinetManage.writeLan,
  readWifi: glinetManage.readWifi,
  writeWifi: glinetManage.writeWifi,
  readNetMode: glinetManage.readNetMode,
  readReservations: glinetManage.readReservations,
  addReservation: glinetManage.addReservation,
  removeReservation: glinetManage.removeReservation,
  scanUplinks: glinetManage.scanUplinks,
  readUplink: glinetManage.readUplink,
  joinUplink: glinetManage.joinUplink,
  disconnectUplink: glinetManage.disconnectUplink,
  readSavedUplinks: glinetManage.readSavedUplinks,
  forgetUplink: glinetManage.forgetUplink,
  readUplinkPolicy: glinetManage.readUplinkPolicy,
  writeUplinkPolicy: glinetManage.writeUplinkPolicy,
  readClients: glinetManage.readClients,
  blockClient: glinetManage.blockClient,
  setAdminPassword: glinetManage.setAdminPassword,
  checkFirmware: glinetManage.checkFirmware,
  upgradeFirmware: glinetManage.upgradeFirmware,
  firmwareProgress: glinetManage.firmwareProgress,
  ping: glinetManage.ping,
  readPortForwards: glinetManage.readPortForwards,
  addPortForward: glinetManage.addPortForward,
  removePortForward: glinetManage.removePortForward,
  reboot: glinetManage.reboot,
};

// Monitoring only: no optional operation.
const peplinkDriver: RouterDriver<peplink.PeplinkSession> = {
  meta: ROUTER_META.peplink,
  capabilities: ROUTER_CAPABILITIES.peplink,
  login: peplink.login,
  probe: peplink.probe,
  readGps: peplink.readGps,
  readModem: peplink.readModem,
  readWan: peplink.readWan,
};

const cradlepointDriver: RouterDriver<cradlepoint.CradlepointSession> = {
  meta: ROUTER_META.cradlepoint,
  capabilities: ROUTER_CAPABILITIES.cradlepoint,
  login: cradlepoint.login,
  probe: cradlepoint.probe,
  readGps: cradlepoint.readGps,
  readModem: cradlepoint.readModem,
  readWan: cradlepoint.readWan,
};

const DRIVERS = new Map<string, RouterDriver>([
  ['glinet', glinetDriver as RouterDriver],
  ['peplink', peplinkDriver as RouterDriver],
  ['cradlepoint', cradlepointDriver as RouterDriver],
]);

/** The driver for a router record's vendor key, or undefined. */
export function getRouterDriver(vendor: string | undefined | null): RouterDriver | undefined {
  return vendor ? DRIVERS.get(vendor) : undefined;
}

/**
 * Serves `driver` for `vendor` until the returned function runs: a test's stand-in vendor, so
 * the monitor and panels run through the same lookup as the real ones.
 */
export function registerRouterDriver(vendor: string, driver: RouterDriver): () => void {
  const previous = DRIVERS.get(vendor);
  DRIVERS.set(vendor, driver);
  return () => {
    if (previous) DRIVERS.set(vendor, previous);
    else DRIVERS.delete(vendor);
  };
}
