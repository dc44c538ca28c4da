// The Danger Zone's account deletion: the opening builds the plan (and refuses more than one
// owned vehicle), the confirmation asks for "DELETE" and, for a vehicle to go, a checkbox, and
// the run reports what happened.
import { useState } from 'react';
import { currentUser } from '../core/auth';
import type { DeleteAccountControlProps } from './accountSlots';
import {
  deletionActions,
  loadDeletionPlan,
  messageOf,
  runAccountDeletion,
  type DeletionActions,
  type DeletionPlan,
} from './accountDeletion';
import {
  APPLE_REVOKE_UNSUPPORTED,
  appleNotDisconnectedText,
  canRevokeAppleHere,
  hasAppleProvider,
} from './appleRevoke';

export const SEVERAL_VEHICLES_TEXT =
  'You own multiple vehicles. Please transfer or delete all but one vehicle in Settings → Vehicles before deleting your account.';
const DEFAULT_INTRO =
  'This permanently deletes your account and the vehicles you solely own, and removes you from shared ones.';
const APPLE_NOTE =
  'Apple will ask you to sign in once more. That is how we disconnect Berthlark from your Apple Account — it happens before anything is deleted, and cancelling it stops the whole deletion.';
const APPLE_STATUS = 'Confirming with Apple so we can disconnect it…';
const CONFIRM_WORD = 'DELETE';

export interface DeleteAccountControlOptions extends Partial<DeleteAccountControlProps> {
  actions?: DeletionActions;
  loadPlan?: (uid: string) => Promise<DeletionPlan>;
  reload?: () => void;
}

function ownedCount(plan: DeletionPlan): number {
  return plan.toDelete.length + plan.ownedShared.length;
}

function onlyVehicleName(plan: DeletionPlan): string | null {
  if (ownedCount(plan) !== 1) return null;
  const [shared] = plan.ownedShared;
  if (shared) return shared.name;
  const [vid] = plan.toDelete;
  return vid === undefined ? null : (plan.names[vid] ?? vid);
}

export function DeleteAccountControl({
  intro = DEFAULT_INTRO,
  actions,
  loadPlan = loadDeletionPlan,
  reload = () => window.location.reload(),
}: DeleteAccountControlOptions) {
  // Known when the control mounts.
  const [apple] = useState(() => hasAppleProvider(currentUser()));
  const [open, setOpen] = useState(false);
  const [plan, setPlan] = useState<DeletionPlan | null>(null);
  const [several, setSeveral] = useState(false);
  const [vehicleName, setVehicleName] = useState<string | null>(null);
  const [typed, setTyped] = useState('');
  const [checked, setChecked] = useState(false);
  const [running, setRunning] = useState(false);
  const [status, setStatus] = useState('');
  const [error, setError] = useState('');

  // Shows what the plan asks of the user; true when it lets the run go on as it is.
  const adopt = (next: DeletionPlan): boolean => {
    setPlan(next);
    const count = ownedCount(next);
    setSeveral(count > 1);
    setVehicleName(onlyVehicleName(next));
    return count === 0;
  };

  const openControl = async () => {
    setOpen(true);
    setStatus('');
    setError('');
    setTyped('');
    setChecked(false);
    setSeveral(false);
    setVehicleName(null);
    setPlan(null);
    const uid = currentUser()?.uid;
    if (!uid) return;
    try {
      adopt(await loadPlan(uid));
    } catch {
      // Built again when the deletion is confirmed.
    }
  };

  const close = () => {
    setOpen(false);
    setTyped('');
    setChecked(false);
    setSeveral(false);
  };

  const run = async () => {
    setRunning(true);
    setStatus('');
    setError('');
    try {
      const user = currentUser();
      if (!user) throw new Error('Please sign in again.');
      let applePending = '';
      if (apple) {
        setStatus(APPLE_STATUS);
        if (!canRevokeAppleHere()) applePending = APPLE_REVOKE_UNSUPPORTED;
        setStatus('');
      }
      let used = plan;
      if (!used) {
        const built = await loadPlan(user.uid);
        // Nothing is deleted that the user was not asked about.
        if (!adopt(built)) return;
        used = built;
      }
      const result = await runAccountDeletion(
        {
          toDelete: [...used.toDelete, ...used.ownedShared.map((v) => v.id)],
          toLeave: used.toLeave,
        },
        user.uid,
        actions ?? deletionActions(),
      );
      const { errors } = result;
      const appleProblem =
        applePending || errors.find((e) => e.startsWith('apple revocation:')) || '';
      if (errors.length === 0 && !appleProblem) {
        reload();
        return;
      }
      const first = errors[0] ?? '';
      // A run that reached the sign-in account's deletion removed every piece of data; only one
      // stopped before it kept some.
      const dataKept = !result.authDeleted && !errors.some((e) => e.startsWith('auth: '));
      if (dataKept && errors.some((e) => !e.startsWith('apple revocation:'))) {
        setError(
          `Couldn't fully delete your data, so your account was NOT removed — you're still signed in. Please retry. (${first})`,
        );
      } else if (result.authDeleted && appleProblem) {
        setError(appleNotDisconnectedText(appleProblem));
      } else {
        setError(
          `Your data was deleted, but finishing account removal needs a recent sign-in. Please sign in again and retry. (${first})`,
        );
      }
    } catch (e) {
      setError(`Deletion failed: ${messageOf(e)}`);
    } finally {
      setRunning(false);
    }
  };

  if (!open) {
    return (
      <button type="button" className="danger-outline" onClick={() => void openControl()}>
        Delete account
      </button>
    );
  }

  if (several) {
    return (
      <div className="delete-account" role="group" aria-label="Delete account">
        <p role="alert">{SEVERAL_VEHICLES_TEXT}</p>
        <button type="button" onClick={close}>
          Close
        </button>
      </div>
    );
  }

  const ready = typed === CONFIRM_WORD && (vehicleName === null || checked) && !running;
  return (
    <div className="delete-account" role="group" aria-label="Delete account">
      <p>
        {intro} This <strong>cannot be undone.</strong>
      </p>
      {vehicleName !== null && (
        <label>
          <input
            type="checkbox"
            checked={checked}
            disabled={running}
            onChange={(e) => setChecked(e.target.checked)}
          />
          {`I understand that my vehicle ${vehicleName} will also be permanently deleted.`}
        </label>
      )}
      {apple && <p>{APPLE_NOTE}</p>}
      <label>
        Type <strong>{CONFIRM_WORD}</strong> to confirm.{' '}
        <input
          aria-label="Type DELETE to confirm"
          placeholder={CONFIRM_WORD}
          value={typed}
          disabled={running}
          onChange={(e) => setTyped(e.target.value)}
        />
      </label>
      <div className="row">
        <button type="button" className="danger" disabled={!ready} onClick={() => void run()}>
          {running ? 'Deleting…' : 'Permanently delete'}
        </button>
        <button type="button" disabled={running} onClick={close}>
          Cancel
        </button>
      </div>
      {status && <p role="status">{status}</p>}
      {error && <p role="alert">{error}</p>}
    </div>
  );
}
