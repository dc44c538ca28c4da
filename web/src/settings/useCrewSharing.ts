// The Crew Sharing tab's state: which vehicles the user may share, the active vehicle's members
// and pending invites, and the four actions of the panel.
import { useEffect, useEffectEvent, useState } from 'react';
import { hasPermission, type Role } from '../core/configSync';
import { getItem } from '../core/profileStorage';
import type { CloudVehicle } from '../core/useCloudConfig';
import {
  cancelInvite,
  createInvite,
  ensureMembership,
  listMembers,
  listSentInvites,
  myVehicleRole,
  removeMember,
  transferOwnership,
  UNKNOWN_EMAIL,
  vehicleOwner,
  type Invite,
  type MemberItem,
} from '../crew';

export interface CrewUser {
  uid: string;
  email: string | null;
}

export interface ShareMessage {
  type: 'success' | 'error';
  text: string;
}

export interface CrewSharingArgs {
  user: CrewUser | null;
  /** The vehicle documents the user can read, kept live. */
  cloudVehicles: readonly CloudVehicle[];
  activeVid: string;
  activeTab: string;
  /** Asks the user to confirm `question`; resolves true when they do. */
  confirm: (question: string) => Promise<boolean>;
}

export const NOT_ADMIN_TEXT = 'You must be an admin of the active vehicle to share it.';

function messageOf(e: unknown, fallback: string): string {
  return e instanceof Error && e.message ? e.message : fallback;
}

/** The pending invites the user sent, by vehicle; a vehicle whose query fails is left out. */
async function pendingSentInvites(vids: readonly string[]): Promise<Record<string, Invite[]>> {
  const entries = await Promise.all(
    vids.map(async (vid): Promise<[string, Invite[]] | null> => {
      try {
        const sent = await listSentInvites(vid);
        return [vid, sent.filter((i) => i.status === 'pending')];
      } catch {
        return null;
      }
    }),
  );
  return Object.fromEntries(entries.filter((e) => e !== null));
}

function vesselName(doc: CloudVehicle | undefined): string {
  const name = doc?.lt_vessel_name;
  if (typeof name === 'string' && name.trim() !== '') return name;
  return getItem('lt_vessel_name')?.trim() ?? '';
}

export function useCrewSharing({
  user,
  cloudVehicles,
  activeVid,
  activeTab,
  confirm,
}: CrewSharingArgs) {
  const uid = user?.uid ?? '';
  const [shareEmail, setShareEmail] = useState('');
  const [shareRole, setShareRole] = useState<Role>('monitor');
  const [shareMsg, setShareMsg] = useState<ShareMessage | null>(null);
  const [lastInvite, setLastInvite] = useState<Invite | null>(null);
  const [sentInvites, setSentInvites] = useState<Record<string, Invite[]>>({});
  const [friendsBusy, setFriendsBusy] = useState(false);

  const adminVehicles = uid
    ? cloudVehicles.filter((doc) =>
        hasPermission(
          { role: myVehicleRole(doc, uid), isOwner: vehicleOwner(doc) === uid },
          'manage_members',
        ),
      )
    : [];
  const activeCloudVehicle = cloudVehicles.find((doc) => doc.id === activeVid);
  const activeOwner = vehicleOwner(activeCloudVehicle);
  const activeRole = uid ? myVehicleRole(activeCloudVehicle, uid) : null;
  // A document that names no owner leaves ownership to whoever manages its members.
  const isActiveOwner =
    !!user &&
    (activeOwner === uid ||
      (activeOwner === null &&
        hasPermission({ role: activeRole, isOwner: false }, 'manage_members')));
  const isActiveAdmin = hasPermission(
    { role: activeRole, isOwner: isActiveOwner },
    'manage_members',
  );
  const namedVessel = vesselName(activeCloudVehicle);
  const activeVehicleName = namedVessel || 'this vehicle';

  let activeMembers: MemberItem[] = listMembers(activeCloudVehicle);
  if (user && isActiveAdmin && !activeMembers.some((m) => m.uid === uid)) {
    activeMembers = [{ uid, role: 'coowner', email: user.email || '(you)' }, ...activeMembers];
  }

  const adminIds = adminVehicles.map((doc) => doc.id);
  const refreshSentInvites = async () => setSentInvites(await pendingSentInvites(adminIds));

  // On opening the tab and when vehicles come or go: the sent invites, and the user's own entry
  // on a vehicle they manage.
  const onOpen = useEffectEvent(() => {
    if (isActiveAdmin) ensureMembership(activeVid).catch(() => undefined);
    return adminIds.length > 0 ? pendingSentInvites(adminIds) : null;
  });
  const vehicleCount = cloudVehicles.length;
  useEffect(() => {
    if (activeTab !== 'crew') return;
    let live = true;
    void onOpen()?.then((sent) => {
      if (live) setSentInvites(sent);
    });
    return () => {
      live = false;
    };
  }, [activeTab, vehicleCount]);

  const busyWhile = async (work: () => Promise<void>) => {
    setFriendsBusy(true);
    try {
      await work();
    } finally {
      setFriendsBusy(false);
    }
  };

  const handleCreateInvite = () =>
    busyWhile(async () => {
      setShareMsg(null);
      setLastInvite(null);
      if (!activeCloudVehicle || !isActiveAdmin) {
        setShareMsg({ type: 'error', text: NOT_ADMIN_TEXT });
        return;
      }
      try {
        const invite = await createInvite(
          activeVid,
          namedVessel || 'Vehicle',
          shareEmail,
          shareRole,
        );
        setLastInvite(invite);
        setShareEmail('');
        setShareMsg({
          type: 'success',
          text: 'Invite created — share the message below with your friend.',
        });
        await refreshSentInvites();
      } catch (e) {
        setShareMsg({ type: 'error', text: messageOf(e, 'Failed to create invite') });
      }
    });

  const handleRemoveMember = (vid: string, member: MemberItem) =>
    busyWhile(async () => {
      try {
        await removeMember(vid, member.uid);
      } catch (e) {
        setShareMsg({ type: 'error', text: messageOf(e, 'Failed to remove') });
      }
    });

  const handleCancelInvite = (inviteId: string) =>
    busyWhile(async () => {
      try {
        await cancelInvite(inviteId);
        await refreshSentInvites();
      } catch {
        // The row stays; the next refresh shows how it stands.
      }
    });

  const handleTransferOwnership = (member: MemberItem) =>
    busyWhile(async () => {
      const question = `Transfer ownership of "${activeVehicleName}" to ${member.email}? They become the owner (Full Admin); you stay an admin until removed.`;
      if (!(await confirm(question))) return;
      setShareMsg(null);
      try {
        const email = member.email === UNKNOWN_EMAIL ? '' : member.email;
        await transferOwnership(activeVid, member.uid, email);
        setShareMsg({ type: 'success', text: `Ownership transferred to ${member.email}.` });
      } catch (e) {
        setShareMsg({ type: 'error', text: messageOf(e, 'Failed to transfer ownership') });
      }
    });

  return {
    shareEmail,
    setShareEmail,
    shareRole,
    setShareRole,
    shareMsg,
    setShareMsg,
    lastInvite,
    sentInvites,
    friendsBusy,
    adminVehicles,
    activeCloudVehicle,
    isActiveAdmin,
    activeVehicleName,
    activeMembers,
    activeOwner,
    isActiveOwner,
    handleCreateInvite,
    handleRemoveMember,
    handleCancelInvite,
    handleTransferOwnership,
  };
}

export type CrewSharing = ReturnType<typeof useCrewSharing>;
