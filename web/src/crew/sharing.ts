// Crew sharing: the vehicle document's membership (`members`, `allowedUsers`, `owner`) and the
// `invites` that bring new crew in. An invite is claimed only by its addressee (the account's
// confirmed address or its confirmed alternative) while it is open; the owner cannot be removed.
// The document store's rules enforce the same; the checks here give the user the reason.
import { currentUser } from '../core/auth';
import { normalizeRole, type Role } from '../core/configSync';
import {
  addDocument,
  arrayUnion,
  commitBatch,
  getDocument,
  NOT_SIGNED_IN,
  queryWhere,
  updateDocument,
  type DocData,
} from '../core/docs';
import {
  departureFields,
  ensureMembership,
  memberField,
  normalizeEmail,
  vehicleOwner,
} from '../core/sharing';
import { readVerifiedAltEmail } from '../core/verifiedContacts';
import { refreshHubKeys } from '../hub/hubClient';
import { messagingRequest, notifySharing, syncCrew } from './messagingRequest';

export {
  ensureMembership,
  isVehicleOwner,
  myVehicleRole,
  normalizeEmail,
  vehicleOwner,
} from '../core/sharing';

/** How long an invite stays open: 720 hours (30 days). */
export const INVITE_TTL_MS = 2_592_000_000;

export const INVALID_EMAIL = 'Enter a valid email address';
export const SELF_INVITE = "You can't invite yourself";
export const INVITE_NOT_OPEN = 'This invitation is no longer open.';
export const INVITE_EXPIRED = 'This invitation has expired. Ask them to send a new one.';
export const OWNER_NOT_REMOVABLE = "The owner can't be removed. Transfer ownership first.";
/** A member without an address in their entry. */
export const UNKNOWN_EMAIL = '(unknown)';

export function notAddresseeText(inviteeEmail: string): string {
  return `This invitation was sent to ${inviteeEmail}, which isn't a confirmed address of this account.`;
}

export type InviteStatus = 'pending' | 'accepted' | 'declined';

export interface InviteFields {
  vehicleId: string;
  vehicleName: string;
  role: Role;
  invitedBy: string;
  invitedByEmail: string;
  inviteeEmail: string;
  status: InviteStatus;
  createdAt: number;
  expiresAt: number;
  acceptedBy?: string;
  acceptedAt?: number;
}

export interface Invite extends InviteFields {
  id: string;
}

export interface MemberItem {
  uid: string;
  role: Role;
  email: string;
}

type VehicleDoc = Readonly<DocData> | null | undefined;

