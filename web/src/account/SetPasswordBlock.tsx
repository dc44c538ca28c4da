// A password for an account that signed in through a hidden relay address: set through the
// cloud on the alternative address it confirmed, so the user can also sign in with that one.
import { useState } from 'react';
import { setPasswordViaCloud } from './contact';

const RECENT_SIGN_IN =
  'For your security, setting a password needs a recent sign-in. Sign out, sign back in, and try again.';

export function SetPasswordBlock({ address }: { address: string }) {
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<{ ok: boolean; text: string } | null>(null);

  const submit = async () => {
    setBusy(true);
    setMessage(null);
    try {
      const r = await setPasswordViaCloud(address, password);
      if (r.ok) {
        setPassword('');
        setMessage({
          ok: true,
          text: 'Password set. You can now sign in with your email address and password.',
        });
      } else if (r.needsRecentSignIn) {
        setMessage({ ok: false, text: RECENT_SIGN_IN });
      } else {
        setMessage({ ok: false, text: r.error || 'Could not set the password.' });
      }
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="set-password" role="group" aria-label="Password sign-in">
      <div className="contact-field-label">Password sign-in</div>
      <p>
        {`You signed in with Apple, so this account has no password. Set one and you can also sign in with ${address} and a password — on any device, without Apple.`}
      </p>
      <input
        type="password"
        aria-label="New password"
        placeholder="At least 6 characters"
        autoComplete="new-password"
        value={password}
        onChange={(e) => setPassword(e.target.value)}
      />
      <button type="button" disabled={busy || password.length < 6} onClick={() => void submit()}>
        {busy ? '…' : 'Set password'}
      </button>
      {message && (
        <p className={message.ok ? 'ok' : 'error'} role={message.ok ? 'status' : 'alert'}>
          {message.text}
        </p>
      )}
    </div>
  );
}
