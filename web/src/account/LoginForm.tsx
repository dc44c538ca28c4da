// The sign-in and sign-up form: e-mail and password, Google, and the cards of a sign-in that
// is not finished (a new Google account to confirm, a second method to connect).
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { isNativeShell } from '../bridge/linktapHttp';
import {
  createAccount,
  currentUser,
  deleteCurrentUser,
  isNewUser,
  onUser,
  signInWithGoogleIdToken,
  signInWithGooglePopup,
  signInWithPassword,
  signOut,
  type User,
  type UserCredential,
} from '../core/auth';
import { isDemoDomainEmail } from './demoAccount';
import {
  clearSignupCodeState,
  clearUnconfirmedSignup,
  isFederatedPending,
  isUnconfirmedSignup,
  markFederatedPending,
  markSignupCodeFailed,
  markSignupCodePending,
  markUnconfirmedSignup,
  peekLoginError,
  resolveFederatedSignIn,
  storeLoginError,
  takeLoginError,
} from './federated';
import { GoogleLoopbackFlow } from './googleSignIn';
import { finishPendingLink, pendingLinkFromError, type PendingLink } from './linking';
import {
  CreateAccountCard,
  PendingLinkCard,
  ResetPasswordPanel,
  TermsCheckbox,
} from './LoginCards';
import {
  emailAuthErrorText,
  errorCode,
  errorMessage,
  noAccountCreatedText,
  signInErrorText,
} from './texts';
import { startVerification } from './verification';

export interface LoginFormProps {
  /** The Google road; the shell's loopback flow by default (tests give their own clock). */
  googleFlow?: GoogleLoopbackFlow;
  now?: () => number;
}

type Mode = 'signin' | 'signup';

// A sign-in library error carries the provider's tokens in its data: only its code and message
// go to the console.
function failureSummary(e: unknown): string {
  return [errorCode(e), errorMessage(e)].filter(Boolean).join(' ') || String(e);
}

