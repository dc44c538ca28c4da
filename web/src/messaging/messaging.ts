// Vessel messaging: threads and messages as the cloud writes them, the user's mute lists and
// direct-message setting, the vessel's switches as a policy, and the cloud's messaging
// operations. Everything that creates a thread or a message goes through the cloud, which decides
// who may reach whom; the document operations here only read, hide and keep per-user settings.
import { currentUser } from '../core/auth';
import type { CloudOptions } from '../core/cloudApi';
import {
  arrayUnion,
  getDocument,
  listCollection,
  NOT_SIGNED_IN,
  setDocument,
  subscribeArrayContains,
  subscribeCollection,
  updateDocument,
  type DocData,
} from '../core/docs';
import { messagingRequest, type MessagingResult } from '../crew';
import { ALLOW_FROM_OPTIONS, type AllowMessagesFrom, type VesselProfile } from '../friends';

export { ALLOW_FROM_OPTIONS };

export type ThreadKind = 'crew' | 'vessel' | 'group' | 'dm';

export interface Thread {
  id: string;
  kind: ThreadKind;
  vehicleIds: string[];
  userIds: string[];
  title: string;
  participants: string[];
  lastMessageAt: number;
  names: Record<string, string>;
}

export interface Message {
  id: string;
  authorUid: string;
  authorVehicleId: string;
  vesselName: string;
  userName: string;
  text: string;
  sentAt: number;
  deletedFor: string[];
}

export interface Mutes {
  threadIds: string[];
  vehicleIds: string[];
  userIds: string[];
}

export type MuteList = keyof Mutes;

export interface MessagingPrefs {
  allowFrom: AllowMessagesFrom;
  radiusMiles: number;
  disableExternalVessel: boolean;
  crewOnly: boolean;
  allOff: boolean;
}

export interface MessagingPolicy {
  crew: boolean;
  vessel: boolean;
  groups: boolean;
  dm: boolean;
  allowFrom: AllowMessagesFrom;
  radiusMiles: number;
}

export interface DmTarget {
  uid: string;
  name: string;
}

export const MESSAGE_MAX_CHARS = 2000;
export const RETENTION_TEXT = 'one year';
export const EMPTY_MUTES: Readonly<Mutes> = Object.freeze({
  threadIds: [],
  vehicleIds: [],
  userIds: [],
});
export const DEFAULT_MESSAGING_PREFS: Readonly<MessagingPrefs> = Object.freeze({
  allowFrom: 'friends',
  radiusMiles: 1,
  disableExternalVessel: false,
  crewOnly: false,
  allOff: false,
});

export const EMPTY_MESSAGE = 'Type a message first.';
export const MESSAGE_TOO_LONG = `Messages are limited to ${MESSAGE_MAX_CHARS} characters.`;

export const crewThreadId = (vid: string): string => `crew_${vid}`;

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const texts = (v: unknown): string[] =>
  Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
const KINDS: readonly ThreadKind[] = ['crew', 'vessel', 'group', 'dm'];

export function threadFrom(id: string, data: Readonly<DocData>): Thread {
  const names: Record<string, string> = {};
  const raw = data.names;
  if (raw && typeof raw === 'object' && !Array.isArray(raw)) {
    for (const [k, v] of Object.entries(raw)) if (typeof v === 'string') names[k] = v;
  }
  return {
    id,
    kind: KINDS.includes(data.kind as ThreadKind) ? (data.kind as ThreadKind) : 'vessel',
    vehicleIds: texts(data.vehicleIds),
    userIds: texts(data.userIds),
    title: text(data.title),
    participants: texts(data.participants),
    lastMessageAt: num(data.lastMessageAt),
    names,
  };
}

export function messageFrom(id: string, data: Readonly<DocData>): Message {
  return {
    id,
    authorUid: text(data.authorUid),
    authorVehicleId: text(data.authorVehicleId),
    vesselName: text(data.vesselName),
    userName: text(data.userName),
    text: text(data.text),
    sentAt: num(data.sentAt),
    deletedFor: texts(data.deletedFor),
  };
}

export function mutesFrom(data: Readonly<DocData> | null): Mutes {
  if (!data) return { threadIds: [], vehicleIds: [], userIds: [] };
  return {
    threadIds: texts(data.threadIds),
    vehicleIds: texts(data.vehicleIds),
    userIds: texts(data.userIds),
  };
}

/** The local stand-in for a vehicle's crew thread before the cloud has written one. */
export function localCrewThread(vid: string): Thread {
  return {
    id: crewThreadId(vid),
    kind: 'crew',
    vehicleIds: [vid],
    userIds: [],
    title: '',
    participants: [],
    lastMessageAt: 0,
    names: {},
  };
}

