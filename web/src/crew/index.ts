// What the crew feature offers: the membership and invite operations, the messaging request,
// and the invitations waiting for the signed-in user.
export {
  acceptInvite,
  cancelInvite,
  createInvite,
  declineInvite,
  ensureMembership,
  INVITE_TTL_MS,
  isVehicleOwner,
  leaveVehicle,
  listMembers,
  listSentInvites,
  myVehicleRole,
  normalizeEmail,
  removeMember,
  transferOwnership,
  UNKNOWN_EMAIL,
  vehicleOwner,
  type Invite,
  type MemberItem,
} from './sharing';
export {
  messagingRequest,
  notifySharing,
  syncCrew,
  type MessagingRequest,
  type MessagingResult,
} from './messagingRequest';
export {
  capturePendingInvite,
  usePendingInvites,
  type InviteeUser,
  type PendingInvites,
} from './pendingInvites';
