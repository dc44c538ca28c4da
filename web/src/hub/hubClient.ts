// The front end's one road to the hub program: direct over the LAN with this account's hub key
// for the vehicle, one fresh key from the cloud after a 401, and the cloud relay only when there
// is no key or the direct request got no HTTP answer at all. An HTTP error answer of the hub is
// final. Also the key-less calls that setting a hub up needs, and probes that never fail.
import { canReachLocalNetwork, isNativeBuild } from '../bridge/buildTarget';
import { nativeErrorText } from '../bridge/nativeErrors';
import { routedFetch, type RoutedFetchInit } from '../bridge/nativeFetch';
import type { RoutedResponse } from '../bridge/types';
import { bearerHeaders, cloudBase, cloudToken } from '../core/cloudApi';
import { getItem, removeItem, setItem } from '../core/profileStorage';
import { getActiveVehicleId } from '../core/VehicleManager';

export const HUB_PORT = 8722;

const DEFAULT_HOST = '127.0.0.1';
const HOST_KEY = 'lt_hub_host';
const PORT_KEY = 'lt_hub_port';
const KEY_PREFIX = 'lt_hub_key_';

const DIRECT_TIMEOUT_MS = 8_000;
const RELAY_TIMEOUT_MS = 20_000;
const KEY_TIMEOUT_MS = 8_000;
const PRESENCE_TIMEOUT_MS = 5_000;
const SETUP_TIMEOUT_MS = 8_000;
// A long poll outlives its own wait by this much on the direct road.
const LONG_POLL_MARGIN_MS = 5_000;
// The longest wait a relayed long poll asks for, so it ends inside the relay's limits.
const RELAY_MAX_WAIT_SECS = 15;
const MAX_ERROR_CHARS = 200;

export interface HeartbeatOption {
  secs: number;
  label: string;
}

/** The heartbeat choices offered for a hub, shortest first. */
export const HEARTBEAT_OPTIONS: readonly HeartbeatOption[] = Object.freeze([
  { secs: 15, label: 'Every 15 seconds' },
  { secs: 30, label: 'Every 30 seconds' },
  { secs: 60, label: 'Every minute' },
  { secs: 300, label: 'Every 5 minutes' },
  { secs: 600, label: 'Every 10 minutes' },
  { secs: 900, label: 'Every 15 minutes' },
]);

export const NO_VEHICLE_TEXT = 'No active vehicle.';
export const SIGN_IN_TEXT = 'Sign in to manage this vehicle’s hub.';
export const NO_KEY_TEXT = 'The server did not return a hub key.';
export const NO_HUB_ID_TEXT = 'The hub did not return an id.';
export const SETUP_NEEDS_APP_TEXT =
  'Setting a hub up needs the desktop or mobile app, which can reach the hub on your network.';
export const NO_LOCAL_HUB_TEXT =
  'No hub service is answering on this computer. Install the background service first, then set the hub up.';
// No cloud API base in this build (never so in a shipped deployment): the key cannot be asked for.
const NO_CLOUD_TEXT =
  'This build has no cloud API address, so it cannot reach the hub’s cloud side.';

export type HubFetch = (url: string, init?: RoutedFetchInit) => Promise<RoutedResponse>;

/** What every call that talks to the cloud or the hub accepts in place of its defaults. */
export interface HubOptions {
  /** Overrides the active vehicle. */
  vid?: string | null;
  /** Overrides the cloud API base. */
  workerBase?: string | null;
  /** Overrides the signed-in user's token source. */
  getIdToken?: () => Promise<string | null> | string | null;
  /** Overrides routedFetch. */
  fetchFn?: HubFetch;
}

export interface HubRequestInit {
  method?: string;
  /** Sent as JSON; absent (or null) means a request without a body. */
  body?: unknown;
  /** The direct road's time-out. */
  timeoutMs?: number;
  /** The path the relay carries, when it must differ from the direct one. */
  relayPath?: string;
}

export interface HubSetupInit {
  host?: string | null;
  method?: string;
  body?: unknown;
}

/** A direct request that got no HTTP answer at all: the one failure that opens the relay. */
export class HubNetworkError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'HubNetworkError';
  }
}

/** A hub's HTTP error answer: the shown text, and the answer's status for callers that tell them apart. */
export class HubHttpError extends Error {
  constructor(
    message: string,
    readonly status: number,
  ) {
    super(message);
    this.name = 'HubHttpError';
  }
}

