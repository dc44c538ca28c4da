// The GL.iNet driver's management operations behind the router console: APN, LAN, Wi-Fi, fixed
// addresses, the Wi-Fi uplink, clients, the admin password, firmware, ping, port forwards, the
// operating mode and the restarts. Each is one authenticated call of the driver (its session
// cache, its one re-sign-in, its error texts) and a mapping of the answer. Passwords, keys and
// PINs go into the request body and nowhere else.
import { numberOf as num } from '../position';
import { call, clearGlinetSession, GlinetRpcError, modemOf, type GlinetSession } from './glinet';
import { isObj, ROUTER_TIMEOUT_MS, text, type Obj } from './routerHttp';
import {
  RouterError,
  type ApnAuth,
  type ApnConfig,
  type ClientLink,
  type FirmwareCheck,
  type FirmwareProgress,
  type FirmwareStatus,
  type LanConfig,
  type LanListEntry,
  type NewPortForward,
  type PortForward,
  type Reservation,
  type RouterClient,
  type SavedUplink,
  type UplinkBand,
  type UplinkJoin,
  type UplinkNetwork,
  type UplinkPolicy,
  type UplinkStatus,
  type WifiChange,
  type WifiNetwork,
  type WifiRadio,
} from './routerTypes';

export const APN_UNREADABLE_TEXT = 'Router reachable, but its APN configuration could not be read.';
export const LAN_UNREADABLE_TEXT = 'Router reachable, but its LAN configuration could not be read.';
export const PORT_FORWARD_NO_PORT_TEXT = 'A port forward needs a port number.';
export const notPingableText = (address: string) =>
  `Not an address the router can ping: ${address}`;

const READ_MS = ROUTER_TIMEOUT_MS;
const WRITE_MS = 20000;
const SCAN_MS = 25000;
const LONG_MS = 30000;
/** How long an empty uplink scan waits before its one repeat. */
export const SCAN_RETRY_MS = 2500;

/** What is sent of a request's fields: no undefined, no null, no empty text. */
const present = (fields: Obj): Obj =>
  Object.fromEntries(
    Object.entries(fields).filter(([, v]) => v !== undefined && v !== null && v !== ''),
  );

/** The record without its undefined fields: an optional field is absent, never undefined. */
function defined<T extends object>(record: T): T {
  return Object.fromEntries(Object.entries(record).filter(([, v]) => v !== undefined)) as T;
}

const list = (v: unknown, key: string): Obj[] =>
  isObj(v) && Array.isArray(v[key]) ? (v[key] as unknown[]).filter(isObj) : [];

/** A number or numeric text, as text. */
const portText = (v: unknown): string | undefined =>
  typeof v === 'number' && Number.isFinite(v) ? String(v) : text(v);

const lower = (mac: string) => mac.toLowerCase();

async function modemCall(
  session: GlinetSession,
  method: string,
  args: Obj,
  timeoutMs: number,
): Promise<unknown> {
  const { bus } = await modemOf(session);
  return call(session, 'modem', method, { bus, ...args }, timeoutMs);
}

// A call after which the router's session is gone (a new address, password or boot): the cache
// entry goes too, whatever the answer, so the next operation signs in afresh.
async function callAndForget(
  session: GlinetSession,
  module: string,
  method: string,
  args: Obj,
  timeoutMs: number,
): Promise<void> {
  try {
    await call(session, module, method, args, timeoutMs);
  } finally {
    clearGlinetSession(session.base);
  }
}

// ---- cellular ----

const APN_AUTHS: readonly string[] = ['NONE', 'PAP', 'CHAP', 'PAP/CHAP'] satisfies ApnAuth[];

export async function readApn(session: GlinetSession): Promise<ApnConfig> {
  let answer: unknown;
  try {
    answer = await modemCall(session, 'get_config', {}, READ_MS);
  } catch (e) {
    if (e instanceof GlinetRpcError && e.inResult) throw new RouterError(APN_UNREADABLE_TEXT);
    throw e;
  }
  if (!isObj(answer)) throw new RouterError(APN_UNREADABLE_TEXT);
  const a: Obj = answer;
  return defined<ApnConfig>({
    apn: text(a.apn),
    protocol: text(a.protocol),
    auth:
      typeof a.auth === 'string' && APN_AUTHS.includes(a.auth) ? (a.auth as ApnAuth) : undefined,
    username: text(a.username),
    password: text(a.password),
    service: text(a.service),
    dialNumber: text(a.dial_number),
    ttl: num(a.ttl),
    pinCode: text(a.pin_code),
  });
}

