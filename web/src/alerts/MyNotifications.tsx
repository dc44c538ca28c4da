// "My notifications": how the vehicle reaches the signed-in user — app push, e-mail and text or
// WhatsApp — each with its own alert categories. Every change is to the user's own destinations.
import { useEffect, useId, useState } from 'react';
import { notificationsOffText } from '../bridge/platform';
import { privacyUrl, termsUrl } from '../bridge/deployment';
import { openLink } from '../bridge/links';
import {
  ALERT_CATEGORIES,
  findMemberEndpoint,
  serializeEndpoints,
  setMemberCategory,
  setMemberChannel,
  type EndpointsResult,
  type NotifyChannel,
  type NotifyEndpoint,
} from '../notify/notifyEndpoints';
import { alignOwnPhoneDestinations } from '../notify/ownPhone';
import type { PushPermission } from './pushPermission';

export interface MyContact {
  email: string;
  mobile: string;
  /** `whatsapp`, else text messages. */
  messaging: 'sms' | 'whatsapp';
  verified: { mobile: boolean };
}

export interface MyNotificationsProps {
  endpoints: readonly NotifyEndpoint[];
  onChange: (list: NotifyEndpoint[]) => void;
  uid: string | null;
  contact: MyContact;
  onEditContact: () => void;
  pushStatus: PushPermission;
}

interface RowSpec {
  label: string;
  icon: string;
  channel: NotifyChannel;
  address: string;
  verified: boolean;
  /** Why the row cannot be used, or null. */
  unavailable: string | null;
  detail: string;
}

export const AWAITING_HINT =
  "This number hasn't confirmed yet — it won't receive alerts until it does.";
export const SMS_CONSENT =
  'By turning on SMS you agree to receive automated alert texts from Berthlark at your verified number. Message frequency varies. Message and data rates may apply. Reply STOP to cancel or HELP for help.';

export function phoneNote(rowLabel: string): string {
  return `${rowLabel} delivery isn't switched on yet — carrier registration is still in review, so these alerts won't arrive. App and email notifications are unaffected.`;
}

export function categoryToggleText(selected: number, open: boolean): string {
  const count =
    selected === ALERT_CATEGORIES.length
      ? 'Everything'
      : `${selected} of ${ALERT_CATEGORIES.length}`;
  return `${count} ${open ? '▴' : '▾'}`;
}

export function notificationRows(uid: string | null, contact: MyContact): RowSpec[] {
  const whatsapp = contact.messaging === 'whatsapp';
  const mobile = contact.mobile.trim();
  return [
    {
      label: 'App notification',
      icon: '📱',
      channel: 'push',
      address: uid ?? '',
      verified: true,
      unavailable: uid ? null : 'Sign in to use this',
      detail: 'This device and any others you sign in on',
    },
    {
      label: 'Email',
      icon: '✉️',
      channel: 'email',
      address: contact.email,
      verified: true,
      unavailable: contact.email.trim() ? null : 'No email address on your account',
      detail: contact.email,
    },
    {
      label: 'Messages',
      icon: whatsapp ? '🟢' : '💬',
      channel: whatsapp ? 'whatsapp' : 'sms',
      address: mobile,
      verified: contact.verified.mobile,
      unavailable: mobile ? null : 'Add a mobile number in Account details',
      detail: `${mobile} · ${whatsapp ? 'WhatsApp' : 'SMS'}`,
    },
  ];
}

function LinkButton({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <button type="button" className="link-button" onClick={onClick}>
      {label}
    </button>
  );
}