export function isMuted(
  mutes: Readonly<Mutes>,
  m: { threadId?: string; authorVehicleId?: string; authorUid?: string },
): boolean {
  return (
    (m.threadId !== undefined && mutes.threadIds.includes(m.threadId)) ||
    (m.authorVehicleId !== undefined && mutes.vehicleIds.includes(m.authorVehicleId)) ||
    (m.authorUid !== undefined && mutes.userIds.includes(m.authorUid))
  );
}

export function validateMessage(value: string): string | null {
  const trimmed = value.trim();
  if (trimmed === '') return EMPTY_MESSAGE;
  if (trimmed.length > MESSAGE_MAX_CHARS) return MESSAGE_TOO_LONG;
  return null;
}

export function vesselLabel(vesselName: string, userName: string): string {
  const vessel = vesselName.trim();
  const user = userName.trim();
  if (vessel && user) return `${vessel} (${user})`;
  return vessel || user || 'Unknown vessel';
}

export const isVisibleTo = (message: Pick<Message, 'deletedFor'>, uid: string): boolean =>
  !message.deletedFor.includes(uid);

export function effectiveMessagingPolicy(prefs: Readonly<MessagingPrefs>): MessagingPolicy {
  const radiusMiles = prefs.radiusMiles;
  if (prefs.allOff)
    return {
      crew: false,
      vessel: false,
      groups: false,
      dm: false,
      allowFrom: 'nobody',
      radiusMiles,
    };
  if (prefs.crewOnly)
    return {
      crew: true,
      vessel: false,
      groups: false,
      dm: false,
      allowFrom: 'nobody',
      radiusMiles,
    };
  const vessel = !prefs.disableExternalVessel && prefs.allowFrom !== 'nobody';
  return {
    crew: true,
    vessel,
    groups: true,
    dm: true,
    allowFrom: vessel ? prefs.allowFrom : 'nobody',
    radiusMiles,
  };
}

/** The vessel profile's switches as messaging preferences. */
export function messagingPrefsOf(profile: Readonly<VesselProfile>): MessagingPrefs {
  return {
    allowFrom: profile.allowMessagesFrom,
    radiusMiles: profile.messagingRadiusMiles,
    disableExternalVessel: profile.disableExternalVessel,
    crewOnly: profile.messagingCrewOnly,
    allOff: profile.messagingAllOff,
  };
}

/** The vehicle of the thread other than the own one, or "" when there is none. */
export const otherVehicle = (thread: Pick<Thread, 'vehicleIds'>, ownVid: string): string =>
  thread.vehicleIds.find((v) => v !== ownVid) ?? '';

export function threadTitle(thread: Thread, ownVid: string): string {
  switch (thread.kind) {
    case 'crew':
      return 'Crew';
    case 'group':
      return thread.title || 'Group';
    case 'dm':
      return 'Direct message';
    default: {
      const other = otherVehicle(thread, ownVid);
      return (other && thread.names[other]) || other || 'Vessel';
    }
  }
}

function requireUser() {
  const user = currentUser();
  if (!user) throw new Error(NOT_SIGNED_IN);
  return user;
}

/** The user's threads, newest first, kept current; a failure or no user delivers an empty list. */
export function subscribeThreads(onThreads: (threads: Thread[]) => void): () => void {
  const user = currentUser();
  if (!user) {
    onThreads([]);
    return () => {};
  }
  return subscribeArrayContains(
    ['messageThreads'],
    'participants',
    user.uid,
    (rows) =>
      onThreads(
        rows.map((r) => threadFrom(r.id, r.data)).sort((a, b) => b.lastMessageAt - a.lastMessageAt),
      ),
    () => onThreads([]),
  );
}

/** The thread's messages, oldest first, kept current; a failure delivers an empty list. */
export function subscribeMessages(
  threadId: string,
  onMessages: (messages: Message[]) => void,
): () => void {
  try {
    return subscribeCollection(
      ['messageThreads', threadId, 'messages'],
      (rows) => onMessages(rows.map((r) => messageFrom(r.id, r.data))),
      () => onMessages([]),
      { field: 'sentAt', direction: 'asc' },
    );
  } catch {
    // An id that names no collection.
    onMessages([]);
    return () => {};
  }
}

export async function hideMessageForMe(threadId: string, messageId: string): Promise<void> {
  const user = requireUser();
  await updateDocument(['messageThreads', threadId, 'messages', messageId], {
    deletedFor: arrayUnion(user.uid),
  });
}

export async function loadMutes(): Promise<Mutes> {
  const user = currentUser();
  if (!user) return mutesFrom(null);
  try {
    return mutesFrom(await getDocument(['messageMutes', user.uid]));
  } catch {
    return mutesFrom(null);
  }
}