export async function writeApn(session: GlinetSession, apn: ApnConfig): Promise<void> {
  const config = present({
    protocol: apn.protocol,
    apn: apn.apn,
    service: apn.service,
    auth: apn.auth,
    username: apn.username,
    password: apn.password,
    dial_number: apn.dialNumber,
    ttl: apn.ttl,
    pin_code: apn.pinCode,
  });
  await modemCall(session, 'set_connect', { config }, WRITE_MS);
}

export async function autoConnectModem(session: GlinetSession): Promise<void> {
  await modemCall(session, 'set_auto_connect', {}, WRITE_MS);
}

export async function rebootModem(session: GlinetSession): Promise<void> {
  await modemCall(session, 'reboot_modem', {}, WRITE_MS);
}

// ---- LAN ----

function lanEntries(answer: unknown): LanListEntry[] {
  const out: LanListEntry[] = [];
  for (const e of list(answer, 'res')) {
    const iface = text(e.interface);
    const ip = text(e.ip);
    if (iface === undefined || ip === undefined) continue;
    out.push(
      defined<LanListEntry>({
        iface,
        ip,
        netmask: text(e.netmask) ?? '',
        dhcpStart: text(e.start),
        dhcpEnd: text(e.end),
      }),
    );
  }
  return out;
}

export async function readLan(session: GlinetSession): Promise<LanConfig> {
  const lan = lanEntries(await call(session, 'lan', 'get_config_list', {}, READ_MS)).find(
    (e) => e.iface === 'lan',
  );
  if (!lan || lan.netmask === '') throw new RouterError(LAN_UNREADABLE_TEXT);
  const { ip, netmask, dhcpStart, dhcpEnd } = lan;
  return defined<LanConfig>({ ip, netmask, dhcpStart, dhcpEnd });
}

export async function readLanList(session: GlinetSession): Promise<LanListEntry[]> {
  return lanEntries(await call(session, 'lan', 'get_config_list', {}, READ_MS));
}

export async function writeLan(session: GlinetSession, lan: LanConfig): Promise<void> {
  const args = present({
    interface: 'lan',
    ip: lan.ip,
    netmask: lan.netmask,
    start: lan.dhcpStart,
    end: lan.dhcpEnd,
  });
  await callAndForget(session, 'lan', 'set_config', args, WRITE_MS);
}

export async function readNetMode(session: GlinetSession): Promise<string> {
  const answer = await call(session, 'netmode', 'get_mode', {}, READ_MS);
  return (isObj(answer) ? text(answer.mode) : undefined) ?? 'unknown';
}

// ---- Wi-Fi ----

function wifiNetwork(e: Obj): WifiNetwork | undefined {
  const iface = text(e.name);
  if (iface === undefined) return undefined;
  return defined<WifiNetwork>({
    iface,
    ssid: text(e.ssid) ?? '',
    key: text(e.key),
    encryption: text(e.encryption),
    enabled: e.enabled !== false,
    guest: e.guest === true || undefined,
    hidden: e.hidden === true || undefined,
  });
}

export async function readWifi(session: GlinetSession): Promise<WifiRadio[]> {
  const answer = await call(session, 'wifi', 'get_config', {}, READ_MS);
  const radios: WifiRadio[] = [];
  for (const r of list(answer, 'res')) {
    const device = text(r.device);
    if (device === undefined) continue;
    const channels = Array.isArray(r.channels) ? r.channels : [];
    const encryptions = Array.isArray(r.encryptions) ? r.encryptions : [];
    radios.push(
      defined<WifiRadio>({
        device,
        band: text(r.band) ?? '',
        channel: num(r.channel),
        channels: channels.map(num).filter((c): c is number => c !== undefined),
        txpower: num(r.txpower),
        encryptions: encryptions.filter((x): x is string => typeof x === 'string'),
        networks: list(r, 'ifaces')
          .map(wifiNetwork)
          .filter((n): n is WifiNetwork => n !== undefined),
      }),
    );
  }
  return radios;
}