export interface HubStatus {
  hubId?: string;
  name?: string;
  vid?: string;
  version?: string;
  platform?: string;
  heartbeatSecs?: number;
  keysSynced?: number;
  enabled?: boolean;
  updateAvailable?: string;
  shellyIngestArmed?: boolean;
  capabilities?: string[];
  [field: string]: unknown;
}

export interface HubLinkTapState {
  rev?: unknown;
  valves?: unknown[];
  [field: string]: unknown;
}

/**
 * A status read. A hub that answers but says nothing readable (204, an empty or non-object
 * body) is reachable with `status: null`: every caller shows what it cannot read as unknown.
 */
export type HubStatusResult =
  { reachable: true; status: HubStatus | null } | { reachable: false; error: string };

export const STATUS_UNKNOWN_TEXT = 'unknown';

export interface HubProbeResult {
  reachable: boolean;
  /** Absent when the hub answered without a readable status. */
  status?: HubStatus;
}

export interface HubPresence {
  present: boolean;
  registered: boolean;
}

// --- settings ------------------------------------------------------------------------------

export function getHubHost(): string {
  return (getItem(HOST_KEY) ?? '').trim() || DEFAULT_HOST;
}

export function setHubHost(host: string | null | undefined): void {
  const value = (host ?? '').trim();
  if (value === '') removeItem(HOST_KEY);
  else setItem(HOST_KEY, value);
}

function validPort(n: number): boolean {
  return Number.isFinite(n) && n >= 1 && n <= 65535;
}

export function getHubPort(): number {
  const raw = getItem(PORT_KEY);
  const n = raw === null || raw.trim() === '' ? NaN : Number(raw);
  return validPort(n) ? Math.floor(n) : HUB_PORT;
}

export function setHubPort(port: number | null | undefined): void {
  const n = typeof port === 'number' ? port : NaN;
  if (validPort(n)) setItem(PORT_KEY, String(Math.floor(n)));
  else removeItem(PORT_KEY);
}

export function hubBaseUrl(): string {
  return `http://${getHubHost()}:${getHubPort()}`;
}

export function isLocalHubHost(): boolean {
  const host = getHubHost().toLowerCase();
  return host === '127.0.0.1' || host === 'localhost';
}

// --- shared pieces -------------------------------------------------------------------------

function vehicleOf(options: HubOptions): string {
  return options.vid || getActiveVehicleId();
}

// The cloud side of the hub is the cloud API: the same token and base as every cloud call.
function tokenOf(options: HubOptions): Promise<string | null> {
  return cloudToken(options.getIdToken ? { getToken: options.getIdToken } : {});
}

function baseOf(options: HubOptions): string {
  return cloudBase({ base: options.workerBase });
}

function fetchOf(options: HubOptions): HubFetch {
  return options.fetchFn ?? routedFetch;
}

function cut(text: string, max: number): string {
  const chars = Array.from(text);
  return chars.length > max ? chars.slice(0, max).join('') : text;
}

function jsonInit(
  method: string,
  headers: Record<string, string>,
  body: unknown,
  timeoutMs: number,
): RoutedFetchInit {
  const init: RoutedFetchInit = { method, headers: { ...headers }, timeoutMs };
  if (body !== undefined && body !== null) {
    init.headers = { ...headers, 'Content-Type': 'application/json' };
    init.body = JSON.stringify(body);
  }
  return init;
}

async function bodyText(res: RoutedResponse): Promise<string> {
  try {
    return await res.text();
  } catch {
    return '';
  }
}

/**
 * What a LAN device's error answer says: the `error` field of a JSON body, else the body itself,
 * at most 200 characters.
 */
export function refusalDetail(text: string | null | undefined): string {
  let detail = (text ?? '').trim();
  try {
    const parsed: unknown = JSON.parse(detail);
    if (typeof parsed === 'object' && parsed !== null && 'error' in parsed) {
      const error = (parsed as { error: unknown }).error;
      if (typeof error === 'string') detail = error;
    }
  } catch {
    // Not JSON: the text itself.
  }
  return cut(detail, MAX_ERROR_CHARS);
}

