// The account's own card: who is signed in, and the contacts alerts reach them through (a
// mobile number by SMS or WhatsApp, an address friends can find them by), each confirmed by a
// code through the cloud. The demo login's number lives in the page only.
import { useEffect, useRef, useState, type MouseEvent } from 'react';
import { privacyUrl, termsUrl } from '../bridge/deployment';
import { openLink } from '../bridge/links';
import { signOut, type User } from '../core/auth';
import { waitForWrites, type DocData } from '../core/docs';
import {
  contactOf,
  isApplePrivateRelayEmail,
  writeContact,
  type ContactChange,
  type MessagingChannel,
} from './contact';
import { ContactField, type VerifyOutcome } from './ContactField';
import { DEMO_PHONE, isDemoEmail } from './demoAccount';
import { LoginForm } from './LoginForm';
import { SetPasswordBlock } from './SetPasswordBlock';
import { verifyErrorText } from './texts';
import { confirmVerification, startVerification, type VerifyResult } from './verification';

export interface AccountInfoCardProps {
  user: User | null;
  userConfig: DocData | null;
  /** The alternative address the cloud confirmed ("" for none). */
  verifiedAltEmail: string;
}

const CHANNEL_TEXT: Record<MessagingChannel, string> = {
  sms: 'SMS (text message)',
  whatsapp: 'WhatsApp',
};

function opener(url: string) {
  return (event: MouseEvent<HTMLAnchorElement>) => {
    event.preventDefault();
    openLink(url);
  };
}

function sent(r: VerifyResult): VerifyOutcome {
  return r.ok
    ? { ok: true, sentTo: typeof r.sentTo === 'string' ? r.sentTo : undefined }
    : { ok: false, error: r.error };
}

function confirmed(r: VerifyResult): { ok: boolean; error?: string } {
  return r.ok ? { ok: true } : { ok: false, error: verifyErrorText(r.error) };
}

function SignedOut() {
  const [open, setOpen] = useState(false);
  return (
    <section className="card" aria-label="Account">
      <p>
        Sign in to Berthlark to enable remote monitoring, cloud synchronization of your settings,
        and push notifications when you are away from the local network.
      </p>
      {open ? (
        <>
          <LoginForm />
          <button type="button" onClick={() => setOpen(false)}>
            Cancel
          </button>
        </>
      ) : (
        <button type="button" onClick={() => setOpen(true)}>
          Log into your account
        </button>
      )}
    </section>
  );
}