/** Sends nothing when the change names neither a network nor a radio. */
export async function writeWifi(session: GlinetSession, change: WifiChange): Promise<void> {
  const { iface, device } = change;
  if (!iface && !device) return;
  const network = iface
    ? {
        iface_name: iface,
        ssid: change.ssid,
        key: change.key,
        encryption: change.encryption,
        enabled: change.enabled,
        hidden: change.hidden,
      }
    : {};
  const radio = device ? { device, channel: change.channel, txpower: change.txpower } : {};
  await call(session, 'wifi', 'set_config', present({ ...network, ...radio }), WRITE_MS);
}

// ---- fixed addresses ----

export async function readReservations(session: GlinetSession): Promise<Reservation[]> {
  const answer = await call(session, 'lan', 'get_static_bind_list', {}, READ_MS);
  const out: Reservation[] = [];
  for (const e of list(answer, 'static_bind_list')) {
    const mac = text(e.mac);
    const ip = text(e.ip);
    if (mac === undefined || ip === undefined) continue;
    out.push(defined<Reservation>({ mac, ip, name: text(e.name) }));
  }
  return out;
}

export async function addReservation(session: GlinetSession, entry: Reservation): Promise<void> {
  const args = present({
    mac: lower(entry.mac),
    ip: entry.ip,
    name: entry.name,
  });
  await call(session, 'lan', 'add_static_bind', args, READ_MS);
}

export async function removeReservation(session: GlinetSession, mac: string): Promise<void> {
  await call(session, 'lan', 'remove_static_bind', { mac: lower(mac) }, READ_MS);
}

// ---- the Wi-Fi uplink ----

const bandOf = (v: unknown): UplinkBand => (v === '2g' || v === '5g' ? v : '');

function uplinkNetworks(answer: unknown): UplinkNetwork[] {
  const out: UplinkNetwork[] = [];
  for (const e of list(answer, 'res')) {
    const ssid = text(e.ssid);
    if (ssid === undefined) continue;
    const encryption = isObj(e.encryption) ? e.encryption : {};
    out.push(
      defined<UplinkNetwork>({
        ssid,
        bssid: text(e.bssid),
        band: bandOf(e.band),
        signal: num(e.signal),
        channel: num(e.channel),
        secured: encryption.enable === true,
        encryption: text(encryption.description),
        saved: e.saved === true,
      }),
    );
  }
  return out;
}

const realSleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Scans for networks; an empty result is scanned once more after `SCAN_RETRY_MS`. */
export async function scanUplinks(
  session: GlinetSession,
  options: { sleep?: (ms: number) => Promise<void> } = {},
): Promise<UplinkNetwork[]> {
  const scan = async () =>
    uplinkNetworks(await call(session, 'repeater', 'scan', { all_band: true }, SCAN_MS));
  const first = await scan();
  if (first.length > 0) return first;
  await (options.sleep ?? realSleep)(SCAN_RETRY_MS);
  return scan();
}

const UPLINK_STATES: readonly UplinkStatus['state'][] = [
  'idle',
  'connecting',
  'connected',
  'failed',
];

function uplinkState(v: unknown): UplinkStatus['state'] {
  const n = num(v);
  if (n !== undefined) return UPLINK_STATES[n] ?? 'idle';
  // The names themselves, as the WAN read takes them.
  return UPLINK_STATES.find((s) => s === v) ?? 'idle';
}

export async function readUplink(session: GlinetSession): Promise<UplinkStatus> {
  const answer = await call(session, 'repeater', 'get_status', {}, READ_MS);
  const a = isObj(answer) ? answer : {};
  const ipv4 = isObj(a.ipv4) ? a.ipv4 : {};
  return defined<UplinkStatus>({
    state: uplinkState(a.state),
    ssid: text(a.ssid),
    band: text(a.band),
    signal: num(a.signal),
    channel: num(a.channel),
    ip: text(ipv4.ip),
    gateway: text(ipv4.gateway),
  });
}

export async function joinUplink(session: GlinetSession, request: UplinkJoin): Promise<void> {
  const args = present({
    ssid: request.ssid,
    remember: request.remember !== false,
    key: request.key,
    bssid: request.bssid,
  });
  await call(session, 'repeater', 'connect', args, LONG_MS);
}

