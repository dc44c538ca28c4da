// The cloud's own reading of a vehicle's notification destinations (`sh_notify_endpoints`): the
// channels, the alert categories, the address rules, parsing and writing. It is the cloud's copy,
// as access.ts keeps its own roles: what the cloud delivers to must not depend on the program's
// code, only on the stored text.
export const CHANNELS = ['push', 'email', 'sms', 'whatsapp', 'voice', 'webhook'] as const;
export type Channel = (typeof CHANNELS)[number];

export const CATEGORY_KEYS = [
  'flood',
  'shore_power',
  'battery',
  'water',
  'climate',
  'security',
  'anchor',
  'security_zone',
  'presence',
  'location',
  'health',
] as const;
export type Category = (typeof CATEGORY_KEYS)[number];

const WEBHOOK_KINDS = ['generic', 'home_assistant', 'ifttt', 'discord', 'slack'];

export interface Destination {
  id: string;
  channel: Channel;
  address: string;
  label: string;
  categories: Category[];
  verified: boolean;
  memberUid?: string;
  locked?: true;
  template?: string;
}

export function isChannel(v: unknown): v is Channel {
  return typeof v === 'string' && (CHANNELS as readonly string[]).includes(v);
}

function isCategory(v: unknown): v is Category {
  return typeof v === 'string' && (CATEGORY_KEYS as readonly string[]).includes(v);
}

export function normalizeEmail(v: unknown): string {
  return typeof v === 'string' ? v.trim().toLowerCase() : '';
}

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const LOCAL_SUFFIXES = ['.localhost', '.local', '.internal', '.home.arpa'];

function reservedIpv4(host: string): boolean {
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

// A webhook the cloud would call: https to a public host, no credentials in the URL.
export function webhookUrl(text: string): string | null {
  const trimmed = text.trim();
  if (trimmed === '' || trimmed.length > 2048) return null;
  let url: URL;
  try {
    url = new URL(trimmed);
  } catch {
    return null;
  }
  if (url.protocol !== 'https:' || url.username !== '' || url.password !== '') return null;
  const host = url.hostname.toLowerCase().replace(/\.$/, '');
  if (host === '' || host === 'localhost' || LOCAL_SUFFIXES.some((s) => host.endsWith(s)))
    return null;
  if (host.includes(':') || host.startsWith('[')) return null;
  if (/^[\d.]+$/.test(host) ? reservedIpv4(host) : !host.includes('.')) return null;
  url.hash = '';
  return url.href;
}

export function normalizeAddress(channel: Channel, v: unknown): string | null {
  if (typeof v !== 'string') return null;
  switch (channel) {
    case 'email': {
      const email = normalizeEmail(v);
      return EMAIL.test(email) ? email : null;
    }
    case 'sms':
    case 'whatsapp':
    case 'voice': {
      const trimmed = v.trim();
      const digits = trimmed.replace(/\D/g, '');
      if (digits.length < 7 || digits.length > 15) return null;
      return (trimmed.startsWith('+') ? '+' : '') + digits;
    }
    case 'push':
      return v.trim() === '' ? null : v.trim();
    case 'webhook':
      return webhookUrl(v);
  }
}

// One element as a destination, or null when it is none (unknown channel, invalid address).
export function parseDestination(raw: unknown): Destination | null {
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return null;
  const item = raw as Record<string, unknown>;
  if (!isChannel(item.channel)) return null;
  const channel = item.channel;
  const address = normalizeAddress(channel, item.address);
  if (address === null) return null;
  const categories: Category[] = [];
  if (Array.isArray(item.categories)) {
    for (const k of item.categories)
      if (isCategory(k) && !categories.includes(k)) categories.push(k);
  }
  const d: Destination = {
    id: `${channel}:${address}`,
    channel,
    address,
    label: typeof item.label === 'string' ? item.label.trim() : '',
    categories,
    verified: item.verified === true,
  };
  if (typeof item.memberUid === 'string' && item.memberUid !== '') d.memberUid = item.memberUid;
  if (item.locked === true) d.locked = true;
  if (channel === 'webhook') {
    const kind = typeof item.template === 'string' ? item.template.trim().toLowerCase() : '';
    d.template = WEBHOOK_KINDS.includes(kind) ? kind : 'generic';
  }
  return d;
}

export function parseList(text: unknown): Destination[] {
  if (typeof text !== 'string' || text.trim() === '') return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const out: Destination[] = [];
  for (const raw of parsed) {
    const d = parseDestination(raw);
    if (d && !out.some((e) => e.id === d.id)) out.push(d);
  }
  return out;
}

export function serializeList(list: readonly Destination[]): string {
  return JSON.stringify(
    list.map((d) => ({
      id: d.id,
      channel: d.channel,
      address: d.address,
      label: d.label,
      categories: d.categories,
      verified: d.verified,
      ...(d.memberUid !== undefined ? { memberUid: d.memberUid } : {}),
      ...(d.locked ? { locked: true } : {}),
      ...(d.template !== undefined ? { template: d.template } : {}),
    })),
  );
}
