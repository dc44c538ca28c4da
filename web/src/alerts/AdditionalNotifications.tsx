// "Additional notifications": other people's destinations for the vehicle's remote alerts, and
// the vehicle's alert allowance. Managers edit the list; everyone else sees it.
import { useEffect, useId, useState, type KeyboardEvent } from 'react';
import { formatDateInZone } from '../core/vehicleLocation';
import { getActiveVehicleId } from '../core/VehicleManager';
import {
  addEndpoint,
  ALERT_CATEGORIES,
  CONTACT_CHANNELS,
  contactDestinationCount,
  othersEndpoints,
  PHONE_CHANNELS,
  removeEndpoint,
  toggleEndpointCategory,
  type NotifyChannel,
  type NotifyEndpoint,
} from '../notify/notifyEndpoints';
import { fetchAlertQuota, type AlertQuota } from './alertQuota';

export interface ConsentAnswer {
  ok: boolean;
  error?: string;
  [field: string]: unknown;
}

export interface AdditionalNotificationsProps {
  endpoints: readonly NotifyEndpoint[];
  onChange: (list: NotifyEndpoint[]) => void;
  canManage: boolean;
  currentUid: string;
  /** Asks the owner of an added e-mail address to confirm it. */
  onRequestConsent: (vid: string, address: string) => Promise<ConsentAnswer>;
  /** Replaces the allowance's cloud read. */
  fetchQuota?: (vid: string) => Promise<AlertQuota | null>;
}

interface ChannelStyle {
  label: string;
  icon: string;
  placeholder: string;
}

const PHONE_PLACEHOLDER = '+1 555 123 4567';

export const CHANNEL_STYLES: Readonly<Record<Exclude<NotifyChannel, 'webhook'>, ChannelStyle>> =
  Object.freeze({
    push: { label: 'App notification', icon: '📱', placeholder: '' },
    email: { label: 'Email', icon: '✉️', placeholder: 'name@example.com' },
    sms: { label: 'SMS', icon: '💬', placeholder: PHONE_PLACEHOLDER },
    whatsapp: { label: 'WhatsApp', icon: '🟢', placeholder: PHONE_PLACEHOLDER },
    voice: { label: 'Voice call', icon: '📞', placeholder: PHONE_PLACEHOLDER },
  });

const styleOf = (channel: NotifyChannel): ChannelStyle =>
  channel === 'webhook'
    ? { label: 'Webhook', icon: '🔗', placeholder: '' }
    : CHANNEL_STYLES[channel];

const UNVERIFIED_HINT = 'This destination receives nothing until it is verified.';

/** The second line of a row: the channel, and who or where when a label names the row. */
export function destinationDetail(e: NotifyEndpoint): string {
  const channel = styleOf(e.channel).label;
  if (e.label === '') return channel;
  return `${channel} · ${e.channel === 'push' ? 'this account' : e.address}`;
}

export function selectionText(count: number): string {
  return count === 0 ? 'Nothing selected' : `${count} selected`;
}

/** The allowance lines, or null when there are none to show. */
export function allowanceLines(
  quota: AlertQuota | null,
  contactCount: number,
): { used: string; reached: boolean; cost: string } | null {
  if (!quota || !quota.enabled || !(quota.monthCap > 0)) return null;
  const resets = quota.resetsAt > 0 ? ` · resets ${formatDateInZone(quota.resetsAt)}` : '';
  const n = Math.max(1, contactCount);
  return {
    used: `${quota.monthUsed} of ${quota.monthCap} alerts sent this month${resets}`,
    reached: quota.monthUsed >= quota.monthCap,
    cost: `One alert to ${n} destination${n === 1 ? '' : 's'} counts as ${n}.`,
  };
}

