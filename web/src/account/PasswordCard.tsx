// The sign-in password: fixed for the shared demo login, changed for an e-mail account, added
// as a second sign-in method for a Google account.
import { useState } from 'react';
import type { User } from '../core/auth';
import { isDemoEmail } from './demoAccount';
import { changePassword } from './passwordChange';
import { linkPasswordCredential } from './passwordLink';

export type PasswordMode = 'demo' | 'change' | 'link';

export function passwordMode(user: Pick<User, 'email' | 'providerData'>): PasswordMode {
  if (isDemoEmail(user.email)) return 'demo';
  return user.providerData.some((p) => p.providerId === 'password') ? 'change' : 'link';
}

type Outcome = { ok: boolean; text: string } | null;

function OutcomeLine({ outcome }: { outcome: Outcome }) {
  if (!outcome) return null;
  return (
    <p
      className={outcome.ok ? 'ok' : 'error'}
      role={outcome.ok ? 'status' : 'alert'}
      style={{ color: outcome.ok ? 'green' : 'red' }}
    >
      {outcome.text}
    </p>
  );
}

function PasswordInput(props: { label: string; value: string; onChange: (v: string) => void }) {
  return (
    <label className="field">
      {props.label}
      <input
        type="password"
        aria-label={props.label}
        value={props.value}
        onChange={(e) => props.onChange(e.target.value)}
      />
    </label>
  );
}

export function ChangePasswordForm({ user }: { user: User }) {
  const [open, setOpen] = useState(false);
  const [current, setCurrent] = useState('');
  const [next, setNext] = useState('');
  const [confirm, setConfirm] = useState('');
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<Outcome>(null);

  const clear = () => {
    setCurrent('');
    setNext('');
    setConfirm('');
  };
  const submit = async () => {
    setOutcome(null);
    if (!user.email) {
      setOutcome({ ok: false, text: 'No email on this account.' });
      return;
    }
    setBusy(true);
    try {
      const r = await changePassword({
        currentPassword: current,
        newPassword: next,
        confirmPassword: confirm,
      });
      if (r.ok) {
        clear();
        setOutcome({ ok: true, text: 'Password updated.' });
      } else {
        setOutcome({ ok: false, text: r.error || 'Could not change password.' });
      }
    } finally {
      setBusy(false);
    }
  };

  if (!open) {
    return (
      <>
        <button type="button" onClick={() => setOpen(true)}>
          Change password
        </button>
        <OutcomeLine outcome={outcome} />
      </>
    );
  }
  return (
    <div className="password-form">
      <PasswordInput label="Current password" value={current} onChange={setCurrent} />
      <PasswordInput label="New password (min 6)" value={next} onChange={setNext} />
      <PasswordInput label="Confirm new password" value={confirm} onChange={setConfirm} />
      <button
        type="button"
        disabled={busy || current === '' || next.length < 6}
        onClick={() => void submit()}
      >
        {busy ? 'Saving…' : 'Update password'}
      </button>
      <button
        type="button"
        onClick={() => {
          clear();
          setOutcome(null);
          setOpen(false);
        }}
      >
        Cancel
      </button>
      <OutcomeLine outcome={outcome} />
    </div>
  );
}

export function AddPasswordForm({ user }: { user: User }) {
  const [open, setOpen] = useState(false);
  const [next, setNext] = useState('');
  const [confirm, setConfirm] = useState('');
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<Outcome>(null);

  const submit = async () => {
    setBusy(true);
    setOutcome(null);
    try {
      const r = await linkPasswordCredential(
        { newPassword: next, confirmPassword: confirm },
        undefined,
        user,
      );
      if (r.ok) {
        setNext('');
        setConfirm('');
        setOutcome({
          ok: true,
          text: 'Password set. You can now sign in with your email and password, or with Google.',
        });
      } else {
        setOutcome({ ok: false, text: r.error });
      }
    } finally {
      setBusy(false);
    }
  };

  if (!open) {
    return (
      <>
        <button type="button" onClick={() => setOpen(true)}>
          Add a password
        </button>
        <OutcomeLine outcome={outcome} />
      </>
    );
  }
  return (
    <div className="password-form">
      <PasswordInput label="New password (min 6)" value={next} onChange={setNext} />
      <PasswordInput label="Confirm password" value={confirm} onChange={setConfirm} />
      <button type="button" disabled={busy || next.length < 6} onClick={() => void submit()}>
        {busy ? 'Saving…' : 'Set password'}
      </button>
      <button
        type="button"
        onClick={() => {
          setNext('');
          setConfirm('');
          setOutcome(null);
          setOpen(false);
        }}
      >
        Cancel
      </button>
      <OutcomeLine outcome={outcome} />
    </div>
  );
}

export function PasswordCard({ user }: { user: User }) {
  const mode = passwordMode(user);
  return (
    <section className="card" aria-label="Password">
      <h3>Password</h3>
      {mode === 'demo' && (
        <p>
          The demo account is shared by everyone trying the app, so its password can’t be changed
          here.
        </p>
      )}
      {mode === 'change' && (
        <>
          <p>You’ll be asked for your current password first.</p>
          <ChangePasswordForm user={user} />
        </>
      )}
      {mode === 'link' && (
        <>
          <p>You sign in with Google. You can add a password as well — Google will keep working.</p>
          <AddPasswordForm user={user} />
        </>
      )}
    </section>
  );
}