/** The text a hub's HTTP error answer is shown as. */
export function hubErrorText(status: number, text: string | null | undefined): string {
  const detail = refusalDetail(text);
  switch (status) {
    case 401:
      return 'The hub does not recognise this account’s key yet. If it has just been set up, give it a few minutes to sync with the cloud.';
    case 403:
      return detail || 'Your role on this vehicle does not allow that.';
    case 404:
      return 'That hub does not offer this — it may be running an older version.';
    case 503:
      return detail || 'No hub is connected for this vehicle right now.';
    case 504:
      return detail || 'The hub did not answer in time.';
    default:
      return detail
        ? `The hub refused: ${detail} (HTTP ${status})`
        : `The hub refused the request (HTTP ${status}).`;
  }
}

async function hubAnswer(res: RoutedResponse): Promise<unknown> {
  if (res.status < 200 || res.status >= 300) {
    throw new HubHttpError(hubErrorText(res.status, await bodyText(res)), res.status);
  }
  let text: string;
  try {
    text = res.status === 204 ? '' : await res.text();
  } catch (e) {
    throw new Error(nativeErrorText(e));
  }
  // 204, or a 2xx without a body: a success with nothing to say. Any other body must be JSON.
  if (text.trim() === '') return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    throw new Error(`The hub sent an answer that is not JSON (HTTP ${res.status}).`);
  }
}

// --- the hub key ---------------------------------------------------------------------------

/** This account's hub key for the vehicle: the stored one unless `force`, else a fresh fetch. */
export async function getHubKey(options: HubOptions = {}, force = false): Promise<string> {
  const vid = vehicleOf(options);
  if (!vid) throw new Error(NO_VEHICLE_TEXT);
  const slot = KEY_PREFIX + vid;
  if (!force) {
    const stored = getItem(slot);
    if (stored) return stored;
  }
  const token = await tokenOf(options);
  if (!token) throw new Error(SIGN_IN_TEXT);
  const base = baseOf(options);
  if (base === '') throw new Error(NO_CLOUD_TEXT);
  let res: RoutedResponse;
  try {
    res = await fetchOf(options)(`${base}/api/hub/key?vid=${encodeURIComponent(vid)}`, {
      method: 'GET',
      headers: bearerHeaders(token),
      timeoutMs: KEY_TIMEOUT_MS,
    });
  } catch (e) {
    throw new Error(nativeErrorText(e));
  }
  if (res.status < 200 || res.status >= 300) {
    throw new Error(`Could not get this account’s hub key (HTTP ${res.status}).`);
  }
  let key: unknown;
  try {
    key = ((await res.json()) as { key?: unknown } | null)?.key;
  } catch {
    key = undefined;
  }
  if (typeof key !== 'string' || key === '') throw new Error(NO_KEY_TEXT);
  setItem(slot, key);
  return key;
}

/** Asks the cloud to hand the vehicle's hub every current member's key. Never fails. */
export async function refreshHubKeys(
  vid: string | null | undefined,
  options: HubOptions = {},
): Promise<void> {
  try {
    const vehicle = vid || options.vid;
    if (!vehicle) return;
    const token = await tokenOf(options);
    if (!token) return;
    const base = baseOf(options);
    if (base === '') return;
    const res = await fetchOf(options)(
      `${base}/api/hub/keys/refresh`,
      jsonInit('POST', bearerHeaders(token), { vid: vehicle }, KEY_TIMEOUT_MS),
    );
    await bodyText(res);
  } catch {
    // A later membership change or the hub's own sync catches up.
  }
}

// --- keyed requests ------------------------------------------------------------------------

async function sendDirect(
  url: string,
  key: string,
  method: string,
  body: unknown,
  timeoutMs: number,
  options: HubOptions,
): Promise<RoutedResponse> {
  try {
    return await fetchOf(options)(url, jsonInit(method, { 'x-zorv-key': key }, body, timeoutMs));
  } catch (e) {
    throw new HubNetworkError(nativeErrorText(e));
  }
}

// The direct road; null when it gave no HTTP answer (no key, or no answer at all).
async function direct(
  path: string,
  method: string,
  body: unknown,
  timeoutMs: number,
  options: HubOptions,
): Promise<RoutedResponse | null> {
  let key: string;
  try {
    key = await getHubKey(options);
  } catch {
    return null;
  }
  const url = hubBaseUrl() + path;
  try {
    const first = await sendDirect(url, key, method, body, timeoutMs, options);
    if (first.status !== 401) return first;
    let fresh: string | null = null;
    try {
      fresh = await getHubKey(options, true);
    } catch {
      fresh = null;
    }
    if (!fresh) return first;
    return await sendDirect(url, fresh, method, body, timeoutMs, options);
  } catch (e) {
    if (e instanceof HubNetworkError) return null;
    throw e;
  }
}

