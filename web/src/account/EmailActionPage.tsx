// What an account e-mail's link opens: a password reset, an address confirmation or the
// recovery of a changed address, carried out with the link's one-time code.
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { applyCode, checkCode, confirmReset, verifyResetCode } from '../core/auth';
import type { EmailActionRequest } from './gates';
import { actionCodeErrorText } from './texts';

type State =
  | { step: 'checking' }
  | { step: 'form'; email: string }
  | { step: 'working'; email: string }
  | { step: 'done'; message: string }
  | { step: 'error'; message: string };

type Opened = { step: 'form'; email: string } | { step: 'done'; message: string };

/** The first step of each mode; resolves where the page goes next. */
async function open(request: EmailActionRequest): Promise<Opened> {
  switch (request.mode) {
    case 'resetPassword':
      return { step: 'form', email: await verifyResetCode(request.oobCode) };
    case 'verifyEmail':
    case 'verifyAndChangeEmail':
      await applyCode(request.oobCode);
      return {
        step: 'done',
        message: 'Your email address is confirmed. You can close this page and sign in.',
      };
    case 'recoverEmail': {
      const restored = await checkCode(request.oobCode);
      await applyCode(request.oobCode);
      return {
        step: 'done',
        message: `Your account has been restored to ${restored || 'your previous address'}. If you did not request the original change, reset your password now.`,
      };
    }
  }
}

export function EmailActionPage({ request }: { request: EmailActionRequest }) {
  const [state, setState] = useState<State>({ step: 'checking' });
  const [password, setPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [formError, setFormError] = useState<string | null>(null);
  const mounted = useRef(false);
  // A code works once: the first step runs once per page, even when the effect runs twice.
  const opening = useRef<Promise<Opened> | null>(null);

  useEffect(() => {
    mounted.current = true;
    opening.current ??= open(request);
    opening.current.then(
      (next) => {
        if (mounted.current) setState(next);
      },
      (e: unknown) => {
        if (mounted.current) setState({ step: 'error', message: actionCodeErrorText(e) });
      },
    );
    return () => {
      mounted.current = false;
    };
  }, [request]);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (state.step !== 'form') return;
    if (password.length < 6) {
      setFormError('Password must be at least 6 characters.');
      return;
    }
    if (password !== confirmation) {
      setFormError('Passwords do not match.');
      return;
    }
    setFormError(null);
    setState({ step: 'working', email: state.email });
    try {
      await confirmReset(request.oobCode, password);
      if (mounted.current) {
        setState({ step: 'done', message: 'Password updated. You can sign in with it now.' });
      }
    } catch (e) {
      if (mounted.current) setState({ step: 'error', message: actionCodeErrorText(e) });
    }
  };

  return (
    <main className="email-action">
      <h1>Berthlark</h1>
      {state.step === 'checking' && <p>Checking your link…</p>}
      {(state.step === 'form' || state.step === 'working') && (
        <form onSubmit={(e) => void submit(e)}>
          <h2>Choose a new password</h2>
          <p>For {state.email}</p>
          <label>
            New password (min 6)
            <input
              type="password"
              autoComplete="new-password"
              value={password}
              onChange={(e) => setPassword(e.target.value)}
            />
          </label>
          <label>
            Confirm password
            <input
              type="password"
              autoComplete="new-password"
              value={confirmation}
              onChange={(e) => setConfirmation(e.target.value)}
            />
          </label>
          {formError && <p role="alert">{formError}</p>}
          <button type="submit" disabled={state.step === 'working'}>
            {state.step === 'working' ? 'Saving…' : 'Set password'}
          </button>
        </form>
      )}
      {(state.step === 'done' || state.step === 'error') && (
        <>
          <p role={state.step === 'error' ? 'alert' : 'status'}>{state.message}</p>
          <a href="/">Go to the app</a>
        </>
      )}
    </main>
  );
}
