// Notification destinations as the cloud sees them. Any member changes their own destinations
// here (the list itself only managers write), an e-mail address added for someone else confirms
// through a link that it wants the vehicle's alerts, and delivery is decided from the cloud's
// own records, never from the `verified` flags that list writers set.
import { createHash, randomBytes } from 'node:crypto';
import { ownerLookup } from '../../../lib/authEmulator.js';
import { getDoc, patchDoc, runQuery, type Fields } from '../../../lib/firestoreRest.js';
import { accessFromDoc, requireVid, vehicleAccess } from '../access.js';
import { HttpError, objectBody, rawReply } from '../http.js';
import {
  CATEGORY_KEYS,
  normalizeAddress,
  normalizeEmail,
  parseDestination,
  parseList,
  serializeList,
  webhookUrl,
  type Category,
  type Destination,
} from '../notifyList.js';
import type { CloudApi } from '../server.js';

export const LIST_KEY = 'sh_notify_endpoints';
export const CONSENT_LIFETIME_MS = 7 * 24 * 60 * 60 * 1000;
// A read-change-write overtaken by another writer is tried again, at most this many times more.
const CONFLICT_RETRIES = 5;

const DUPLICATE = 'That destination is already on the list.';

interface ConsentLink {
  vid: string;
  address: string;
  expiresAt: number;
}

// Consented addresses per vehicle, and the open links by the hash of their token (a token is
// a credential; only its hash is kept).
const consents = new Map<string, Set<string>>();
const links = new Map<string, ConsentLink>();

function tokenHash(token: string): string {
  return createHash('sha256').update(token).digest('base64url');
}

function hasConsent(vid: string, address: string): boolean {
  return consents.get(vid)?.has(address) === true;
}

function isConflict(status: number, error: string | undefined): boolean {
  return status === 409 || (status === 400 && error === 'FAILED_PRECONDITION');
}

/**
 * Reads the vehicle's list, changes it and writes it back only if nobody wrote in between
 * (retrying a conflict). Answers the stored text.
 */
export async function updateList(
  vid: string,
  change: (list: Destination[], doc: Fields) => Destination[],
): Promise<string> {
  for (let attempt = 0; attempt <= CONFLICT_RETRIES; attempt++) {
    const read = await getDoc(`vehicles/${vid}`, 'owner');
    if (read.status === 404) throw new HttpError(404, 'unknown vehicle');
    if (read.status !== 200 || !read.data || !read.updateTime)
      throw new HttpError(503, 'document store unavailable');
    const stored = read.data[LIST_KEY];
    const list = parseList(stored);
    const next = serializeList(change(list, read.data));
    if (next === serializeList(list)) return typeof stored === 'string' ? stored : next;
    const written = await patchDoc(`vehicles/${vid}`, { [LIST_KEY]: next }, 'owner', {
      updateTime: read.updateTime,
    });
    if (written.status === 200) return next;
    if (!isConflict(written.status, written.error))
      throw new HttpError(503, 'document store unavailable');
  }
  throw new HttpError(503, 'the list is changing too fast; try again');
}

// What the cloud itself knows of a user's contacts.
interface Contacts {
  // The confirmed account address and the verified alternative.
  emails: Set<string>;
  // `users/{uid}.contact.mobile` as text ("" when none).
  mobile: string;
  // The number confirmed by code, and the channel it was confirmed for.
  verifiedMobile: string;
  verifiedChannel: string;
}

async function contactsOf(
  uid: string,
  account: { email: string; emailVerified: boolean } | null,
): Promise<Contacts> {
  const [user, verified, looked] = await Promise.all([
    getDoc(`users/${uid}`, 'owner'),
    getDoc(`verifiedContacts/${uid}`, 'owner'),
    account ? Promise.resolve(account) : ownerLookup(uid),
  ]);
  for (const r of [user, verified])
    if (r.status !== 200 && r.status !== 404)
      throw new HttpError(503, 'document store unavailable');
  const emails = new Set<string>();
  if (looked?.email && looked.emailVerified === true) emails.add(normalizeEmail(looked.email));
  const alt = normalizeEmail(verified.data?.altEmail);
  if (alt !== '') emails.add(alt);
  const contact = user.data?.contact;
  const mobile =
    contact && typeof contact === 'object' && typeof (contact as Fields).mobile === 'string'
      ? ((contact as Fields).mobile as string)
      : '';
  const text = (v: unknown) => (typeof v === 'string' ? v : '');
  return {
    emails,
    mobile,
    verifiedMobile: text(verified.data?.mobile),
    verifiedChannel: text(verified.data?.mobileChannel),
  };
}

function samePhone(channel: 'sms' | 'whatsapp', a: string, b: string): boolean {
  const x = normalizeAddress(channel, a);
  return x !== null && x === normalizeAddress(channel, b);
}

