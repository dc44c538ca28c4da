// The vehicle's notification destinations (`sh_notify_endpoints`): where the cloud sends remote
// alerts and which alert categories each place gets. The list's format, the address rules and
// the editing operations live here; the editors are other people's, the own channels', the
// integration webhook's and the account contacts' screens. Every operation returns a new list.
import { cloudCall, type CloudOptions } from '../core/cloudApi';
import { setItem } from '../core/profileStorage';
import { normalizeEmail } from '../core/sharing';
import { getActiveVehicleId } from '../core/VehicleManager';
import { dispatchSettingsUpdated } from '../core/windowEvents';

export const NOTIFY_ENDPOINTS_KEY = 'sh_notify_endpoints';

export const NOTIFY_CHANNELS = ['push', 'email', 'sms', 'whatsapp', 'voice', 'webhook'] as const;
export type NotifyChannel = (typeof NOTIFY_CHANNELS)[number];

export const CONTACT_CHANNELS: readonly NotifyChannel[] = ['email', 'sms', 'whatsapp', 'voice'];
export const PHONE_CHANNELS: readonly NotifyChannel[] = ['sms', 'whatsapp', 'voice'];

export const ALERT_CATEGORIES = Object.freeze([
  {
    key: 'flood',
    label: 'Flood & water intrusion',
    critical: true,
    description: 'Bilge or leak sensor triggered, automatic water shut-off fired',
  },
  {
    key: 'shore_power',
    label: 'Shore power',
    critical: true,
    description: 'Shore power lost or restored, or the shore voltage out of range',
  },
  {
    key: 'battery',
    label: 'Batteries',
    critical: true,
    description: 'House or engine battery low, battery voltage readings',
  },
  {
    key: 'water',
    label: 'Fresh water system',
    critical: false,
    description: 'Valve opened or closed, watering started or stopped, volume limit, flow faults',
  },
  {
    key: 'climate',
    label: 'Climate',
    critical: false,
    description: 'Temperature or humidity out of range, freeze warning',
  },
  {
    key: 'security',
    label: 'Security & safety',
    critical: true,
    description: 'Motion, door or hatch opened, smoke',
  },
  {
    key: 'anchor',
    label: 'Anchor watch',
    critical: true,
    description: 'Anchor drag alarm and the inner warning ring',
  },
  {
    key: 'security_zone',
    label: 'Security zone',
    critical: true,
    description: 'The vehicle left its armed security zone',
  },
  {
    key: 'presence',
    label: 'Presence',
    critical: true,
    description: 'Activity while the vehicle is marked unattended',
  },
  {
    key: 'location',
    label: 'Location sharing',
    critical: false,
    description: 'Position shares with people you choose',
  },
  {
    key: 'health',
    label: 'System health',
    critical: false,
    description: 'Device offline, sensor battery low, gateway disconnected',
  },
] as const);

export type AlertCategoryKey = (typeof ALERT_CATEGORIES)[number]['key'];
export type AlertCategory = (typeof ALERT_CATEGORIES)[number];

export const ALERT_CATEGORY_KEYS: readonly AlertCategoryKey[] = Object.freeze(
  ALERT_CATEGORIES.map((c) => c.key),
);
const CRITICAL_KEYS: readonly AlertCategoryKey[] = Object.freeze(
  ALERT_CATEGORIES.filter((c) => c.critical).map((c) => c.key),
);

export const WEBHOOK_KINDS = Object.freeze([
  'generic',
  'home_assistant',
  'ifttt',
  'discord',
  'slack',
] as const);
export type WebhookKind = (typeof WEBHOOK_KINDS)[number];
export const WEBHOOK_KIND_LABELS: Readonly<Record<WebhookKind, string>> = Object.freeze({
  generic: 'Generic JSON',
  home_assistant: 'Home Assistant',
  ifttt: 'IFTTT',
  discord: 'Discord',
  slack: 'Slack',
});