async function relay(
  path: string,
  method: string,
  body: unknown,
  options: HubOptions,
): Promise<RoutedResponse> {
  const vid = vehicleOf(options);
  if (!vid) throw new Error(NO_VEHICLE_TEXT);
  const token = await tokenOf(options);
  if (!token) throw new Error(SIGN_IN_TEXT);
  const envelope: Record<string, unknown> = { vid, method, path };
  if (body !== undefined && body !== null) envelope.body = body;
  const base = baseOf(options);
  if (base === '') throw new Error(NO_CLOUD_TEXT);
  try {
    return await fetchOf(options)(
      `${base}/api/hub/relay`,
      jsonInit('POST', bearerHeaders(token), envelope, RELAY_TIMEOUT_MS),
    );
  } catch (e) {
    throw new Error(nativeErrorText(e));
  }
}

/**
 * One keyed request to the hub: the parsed JSON answer, or null for 204 or an empty 2xx.
 * Fails with one text.
 */
export async function hubRequest<T = unknown>(
  path: string,
  init: HubRequestInit = {},
  options: HubOptions = {},
): Promise<T> {
  const method = init.method || 'GET';
  const body = init.body ?? undefined;
  let answer: RoutedResponse | null = null;
  if (isNativeBuild()) {
    answer = await direct(path, method, body, init.timeoutMs ?? DIRECT_TIMEOUT_MS, options);
  }
  answer ??= await relay(init.relayPath ?? path, method, body, options);
  return (await hubAnswer(answer)) as T;
}

// --- the set-up road -----------------------------------------------------------------------

/** A key-less request to a hub before it knows the vehicle's keys. */
export async function hubSetupRequest<T = unknown>(
  path: string,
  init: HubSetupInit = {},
  options: HubOptions = {},
): Promise<T> {
  if (!canReachLocalNetwork()) throw new Error(SETUP_NEEDS_APP_TEXT);
  const host = (init.host ?? '').trim() || DEFAULT_HOST;
  const url = `http://${host}:${getHubPort()}${path}`;
  let res: RoutedResponse;
  try {
    res = await fetchOf(options)(
      url,
      jsonInit(init.method || 'GET', {}, init.body, SETUP_TIMEOUT_MS),
    );
  } catch {
    throw new Error(NO_LOCAL_HUB_TEXT);
  }
  return (await hubAnswer(res)) as T;
}

export async function getHubIdentity(
  host?: string | null,
  options: HubOptions = {},
): Promise<{ hubId: string; [field: string]: unknown }> {
  const identity = await hubSetupRequest<{ hubId?: unknown } | null>(
    '/api/hub/identity',
    { host },
    options,
  );
  const hubId = identity?.hubId;
  if (typeof hubId !== 'string' || hubId === '') throw new Error(NO_HUB_ID_TEXT);
  return { ...identity, hubId };
}

export interface HubBootstrap {
  vid: string;
  name: string;
  token: string;
  heartbeatSecs: number;
}

export function postHubBootstrap(
  body: HubBootstrap,
  host?: string | null,
  options: HubOptions = {},
): Promise<unknown> {
  return hubSetupRequest('/api/hub/bootstrap', { host, method: 'POST', body }, options);
}

// --- calls that never fail -----------------------------------------------------------------

/** Whether a hub answers on this computer, and whether it is set up. */
export async function localHubPresence(options: HubOptions = {}): Promise<HubPresence> {
  const none = { present: false, registered: false };
  if (!isNativeBuild()) return none;
  try {
    const res = await fetchOf(options)(`http://127.0.0.1:${getHubPort()}/api/hub/ping`, {
      method: 'GET',
      timeoutMs: PRESENCE_TIMEOUT_MS,
    });
    if (res.status < 200 || res.status >= 300) return none;
    const ping = (await res.json()) as { ok?: unknown; registered?: unknown } | null;
    return { present: Boolean(ping?.ok), registered: Boolean(ping?.registered) };
  } catch {
    return none;
  }
}

