// Writes a Shelly device's webhooks so that its interesting events reach our report receivers:
// this computer's LAN listener, the cloud API, a hub beside the cloud, or the router agent's
// relay. URLs that belong to other receivers are kept, our stale ones (an earlier base) are
// replaced, and no hook ever holds more than five URLs. Works over any call function (LAN or
// BLE) and never rejects: a device that cannot be reached yields an empty result.
import type { RpcParams, ShellyCall } from './shellyRpc';

export type WebhookMode = 'local' | 'cloud' | 'hub' | 'relay';

export interface ProvisionOptions {
  mode: WebhookMode;
  /** The receiver's base: the cloud API base, "http://<address>:3030", or the relay URL. */
  base: string;
  /** Hub mode only. */
  hubBase?: string | null;
  /** Earlier bases whose URLs are now stale. */
  priorBases?: readonly (string | null | undefined)[];
  vid: string;
  /** The device's Shelly id. */
  deviceId: string;
  secret: string;
}

export const HOOK_NAME = 'zorv-local';
export const REPORT_PATH = '/api/shelly';
export const HUB_REPORT_PATH = '/api/hub/shelly';
export const RELAY_PATH = '/cgi-bin/report';
const MAX_URLS = 5;
const MAX_TYPES = 10;

const FILTER_WORDS = [
  'flood',
  'alarm',
  'leak',
  'smoke',
  'over',
  'under',
  'sensor',
  'temperature',
  'humidity',
  'motion',
  'opened',
  'closed',
  'btn',
  'voltmeter',
  'voltage',
];

/** Whether an event type is one we report: a filter word anywhere, or exactly switch.on/off. */
export function matchesEventFilter(event: string): boolean {
  const e = event.toLowerCase();
  return e === 'switch.on' || e === 'switch.off' || FILTER_WORDS.some((w) => e.includes(w));
}

const IP = '&ip=${status.wifi.sta_ip}';

/** The device's own URL-template placeholders for the values an event carries. */
export function valueTokens(event: string): string {
  const e = event.toLowerCase();
  if (e.startsWith('voltmeter.')) return '&v=${ev.xvoltage}&vraw=${ev.voltage}' + IP;
  if (e.startsWith('pm1.voltage')) return '&v=${ev.voltage}' + IP;
  if (e.startsWith('temperature.')) return '&tC=${ev.tC}' + IP;
  if (e.startsWith('humidity.')) return '&rh=${ev.rh}' + IP;
  if (e.startsWith('devicepower.')) return '&batt=${ev.percent}' + IP;
  if (e === 'switch.on') return '&out=1' + IP;
  if (e === 'switch.off') return '&out=0' + IP;
  return IP;
}

function trimSlashes(text: string): string {
  let end = text.length;
  while (end > 0 && text[end - 1] === '/') end--;
  return text.slice(0, end);
}

const enc = encodeURIComponent;

/** The report URL of the local, cloud and hub modes; an empty device id or secret is left out. */
export function shellyReportUrl(
  base: string,
  path: string,
  vid: string,
  deviceId: string,
  event: string,
  secret: string,
): string {
  return (
    `${trimSlashes(base)}${path}?vid=${enc(vid)}` +
    (deviceId ? `&device=${enc(deviceId)}` : '') +
    `&event=${enc(event)}` +
    valueTokens(event) +
    (secret ? `&k=${enc(secret)}` : '')
  );
}

/** The router relay's report URL: no vehicle and no secret, the relay adds its own. */
export function relayReportUrl(relayBase: string, deviceId: string, event: string): string {
  return `${trimSlashes(relayBase)}?device=${enc(deviceId)}&event=${enc(event)}${valueTokens(event)}`;
}

function parsed(url: string): URL | null {
  try {
    const u = new URL(trimSlashes(url));
    return u.host === '' ? null : u;
  } catch {
    return null;
  }
}