export interface NotifyEndpoint {
  /** channel + ":" + the normalised address; unique within the list. */
  id: string;
  channel: NotifyChannel;
  address: string;
  label: string;
  categories: AlertCategoryKey[];
  verified: boolean;
  /** Only on a crew member's own destination. */
  memberUid?: string;
  /** Only on a destination the cloud fixed; it cannot be removed here. */
  locked?: true;
  /** Only on webhooks. */
  template?: WebhookKind;
}

export interface EndpointsResult {
  endpoints: NotifyEndpoint[];
  /** Set when nothing changed because the edit was refused. */
  error?: string;
}

export interface NewEndpoint {
  channel: string;
  address: string;
  label?: string;
  categories?: readonly string[];
  verified?: boolean;
  template?: string;
}

export interface MemberChannel {
  uid: string;
  channel: NotifyChannel;
  /** The account's address on that channel (the user id for push); empty when there is none. */
  address?: string;
  verified?: boolean;
  label?: string;
}

export const INVALID_DESTINATION = 'Enter a valid destination.';
export const DUPLICATE_DESTINATION = 'That destination is already on the list.';
export const SECOND_INTEGRATION =
  'This vehicle already has an integration. Remove it before adding another.';
const NO_PUSH_ACCOUNT = 'Sign in to receive app notifications.';
const NO_CONTACT = 'Add this to your account details first.';

export function isNotifyChannel(v: unknown): v is NotifyChannel {
  return typeof v === 'string' && (NOTIFY_CHANNELS as readonly string[]).includes(v);
}

export function isAlertCategory(v: unknown): v is AlertCategoryKey {
  return typeof v === 'string' && (ALERT_CATEGORY_KEYS as readonly string[]).includes(v);
}

export function alertCategoryLabel(key: string): string {
  return ALERT_CATEGORIES.find((c) => c.key === key)?.label ?? key;
}

export function normalizeWebhookKind(v: unknown): WebhookKind {
  const kind = typeof v === 'string' ? v.trim().toLowerCase() : '';
  return (WEBHOOK_KINDS as readonly string[]).includes(kind) ? (kind as WebhookKind) : 'generic';
}

function defaultCategories(channel: NotifyChannel): AlertCategoryKey[] {
  return [...(channel === 'push' ? ALERT_CATEGORY_KEYS : CRITICAL_KEYS)];
}

/** Known keys only, each once, in the given order. */
export function cleanCategories(keys: readonly unknown[]): AlertCategoryKey[] {
  const out: AlertCategoryKey[] = [];
  for (const k of keys) if (isAlertCategory(k) && !out.includes(k)) out.push(k);
  return out;
}

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const MAX_WEBHOOK_URL = 2048;
const LOCAL_SUFFIXES = ['.localhost', '.local', '.internal', '.home.arpa'];

// Loopback, private, link-local, shared, benchmarking, the whole 192.0/16 and multicast and
// above: a webhook must reach a public host, never the vehicle's or the cloud's own network.
function isReservedIpv4(host: string): boolean {
  const parts = host.split('.').map(Number);
  if (parts.some((p) => !Number.isInteger(p) || p > 255)) return true;
  const [a = 0, b = 0] = parts;
  return (
    a === 0 ||
    a === 10 ||
    a === 127 ||
    (a === 100 && b >= 64 && b <= 127) ||
    (a === 169 && b === 254) ||
    (a === 172 && b >= 16 && b <= 31) ||
    (a === 192 && (b === 168 || b === 0)) ||
    (a === 198 && (b === 18 || b === 19)) ||
    a >= 224
  );
}