export function MyNotifications({
  endpoints,
  onChange,
  uid,
  contact,
  onEditContact,
  pushStatus,
}: MyNotificationsProps) {
  const titleId = useId();
  const [open, setOpen] = useState<NotifyChannel | null>(null);
  const [error, setError] = useState('');
  const rows = notificationRows(uid, contact);
  const phoneContact = {
    mobile: contact.mobile,
    messaging: contact.messaging,
    mobileVerified: contact.verified.mobile,
  };

  // The own phone destination follows the account's number and channel as soon as they change
  // (and whenever a list arrives that has it otherwise); an aligned list is left alone.
  useEffect(() => {
    if (!uid) return;
    const aligned = alignOwnPhoneDestinations(endpoints, uid, {
      mobile: contact.mobile,
      messaging: contact.messaging,
      mobileVerified: contact.verified.mobile,
    });
    if (serializeEndpoints(aligned) !== serializeEndpoints(endpoints)) onChange(aligned);
  }, [uid, contact.mobile, contact.messaging, contact.verified.mobile, endpoints, onChange]);

  const apply = (edit: (list: NotifyEndpoint[]) => EndpointsResult) => {
    if (!uid) return false;
    const result = edit(alignOwnPhoneDestinations(endpoints, uid, phoneContact));
    if (result.error) {
      setError(result.error);
      return false;
    }
    setError('');
    onChange(result.endpoints);
    return true;
  };

  return (
    <section className="glass-card" aria-labelledby={titleId}>
      <h3 id={titleId}>My notifications</h3>
      <p className="hint">
        How this boat reaches <b>you</b>.
      </p>
      {rows.map((row) => {
        const own = uid ? findMemberEndpoint(endpoints, uid, row.channel) : undefined;
        const on = !!own && own.categories.length > 0;
        const member = {
          uid: uid ?? '',
          channel: row.channel,
          address: row.address,
          verified: row.verified,
        };
        const isOpen = on && open === row.channel;
        const phone = row.channel === 'sms' || row.channel === 'whatsapp';
        return (
          <div key={row.label} role="group" aria-label={row.label} className="stack">
            <div className="row" style={{ alignItems: 'center', gap: 8 }}>
              <span aria-hidden="true">{row.icon}</span>
              <div style={{ flex: 1 }}>
                <div style={{ fontWeight: 600 }}>{row.label}</div>
                <div className="hint">{row.unavailable ?? row.detail}</div>
              </div>
              {on && (
                <button
                  type="button"
                  className="btn-secondary"
                  aria-expanded={isOpen}
                  onClick={() => setOpen(isOpen ? null : row.channel)}
                >
                  {categoryToggleText(own.categories.length, isOpen)}
                </button>
              )}
              <input
                type="checkbox"
                role="switch"
                aria-label={row.label}
                checked={on}
                disabled={row.unavailable !== null}
                onChange={(e) => {
                  const turnOn = e.target.checked;
                  if (apply((list) => setMemberChannel(list, member, turnOn)) && turnOn)
                    setOpen(row.channel);
                }}
              />
            </div>
            {isOpen && (
              <div className="stack" role="group" aria-label={`Alerts via ${row.label}`}>
                {ALERT_CATEGORIES.map((c) => (
                  <label key={c.key} title={c.description} style={{ display: 'flex', gap: 8 }}>
                    <input
                      type="checkbox"
                      aria-label={`${c.label} via ${row.label}`}
                      checked={own.categories.includes(c.key)}
                      onChange={(e) => {
                        const turnOn = e.target.checked;
                        apply((list) => setMemberCategory(list, member, c.key, turnOn));
                      }}
                    />
                    {c.label}
                  </label>
                ))}
              </div>
            )}
            {on && !own.verified && (
              <span className="badge" title={AWAITING_HINT}>
                Awaiting confirmation
              </span>
            )}
            {on && phone && <p className="hint">{phoneNote(row.label)}</p>}
            {on && row.channel === 'push' && pushStatus === 'denied' && (
              <p className="hint">{notificationsOffText()}</p>
            )}
            {phone && (
              <p className="hint">
                {SMS_CONSENT}{' '}
                <LinkButton label="Privacy Policy" onClick={() => openLink(privacyUrl)} />{' '}
                <LinkButton label="Terms" onClick={() => openLink(termsUrl)} />
              </p>
            )}
          </div>
        );
      })}
      {rows.some((r) => r.channel !== 'push' && r.unavailable !== null) && (
        <p className="hint">
          <LinkButton label="Account details" onClick={onEditContact} /> is where you add your
          mobile number and choose SMS or WhatsApp.
        </p>
      )}
      {error && (
        <div className="status-line status-line-error" role="alert">
          {error}
        </div>
      )}
    </section>
  );
}
