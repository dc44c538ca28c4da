// The vehicles other people share with the user: invitations waiting to be answered, and the
// shared vehicles with mute and leave. The user's own vehicles are shared from their Crew
// Sharing tab instead.
import { useEffect, useState } from 'react';
import type { User } from '../core/auth';
import { ROLE_LABELS } from '../core/configSync';
import type { CloudVehicle } from '../core/useCloudConfig';
import { DEMO_VEHICLE_ID, getVehiclesMap, removeDemoVehicle } from '../core/VehicleManager';
import { emitWindowEvent, onWindowEvent } from '../core/windowEvents';
import {
  acceptInvite,
  declineInvite,
  leaveVehicle,
  myVehicleRole,
  usePendingInvites,
  vehicleOwner,
  type Invite,
} from '../crew';
import { ActionRow, Modal } from '../ui/Modal';
import { isApplePrivateRelayEmail } from './contact';
import { isPushMuted, setVehicleMute } from './mute';

export interface CrewMembershipCardProps {
  user: User;
  cloudVehicles: readonly CloudVehicle[];
  verifiedAltEmail: string;
}

type Message = { ok: boolean; text: string } | null;

function hasDemoVehicle(): boolean {
  return Object.hasOwn(getVehiclesMap(), DEMO_VEHICLE_ID);
}

function vehicleName(v: CloudVehicle): string {
  return typeof v.lt_vessel_name === 'string' && v.lt_vessel_name !== '' ? v.lt_vessel_name : v.id;
}