/** The URL in its normalised form without a fragment, or null when it may not be a webhook. */
export function validateWebhookUrl(text: string): string | null {
  const trimmed = typeof text === 'string' ? text.trim() : '';
  if (trimmed === '' || trimmed.length > MAX_WEBHOOK_URL) return null;
  let url: URL;
  try {
    // The standard parser also rewrites numeric hosts ("0x7f000001") to dotted IPv4.
    url = new URL(trimmed);
  } catch {
    return null;
  }
  if (url.protocol !== 'https:' || url.username !== '' || url.password !== '') return null;
  const host = url.hostname.toLowerCase().replace(/\.$/, '');
  if (host === '' || host === 'localhost') return null;
  if (LOCAL_SUFFIXES.some((s) => host.endsWith(s))) return null;
  if (host.includes(':') || host.startsWith('[')) return null;
  if (/^[\d.]+$/.test(host)) {
    if (isReservedIpv4(host)) return null;
  } else if (!host.includes('.')) {
    // A bare name resolves on the local network only.
    return null;
  }
  url.hash = '';
  return url.href;
}

/** The address in its stored form for `channel`, or null when it is not valid there. */
export function normalizeAddress(channel: string, text: string): string | null {
  if (typeof text !== 'string') return null;
  switch (channel) {
    case 'email': {
      const email = normalizeEmail(text);
      return EMAIL.test(email) ? email : null;
    }
    case 'sms':
    case 'whatsapp':
    case 'voice': {
      const trimmed = text.trim();
      const digits = trimmed.replace(/\D/g, '');
      if (digits.length < 7 || digits.length > 15) return null;
      return (trimmed.startsWith('+') ? '+' : '') + digits;
    }
    case 'push': {
      const uid = text.trim();
      return uid === '' ? null : uid;
    }
    case 'webhook':
      return validateWebhookUrl(text);
    default:
      return null;
  }
}

function endpointId(channel: NotifyChannel, address: string): string {
  return `${channel}:${address}`;
}

function parseOne(raw: unknown): NotifyEndpoint | null {
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return null;
  const item = raw as Record<string, unknown>;
  if (!isNotifyChannel(item.channel) || typeof item.address !== 'string') return null;
  const channel = item.channel;
  const address = normalizeAddress(channel, item.address);
  if (address === null) return null;
  const endpoint: NotifyEndpoint = {
    id: endpointId(channel, address),
    channel,
    address,
    label: typeof item.label === 'string' ? item.label.trim() : '',
    categories: Array.isArray(item.categories) ? cleanCategories(item.categories) : [],
    verified: item.verified === true,
  };
  if (typeof item.memberUid === 'string' && item.memberUid !== '')
    endpoint.memberUid = item.memberUid;
  if (item.locked === true) endpoint.locked = true;
  if (channel === 'webhook') endpoint.template = normalizeWebhookKind(item.template);
  return endpoint;
}

/** The stored list; anything unreadable gives an empty list and bad elements are dropped. */
export function parseEndpoints(text: string | null | undefined): NotifyEndpoint[] {
  if (typeof text !== 'string' || text.trim() === '') return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const out: NotifyEndpoint[] = [];
  for (const raw of parsed) {
    const endpoint = parseOne(raw);
    if (endpoint && !out.some((e) => e.id === endpoint.id)) out.push(endpoint);
  }
  return out;
}

/** The list as stored, each destination's members in the data model's order. */
export function serializeEndpoints(list: readonly NotifyEndpoint[]): string {
  return JSON.stringify(
    list.map((e) => {
      const out: Record<string, unknown> = {
        id: e.id,
        channel: e.channel,
        address: e.address,
        label: e.label,
        categories: e.categories,
        verified: e.verified,
      };
      if (e.memberUid !== undefined) out.memberUid = e.memberUid;
      if (e.locked === true) out.locked = true;
      if (e.template !== undefined) out.template = e.template;
      return out;
    }),
  );
}