function DestinationRow({
  endpoint,
  list,
  open,
  onToggle,
  canManage,
  onChange,
}: {
  endpoint: NotifyEndpoint;
  list: readonly NotifyEndpoint[];
  open: boolean;
  onToggle: () => void;
  canManage: boolean;
  onChange: (list: NotifyEndpoint[]) => void;
}) {
  const style = styleOf(endpoint.channel);
  const name = endpoint.label || endpoint.address;
  const count = endpoint.categories.length;
  return (
    <li className="glass-card" aria-label={name}>
      <div className="row" style={{ alignItems: 'flex-start', gap: 8 }}>
        <span aria-hidden="true">{style.icon}</span>
        <div style={{ flex: 1 }}>
          <div style={{ fontWeight: 600 }}>{name}</div>
          <div className="hint">{destinationDetail(endpoint)}</div>
        </div>
        {!endpoint.verified && (
          <span className="badge" title={UNVERIFIED_HINT}>
            Unverified
          </span>
        )}
        {canManage && !endpoint.locked && (
          <button
            type="button"
            aria-label={`Remove ${name}`}
            onClick={() => onChange(removeEndpoint(list, endpoint.id))}
          >
            ×
          </button>
        )}
      </div>
      {!endpoint.verified && <div className="hint">{UNVERIFIED_HINT}</div>}
      {PHONE_CHANNELS.includes(endpoint.channel) && (
        <div className="hint">
          {style.label} delivery isn&apos;t switched on yet — carrier registration is still in
          review, so this destination won&apos;t receive alerts.
        </div>
      )}
      <button type="button" aria-expanded={open} onClick={onToggle}>
        {selectionText(count)} {open ? '▴' : '▾'}
      </button>
      {open && (
        <div className="stack" role="group" aria-label={`Alerts for ${name}`}>
          {ALERT_CATEGORIES.map((c) => (
            <label key={c.key} title={c.description} style={{ display: 'flex', gap: 8 }}>
              <input
                type="checkbox"
                checked={endpoint.categories.includes(c.key)}
                disabled={!canManage}
                onChange={(e) =>
                  onChange(toggleEndpointCategory(list, endpoint.id, c.key, e.target.checked))
                }
              />
              <span>
                {c.label}
                <span className="hint" style={{ display: 'block' }}>
                  {c.description}
                </span>
              </span>
            </label>
          ))}
        </div>
      )}
    </li>
  );
}

type Consent =
  { kind: 'pending' | 'confirmed'; address: string } | { kind: 'error'; error: string };

function consentText(c: Consent): string {
  switch (c.kind) {
    case 'pending':
      return `Confirmation email sent to ${c.address} — they’ll receive alerts once they click Confirm.`;
    case 'confirmed':
      return `${c.address} is confirmed.`;
    case 'error':
      return `Added, but couldn’t send the confirmation: ${c.error}`;
  }
}