function text(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

function count(v: unknown): number {
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}

/** An invite document as the front end reads it: every field of its type, whatever was stored. */
export function inviteFrom(id: string, data: Readonly<DocData>): Invite {
  const status = data.status;
  const invite: Invite = {
    id,
    vehicleId: text(data.vehicleId),
    vehicleName: text(data.vehicleName),
    role: normalizeRole(data.role) ?? 'monitor',
    invitedBy: text(data.invitedBy),
    invitedByEmail: text(data.invitedByEmail),
    inviteeEmail: text(data.inviteeEmail),
    status: status === 'accepted' || status === 'declined' ? status : 'pending',
    createdAt: count(data.createdAt),
    expiresAt: count(data.expiresAt),
  };
  if (typeof data.acceptedBy === 'string') invite.acceptedBy = data.acceptedBy;
  if (typeof data.acceptedAt === 'number') invite.acceptedAt = data.acceptedAt;
  return invite;
}

/** Whether the invite can still be claimed: pending and not past `expiresAt`. */
export function isOpenInvite(invite: Pick<Invite, 'status' | 'expiresAt'>, now = Date.now()) {
  return invite.status === 'pending' && invite.expiresAt > now;
}

function requireSignedIn() {
  const user = currentUser();
  if (!user) throw new Error(NOT_SIGNED_IN);
  return user;
}

// Membership changes reach the vehicle's hub (its member keys) without anyone waiting.
function afterMembershipChange(vid: string): void {
  void refreshHubKeys(vid);
}

/** The `members` entries in the map's order. */
export function listMembers(doc: VehicleDoc): MemberItem[] {
  const members = doc?.members;
  if (typeof members !== 'object' || members === null || Array.isArray(members)) return [];
  return Object.entries(members as Record<string, unknown>).map(([uid, entry]) => {
    const e = typeof entry === 'object' && entry !== null ? (entry as Record<string, unknown>) : {};
    return {
      uid,
      role: normalizeRole(e.role) ?? 'monitor',
      email: typeof e.email === 'string' && e.email !== '' ? e.email : UNKNOWN_EMAIL,
    };
  });
}

/** Invites `email` to the vehicle as `role`; resolves the written invite. */
export async function createInvite(
  vid: string,
  vehicleName: string,
  email: string,
  role: Role,
): Promise<Invite> {
  const user = requireSignedIn();
  const inviteeEmail = normalizeEmail(email);
  if (inviteeEmail === '' || !inviteeEmail.includes('@')) throw new Error(INVALID_EMAIL);
  if (inviteeEmail === normalizeEmail(user.email)) throw new Error(SELF_INVITE);
  await ensureMembership(vid);
  const createdAt = Date.now();
  const fields: InviteFields = {
    vehicleId: vid,
    vehicleName: vehicleName.trim() || 'Vehicle',
    role,
    invitedBy: user.uid,
    invitedByEmail: normalizeEmail(user.email),
    inviteeEmail,
    status: 'pending',
    createdAt,
    expiresAt: createdAt + INVITE_TTL_MS,
  };
  const id = await addDocument(['invites'], { ...fields });
  void notifySharing(id, 'created');
  return { id, ...fields };
}

/** Every invite of the vehicle that the signed-in user sent, whatever its status. */
export async function listSentInvites(vid: string): Promise<Invite[]> {
  const user = currentUser();
  if (!user) return [];
  const rows = await queryWhere(['invites'], { vehicleId: vid, invitedBy: user.uid });
  return rows.map((r) => inviteFrom(r.id, r.data));
}

/**
 * Joins the vehicle the invite is for, as its role. Refused, with nothing written, unless the
 * invite is open and addressed to a confirmed address of this account. The membership and the
 * invite's move to accepted are one batch: an invite left pending could be claimed again after
 * a Leave or a Revoke.
 */
export async function acceptInvite(invite: Invite): Promise<void> {
  const user = requireSignedIn();
  if (invite.status !== 'pending') throw new Error(INVITE_NOT_OPEN);
  if (!isOpenInvite(invite)) throw new Error(INVITE_EXPIRED);
  const addressee = normalizeEmail(invite.inviteeEmail);
  const own = normalizeEmail(user.email);
  const confirmed =
    (addressee !== '' && addressee === own && user.emailVerified) ||
    (addressee !== '' && addressee === (await readVerifiedAltEmail(user.uid)));
  if (!confirmed) throw new Error(notAddresseeText(invite.inviteeEmail));

  const vid = invite.vehicleId;
  await commitBatch([
    {
      kind: 'update',
      path: ['vehicles', vid],
      data: {
        [memberField(user.uid)]: { role: invite.role, email: own },
        allowedUsers: arrayUnion(user.uid),
        lastClaimInviteId: invite.id,
      },
    },
    {
      kind: 'update',
      path: ['invites', invite.id],
      data: { status: 'accepted', acceptedBy: user.uid, acceptedAt: Date.now() },
    },
  ]);
  afterMembershipChange(vid);
  syncCrew(vid);
  await notifySharing(invite.id, 'accepted').catch(() => undefined);
}

/** The invitee's refusal. */
export async function declineInvite(inviteId: string): Promise<void> {
  const user = currentUser();
  if (!user) return;
  await updateDocument(['invites', inviteId], {
    status: 'declined',
    acceptedBy: user.uid,
    acceptedAt: Date.now(),
  });
  await notifySharing(inviteId, 'declined');
}

/** The inviter's withdrawal; nobody is notified. */
export async function cancelInvite(inviteId: string): Promise<void> {
  if (!currentUser()) return;
  await updateDocument(['invites', inviteId], { status: 'declined' });
}

// Takes `uid` off the vehicle in one update; false when there was no document to change.
async function dropMember(vid: string, uid: string): Promise<boolean> {
  const fields = departureFields(uid);
  const doc = await getDocument(['vehicles', vid]);
  if (!doc) return false;
  if (vehicleOwner(doc) === uid) throw new Error(OWNER_NOT_REMOVABLE);
  await updateDocument(['vehicles', vid], fields);
  return true;
}

/**
 * Takes `uid` off the vehicle: their entry and their place in `allowedUsers`, in one update.
 * The owner cannot be removed.
 */
export async function removeMember(vid: string, uid: string): Promise<void> {
  if (!currentUser()) return;
  if (!(await dropMember(vid, uid))) return;
  afterMembershipChange(vid);
  syncCrew(vid);
}

export interface LeaveOptions {
  /**
   * Waits for the hub keys and the crew threads to follow (their failures ignored): an account
   * that is about to go cannot ask for them later.
   */
  settle?: boolean;
}

/** The signed-in user leaves the vehicle. */
export async function leaveVehicle(vid: string, options: LeaveOptions = {}): Promise<void> {
  const user = currentUser();
  if (!user) return;
  if (!options.settle) {
    await removeMember(vid, user.uid);
    return;
  }
  if (!(await dropMember(vid, user.uid))) return;
  await Promise.all([
    refreshHubKeys(vid).catch(() => {}),
    messagingRequest('sync-crew', { method: 'POST', body: { vid } }),
  ]);
}

/**
 * Makes `uid` the owner, with the entry role `admin`. The previous owner's entry stays as it
 * was.
 */
export async function transferOwnership(vid: string, uid: string, email: string): Promise<void> {
  if (!currentUser()) return;
  const field = memberField(uid);
  await updateDocument(['vehicles', vid], {
    owner: uid,
    [field]: { role: 'admin', email: normalizeEmail(email) },
    allowedUsers: arrayUnion(uid),
  });
  afterMembershipChange(vid);
}
