// Deleting the account, step by step: the data of the vehicles the user alone holds, then their
// places on shared vehicles, their messaging data and their user document, and only when all of
// that went the sign-in account itself. The run is written against a table of actions so its
// order and its error texts do not depend on the cloud.
import { currentUser, deleteCurrentUser, signOut } from '../core/auth';
import { getIdToken } from '../core/cloudAuth';
import { cloudCall, recordingFetch, type CloudOptions } from '../core/cloudApi';
import { deleteDocument, queryArrayContains, type DocData } from '../core/docs';
import { hardDeleteVehicleConfig } from '../core/useCloudConfig';
import { clearProfile } from '../core/profileStorage';
import { pruneVehicles } from '../core/VehicleManager';
import { leaveVehicle, messagingRequest } from '../crew';
import { clearPosition, listShares, revokeFriendShare, revokePublicLink } from '../friends';
import { appleRevocationErrorText } from './appleRevoke';

/** A vehicle document as the plan reads it. */
export interface PlanVehicle {
  id: string;
  allowedUsers?: unknown;
  owner?: unknown;
  lt_vessel_name?: unknown;
  members?: unknown;
}

export interface OwnedShared {
  id: string;
  /** The other members' ids, sorted. */
  others: string[];
  /** The vessel name, else the id. */
  name: string;
  /** The other members' addresses (from `members`, else the id), in the order of `others`. */
  otherEmails: string[];
}

export interface DeletionPlan {
  toDelete: string[];
  ownedShared: OwnedShared[];
  toLeave: string[];
  /** Display names of the vehicles in `toDelete`. */
  names: Record<string, string>;
}

const text = (v: unknown): string => (typeof v === 'string' ? v : '');

function memberEmail(members: unknown, uid: string): string {
  if (typeof members !== 'object' || members === null) return uid;
  const entry = (members as Record<string, unknown>)[uid];
  const email =
    typeof entry === 'object' && entry !== null ? text((entry as DocData).email).trim() : '';
  return email || uid;
}

export function planAccountDeletion(vehicles: readonly PlanVehicle[], uid: string): DeletionPlan {
  const plan: DeletionPlan = { toDelete: [], ownedShared: [], toLeave: [], names: {} };
  for (const v of vehicles) {
    const allowed = Array.isArray(v.allowedUsers)
      ? v.allowedUsers.filter((u): u is string => typeof u === 'string')
      : [];
    if (!allowed.includes(uid)) continue;
    const others = [...new Set(allowed.filter((u) => u !== uid))].sort();
    const name = text(v.lt_vessel_name).trim() || v.id;
    if (others.length === 0) {
      plan.toDelete.push(v.id);
      plan.names[v.id] = name;
    } else if (v.owner === uid) {
      plan.ownedShared.push({
        id: v.id,
        others,
        name,
        otherEmails: others.map((o) => memberEmail(v.members, o)),
      });
    } else {
      plan.toLeave.push(v.id);
    }
  }
  plan.toDelete.sort();
  plan.toLeave.sort();
  return plan;
}

/** The plan from the vehicle documents that list the signed-in user. */
export async function loadDeletionPlan(uid: string): Promise<DeletionPlan> {
  const rows = await queryArrayContains(['vehicles'], 'allowedUsers', uid);
  return planAccountDeletion(
    rows.map((r) => ({ ...r.data, id: r.id })),
    uid,
  );
}

// --- The run ---

export interface DeletionActions {
  eraseLocationShares(vids: readonly string[]): Promise<string[]>;
  purgeVehicleData(vids: readonly string[]): Promise<string[]>;
  deleteVehicle(vid: string): Promise<void>;
  leaveVehicle(vid: string, uid: string): Promise<void>;
  eraseMessaging(uid: string, vids: readonly string[]): Promise<void>;
  deleteUserDoc(uid: string): Promise<void>;
  revokeAppleToken(): Promise<void>;
  deleteAuthUser(): Promise<void>;
  signOut(): Promise<void>;
  clearLocal(): Promise<void>;
}

export interface DeletionResult {
  deletedVehicles: number;
  leftVehicles: number;
  errors: string[];
  authDeleted: boolean;
}

/** What the plan's run is given: the vehicles to delete (owned shared ones included). */
export interface DeletionRun {
  toDelete: readonly string[];
  toLeave: readonly string[];
}

export function messageOf(e: unknown): string {
  if (e instanceof Error) return e.message || e.name;
  if (typeof e === 'string') return e;
  return String(e);
}