export function AccountInfoCard({ user, userConfig, verifiedAltEmail }: AccountInfoCardProps) {
  const demo = isDemoEmail(user?.email);
  const [demoPhone, setDemoPhone] = useState(DEMO_PHONE);
  const [demoVerified, setDemoVerified] = useState(false);
  const [changingChannel, setChangingChannel] = useState(false);
  // Writes spread the newest record in, not the one of the render that started them.
  const latest = useRef(userConfig);
  useEffect(() => {
    latest.current = userConfig;
  }, [userConfig]);

  if (!user) return <SignedOut />;

  const contact = contactOf(userConfig);
  const change = (c: ContactChange) => writeContact(latest.current, c).catch(() => undefined);
  const channel = contact.messaging;
  const mobile = demo ? demoPhone : contact.mobile;
  const mobileVerified = demo ? demoVerified : contact.mobileVerified;

  const relay = isApplePrivateRelayEmail(user.email);
  const showAlt = !demo && (relay || contact.altEmail !== '' || verifiedAltEmail !== '');
  const altVerified = contact.altEmail !== '' && contact.altEmail === verifiedAltEmail;
  const hasPassword = user.providerData.some((p) => p.providerId === 'password');

  const mobileField = demo ? (
    <ContactField
      label="Mobile number"
      kind="phone"
      placeholder="555 123 4567"
      value={mobile}
      verified={mobileVerified}
      onSave={(v) => {
        setDemoPhone(v);
        setDemoVerified(false);
      }}
      onVerifyStart={() => Promise.resolve({ ok: true, sentTo: `•••• ${demoPhone.slice(-4)}` })}
      onVerifyConfirm={() => Promise.resolve({ ok: true })}
      onVerified={() => setDemoVerified(true)}
      verifyNote="Demo — no text message is sent."
    />
  ) : (
    <ContactField
      label="Mobile number"
      kind="phone"
      placeholder="555 123 4567"
      value={mobile}
      verified={mobileVerified}
      onSave={(v) => change({ mobile: v })}
      onVerifyStart={async () => {
        // The cloud texts the number it holds: a number just saved must have reached it.
        await waitForWrites().catch(() => undefined);
        return sent(await startVerification(channel));
      }}
      onVerifyConfirm={async (code) => {
        const r = confirmed(await confirmVerification(channel, code));
        if (r.ok) await change({ mobileVerified: true });
        return r;
      }}
    />
  );

  const chooseChannel = (next: MessagingChannel) => {
    setChangingChannel(false);
    if (demo) return;
    void change({ messaging: next });
  };

  return (
    <section className="card" aria-label="Account Information">
      <h3>Account Information</h3>
      <p>
        Email: <strong>{demo ? 'Demo Account' : user.email}</strong>
      </p>
      <button type="button" onClick={() => void signOut()}>
        Sign Out
      </button>

      <h4>Contact details</h4>
      <p>
        Used to reach you with alerts. Shared with the boats you&apos;re a member of, not with
        anyone else.
      </p>
      {mobileField}
      {showAlt && (
        <ContactField
          label="Email address friends can find you by"
          kind="handle"
          placeholder="you@example.com"
          value={contact.altEmail}
          verified={altVerified}
          hint={
            relay && verifiedAltEmail === ''
              ? 'You signed in with a hidden address, so invitations sent to your real one cannot reach you. Add it here and we will send a code to confirm it — then friends can share a vehicle with you using the address they already know.'
              : 'Friends can now invite you using this address.'
          }
          onSave={(v) => change({ altEmail: v })}
          onVerifyStart={async () => sent(await startVerification('altEmail', contact.altEmail))}
          onVerifyConfirm={async (code) => confirmed(await confirmVerification('altEmail', code))}
        />
      )}
      {!demo && altVerified && !hasPassword && <SetPasswordBlock address={contact.altEmail} />}

      <div className="send-by">
        <label htmlFor="account-send-by">Send messages by</label>{' '}
        {mobileVerified && !changingChannel ? (
          <>
            <span>{CHANNEL_TEXT[channel]}</span>{' '}
            <button type="button" onClick={() => setChangingChannel(true)}>
              Change
            </button>
          </>
        ) : (
          <select
            id="account-send-by"
            value={channel}
            disabled={demo}
            autoFocus={changingChannel}
            onChange={(e) => chooseChannel(e.target.value === 'whatsapp' ? 'whatsapp' : 'sms')}
          >
            <option value="sms">SMS (text message)</option>
            <option value="whatsapp">WhatsApp</option>
          </select>
        )}
        <p className="hint">
          {channel === 'whatsapp'
            ? 'Alerts go to this number on WhatsApp. Changing this asks you to verify the number again.'
            : 'Alerts are sent as text messages. Changing this asks you to verify the number again.'}
        </p>
      </div>

      <p className="consent-note">
        We text this number a one-time verification code, then only the alerts you turn on. Message
        frequency varies. Message and data rates may apply. Reply STOP to cancel or HELP for help.{' '}
        <a href={privacyUrl} target="_blank" rel="noopener noreferrer" onClick={opener(privacyUrl)}>
          Privacy Policy
        </a>{' '}
        <a href={termsUrl} target="_blank" rel="noopener noreferrer" onClick={opener(termsUrl)}>
          Terms
        </a>
      </p>
    </section>
  );
}
