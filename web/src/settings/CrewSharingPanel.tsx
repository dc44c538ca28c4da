// The Crew Sharing panel of the Settings page's crew tab: inviting crew to the active vehicle,
// the invitation message to pass on, and who has access (with their pending invites).
import { Suspense, useState, type ReactNode } from 'react';
import {
  missingPermissions,
  ROLE_LABELS,
  ROLE_OPTIONS,
  type Permission,
  type Role,
} from '../core/configSync';
import type { Invite, MemberItem } from '../crew';
import { ActionRow, Modal } from '../ui/Modal';
import { FieldRow } from '../ui/FieldRow';
import { StatusLine } from '../ui/StatusLine';
import { slots, type CrewSharingSlotProps } from './slots';
import { useCrewSharing, type CrewUser, type ShareMessage } from './useCrewSharing';

/** What a role that lacks a permission cannot do, in `missingPermissions`' order. */
export const PERMISSION_LOSS_LABELS: Readonly<Partial<Record<Permission, string>>> = Object.freeze({
  transfer_ownership: 'transfer the vehicle',
  manage_members: 'invite or remove people',
  add_friend: 'add friends',
  add_device: 'add devices',
  remove_device: 'remove devices',
  view_secrets: 'see passwords',
  change_router_lan: 'change the router’s network',
  change_wifi_ssid: 'rename the Wi-Fi',
  change_settings: 'change settings',
  control_devices: 'operate valves or relays',
});

/** "They won’t be able to …." for a role that lacks permissions; "" for one that lacks none. */
export function permissionLossText(role: Role): string {
  const labels = missingPermissions(role)
    .map((p) => PERMISSION_LOSS_LABELS[p])
    .filter((l): l is string => l !== undefined);
  return labels.length ? `They won’t be able to ${labels.join(', ')}.` : '';
}

export function invitationMessage(invite: Invite): string {
  return `You've been invited to "${invite.vehicleName}" on Berthlark as "${ROLE_LABELS[invite.role]}". To accept: 1) Install Berthlark, 2) Sign in with ${invite.inviteeEmail}, 3) open Settings → Sharing and accept the pending invitation.`;
}

export interface CrewSharingPanelProps {
  user: CrewUser | null;
  showLogin: boolean;
  onShowLogin: (show: boolean) => void;
  shareMsg: ShareMessage | null;
  onShareMsg: (message: ShareMessage | null) => void;
  friendsBusy: boolean;
  activeVehicleName: string;
  isActiveAdmin: boolean;
  hasActiveCloudVehicle: boolean;
  shareEmail: string;
  onShareEmailChange: (email: string) => void;
  shareRole: Role;
  onShareRoleChange: (role: Role) => void;
  onCreateInvite: () => void;
  lastInvite: Invite | null;
  activeMembers: readonly MemberItem[];
  activeVid: string;
  onRemoveMember: (vid: string, member: MemberItem) => void;
  activeOwner: string | null;
  isActiveOwner: boolean;
  onTransferOwnership: (member: MemberItem) => void;
  sentInvitesForActive: readonly Invite[];
  onCancelInvite: (inviteId: string) => void;
}

function SignedOutCard({
  showLogin,
  onShowLogin,
}: Pick<CrewSharingPanelProps, 'showLogin' | 'onShowLogin'>) {
  return (
    <div className="glass-card">
      <h3 style={{ marginTop: 0 }}>Crew Access</h3>
      <p>Sign in to give crew access to this vehicle — the people who help you run it.</p>
      {showLogin ? (
        <>
          <Suspense fallback={null}>
            <slots.SignInForm />
          </Suspense>
          <button type="button" className="btn-secondary" onClick={() => onShowLogin(false)}>
            Cancel
          </button>
        </>
      ) : (
        <button type="button" className="btn-primary" onClick={() => onShowLogin(true)}>
          Log into your account
        </button>
      )}
    </div>
  );
}