export function LoginForm({ googleFlow, now = Date.now }: LoginFormProps) {
  const [mode, setMode] = useState<Mode>('signin');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [termsAccepted, setTermsAccepted] = useState(false);
  const [busy, setBusy] = useState(false);
  const [ready, setReady] = useState(false);
  // A message left for this mount (a cancelled new account before a reload) shows first.
  const [error, setError] = useState<string | null>(peekLoginError);
  // The new federated account awaiting confirmation (its user: the Auth client may record it later).
  const [newAccount, setNewAccount] = useState<{ email: string | null; user: User } | null>(null);
  const [pendingLink, setPendingLinkState] = useState<PendingLink | null>(null);
  const [resetOpen, setResetOpen] = useState(false);
  const [flow] = useState(() => googleFlow ?? new GoogleLoopbackFlow({ now }));
  // Handlers of a sign-in that finishes later read the link of that moment.
  const linkRef = useRef<PendingLink | null>(null);
  const setPendingLink = (link: PendingLink | null) => {
    linkRef.current = link;
    setPendingLinkState(link);
  };

  useEffect(() => {
    takeLoginError();
    let first = true;
    const unsubscribe = onUser((user) => {
      if (!first) return;
      first = false;
      if (user && isUnconfirmedSignup(user.uid)) setNewAccount({ email: user.email, user });
      setReady(true);
    });
    return () => {
      unsubscribe();
      flow.end();
    };
  }, [flow]);

  /** Links a pending credential to the user a sign-in gave; its outcome text replaces the error. */
  const finishLink = async (user: User) => {
    const link = linkRef.current;
    if (!link) return;
    setPendingLink(null);
    const text = await finishPendingLink(link, user);
    setError(text);
  };

  const federatedFailure = (e: unknown, idToken?: string) => {
    const link = pendingLinkFromError(e, idToken);
    if (link) {
      setPendingLink(link);
      setError(null);
    } else {
      setError(signInErrorText(e, 'Google'));
    }
  };

  const newAccountCheck = (result: UserCredential) => {
    if (isNewUser(result)) {
      markUnconfirmedSignup(result.user.uid);
      setNewAccount({ email: result.user.email, user: result.user });
    } else {
      resolveFederatedSignIn();
    }
  };

  const googleToken = async (idToken: string) => {
    setBusy(true);
    try {
      const result = await signInWithGoogleIdToken(idToken);
      await finishLink(result.user);
      newAccountCheck(result);
    } catch (e) {
      console.error('Callback error:', failureSummary(e));
      resolveFederatedSignIn();
      federatedFailure(e, idToken);
    } finally {
      setBusy(false);
    }
  };

  const googleShell = async () => {
    setError(null);
    setBusy(true);
    markFederatedPending(now());
    try {
      await flow.begin({
        token: googleToken,
        failed: (message) => {
          resolveFederatedSignIn();
          setError(message);
        },
        lapsed: () => resolveFederatedSignIn(),
      });
    } catch (e) {
      console.error('OAuth Error:', failureSummary(e));
      resolveFederatedSignIn();
      federatedFailure(e);
    } finally {
      // The wait for the browser is not busy: both buttons stay usable.
      setBusy(false);
    }
  };

  const googleBrowser = async () => {
    setError(null);
    setBusy(true);
    markFederatedPending(now());
    try {
      const result = await signInWithGooglePopup();
      await finishLink(result.user);
      newAccountCheck(result);
    } catch (e) {
      console.error('OAuth Error:', failureSummary(e));
      resolveFederatedSignIn();
      federatedFailure(e);
    } finally {
      setBusy(false);
    }
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    setBusy(true);
    try {
      if (mode === 'signup' && !termsAccepted) {
        setError('Please accept the Terms and Privacy Policy to create an account.');
        return;
      }
      // An e-mail sign-in ends a Google sign-in that was still waiting for the browser.
      if (flow.waiting || isFederatedPending(now())) {
        flow.end();
        resolveFederatedSignIn();
      }
      if (mode === 'signin') {
        const result = await signInWithPassword(email, password);
        await finishLink(result.user);
        return;
      }
      await createAccount(email, password);
      if (!isDemoDomainEmail(email)) {
        markSignupCodePending();
        try {
          const sent = await startVerification('email');
          if (sent.ok) clearSignupCodeState();
          // A send that never reached the cloud (the first sign-in's data-owner reload cuts
          // it off on a fresh profile) stays pending, so the confirmation page sends it again.
          else if (sent.reached) markSignupCodeFailed(sent.error);
        } catch (e) {
          markSignupCodeFailed(errorMessage(e));
        }
      }
    } catch (e) {
      setError(emailAuthErrorText(e, mode));
    } finally {
      setBusy(false);
    }
  };

  const createConfirmed = () => {
    setNewAccount(null);
    setError(null);
    clearUnconfirmedSignup();
    resolveFederatedSignIn();
  };

  const createCancelled = async () => {
    const user = newAccount?.user ?? currentUser();
    setNewAccount(null);
    const message = noAccountCreatedText(user?.providerData[0]?.providerId);
    storeLoginError(message);
    setError(message);
    clearUnconfirmedSignup();
    try {
      await deleteCurrentUser(user);
    } catch {
      await signOut().catch(() => undefined);
    }
    resolveFederatedSignIn();
  };

  const dismissLink = () => {
    const link = pendingLink;
    setPendingLink(null);
    if (link) {
      setError(
        signInErrorText(
          { code: 'auth/account-exists-with-different-credential' },
          link.provider,
          link.email,
        ),
      );
    }
  };

  const disabled = busy || !ready;
  const submitDisabled = disabled || (mode === 'signup' && !termsAccepted);

  return (
    <div className="login-form">
      <h2>{mode === 'signin' ? 'Berthlark Login' : 'Create Account'}</h2>
      {newAccount && (
        <CreateAccountCard
          email={newAccount.email}
          onCreate={createConfirmed}
          onCancel={() => void createCancelled()}
        />
      )}
      {pendingLink && (
        <PendingLinkCard
          provider={pendingLink.provider}
          email={pendingLink.email}
          onDismiss={dismissLink}
        />
      )}
      {error && (
        <p role="alert" className="error">
          {error}
        </p>
      )}
      {resetOpen ? (
        <ResetPasswordPanel
          email={email}
          onEmailChange={setEmail}
          onClose={() => setResetOpen(false)}
        />
      ) : (
        <form onSubmit={(e) => void submit(e)}>
          <label>
            Email
            <input
              type="email"
              required
              autoComplete="email"
              value={email}
              onChange={(e) => setEmail(e.target.value)}
            />
          </label>
          <label>
            Password
            <input
              type="password"
              required
              autoComplete={mode === 'signin' ? 'current-password' : 'new-password'}
              value={password}
              onChange={(e) => setPassword(e.target.value)}
            />
          </label>
          {mode === 'signup' && (
            <TermsCheckbox checked={termsAccepted} onChange={setTermsAccepted} />
          )}
          <button type="submit" disabled={submitDisabled}>
            {busy ? 'Processing...' : mode === 'signin' ? 'Sign In' : 'Sign Up'}
          </button>
          {mode === 'signin' && (
            <button type="button" className="link" onClick={() => setResetOpen(true)}>
              Forgot your password?
            </button>
          )}
        </form>
      )}
      <div className="divider">OR</div>
      <button
        type="button"
        disabled={submitDisabled}
        onClick={() => void (isNativeShell() ? googleShell() : googleBrowser())}
      >
        Continue with Google
      </button>
      <button
        type="button"
        className="link"
        onClick={() => {
          setMode(mode === 'signin' ? 'signup' : 'signin');
          setError(null);
        }}
      >
        {mode === 'signin' ? 'Need an account? Sign Up' : 'Already have an account? Sign In'}
      </button>
    </div>
  );
}