export async function disconnectUplink(session: GlinetSession): Promise<void> {
  await call(session, 'repeater', 'disconnect', {}, WRITE_MS);
}

export async function readSavedUplinks(session: GlinetSession): Promise<SavedUplink[]> {
  const answer = await call(session, 'repeater', 'get_saved_ap_list', {}, READ_MS);
  const seen = new Set<string>();
  const out: SavedUplink[] = [];
  for (const e of list(answer, 'res')) {
    const ssid = text(e.ssid);
    if (ssid === undefined || seen.has(ssid)) continue;
    seen.add(ssid);
    out.push({ ssid });
  }
  return out;
}

export async function forgetUplink(session: GlinetSession, ssid: string): Promise<void> {
  await call(session, 'repeater', 'remove_saved_ap', { ssid }, READ_MS);
}

export async function readUplinkPolicy(session: GlinetSession): Promise<UplinkPolicy> {
  const answer = await call(session, 'repeater', 'get_config', {}, READ_MS);
  const a = isObj(answer) ? answer : {};
  return { lockBand: bandOf(a.lock_band), auto: a.auto !== false };
}

export async function writeUplinkPolicy(
  session: GlinetSession,
  policy: UplinkPolicy,
): Promise<void> {
  const args = present({
    auto: policy.auto,
    lock_band: policy.lockBand,
  });
  await call(session, 'repeater', 'set_config', args, WRITE_MS);
}

// ---- clients ----

const LINKS: readonly ClientLink[] = ['2g', '5g', 'wired', 'guest2g', 'guest5g'];

// What a counter has counted since the client connected: the total less its value then, when
// the router gives both and the counter has not been reset since.
function sinceConnected(total: number | undefined, init: number | undefined): number | undefined {
  return total !== undefined && init !== undefined && total >= init ? total - init : undefined;
}

function client(e: Obj): RouterClient | undefined {
  const mac = text(e.mac);
  if (mac === undefined) return undefined;
  const type = num(e.type);
  const txTotal = num(e.total_tx);
  const rxTotal = num(e.total_rx);
  const onlineTime = num(e.online_time);
  return defined<RouterClient>({
    mac: lower(mac),
    ip: text(e.ip),
    name: text(e.name),
    online: e.online !== false,
    link: (type !== undefined && Number.isInteger(type) && LINKS[type]) || 'unknown',
    blocked: e.blocked === true,
    txTotal,
    rxTotal,
    txSession: sinceConnected(txTotal, num(e.total_tx_init)),
    rxSession: sinceConnected(rxTotal, num(e.total_rx_init)),
    since: onlineTime !== undefined && onlineTime > 0 ? onlineTime * 1000 : undefined,
  });
}

export async function readClients(session: GlinetSession): Promise<RouterClient[]> {
  const answer = await call(session, 'clients', 'get_list', {}, READ_MS);
  return list(answer, 'clients')
    .map(client)
    .filter((c): c is RouterClient => c !== undefined);
}

export async function blockClient(
  session: GlinetSession,
  mac: string,
  block: boolean,
): Promise<void> {
  await call(session, 'clients', 'block_client', { mac: lower(mac), block }, READ_MS);
}

// ---- the admin password and the restarts ----

export async function setAdminPassword(
  session: GlinetSession,
  oldPassword: string,
  newPassword: string,
): Promise<void> {
  const args = { username: 'root', old_password: oldPassword, new_password: newPassword };
  await callAndForget(session, 'system', 'set_password', args, WRITE_MS);
}

export async function reboot(session: GlinetSession): Promise<void> {
  await callAndForget(session, 'system', 'reboot', {}, READ_MS);
}

// ---- firmware ----

const versionParts = (v: string): number[] =>
  v.split(/[._-]/).map((p) => (/^\d+$/.test(p.trim()) ? Number(p.trim()) : 0));

/**
 * -1, 0 or 1 as `a` is older than, the same as or newer than `b`: part by part at ".", "-" and
 * "_", each an integer (missing or not a number: 0), over the longer of the two.
 */
export function compareVersions(a: string, b: string): -1 | 0 | 1 {
  const x = versionParts(a);
  const y = versionParts(b);
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const d = (x[i] ?? 0) - (y[i] ?? 0);
    if (d !== 0) return d < 0 ? -1 : 1;
  }
  return 0;
}