function InviteForm(p: CrewSharingPanelProps) {
  const option = ROLE_OPTIONS.find((o) => o.value === p.shareRole);
  const loss = permissionLossText(p.shareRole);
  return (
    <>
      <FieldRow label="Crew Member’s Email">
        {(id) => (
          <input
            id={id}
            type="email"
            className="form-input"
            placeholder="crew@example.com"
            value={p.shareEmail}
            onChange={(e) => p.onShareEmailChange(e.target.value)}
          />
        )}
      </FieldRow>
      <FieldRow label="Privilege Level">
        {(id) => (
          <select
            id={id}
            className="form-input"
            value={p.shareRole}
            onChange={(e) => p.onShareRoleChange(e.target.value as Role)}
          >
            {ROLE_OPTIONS.map((o) => (
              <option key={o.value} value={o.value}>
                {o.label}
              </option>
            ))}
          </select>
        )}
      </FieldRow>
      {option && <p style={{ margin: 0 }}>{option.description}</p>}
      {loss && <p style={{ margin: 0 }}>{loss}</p>}
      <button
        type="button"
        className="btn-primary"
        disabled={p.friendsBusy || p.shareEmail.trim() === ''}
        onClick={p.onCreateInvite}
      >
        {p.friendsBusy ? 'Working…' : 'Create Invite'}
      </button>
    </>
  );
}

function InvitationToSend({
  invite,
  onShareMsg,
  busy,
}: {
  invite: Invite;
  onShareMsg: CrewSharingPanelProps['onShareMsg'];
  busy: boolean;
}) {
  const message = invitationMessage(invite);
  const copy = () => {
    navigator.clipboard
      .writeText(message)
      .then(() => onShareMsg({ type: 'success', text: 'Invitation message copied to clipboard.' }))
      .catch(() => undefined);
  };
  return (
    <div className="stack">
      <p style={{ margin: 0 }}>
        Send this to {invite.inviteeEmail} (no email is sent automatically):
      </p>
      <textarea
        className="form-input"
        readOnly
        rows={4}
        value={message}
        aria-label="Invitation message"
      />
      <button type="button" className="btn-secondary" disabled={busy} onClick={copy}>
        📋 Copy invitation message
      </button>
    </div>
  );
}

