// Which screen shows before the app: an e-mail action page, the address confirmation of a new
// account, or the sign-in screen (also while a federated sign-in is not finished). The app
// root takes this over once it lands; until then the main module wraps the app in it.
import { useEffect, useState, type ReactNode } from 'react';
import { onWindowEvent } from '../core/windowEvents';
import { currentUser, getIdToken, onUser, type User } from './auth';
import { ConfirmEmailPage } from './ConfirmEmailPage';
import { handleDemoLink } from './demoAccount';
import { DemoLoginButton } from './DemoLoginButton';
import { EmailActionPage } from './EmailActionPage';
import { isFederatedPending, isUnconfirmedSignup } from './federated';
import { needsEmailConfirmation, parseEmailAction } from './gates';
import { LoginForm } from './LoginForm';
import { requestWelcomeEmail } from './welcome';

type SignInState = { known: false } | { known: true; user: User | null; seen: number };

export function SignInGate({ children }: { children: ReactNode }) {
  const [request] = useState(() => parseEmailAction());
  const [state, setState] = useState<SignInState>({ known: false });
  const [demoError, setDemoError] = useState<string | null>(null);

  useEffect(() => {
    const stopUser = onUser((user) => setState({ known: true, user, seen: Date.now() }));
    // A finished federated sign-in: look at the user again.
    const stopResolved = onWindowEvent('federated_signin_resolved', () =>
      setState({ known: true, user: currentUser(), seen: Date.now() }),
    );
    return () => {
      stopUser();
      stopResolved();
    };
  }, []);

  const user = state.known ? state.user : null;
  const held = user !== null && (isFederatedPending() || isUnconfirmedSignup(user.uid));
  const inApp = state.known && user !== null && !held && !needsEmailConfirmation(user);
  const uid = inApp ? user.uid : null;

  useEffect(() => {
    if (!state.known || request) return;
    void handleDemoLink(state.user !== null).then((failure) => {
      if (failure) setDemoError(failure);
    });
  }, [state, request]);

  useEffect(() => {
    if (uid) void requestWelcomeEmail(() => getIdToken());
  }, [uid]);

  if (request) return <EmailActionPage request={request} />;
  if (!state.known) {
    return (
      <main>
        <h1>Berthlark</h1>
      </main>
    );
  }
  if (user && !held && needsEmailConfirmation(user)) return <ConfirmEmailPage user={user} />;
  if (!user || held) {
    return (
      <main className="sign-in">
        <LoginForm />
        {!user && <DemoLoginButton />}
        {demoError && <p role="alert">{demoError}</p>}
      </main>
    );
  }
  return <>{children}</>;
}
