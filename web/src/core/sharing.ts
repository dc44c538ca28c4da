// Membership of a vehicle as its document records it: `allowedUsers` (who may read and write
// it), `members` (uid -> {role, email}) and `owner`.
import { currentUser } from './auth';
import { normalizeRole, type Role } from './configSync';
import {
  arrayRemove,
  arrayUnion,
  deleteField,
  getDocument,
  mergeDocument,
  type DocData,
} from './docs';

type VehicleDoc = Readonly<DocData> | null | undefined;

function allowedUsers(doc: VehicleDoc): string[] {
  const list = doc?.allowedUsers;
  return Array.isArray(list) ? list.filter((v): v is string => typeof v === 'string') : [];
}

function membersOf(doc: VehicleDoc): Record<string, unknown> {
  const members = doc?.members;
  return typeof members === 'object' && members !== null && !Array.isArray(members)
    ? (members as Record<string, unknown>)
    : {};
}

function signedInUid(): string {
  return currentUser()?.uid ?? '';
}

/** Addresses compare and are stored trimmed and lower-cased. */
export function normalizeEmail(email: string | null | undefined): string {
  return (email ?? '').trim().toLowerCase();
}

/**
 * The user's role on the vehicle: their `members` entry (a role text outside the five is no
 * role at all), else `coowner` when their id is in `allowedUsers`, else null.
 */
export function myVehicleRole(doc: VehicleDoc, uid: string = signedInUid()): Role | null {
  if (!doc || !uid) return null;
  const members = membersOf(doc);
  if (Object.hasOwn(members, uid)) {
    const entry = members[uid];
    return typeof entry === 'object' && entry !== null
      ? normalizeRole((entry as Record<string, unknown>).role)
      : null;
  }
  return allowedUsers(doc).includes(uid) ? 'coowner' : null;
}

/** `owner` when set; else the single entry of a one-entry `allowedUsers`; else null. */
export function vehicleOwner(doc: VehicleDoc): string | null {
  if (typeof doc?.owner === 'string' && doc.owner !== '') return doc.owner;
  const allowed = allowedUsers(doc);
  return allowed.length === 1 ? (allowed[0] as string) : null;
}

export function isVehicleOwner(doc: VehicleDoc, uid: string | null | undefined): boolean {
  return !!uid && uid === vehicleOwner(doc);
}

// A member id becomes a field path segment: one holding "." would name another field.
export function memberField(uid: string): string {
  if (uid === '' || /[.`/[\]*~]/.test(uid)) throw new Error('Invalid member id');
  return `members.${uid}`;
}

/**
 * The update that takes `uid` off a vehicle: their `members` entry and their `allowedUsers`
 * place together, whichever way they go (leaving, removal from one's list, revoking, account
 * deletion). A place alone would leave an entry that still reads as a member.
 */
export function departureFields(uid: string): DocData {
  return { [memberField(uid)]: deleteField(), allowedUsers: arrayRemove(uid) };
}

/**
 * Gives the signed-in user a `members` entry (`coowner`, their address) and an `allowedUsers`
 * place when they have none, and claims `owner` when it is unset and they manage members (a
 * co-owner, as the one entry or by fallback). Does nothing without a user or a document.
 */
export async function ensureMembership(vid: string): Promise<void> {
  const user = currentUser();
  if (!user) return;
  const doc = await getDocument(['vehicles', vid]);
  if (!doc) return;
  const patch: DocData = {};
  if (!Object.hasOwn(membersOf(doc), user.uid)) {
    patch.members = { [user.uid]: { role: 'coowner', email: normalizeEmail(user.email) } };
    patch.allowedUsers = arrayUnion(user.uid);
  }
  const role = patch.members ? 'coowner' : myVehicleRole(doc, user.uid);
  if ((doc.owner === undefined || doc.owner === null) && role === 'coowner') patch.owner = user.uid;
  if (Object.keys(patch).length > 0) await mergeDocument(['vehicles', vid], patch);
}