function AddForm({
  list,
  onChange,
  onAdded,
  onRequestConsent,
}: {
  list: readonly NotifyEndpoint[];
  onChange: (list: NotifyEndpoint[]) => void;
  onAdded: (id: string) => void;
  onRequestConsent: AdditionalNotificationsProps['onRequestConsent'];
}) {
  const typeId = useId();
  const [channel, setChannel] = useState<NotifyChannel>('email');
  const [address, setAddress] = useState('');
  const [label, setLabel] = useState('');
  const [error, setError] = useState('');
  const [consent, setConsent] = useState<Consent | null>(null);
  const phone = PHONE_CHANNELS.includes(channel);

  const add = () => {
    const result = addEndpoint(list, { channel, address, label });
    if (result.error) {
      setError(result.error);
      return;
    }
    setError('');
    setConsent(null);
    const added = result.endpoints[result.endpoints.length - 1];
    onChange(result.endpoints);
    setAddress('');
    setLabel('');
    if (!added) return;
    onAdded(added.id);
    if (added.channel !== 'email') return;
    const vid = getActiveVehicleId();
    void onRequestConsent(vid, added.address).then(
      (answer) =>
        setConsent(
          !answer.ok
            ? { kind: 'error', error: answer.error ?? 'unknown error' }
            : answer.status === 'confirmed'
              ? { kind: 'confirmed', address: added.address }
              : { kind: 'pending', address: added.address },
        ),
      (e: unknown) => setConsent({ kind: 'error', error: String(e) }),
    );
  };
  const onEnter = (e: KeyboardEvent) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      add();
    }
  };

  return (
    <div className="stack" role="group" aria-label="Add a destination">
      <div className="row" style={{ gap: 8, flexWrap: 'wrap' }}>
        <select
          id={typeId}
          aria-label="Type"
          className="form-input"
          value={channel}
          onChange={(e) => setChannel(e.target.value as NotifyChannel)}
        >
          {CONTACT_CHANNELS.map((c) => (
            <option key={c} value={c}>
              {styleOf(c).label}
            </option>
          ))}
        </select>
        <input
          className="form-input"
          aria-label="Address"
          type={channel === 'email' ? 'email' : phone ? 'tel' : 'text'}
          inputMode={channel === 'email' ? 'email' : phone ? 'tel' : undefined}
          placeholder={styleOf(channel).placeholder}
          value={address}
          onChange={(e) => setAddress(e.target.value)}
          onKeyDown={onEnter}
        />
        <input
          className="form-input"
          aria-label="Name (optional)"
          placeholder="Name (optional) — e.g. Mom"
          value={label}
          onChange={(e) => setLabel(e.target.value)}
          onKeyDown={onEnter}
        />
        <button type="button" className="btn-primary" onClick={add}>
          Add
        </button>
      </div>
      {error !== '' && (
        <div className="status-line status-line-error" role="alert">
          {error}
        </div>
      )}
      {consent && (
        <div
          className={`status-line ${consent.kind === 'error' ? 'status-line-error' : 'status-line-ok'}`}
        >
          {consentText(consent)}
        </div>
      )}
    </div>
  );
}

export function AdditionalNotifications({
  endpoints,
  onChange,
  canManage,
  currentUid,
  onRequestConsent,
  fetchQuota = fetchAlertQuota,
}: AdditionalNotificationsProps) {
  const [openId, setOpenId] = useState<string | null>(null);
  const [quota, setQuota] = useState<AlertQuota | null>(null);

  // Read once per mount, for the vehicle active then.
  useEffect(() => {
    let live = true;
    void fetchQuota(getActiveVehicleId()).then(
      (q) => live && setQuota(q),
      () => undefined,
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- once per mount
  }, []);

  const shown = othersEndpoints(endpoints, currentUid).filter((e) => e.channel !== 'webhook');
  const allowance = allowanceLines(quota, contactDestinationCount(endpoints));

  return (
    <section className="glass-card" aria-label="Additional notifications">
      <h3>Additional notifications</h3>
      <p className="hint">
        Other people who should hear about this boat — crew, family, the marina. Each destination
        chooses which alerts it receives.
      </p>
      {shown.length === 0 ? (
        <p className="hint">Nobody else yet.</p>
      ) : (
        <ul className="stack" style={{ listStyle: 'none', padding: 0 }}>
          {shown.map((e) => (
            <DestinationRow
              key={e.id}
              endpoint={e}
              list={endpoints}
              open={openId === e.id}
              onToggle={() => setOpenId((was) => (was === e.id ? null : e.id))}
              canManage={canManage}
              onChange={onChange}
            />
          ))}
        </ul>
      )}
      {canManage ? (
        <AddForm
          list={endpoints}
          onChange={onChange}
          onAdded={setOpenId}
          onRequestConsent={onRequestConsent}
        />
      ) : (
        <p className="hint">
          You can see who gets alerted, but only the boat&apos;s owner or a full admin can change
          this list. Your own notifications are yours to set, above.
        </p>
      )}
      {allowance && (
        <div>
          <div
            style={
              allowance.reached
                ? { color: 'var(--accent-orange-text)', fontWeight: 'bold' }
                : undefined
            }
          >
            {allowance.used}
          </div>
          <div className="hint">{allowance.cost}</div>
        </div>
      )}
    </section>
  );
}