/** The status of a hub at a given LAN address, keyed and direct only. */
export async function probeHubAt(
  host: string | null | undefined,
  port: number,
  options: HubOptions = {},
): Promise<HubProbeResult> {
  const unreachable = { reachable: false };
  try {
    if (!isNativeBuild() || !host || !validPort(port)) return unreachable;
    let key: string;
    try {
      key = await getHubKey(options);
    } catch {
      return unreachable;
    }
    const url = `http://${host}:${Math.floor(port)}/api/hub/status`;
    let res = await sendDirect(url, key, 'GET', undefined, DIRECT_TIMEOUT_MS, options);
    if (res.status === 401) {
      let fresh: string | null = null;
      try {
        fresh = await getHubKey(options, true);
      } catch {
        fresh = null;
      }
      if (fresh) res = await sendDirect(url, fresh, 'GET', undefined, DIRECT_TIMEOUT_MS, options);
    }
    const status = readableStatus(await hubAnswer(res));
    return status === null ? { reachable: true } : { reachable: true, status };
  } catch {
    return unreachable;
  }
}

/** A status body as the hub's status, or null when it is none (nothing, or not an object). */
export function readableStatus(body: unknown): HubStatus | null {
  return typeof body === 'object' && body !== null && !Array.isArray(body)
    ? (body as HubStatus)
    : null;
}

export async function hubStatusSafe(options: HubOptions = {}): Promise<HubStatusResult> {
  try {
    return { reachable: true, status: await getHubStatus(options) };
  } catch (e) {
    return { reachable: false, error: nativeErrorText(e) };
  }
}

// --- thin wrappers -------------------------------------------------------------------------

/** The hub's status; null when it answered without one. */
export async function getHubStatus(options: HubOptions = {}): Promise<HubStatus | null> {
  return readableStatus(await hubRequest<unknown>('/api/hub/status', {}, options));
}

export async function getHubLogs(
  options: HubOptions = {},
): Promise<{ path: string; lines: string }> {
  const logs = await hubRequest<{ path?: unknown; lines?: unknown } | null>(
    '/api/hub/logs',
    {},
    options,
  );
  return {
    path: typeof logs?.path === 'string' ? logs.path : '',
    lines: typeof logs?.lines === 'string' ? logs.lines : '',
  };
}

export interface HubConfigPatch {
  name?: string;
  heartbeatSecs?: number;
  shellySecret?: string;
}

export function setHubConfig(
  body: HubConfigPatch,
  options: HubOptions = {},
): Promise<{ shellyIngestArmed?: boolean; [field: string]: unknown } | null> {
  return hubRequest('/api/hub/config', { method: 'POST', body }, options);
}

export function setHubToken(token: string, options: HubOptions = {}): Promise<unknown> {
  return hubRequest('/api/hub/token', { method: 'POST', body: { token } }, options);
}

export function clearHub(options: HubOptions = {}): Promise<unknown> {
  return hubRequest('/api/hub/clear', { method: 'POST' }, options);
}

export function updateHub(options: HubOptions = {}): Promise<unknown> {
  return hubRequest('/api/hub/update', { method: 'POST' }, options);
}

export interface LinkTapPoll {
  since?: number | string | null;
  waitSecs?: number | null;
}

function statePath(since: LinkTapPoll['since'], wait: number | null | undefined): string {
  const query: string[] = [];
  if (since !== null && since !== undefined)
    query.push(`since=${encodeURIComponent(String(since))}`);
  if (wait) query.push(`wait=${encodeURIComponent(String(wait))}`);
  return `/api/hub/linktap/state${query.length ? `?${query.join('&')}` : ''}`;
}

/**
 * The hub's LinkTap state, held by the hub up to `waitSecs` while nothing changes since `since`.
 * A long poll outlives its wait on the direct road; through the relay it asks for a wait that
 * ends inside the relay's own limit.
 */
export function pollHubLinkTapState(
  { since, waitSecs }: LinkTapPoll = {},
  options: HubOptions = {},
): Promise<HubLinkTapState> {
  const init: HubRequestInit = {};
  if (typeof waitSecs === 'number' && waitSecs > 0) {
    init.timeoutMs = waitSecs * 1000 + LONG_POLL_MARGIN_MS;
    init.relayPath = statePath(since, Math.min(waitSecs, RELAY_MAX_WAIT_SECS));
  }
  return hubRequest<HubLinkTapState>(statePath(since, waitSecs), init, options);
}

export interface HubValveCommand {
  devId: string;
  action: 'open' | 'close';
  durationSecs?: number;
  volumeCapL?: number;
  mode?: 'normal' | 'washdown';
  resumeNormal?: true;
}

export async function sendHubValveCommand(
  body: HubValveCommand,
  options: HubOptions = {},
): Promise<void> {
  await hubRequest('/api/hub/linktap/valve', { method: 'POST', body }, options);
}