export function addEndpoint(list: readonly NotifyEndpoint[], entry: NewEndpoint): EndpointsResult {
  const unchanged = (error: string): EndpointsResult => ({ endpoints: [...list], error });
  if (!isNotifyChannel(entry.channel)) return unchanged(INVALID_DESTINATION);
  const channel = entry.channel;
  const address = normalizeAddress(channel, entry.address);
  if (address === null) return unchanged(INVALID_DESTINATION);
  const id = endpointId(channel, address);
  if (list.some((e) => e.id === id)) return unchanged(DUPLICATE_DESTINATION);
  if (channel === 'webhook' && list.some((e) => e.channel === 'webhook'))
    return unchanged(SECOND_INTEGRATION);
  const endpoint: NotifyEndpoint = {
    id,
    channel,
    address,
    label: typeof entry.label === 'string' ? entry.label.trim() : '',
    categories: entry.categories ? cleanCategories(entry.categories) : defaultCategories(channel),
    verified: channel === 'push' || entry.verified === true,
  };
  if (channel === 'webhook') endpoint.template = normalizeWebhookKind(entry.template);
  return { endpoints: [...list, endpoint] };
}

export function removeEndpoint(list: readonly NotifyEndpoint[], id: string): NotifyEndpoint[] {
  const target = list.find((e) => e.id === id);
  if (!target || target.locked) return [...list];
  return list.filter((e) => e !== target);
}

function replaceEndpoint(
  list: readonly NotifyEndpoint[],
  id: string,
  change: (e: NotifyEndpoint) => NotifyEndpoint,
): NotifyEndpoint[] {
  return list.map((e) => (e.id === id ? change(e) : e));
}

export function setEndpointCategories(
  list: readonly NotifyEndpoint[],
  id: string,
  categories: readonly string[],
): NotifyEndpoint[] {
  return replaceEndpoint(list, id, (e) => ({ ...e, categories: cleanCategories(categories) }));
}

export function toggleEndpointCategory(
  list: readonly NotifyEndpoint[],
  id: string,
  key: string,
  on: boolean,
): NotifyEndpoint[] {
  const target = list.find((e) => e.id === id);
  if (!target || !isAlertCategory(key) || target.categories.includes(key) === on) return [...list];
  return replaceEndpoint(list, id, (e) => ({
    ...e,
    categories: on ? [...e.categories, key] : e.categories.filter((k) => k !== key),
  }));
}

export function contactDestinationCount(list: readonly NotifyEndpoint[]): number {
  return list.filter((e) => CONTACT_CHANNELS.includes(e.channel)).length;
}

export function othersEndpoints(list: readonly NotifyEndpoint[], uid: string): NotifyEndpoint[] {
  return list.filter((e) => e.memberUid !== uid);
}

/** The destinations that belong to `uid`. */
export function ownEndpoints(list: readonly NotifyEndpoint[], uid: string): NotifyEndpoint[] {
  return list.filter((e) => e.memberUid === uid);
}

export function findMemberEndpoint(
  list: readonly NotifyEndpoint[],
  uid: string,
  channel: NotifyChannel,
): NotifyEndpoint | undefined {
  return list.find((e) => e.memberUid === uid && e.channel === channel);
}

function addMemberEndpoint(
  list: readonly NotifyEndpoint[],
  member: MemberChannel,
  categories: readonly AlertCategoryKey[],
): EndpointsResult {
  const address = normalizeAddress(member.channel, member.address ?? '');
  if (address === null)
    return {
      endpoints: [...list],
      error: member.channel === 'push' ? NO_PUSH_ACCOUNT : NO_CONTACT,
    };
  const label = member.label?.trim() || 'Me';
  const added = addEndpoint(list, { channel: member.channel, address, label, categories });
  if (added.error) return added;
  const verified =
    typeof member.verified === 'boolean'
      ? member.verified
      : member.channel === 'push' || member.channel === 'email';
  const endpoints = added.endpoints.map((e, i) =>
    i === added.endpoints.length - 1 ? { ...e, memberUid: member.uid, verified } : e,
  );
  return { endpoints };
}