/** WHATWG host (lower case, default port dropped); null for a text that is no URL with a host. */
function hostOf(url: string | null | undefined): string | null {
  return typeof url === 'string' ? (parsed(url)?.host ?? null) : null;
}

function pathOf(url: string): string | null {
  return parsed(url)?.pathname ?? null;
}

interface DeviceHook {
  id: unknown;
  event: string;
  name: string;
  urls: string[];
}

function member(value: unknown, key: string): unknown {
  return typeof value === 'object' && value !== null
    ? (value as Record<string, unknown>)[key]
    : undefined;
}

function hooksOf(list: unknown): DeviceHook[] {
  const hooks = member(list, 'hooks');
  if (!Array.isArray(hooks)) return [];
  return hooks.flatMap((h): DeviceHook[] => {
    const event = member(h, 'event');
    if (typeof event !== 'string') return [];
    const name = member(h, 'name');
    const urls = member(h, 'urls');
    return [
      {
        id: member(h, 'id'),
        event,
        name: typeof name === 'string' ? name : '',
        urls: Array.isArray(urls) ? urls.filter((u): u is string => typeof u === 'string') : [],
      },
    ];
  });
}

function supportedTypes(answer: unknown): string[] {
  const hookTypes = member(answer, 'hook_types');
  if (Array.isArray(hookTypes)) return hookTypes.filter((t): t is string => typeof t === 'string');
  const types = member(answer, 'types');
  if (typeof types === 'object' && types !== null) return Object.keys(types);
  return [];
}

const COMPONENT_KEY = /^([A-Za-z_]+):(\d+)$/;

function componentNumbers(status: unknown): Map<string, number> {
  const out = new Map<string, number>();
  if (typeof status !== 'object' || status === null) return out;
  for (const key of Object.keys(status)) {
    const m = COMPONENT_KEY.exec(key);
    if (m && !out.has(m[1] as string)) out.set(m[1] as string, Number(m[2]));
  }
  return out;
}

type Outcome = { ok: true; value: unknown } | { ok: false };

/** The event types provisioned, in the device's order. */
export async function provisionShellyWebhooks(
  call: ShellyCall,
  options: ProvisionOptions,
): Promise<string[]> {
  // A call function may throw before it returns a promise; every failure here counts the same.
  const attempt = async (method: string, params?: RpcParams): Promise<Outcome> => {
    try {
      return { ok: true, value: await call(method, params) };
    } catch {
      return { ok: false };
    }
  };
  const value = (r: Outcome) => (r.ok ? r.value : undefined);

  const { mode } = options;
  const hubBase = mode === 'hub' ? (options.hubBase ?? '') : '';
  const own = new Set(
    [hostOf(options.base), hostOf(hubBase)].filter((h): h is string => h !== null),
  );
  const prior = new Set(
    (options.priorBases ?? []).map(hostOf).filter((h): h is string => h !== null && !own.has(h)),
  );
  const ours = (url: string): boolean => {
    const host = hostOf(url);
    if (host === null) return false;
    if (own.has(host) || prior.has(host)) return true;
    return mode !== 'local' && pathOf(url) === HUB_REPORT_PATH;
  };

  const selected = supportedTypes(value(await attempt('Webhook.ListSupported')))
    .filter(matchesEventFilter)
    .slice(0, MAX_TYPES);
  const components = componentNumbers(value(await attempt('Shelly.GetStatus')));
  const existing = hooksOf(value(await attempt('Webhook.List')));

  // The router relay owns this device: a hub URL beside it would report every event twice.
  if (mode === 'hub' && existing.some((h) => h.urls.some((u) => pathOf(u) === RELAY_PATH))) {
    return [];
  }

  for (const hook of existing) {
    if (matchesEventFilter(hook.event)) continue;
    const kept = hook.urls.filter((u) => !ours(u));
    // A hook with nothing of ours is someone else's and stays as it is.
    if (kept.length === hook.urls.length) continue;
    if (kept.length === 0) await attempt('Webhook.Delete', { id: hook.id });
    else
      await attempt('Webhook.Update', {
        id: hook.id,
        enable: true,
        event: hook.event,
        name: hook.name || HOOK_NAME,
        urls: kept,
      });
  }

  const result: string[] = [];
  for (const event of selected) {
    const report = (base: string, path: string) =>
      shellyReportUrl(base, path, options.vid, options.deviceId, event, options.secret);
    const fresh =
      mode === 'relay'
        ? [relayReportUrl(options.base, options.deviceId, event)]
        : [
            report(options.base, REPORT_PATH),
            ...(hubBase ? [report(hubBase, HUB_REPORT_PATH)] : []),
          ];
    const same = existing.filter((h) => h.event === event);
    const first = same[0];
    let done: Outcome;
    if (first) {
      const urls = [...new Set([...fresh, ...first.urls.filter((u) => !ours(u))])].slice(
        0,
        MAX_URLS,
      );
      done = await attempt('Webhook.Update', {
        id: first.id,
        enable: true,
        event,
        name: first.name || HOOK_NAME,
        urls,
      });
      for (const extra of same.slice(1)) await attempt('Webhook.Delete', { id: extra.id });
    } else {
      done = await attempt('Webhook.Create', {
        cid: components.get(event.split('.')[0] ?? '') ?? 0,
        enable: true,
        event,
        name: HOOK_NAME,
        urls: fresh,
      });
    }
    if (done.ok) result.push(event);
  }
  return result;
}