// Whether `d` may stand on the list as `uid`'s own.
function isOwn(d: Destination, uid: string, c: Contacts): boolean {
  if (d.memberUid !== uid) return false;
  switch (d.channel) {
    case 'push':
      return d.address === uid;
    case 'email':
      return c.emails.has(d.address);
    case 'sms':
    case 'whatsapp':
      return samePhone(d.channel, d.address, c.mobile);
    default:
      // A call or a webhook is nobody's own: the cloud never rings or posts for one person.
      return false;
  }
}

function phoneConfirmed(d: Destination, c: Contacts): boolean {
  return (
    (d.channel === 'sms' || d.channel === 'whatsapp') &&
    c.verifiedChannel === d.channel &&
    samePhone(d.channel, d.address, c.verifiedMobile)
  );
}

// `verified` as the cloud judges it for an own destination that passed `isOwn`.
function ownVerified(d: Destination, c: Contacts): boolean {
  if (d.channel === 'push' || d.channel === 'email') return true;
  return phoneConfirmed(d, c);
}

function seededPush(uid: string): Destination {
  return {
    id: `push:${uid}`,
    channel: 'push',
    address: uid,
    label: 'This account',
    categories: [...CATEGORY_KEYS],
    verified: true,
    memberUid: uid,
  };
}

function allowedUsers(doc: Fields): string[] {
  return Array.isArray(doc.allowedUsers)
    ? doc.allowedUsers.filter((u): u is string => typeof u === 'string' && u !== '')
    : [];
}

// The caller's own destinations replaced by `given`: each replaced one keeps its place, new ones
// are appended. A destination without an owner that the caller has proven to be theirs is taken
// over; one that is someone else's is a conflict.
function replaceOwn(
  list: Destination[],
  doc: Fields,
  uid: string,
  given: Destination[],
  seedOthers: boolean,
): Destination[] {
  const givenById = new Map(given.map((d) => [d.id, d]));
  const mine = (d: Destination) =>
    d.memberUid === uid || (d.memberUid === undefined && givenById.has(d.id));
  if (list.some((d) => !mine(d) && givenById.has(d.id))) throw new HttpError(409, DUPLICATE);
  const base =
    seedOthers && list.length === 0
      ? allowedUsers(doc)
          .filter((u) => u !== uid)
          .map(seededPush)
      : list;
  const out: Destination[] = [];
  const placed = new Set<string>();
  for (const d of base) {
    const replacement = givenById.get(d.id);
    if (!mine(d)) out.push(d);
    else if (replacement && !placed.has(d.id)) {
      // A lock is the cloud's: it stays on the replacement, and a locked one is never dropped.
      out.push(d.locked ? { ...replacement, locked: true } : replacement);
      placed.add(d.id);
    } else if (d.locked) out.push(d);
  }
  for (const d of given) if (!placed.has(d.id)) out.push(d);
  return out;
}

/**
 * The destinations of `vid` holding `category` that the cloud would alert, in list order:
 * current members' push when their role receives alerts; a member's own e-mail or number only
 * when the cloud confirmed it is theirs; anyone's e-mail once its consent link was opened; a
 * webhook that the address rules accept; given the time, friends whose watch of it runs then.
 * Nothing else.
 */
export async function recipients(
  vid: string,
  category: Category,
  now?: number,
): Promise<Destination[]> {
  const read = await getDoc(`vehicles/${vid}`, 'owner');
  if (read.status === 404) throw new HttpError(404, 'unknown vehicle');
  if (read.status !== 200 || !read.data) throw new HttpError(503, 'document store unavailable');
  const doc = read.data;
  const receives = (uid: string | undefined) =>
    uid !== undefined && accessFromDoc(vid, doc, uid).can('receive_alerts');
  const contacts = new Map<string, Promise<Contacts>>();
  const contactsFor = (uid: string) => {
    let c = contacts.get(uid);
    if (!c) {
      c = contactsOf(uid, null);
      contacts.set(uid, c);
    }
    return c;
  };
  const out: Destination[] = [];
  for (const d of parseList(doc[LIST_KEY])) {
    if (!d.categories.includes(category)) continue;
    let allowed = false;
    switch (d.channel) {
      case 'push':
        allowed = receives(d.address);
        break;
      case 'email':
        allowed =
          hasConsent(vid, d.address) ||
          (receives(d.memberUid) &&
            (await contactsFor(d.memberUid as string)).emails.has(d.address));
        break;
      case 'sms':
      case 'whatsapp':
        allowed =
          receives(d.memberUid) && phoneConfirmed(d, await contactsFor(d.memberUid as string));
        break;
      case 'webhook':
        allowed = webhookUrl(d.address) !== null;
        break;
      default:
        allowed = false;
    }
    if (allowed) out.push(d);
  }
  if (now !== undefined) out.push(...(await watchingFriends(vid, category, now)));
  return out;
}

// The only categories a friend may watch.
export const FRIEND_WATCH_CATEGORIES: readonly Category[] = [
  'anchor',
  'flood',
  'battery',
  'presence',
];