/** Switches the signed-in user's own destination on one channel on or off. */
export function setMemberChannel(
  list: readonly NotifyEndpoint[],
  member: MemberChannel,
  on: boolean,
): EndpointsResult {
  const own = findMemberEndpoint(list, member.uid, member.channel);
  if (!on) {
    if (!own) return { endpoints: [...list] };
    // The push destination stays, so the cloud still knows the account.
    if (own.channel === 'push') return { endpoints: setEndpointCategories(list, own.id, []) };
    return { endpoints: removeEndpoint(list, own.id) };
  }
  if (own) {
    if (own.categories.length > 0) return { endpoints: [...list] };
    return { endpoints: setEndpointCategories(list, own.id, defaultCategories(own.channel)) };
  }
  return addMemberEndpoint(list, member, defaultCategories(member.channel));
}

/** Switches one category of the signed-in user's own channel. */
export function setMemberCategory(
  list: readonly NotifyEndpoint[],
  member: MemberChannel,
  key: string,
  on: boolean,
): EndpointsResult {
  if (!isAlertCategory(key)) return { endpoints: [...list] };
  const own = findMemberEndpoint(list, member.uid, member.channel);
  if (own) {
    const toggled = toggleEndpointCategory(list, own.id, key, on);
    const after = toggled.find((e) => e.id === own.id);
    if (after && after.categories.length === 0 && after.channel !== 'push')
      return { endpoints: removeEndpoint(toggled, own.id) };
    return { endpoints: toggled };
  }
  if (!on) return { endpoints: [...list] };
  return addMemberEndpoint(list, member, [key]);
}

/** Adds the account's push destination unless the list already has one. */
export function ensurePushEndpoint(
  list: readonly NotifyEndpoint[],
  uid: string,
  label = 'This account',
  categories: readonly AlertCategoryKey[] = ALERT_CATEGORY_KEYS,
): NotifyEndpoint[] {
  if (uid === '' || list.some((e) => e.channel === 'push' && e.address === uid)) return [...list];
  return [
    ...list,
    {
      id: endpointId('push', uid),
      channel: 'push',
      address: uid,
      label,
      categories: [...categories],
      verified: true,
      memberUid: uid,
    },
  ];
}

export type SaveOwnResult =
  { ok: true; endpoints: NotifyEndpoint[] } | { ok: false; error: string };

/**
 * Replaces `uid`'s own destinations of vehicle `vid` through the cloud, which any member may do
 * (the list itself only managers write). `own` may be the whole edited list: only the entries of
 * `uid` are sent. With `seedOthers`, an empty stored list first gets every other member's push
 * destination. The cloud's answer is applied data: stored for the active vehicle, never pushed;
 * with `store` false it is only returned (the notification sync lays it over later edits itself).
 */
export async function saveOwnEndpoints(
  vid: string,
  uid: string,
  own: readonly NotifyEndpoint[],
  { seedOthers = false, store = true }: { seedOthers?: boolean; store?: boolean } = {},
  options: CloudOptions = {},
): Promise<SaveOwnResult> {
  const result = await cloudCall<{ endpoints?: unknown; error?: unknown }>({
    ...options,
    method: 'POST',
    path: '/api/notify/own-endpoints',
    body: {
      vid,
      endpoints: JSON.parse(serializeEndpoints(ownEndpoints(own, uid))) as unknown,
      seedOthers,
    },
  });
  if (result === null) return { ok: false, error: 'Sign in to change your notifications.' };
  const reply = result.json ?? {};
  if (!result.ok) {
    if (typeof reply.error === 'string' && reply.error !== '')
      return { ok: false, error: reply.error };
    return {
      ok: false,
      error: result.status === 0 ? 'network error' : `request failed (${result.status})`,
    };
  }
  if (typeof reply.endpoints !== 'string')
    return { ok: false, error: 'The cloud sent no destination list.' };
  if (store && getActiveVehicleId() === vid) {
    setItem(NOTIFY_ENDPOINTS_KEY, reply.endpoints);
    dispatchSettingsUpdated({ syncingCloud: true });
  }
  return { ok: true, endpoints: parseEndpoints(reply.endpoints) };
}