export async function runAccountDeletion(
  plan: DeletionRun,
  uid: string,
  actions: DeletionActions,
): Promise<DeletionResult> {
  const errors: string[] = [];
  const result: DeletionResult = {
    deletedVehicles: 0,
    leftVehicles: 0,
    errors,
    authDeleted: false,
  };
  const toDelete = [...plan.toDelete];
  const toLeave = [...plan.toLeave];

  try {
    errors.push(...(await actions.eraseLocationShares(toDelete)));
  } catch (e) {
    errors.push(`location shares: ${messageOf(e)}`);
  }
  try {
    errors.push(...(await actions.purgeVehicleData(toDelete)));
  } catch (e) {
    errors.push(`purge: ${messageOf(e)}`);
  }
  // A vehicle whose document went no longer appears in a retry's plan, so its data must be gone
  // before the document is.
  if (errors.length === 0) {
    for (const vid of toDelete) {
      try {
        await actions.deleteVehicle(vid);
        result.deletedVehicles += 1;
      } catch (e) {
        errors.push(`delete ${vid}: ${messageOf(e)}`);
      }
    }
  }
  for (const vid of toLeave) {
    try {
      await actions.leaveVehicle(vid, uid);
      result.leftVehicles += 1;
    } catch (e) {
      errors.push(`leave ${vid}: ${messageOf(e)}`);
    }
  }
  try {
    await actions.eraseMessaging(uid, [...toDelete, ...toLeave]);
  } catch (e) {
    errors.push(`messaging: ${messageOf(e)}`);
  }
  try {
    await actions.deleteUserDoc(uid);
  } catch (e) {
    errors.push(`user doc: ${messageOf(e)}`);
  }
  if (errors.length > 0) return result;

  try {
    await actions.revokeAppleToken();
  } catch (e) {
    errors.push(appleRevocationErrorText(e));
  }
  try {
    await actions.deleteAuthUser();
    result.authDeleted = true;
  } catch (e) {
    errors.push(`auth: ${messageOf(e)}`);
  }
  try {
    await actions.clearLocal();
  } catch {
    // Whatever stays is overwritten by the next user's profile.
  }
  if (!result.authDeleted) {
    try {
      await actions.signOut();
    } catch (e) {
      errors.push(`signout: ${messageOf(e)}`);
    }
  }
  return result;
}

// --- The program's actions ---

export interface ShareActions {
  listShares: typeof listShares;
  revokePublicLink: typeof revokePublicLink;
  revokeFriendShare: typeof revokeFriendShare;
  clearPosition: typeof clearPosition;
}

/** Ends every location share of the vehicles and clears their shared positions. */
export async function eraseSharesOfVehicles(
  vids: readonly string[],
  actions: ShareActions = { listShares, revokePublicLink, revokeFriendShare, clearPosition },
): Promise<string[]> {
  const errors: string[] = [];
  for (const vid of vids) {
    if (!vid) continue;
    const where = `location shares ${vid}`;
    let shares;
    try {
      shares = await actions.listShares(vid);
    } catch (e) {
      errors.push(`${where}: could not list (${messageOf(e)})`);
      continue;
    }
    for (const share of shares.filter((s) => s.kind === 'public')) {
      const token = share.token || share.id;
      if (!token) {
        errors.push(`${where}: a public grant has no token, cannot revoke`);
        continue;
      }
      try {
        const reply = await actions.revokePublicLink(vid, token);
        if (!reply.revoked)
          errors.push(`${where}: public link not revoked (${reply.error || 'unknown'})`);
      } catch (e) {
        errors.push(`${where}: public link revoke failed (${messageOf(e)})`);
      }
    }
    for (const share of shares.filter((s) => s.kind === 'friend')) {
      try {
        await actions.revokeFriendShare(vid, share.id);
      } catch (e) {
        errors.push(`${where}: friend grant ${share.id} (${messageOf(e)})`);
      }
    }
    try {
      await actions.clearPosition(vid);
    } catch (e) {
      errors.push(`${where}: shared position (${messageOf(e)})`);
    }
  }
  return errors;
}

/** Asks the cloud to remove everything it keeps of the vehicles; the error texts of the answer. */
export async function requestVehiclePurge(
  vids: readonly string[],
  options: CloudOptions = {},
): Promise<string[]> {
  if (vids.length === 0) return [];
  let token: string | null;
  try {
    token = options.getToken ? await options.getToken() : await getIdToken();
  } catch (e) {
    return [`purge: could not get an auth token (${messageOf(e)})`];
  }
  if (!token) return ['purge: not signed in'];
  const recorder = recordingFetch(options.fetchFn);
  const result = await cloudCall<unknown>({
    ...options,
    getToken: () => token,
    fetchFn: recorder.fetchFn,
    method: 'POST',
    path: '/api/vehicle/purge',
    body: { vehicleIds: vids },
    // Purging a vehicle's tree takes longer than an ordinary call.
    timeoutMs: 120_000,
  });
  if (result === null) return ['purge: not signed in'];
  if (result.status === 0) {
    const failure = recorder.failure();
    const message = failure === null ? 'no answer' : messageOf(failure);
    return [`purge: could not reach the server (${message})`];
  }
  const json = result.json;
  const reply =
    json !== null && typeof json === 'object' && !Array.isArray(json) ? (json as DocData) : {};
  if (result.status >= 200 && result.status < 300) {
    if (Array.isArray(reply.errors) && reply.errors.length > 0) return reply.errors.map(String);
    if (Array.isArray(reply.purged)) return [];
    return ['purge: unexpected response from the server'];
  }
  const error = text(reply.error);
  return [`purge: ${error || `HTTP ${result.status}`}`];
}

/** The program's actions for `runAccountDeletion`. */
export function deletionActions(): DeletionActions {
  return {
    eraseLocationShares: (vids) => eraseSharesOfVehicles(vids),
    purgeVehicleData: (vids) => requestVehiclePurge(vids),
    async deleteVehicle(vid) {
      await hardDeleteVehicleConfig(vid);
      // The sync would write the local copy back otherwise.
      pruneVehicles([vid]);
    },
    leaveVehicle: (vid) => leaveVehicle(vid, { settle: true }),
    async eraseMessaging(_uid, vids) {
      const reply = await messagingRequest('erase-account', {
        method: 'POST',
        body: { vehicleIds: vids },
      });
      if (!reply.ok) throw new Error(reply.error || 'could not erase messaging data');
    },
    deleteUserDoc: (uid) => deleteDocument(['users', uid]),
    // Phone builds only: the desktop cannot hold an Apple token.
    revokeAppleToken: async () => {},
    deleteAuthUser: () => deleteCurrentUser(currentUser()),
    signOut: () => signOut(),
    clearLocal: clearProfile,
  };
}