/** Friends of `vid` whose watch of `category` runs at `now`: their push, as the cloud sends it. */
async function watchingFriends(
  vid: string,
  category: Category,
  now: number,
): Promise<Destination[]> {
  if (!FRIEND_WATCH_CATEGORIES.includes(category)) return [];
  const friends = await runQuery(`vehicles/${vid}/friends`, [], 'owner');
  if (friends.status !== 200) throw new HttpError(503, 'document store unavailable');
  return friends.docs.flatMap(({ id, data }) => {
    const watched = Array.isArray(data.categories) && data.categories.includes(category);
    const until = typeof data.categoriesExpireAt === 'number' ? data.categoriesExpireAt : 0;
    if (!watched || now >= until) return [];
    return [
      {
        id: `friend:${id}`,
        channel: 'push' as const,
        address: id,
        label: 'Friend',
        categories: [category],
        verified: true,
        memberUid: id,
      },
    ];
  });
}

export default function register(api: CloudApi): void {
  api.onReset(() => {
    consents.clear();
    links.clear();
  });
  const linksOf = (vid: string) => [...links].filter(([, l]) => l.vid === vid).map(([h]) => h);
  api.vehicleData('notifyConsents', {
    holds: (vid) => consents.has(vid) || linksOf(vid).length > 0,
    purge: (vid) => {
      consents.delete(vid);
      for (const h of linksOf(vid)) links.delete(h);
    },
  });

  api.route('POST', '/api/notify/own-endpoints', { auth: 'user' }, async (ctx) => {
    const body = objectBody(ctx.body);
    const vid = requireVid(body.vid);
    const access = await vehicleAccess(vid, ctx.uid);
    if (!access.exists) throw new HttpError(404, 'unknown vehicle');
    if (!access.member) throw new HttpError(403, 'forbidden');
    if (!Array.isArray(body.endpoints)) throw new HttpError(400, 'endpoints must be a list');
    const contacts = await contactsOf(ctx.uid, ctx);
    const given: Destination[] = [];
    for (const raw of body.endpoints) {
      const d = parseDestination(raw);
      if (!d) throw new HttpError(400, 'invalid destination');
      if (!isOwn(d, ctx.uid, contacts)) throw new HttpError(400, 'not your destination');
      if (!given.some((g) => g.id === d.id))
        given.push({ ...d, verified: ownVerified(d, contacts), locked: undefined });
    }
    const endpoints = await updateList(vid, (list, doc) => {
      // The membership of the version being changed, not of the first read.
      if (!accessFromDoc(vid, doc, ctx.uid).member) throw new HttpError(403, 'forbidden');
      return replaceOwn(list, doc, ctx.uid, given, body.seedOthers === true);
    });
    return { ok: true, endpoints };
  });

  api.route('POST', '/api/notify/request-consent', { auth: 'user' }, async (ctx) => {
    const body = objectBody(ctx.body);
    const vid = requireVid(body.vid);
    const access = await vehicleAccess(vid, ctx.uid);
    if (!access.exists) throw new HttpError(404, 'unknown vehicle');
    if (!access.can('change_settings')) throw new HttpError(403, 'forbidden');
    const address = normalizeAddress('email', body.address);
    if (address === null) throw new HttpError(400, 'invalid address');
    if (hasConsent(vid, address)) return { status: 'confirmed' };
    const token = randomBytes(32).toString('base64url');
    links.set(tokenHash(token), { vid, address, expiresAt: ctx.now() + CONSENT_LIFETIME_MS });
    api.outbox.send(ctx.now(), 'notify-consent', address, { vid, token });
    return { status: 'pending' };
  });

  // The link in the consent e-mail: opened in a browser, so it carries no sign-in.
  api.route('GET', '/api/notify/consent', { auth: 'none' }, async (ctx) => {
    const key = tokenHash(ctx.query.get('token') ?? '');
    const link = links.get(key);
    if (!link || ctx.now() >= link.expiresAt) {
      links.delete(key);
      return rawReply(404, 'This link is unknown or has expired.');
    }
    const id = `email:${link.address}`;
    await updateList(link.vid, (list) =>
      list.map((d) => (d.id === id ? { ...d, verified: true } : d)),
    );
    let set = consents.get(link.vid);
    if (!set) consents.set(link.vid, (set = new Set()));
    set.add(link.address);
    return rawReply(200, "Confirmed. You will receive this vehicle's alerts.");
  });

  api.controlRoute('POST', 'notify/recipients', async (body) => {
    const vid = requireVid(body.vid);
    const category = body.category;
    if (!(CATEGORY_KEYS as readonly unknown[]).includes(category))
      throw new HttpError(400, 'unknown category');
    const list = await recipients(vid, category as Category, api.clock.now());
    return { recipients: list.map(({ id, channel, address }) => ({ id, channel, address })) };
  });
}