export async function checkFirmware(session: GlinetSession): Promise<FirmwareCheck> {
  const answer = await call(session, 'upgrade', 'check_firmware_online', {}, LONG_MS);
  const a = isObj(answer) ? answer : {};
  const current = text(a.current_version);
  const control = isObj(a.upgrade_control) ? a.upgrade_control : {};
  const notKeep = isObj(control.not_keep_config)
    ? text(control.not_keep_config.version)
    : undefined;
  // An update to a version that cannot keep the settings, from a version nobody knows, is read
  // as wiping them: the warning must not go missing for want of a version.
  const keepsConfig =
    notKeep === undefined || (current !== undefined && compareVersions(current, notKeep) >= 0);
  return defined<FirmwareCheck>({
    current,
    available: text(a.version_new),
    notes: text(a.release_note),
    keepsConfig,
  });
}

export async function upgradeFirmware(session: GlinetSession, keep: boolean): Promise<void> {
  await call(
    session,
    'upgrade',
    'upgrade_online',
    { keep_config: keep, keep_package: keep },
    LONG_MS,
  );
}

const FIRMWARE_STATUSES: Readonly<Record<number, FirmwareStatus>> = {
  1: 'downloading',
  2: 'download-failed',
  3: 'downloaded',
  4: 'verified',
  5: 'verify-failed',
  6: 'upgrading',
  7: 'upgrade-failed',
  9: 'untrusted',
};

export async function firmwareProgress(session: GlinetSession): Promise<FirmwareProgress> {
  const answer = await call(session, 'upgrade', 'get_online_upgrade_status', {}, READ_MS);
  const a = isObj(answer) ? answer : {};
  const code = num(a.status);
  return defined<FirmwareProgress>({
    status: (code !== undefined && FIRMWARE_STATUSES[code]) || 'unknown',
    message: text(a.status_msg),
    percent: num(a.percent),
  });
}

// ---- ping ----

// A host name, which takes in every IPv4 literal: letters, digits, "-" and ".", no leading "-".
const PINGABLE = /^[A-Za-z0-9.][A-Za-z0-9.-]{0,252}$/;

/**
 * A ping from the router; its output as the router gives it. The router runs a command with the
 * address, so only an IPv4 literal or a host name is sent.
 */
export async function ping(session: GlinetSession, address: string): Promise<string> {
  if (!PINGABLE.test(address)) throw new RouterError(notPingableText(address));
  const answer = await call(session, 'diag', 'ping', { addr: address }, LONG_MS);
  const result = isObj(answer) ? answer.ping_result : undefined;
  return typeof result === 'string' ? result : '';
}

// ---- port forwards ----

export async function readPortForwards(session: GlinetSession): Promise<PortForward[]> {
  const answer = await call(session, 'firewall', 'get_port_forward_list', {}, READ_MS);
  const out: PortForward[] = [];
  for (const e of list(answer, 'res')) {
    const destIp = text(e.dest_ip);
    if (destIp === undefined) continue;
    out.push(
      defined<PortForward>({
        id: typeof e.id === 'string' || typeof e.id === 'number' ? e.id : undefined,
        name: text(e.name),
        proto: text(e.proto),
        srcPort: portText(e.src_dport),
        destIp,
        destPort: portText(e.dest_port),
        enabled: e.enabled !== false,
      }),
    );
  }
  return out;
}

/** Opens a port to a device; one port given stands for both sides, none is refused. */
export async function addPortForward(session: GlinetSession, entry: NewPortForward): Promise<void> {
  const src = entry.srcPort?.trim() || undefined;
  const dest = entry.destPort?.trim() || undefined;
  if (src === undefined && dest === undefined) throw new RouterError(PORT_FORWARD_NO_PORT_TEXT);
  const args = present({
    src: 'wan',
    dest: 'lan',
    dest_ip: entry.destIp,
    dest_port: dest ?? src,
    src_dport: src ?? dest,
    enabled: entry.enabled !== false,
    name: entry.name,
    proto: entry.proto,
  });
  await call(session, 'firewall', 'add_port_forward', args, READ_MS);
}

export async function removePortForward(
  session: GlinetSession,
  id: string | number,
): Promise<void> {
  await call(session, 'firewall', 'remove_port_forward', { id }, READ_MS);
}
