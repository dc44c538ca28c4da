// The only screen of a new e-mail account until its address is confirmed with a six-digit code.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { getIdToken, reloadCurrentUser, signOut } from '../core/auth';
import { peekSignupCodeState, takeSignupCodeState } from './federated';
import { confirmCodeErrorText } from './texts';
import { confirmVerification, startVerification, type VerifyResult } from './verification';

export interface ConfirmEmailPageProps {
  user: { email: string | null };
  /** Reloads the page once the address is confirmed. */
  reload?: () => void;
}

/** Digits only, at most six. */
export function codeDigits(text: string): string {
  return text.replace(/\D/g, '').slice(0, 6);
}

export function ConfirmEmailPage({
  user,
  reload = () => window.location.reload(),
}: ConfirmEmailPageProps) {
  const address = user.email ?? '';
  const [code, setCode] = useState('');
  const [checking, setChecking] = useState(false);
  const [sentTo, setSentTo] = useState<string | null>(null);
  // What the sign-up's own send left: a failure shows at once, a send still pending is redone.
  const [initial] = useState(peekSignupCodeState);
  const [sending, setSending] = useState(initial?.kind === 'pending');
  const [sendFailed, setSendFailed] = useState(initial?.kind === 'failed');
  const [message, setMessage] = useState<string | null>(
    initial?.kind === 'failed' ? `${initial.reason} Press "Send code" to try again.` : null,
  );
  const mounted = useRef(false);
  const started = useRef(false);

  const sent = (result: VerifyResult) => {
    if (!mounted.current) return;
    setSending(false);
    if (result.ok) {
      setSentTo(typeof result.sentTo === 'string' && result.sentTo ? result.sentTo : address);
      setSendFailed(false);
      setMessage(null);
    } else {
      setSendFailed(true);
      setMessage(result.error || 'Could not send the code. Try again shortly.');
    }
  };

  const send = () => {
    setSending(true);
    void startVerification('email').then(sent);
  };

  useEffect(() => {
    mounted.current = true;
    // Once per page, also when the effect runs twice.
    if (!started.current) {
      started.current = true;
      if (takeSignupCodeState()?.kind === 'pending') void startVerification('email').then(sent);
    }
    return () => {
      mounted.current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the mount's one look at the mark
  }, []);

  const confirm = async () => {
    if (code.length !== 6 || checking) return;
    setChecking(true);
    const result = await confirmVerification('email', code);
    if (!mounted.current) return;
    if (result.ok) {
      await reloadCurrentUser().catch(() => null);
      await getIdToken(true).catch(() => null);
      reload();
      return;
    }
    setChecking(false);
    setMessage(confirmCodeErrorText(result.error));
  };

  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter' && code.length === 6) void confirm();
  };

  const lead = sentTo
    ? `We sent a 6-digit code to ${sentTo}. Enter it to finish setting up your account.`
    : sendFailed && message
      ? `We could not send a code to ${address} automatically.`
      : `Enter the 6-digit code we sent to ${address}. No code? Send a new one below.`;

  return (
    <main className="confirm-email">
      <h1>Confirm your email</h1>
      <p>{lead}</p>
      <p>
        Your account exists, but it stays locked until the address is confirmed. If that address is
        wrong, sign out and sign up again with the right one.
      </p>
      <input
        aria-label="Code"
        inputMode="numeric"
        autoComplete="one-time-code"
        placeholder="123456"
        value={code}
        onChange={(e) => setCode(codeDigits(e.target.value))}
        onKeyDown={onKey}
      />
      {message && <p role="alert">{message}</p>}
      <button type="button" disabled={code.length !== 6 || checking} onClick={() => void confirm()}>
        {checking ? 'Checking…' : 'Confirm'}
      </button>
      <button type="button" disabled={sending} onClick={send}>
        {sending ? 'Sending…' : sentTo ? 'Send a new code' : 'Send code'}
      </button>
      <button type="button" onClick={() => void signOut()}>
        Sign out
      </button>
    </main>
  );
}