const priors = (prior: string | null | undefined) => (prior ? [prior] : []);

/** Local mode: reports to this computer's LAN listener at `base` ("http://<address>:3030"). */
export function installLocalWebhooks(
  call: ShellyCall,
  base: string,
  vid: string,
  deviceId: string,
  priorBase: string | null | undefined,
  secret: string,
): Promise<string[]> {
  return provisionShellyWebhooks(call, {
    mode: 'local',
    base,
    priorBases: priors(priorBase),
    vid,
    deviceId,
    secret,
  });
}

/** Cloud mode: reports to the cloud API at `base`. */
export function installCloudWebhooks(
  call: ShellyCall,
  base: string,
  vid: string,
  deviceId: string,
  priorBase: string | null | undefined,
  secret: string,
): Promise<string[]> {
  return provisionShellyWebhooks(call, {
    mode: 'cloud',
    base,
    priorBases: priors(priorBase),
    vid,
    deviceId,
    secret,
  });
}

/** Hub mode: every event to the cloud API and to the hub. */
export function installHubWebhooks(
  call: ShellyCall,
  bases: { cloudBase: string; hubBase: string },
  vid: string,
  deviceId: string,
  secret: string,
  priorBase?: string | null,
): Promise<string[]> {
  return provisionShellyWebhooks(call, {
    mode: 'hub',
    base: bases.cloudBase,
    hubBase: bases.hubBase,
    priorBases: priors(priorBase),
    vid,
    deviceId,
    secret,
  });
}

/** Relay mode: reports to the router agent's relay, which replaces the cloud's URLs. */
export function installRelayWebhooks(
  call: ShellyCall,
  bases: { relayUrl: string; cloudBase: string },
  vid: string,
  deviceId: string,
): Promise<string[]> {
  return provisionShellyWebhooks(call, {
    mode: 'relay',
    base: bases.relayUrl,
    priorBases: priors(bases.cloudBase),
    vid,
    deviceId,
    secret: '',
  });
}

/** Cloud mode on a device that has no earlier URLs of ours (set-up over BLE). */
export function installCloudWebhooksFresh(
  call: ShellyCall,
  base: string,
  vid: string,
  deviceId: string,
  secret: string,
): Promise<string[]> {
  return provisionShellyWebhooks(call, { mode: 'cloud', base, vid, deviceId, secret });
}
