// The parts of the sign-in form that come and go: the terms checkbox, the new-account card,
// the card of a pending link and the password reset panel.
import { useState, type MouseEvent } from 'react';
import { privacyUrl, termsUrl } from '../bridge/deployment';
import { openLink } from '../bridge/links';
import { linkPromptText, noAccountText } from './texts';
import { requestPasswordReset, type ResetOutcome } from './passwordReset';

function opener(url: string) {
  return (event: MouseEvent<HTMLAnchorElement>) => {
    event.preventDefault();
    openLink(url);
  };
}

export function TermsCheckbox(props: { checked: boolean; onChange: (checked: boolean) => void }) {
  return (
    <label className="terms">
      <input
        type="checkbox"
        checked={props.checked}
        onChange={(e) => props.onChange(e.target.checked)}
      />{' '}
      I agree to the{' '}
      <a href={termsUrl} target="_blank" rel="noopener noreferrer" onClick={opener(termsUrl)}>
        Terms of Service
      </a>{' '}
      and{' '}
      <a href={privacyUrl} target="_blank" rel="noopener noreferrer" onClick={opener(privacyUrl)}>
        Privacy Policy
      </a>
      .
    </label>
  );
}

export function CreateAccountCard(props: {
  email: string | null;
  onCreate: () => void;
  onCancel: () => void;
}) {
  const [accepted, setAccepted] = useState(false);
  return (
    <section className="card" aria-label="Create a new account?">
      <h3>Create a new account?</h3>
      <p>{noAccountText(props.email)}</p>
      <p>
        If you already have an account, this is probably the wrong Google account — cancel and
        switch.
      </p>
      <TermsCheckbox checked={accepted} onChange={setAccepted} />
      <button type="button" disabled={!accepted} onClick={props.onCreate}>
        Create account
      </button>
      <button type="button" onClick={props.onCancel}>
        Cancel
      </button>
    </section>
  );
}

export function PendingLinkCard(props: { provider: string; email: string; onDismiss: () => void }) {
  return (
    <section className="card" aria-label={`Finish connecting ${props.provider} sign-in`}>
      <h3>Finish connecting {props.provider} sign-in</h3>
      <p>{linkPromptText(props.provider, props.email)}</p>
      <button type="button" onClick={props.onDismiss}>
        Not now
      </button>
    </section>
  );
}

export function ResetPasswordPanel(props: {
  email: string;
  onEmailChange: (email: string) => void;
  onClose: () => void;
  request?: (address: string) => Promise<ResetOutcome>;
}) {
  const [sending, setSending] = useState(false);
  const [outcome, setOutcome] = useState<ResetOutcome | null>(null);
  const request = props.request ?? ((address: string) => requestPasswordReset(address));

  const send = async () => {
    setSending(true);
    setOutcome(null);
    try {
      setOutcome(await request(props.email));
    } finally {
      setSending(false);
    }
  };

  return (
    <section className="card" aria-label="Reset your password">
      <h3>Reset your password</h3>
      <p>We&apos;ll email a link to the address you sign in with.</p>
      <label>
        Email
        <input
          type="email"
          autoComplete="email"
          value={props.email}
          onChange={(e) => props.onEmailChange(e.target.value)}
        />
      </label>
      {outcome && (
        <p role="status" style={{ color: outcome.ok ? 'green' : 'crimson' }}>
          {outcome.message}
        </p>
      )}
      <button type="button" disabled={sending} onClick={() => void send()}>
        {sending ? 'Sending…' : 'Send reset link'}
      </button>
      <button type="button" onClick={props.onClose}>
        Cancel
      </button>
    </section>
  );
}