export async function saveMutes(mutes: Readonly<Mutes>): Promise<void> {
  const user = requireUser();
  await setDocument(['messageMutes', user.uid], {
    threadIds: [...mutes.threadIds],
    vehicleIds: [...mutes.vehicleIds],
    userIds: [...mutes.userIds],
    updatedAt: Date.now(),
  });
}

export async function toggleMute(
  mutes: Readonly<Mutes>,
  list: MuteList,
  id: string,
): Promise<Mutes> {
  const held = mutes[list];
  const next: Mutes = {
    threadIds: [...mutes.threadIds],
    vehicleIds: [...mutes.vehicleIds],
    userIds: [...mutes.userIds],
    [list]: held.includes(id) ? held.filter((x) => x !== id) : [...held, id],
  };
  await saveMutes(next);
  return next;
}

export async function setAllowDm(vid: string, allow: boolean): Promise<void> {
  const user = requireUser();
  await setDocument(['vehicles', vid, 'messagingPrefs', user.uid], {
    allowDm: allow,
    updatedAt: Date.now(),
  });
}

export interface BlockedVessel {
  vehicleId: string;
  blockedAt: number;
  reported: boolean;
}

export async function listBlockedVessels(vid: string): Promise<BlockedVessel[]> {
  try {
    requireUser();
    const rows = await listCollection(['vehicles', vid, 'messagingBlocks']);
    return rows
      .map((r) => ({
        vehicleId: r.id,
        blockedAt: num(r.data.blockedAt),
        reported: r.data.reported === true,
      }))
      .sort((a, b) => b.blockedAt - a.blockedAt);
  } catch {
    return [];
  }
}

// The cloud's operations.

export interface ResolveResult extends MessagingResult {
  threadId?: string;
  name?: string;
  reason?: string;
}

export async function resolveMessagingTarget(
  vid: string,
  target: string,
  options: CloudOptions = {},
): Promise<ResolveResult> {
  const r = await messagingRequest('resolve', { ...options, params: { vid, target } });
  return {
    ...r,
    threadId: text(r.threadId) || undefined,
    name: text(r.name) || undefined,
    reason: text(r.reason) || undefined,
  };
}

export async function listDmTargets(
  vid: string,
  targetVid: string,
  options: CloudOptions = {},
): Promise<DmTarget[]> {
  const r = await messagingRequest('dm-targets', { ...options, params: { vid, targetVid } });
  if (!r.ok || !Array.isArray(r.targets)) return [];
  return r.targets.flatMap((t: unknown): DmTarget[] => {
    if (typeof t !== 'object' || t === null) return [];
    const { uid, name } = t as Record<string, unknown>;
    return typeof uid === 'string' && uid !== '' ? [{ uid, name: text(name) }] : [];
  });
}

export type SendRequest =
  | { vid: string; kind: 'crew'; text: string }
  | { vid: string; kind: 'vessel'; text: string; targetVehicleId: string }
  | { vid: string; kind: 'group'; text: string; threadId: string }
  | { vid: string; kind: 'dm'; text: string; targetUid: string; targetVehicleId: string };

export function sendMessage(body: SendRequest, options: CloudOptions = {}) {
  return messagingRequest('send', { ...options, method: 'POST', body });
}

export async function createGroupThread(
  vid: string,
  title: string,
  vehicleIds: readonly string[],
  options: CloudOptions = {},
): Promise<MessagingResult & { threadId?: string }> {
  const r = await messagingRequest('group', {
    ...options,
    method: 'POST',
    body: { vid, title, vehicleIds },
  });
  return { ...r, threadId: text(r.threadId) || undefined };
}

export function blockVessel(
  vid: string,
  blockedVid: string,
  report: boolean,
  reason: string,
  options: CloudOptions = {},
) {
  return messagingRequest('block', {
    ...options,
    method: 'POST',
    body: { vid, blockedVid, report, reason },
  });
}

export function unblockVessel(vid: string, blockedVid: string, options: CloudOptions = {}) {
  return messagingRequest('unblock', { ...options, method: 'POST', body: { vid, blockedVid } });
}

/** The send body for a thread, by its kind (see `SendRequest`). */
export function sendRequestFor(
  thread: Thread,
  ownVid: string,
  ownUid: string,
  value: string,
): SendRequest {
  const other = otherVehicle(thread, ownVid);
  switch (thread.kind) {
    case 'crew':
      return { vid: ownVid, kind: 'crew', text: value };
    case 'group':
      return { vid: ownVid, kind: 'group', text: value, threadId: thread.id };
    case 'dm':
      return {
        vid: ownVid,
        kind: 'dm',
        text: value,
        targetUid: thread.userIds.find((u) => u !== ownUid) ?? '',
        targetVehicleId: other || ownVid,
      };
    default:
      return { vid: ownVid, kind: 'vessel', text: value, targetVehicleId: other };
  }
}