function PeopleWithAccess(p: CrewSharingPanelProps) {
  const row = (m: MemberItem): ReactNode => {
    const isOwner = m.uid === p.activeOwner;
    const isMe = m.uid === p.user?.uid;
    return (
      <li key={m.uid} style={{ display: 'flex', gap: 8, alignItems: 'center', flexWrap: 'wrap' }}>
        <span style={{ flex: 1 }}>
          {isOwner && (
            <span title="Owner" aria-label="Owner">
              👑{' '}
            </span>
          )}
          {m.email}
          {isMe && m.email !== '(you)' && ' (you)'}
          {' — '}
          {isOwner ? 'Owner' : ROLE_LABELS[m.role]}
        </span>
        {!isMe && p.isActiveOwner && !isOwner && (
          <button
            type="button"
            className="btn-secondary"
            disabled={p.friendsBusy}
            onClick={() => p.onTransferOwnership(m)}
          >
            Make owner
          </button>
        )}
        {!isMe && !isOwner && (
          <button
            type="button"
            className="btn-secondary"
            disabled={p.friendsBusy}
            onClick={() => p.onRemoveMember(p.activeVid, m)}
          >
            Revoke
          </button>
        )}
      </li>
    );
  };
  return (
    <div className="glass-card">
      <h3 style={{ marginTop: 0 }}>People With Access — {p.activeVehicleName}</h3>
      <ul style={{ listStyle: 'none', padding: 0, margin: 0 }} className="stack">
        {p.activeMembers.map(row)}
        {p.sentInvitesForActive.map((invite) => (
          <li key={invite.id} style={{ display: 'flex', gap: 8, alignItems: 'center' }}>
            <span style={{ flex: 1 }}>
              {invite.inviteeEmail} — {ROLE_LABELS[invite.role]} (pending)
            </span>
            <button
              type="button"
              className="btn-secondary"
              disabled={p.friendsBusy}
              onClick={() => p.onCancelInvite(invite.id)}
            >
              Cancel
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}

export function CrewSharingPanel(p: CrewSharingPanelProps) {
  if (!p.user) return <SignedOutCard showLogin={p.showLogin} onShowLogin={p.onShowLogin} />;
  // The outcome of an invite shows under the invite form it answers.
  const note = p.shareMsg && (
    <StatusLine tone={p.shareMsg.type === 'success' ? 'ok' : 'error'}>{p.shareMsg.text}</StatusLine>
  );
  return (
    <div className="stack">
      {!p.isActiveAdmin && note}
      <div className="glass-card stack">
        <h3 style={{ marginTop: 0 }}>Share {p.activeVehicleName}</h3>
        {p.isActiveAdmin ? (
          <>
            <InviteForm {...p} />
            {note}
            {p.lastInvite && (
              <InvitationToSend
                invite={p.lastInvite}
                onShareMsg={p.onShareMsg}
                busy={p.friendsBusy}
              />
            )}
          </>
        ) : (
          <p style={{ margin: 0 }}>
            {p.hasActiveCloudVehicle
              ? 'Only an admin of the active vehicle can share it.'
              : 'The active vehicle isn’t synced to the cloud yet. Sign in and sync it to share.'}
          </p>
        )}
      </div>
      {p.isActiveAdmin && <PeopleWithAccess {...p} />}
    </div>
  );
}

interface Question {
  text: string;
  answer: (yes: boolean) => void;
}

/** The panel with its state, and the confirmation that a transfer of ownership asks for. */
export function CrewSharingSection({ vid, user, cloudVehicles, activeTab }: CrewSharingSlotProps) {
  const [showLogin, setShowLogin] = useState(false);
  const [question, setQuestion] = useState<Question | null>(null);
  const confirm = (text: string) =>
    new Promise<boolean>((resolve) =>
      setQuestion({
        text,
        answer: (yes) => {
          setQuestion(null);
          resolve(yes);
        },
      }),
    );
  const s = useCrewSharing({ user, cloudVehicles, activeVid: vid, activeTab, confirm });
  return (
    <>
      <CrewSharingPanel
        user={user}
        showLogin={showLogin}
        onShowLogin={setShowLogin}
        shareMsg={s.shareMsg}
        onShareMsg={s.setShareMsg}
        friendsBusy={s.friendsBusy}
        activeVehicleName={s.activeVehicleName}
        isActiveAdmin={s.isActiveAdmin}
        hasActiveCloudVehicle={s.activeCloudVehicle !== undefined}
        shareEmail={s.shareEmail}
        onShareEmailChange={s.setShareEmail}
        shareRole={s.shareRole}
        onShareRoleChange={s.setShareRole}
        onCreateInvite={() => void s.handleCreateInvite()}
        lastInvite={s.lastInvite}
        activeMembers={s.activeMembers}
        activeVid={vid}
        onRemoveMember={(v, m) => void s.handleRemoveMember(v, m)}
        activeOwner={s.activeOwner}
        isActiveOwner={s.isActiveOwner}
        onTransferOwnership={(m) => void s.handleTransferOwnership(m)}
        sentInvitesForActive={s.sentInvites[vid] ?? []}
        onCancelInvite={(id) => void s.handleCancelInvite(id)}
      />
      {question && (
        <Modal
          title="Make owner"
          actions={
            <ActionRow
              onCancel={() => question.answer(false)}
              confirm={{ label: 'Transfer ownership', onClick: () => question.answer(true) }}
            />
          }
        >
          <p>{question.text}</p>
        </Modal>
      )}
    </>
  );
}