export function CrewMembershipCard({
  user,
  cloudVehicles,
  verifiedAltEmail,
}: CrewMembershipCardProps) {
  const pending = usePendingInvites({
    uid: user.uid,
    email: user.email,
    emailVerified: user.emailVerified,
  });
  const [demo, setDemo] = useState(hasDemoVehicle);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<Message>(null);
  const [leaving, setLeaving] = useState<{ id: string; name: string } | null>(null);

  useEffect(() => onWindowEvent('settings_updated', () => setDemo(hasDemoVehicle())), []);

  const shared = cloudVehicles.filter(
    (v) => myVehicleRole(v, user.uid) !== null && vehicleOwner(v) !== user.uid,
  );

  const run = async (action: () => Promise<Message>) => {
    setBusy(true);
    setMessage(null);
    try {
      setMessage(await action());
    } finally {
      setBusy(false);
    }
  };

  const failure = (e: unknown, fallback: string): Message => ({
    ok: false,
    text: e instanceof Error && e.message ? e.message : fallback,
  });

  const accept = (invite: Invite) =>
    run(async () => {
      try {
        await acceptInvite(invite);
        return { ok: true, text: `You've joined ${invite.vehicleName}.` };
      } catch (e) {
        return failure(e, 'Failed to accept');
      }
    });

  const decline = (invite: Invite) =>
    run(async () => {
      try {
        await declineInvite(invite.id);
        return { ok: true, text: 'Invitation declined.' };
      } catch {
        return { ok: false, text: 'Failed to decline' };
      }
    });

  const mute = (v: CloudVehicle, on: boolean) =>
    run(async () => {
      const name = vehicleName(v);
      let ok = false;
      try {
        ok = await setVehicleMute(v.id, v, user.uid, on);
      } catch {
        ok = false;
      }
      if (!ok) return { ok: false, text: on ? 'Failed to mute' : 'Failed to unmute' };
      return {
        ok: true,
        text: on ? `${name} muted — its alerts won't reach you.` : `${name} unmuted.`,
      };
    });

  const leave = (id: string, name: string) =>
    run(async () => {
      if (id === DEMO_VEHICLE_ID) {
        removeDemoVehicle();
        return { ok: true, text: 'Demo vehicle removed.' };
      }
      try {
        await leaveVehicle(id);
        return { ok: true, text: `You've left ${name}.` };
      } catch {
        return { ok: false, text: 'Failed to leave' };
      }
    });

  const error = pending.linkError
    ? "Couldn't open the invitation from your email. Try the link again, or ask for a new one."
    : pending.error
      ? "Couldn't load invitations."
      : '';
  const hidden = isApplePrivateRelayEmail(user.email) && verifiedAltEmail === '';
  const nothing = !error && pending.invites.length === 0 && shared.length === 0 && !demo;

  return (
    <section className="card" aria-label="Crew Sharing">
      <h3>Crew Sharing</h3>
      <p>
        Boats other people have shared with you. <strong>Mute</strong> stops a vehicle&apos;s alerts
        reaching you but keeps your access; <strong>Leave</strong> gives the access up, and
        you&apos;d need a fresh invite to get it back. To share one of your OWN vehicles, open it
        from Manage Vehicle and use its Crew Sharing tab.
      </p>
      {message && (
        <p className={message.ok ? 'ok' : 'error'} role={message.ok ? 'status' : 'alert'}>
          {message.text}
        </p>
      )}

      <h4>Pending invitations</h4>
      {error ? (
        <p className="error">{error}</p>
      ) : pending.invites.length === 0 ? (
        <p>
          No pending invitations. When someone shares a vehicle with you, it appears here to accept.
        </p>
      ) : (
        <ul className="invites">
          {pending.invites.map((invite) => (
            <li key={invite.id}>
              <strong>{invite.vehicleName}</strong> — {ROLE_LABELS[invite.role]}{' '}
              <span className="hint">from {invite.invitedByEmail}</span>{' '}
              <button type="button" disabled={busy} onClick={() => void accept(invite)}>
                Accept
              </button>
              <button type="button" disabled={busy} onClick={() => void decline(invite)}>
                Decline
              </button>
            </li>
          ))}
        </ul>
      )}

      <h4>Shared with me</h4>
      {shared.length === 0 && !demo ? (
        <p>No vehicles are shared with you yet.</p>
      ) : (
        <ul className="shared-vehicles">
          {shared.map((v) => {
            const role = myVehicleRole(v, user.uid);
            const muted = isPushMuted(v, user.uid);
            const name = vehicleName(v);
            return (
              <li key={v.id}>
                {name} — {role ? ROLE_LABELS[role] : ''}
                {muted ? ' · 🔇 muted' : ''}{' '}
                <button type="button" disabled={busy} onClick={() => void mute(v, !muted)}>
                  {muted ? 'Unmute' : 'Mute'}
                </button>
                <button
                  type="button"
                  disabled={busy}
                  onClick={() => setLeaving({ id: v.id, name })}
                >
                  Leave
                </button>
              </li>
            );
          })}
          {demo && (
            <li key={DEMO_VEHICLE_ID}>
              🎬 Demo Vehicle — Demo (read-only){' '}
              <button
                type="button"
                disabled={busy}
                onClick={() => setLeaving({ id: DEMO_VEHICLE_ID, name: 'Demo Vehicle' })}
              >
                Leave
              </button>
            </li>
          )}
        </ul>
      )}

      {nothing &&
        (hidden ? (
          <p className="hint">
            You signed in with a hidden email address, so an invitation sent to your real one cannot
            reach this account. Add an address friends can find you by in{' '}
            <button
              type="button"
              className="link-button"
              onClick={() => emitWindowEvent('navigate_view', 'account')}
            >
              Account details
            </button>
            {`, or ask the owner to invite ${user.email ?? ''}.`}
          </p>
        ) : (
          <p className="hint">
            {`Invitations are sent to this account's email address, so ask the vehicle's owner to invite ${
              verifiedAltEmail || user.email || 'your account email'
            }.`}
          </p>
        ))}

      {leaving && (
        <Modal
          title="Leave"
          actions={
            <ActionRow
              onCancel={() => setLeaving(null)}
              confirm={{
                label: 'Leave',
                danger: true,
                onClick: () => {
                  const { id, name } = leaving;
                  setLeaving(null);
                  void leave(id, name);
                },
              }}
            />
          }
        >
          <p>{`Leave "${leaving.name}"? You'll lose access to it until its owner invites you again.`}</p>
        </Modal>
      )}
    </section>
  );
}
