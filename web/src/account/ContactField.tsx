// One contact of the account (a mobile number or an address): its value and whether the cloud
// confirmed it, an editor, and the code road that confirms it (send a code, type it, confirm).
import { useState, type KeyboardEvent } from 'react';
import { COUNTRY_DIAL_CODES, formatPhone, normalizePhone, splitPhone } from './phone';

export interface VerifyOutcome {
  ok: boolean;
  sentTo?: string;
  error?: string;
}

export interface ContactFieldProps {
  label: string;
  value: string;
  kind: 'phone' | 'handle';
  verified: boolean;
  placeholder?: string;
  hint?: string;
  /** The new value; "" clears it. */
  onSave: (value: string) => void | Promise<void>;
  onVerifyStart?: () => Promise<VerifyOutcome>;
  onVerifyConfirm?: (code: string) => Promise<{ ok: boolean; error?: string }>;
  onVerified?: () => void;
  verifyNote?: string;
}

const INVALID_NUMBER = 'That doesn’t look like a valid number.';

export function ContactField(props: ContactFieldProps) {
  const { label, value, kind, verified } = props;
  const [stage, setStage] = useState<'idle' | 'sent'>('idle');
  const [busy, setBusy] = useState(false);
  const [code, setCode] = useState('');
  const [note, setNote] = useState('');
  const [error, setError] = useState('');
  const [editing, setEditing] = useState(false);
  // The row of COUNTRY_DIAL_CODES: two countries share +1.
  const [country, setCountry] = useState(0);
  const [draft, setDraft] = useState('');
  const [editError, setEditError] = useState('');

  const shown = kind === 'phone' ? formatPhone(value) : value;
  const offered = !!props.onVerifyStart && !!props.onVerifyConfirm && value !== '' && !verified;

  const openEditor = () => {
    if (kind === 'phone') {
      const split = splitPhone(value);
      setCountry(
        Math.max(
          0,
          COUNTRY_DIAL_CODES.findIndex((c) => c.dial === split.dial),
        ),
      );
      setDraft(split.national);
    } else {
      setDraft(value);
    }
    setEditError('');
    setEditing(true);
  };

  const save = async () => {
    const typed = draft.trim();
    let next = '';
    if (typed !== '') {
      if (kind === 'phone') {
        const phone = normalizePhone(COUNTRY_DIAL_CODES[country]?.dial ?? '+1', typed);
        if (!phone.valid) {
          setEditError(INVALID_NUMBER);
          return;
        }
        next = phone.value;
      } else {
        next = typed;
      }
    }
    setEditing(false);
    setStage('idle');
    setCode('');
    setNote('');
    setError('');
    await props.onSave(next);
  };

  const editorKeys = (e: KeyboardEvent) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      void save();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      setEditing(false);
    }
  };

  const sendCode = async () => {
    if (!props.onVerifyStart) return;
    setBusy(true);
    setError('');
    try {
      const r = await props.onVerifyStart();
      if (!r.ok) {
        setError(r.error || 'Could not send a code.');
        return;
      }
      setStage('sent');
      setNote(`Code sent to ${r.sentTo || 'your contact'}.`);
    } finally {
      setBusy(false);
    }
  };

  const confirmCode = async () => {
    if (!props.onVerifyConfirm || code.trim() === '') return;
    setBusy(true);
    setError('');
    try {
      const r = await props.onVerifyConfirm(code.trim());
      if (!r.ok) {
        setError(r.error || 'Could not verify.');
        return;
      }
      setStage('idle');
      setCode('');
      setNote('');
      props.onVerified?.();
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="contact-field" aria-label={`${label} field`} role="group">
      <div className="contact-field-label">{label}</div>
      {editing ? (
        <div className="contact-field-editor">
          {kind === 'phone' && (
            <select
              aria-label={`${label} country code`}
              value={country}
              onChange={(e) => setCountry(Number(e.target.value))}
              onKeyDown={editorKeys}
            >
              {COUNTRY_DIAL_CODES.map((c, i) => (
                <option key={`${c.dial}-${c.iso}`} value={i}>
                  {`${c.dial} ${c.iso}`}
                </option>
              ))}
            </select>
          )}
          <input
            aria-label={label}
            type={kind === 'phone' ? 'tel' : 'text'}
            placeholder={props.placeholder}
            value={draft}
            autoFocus
            onChange={(e) => setDraft(e.target.value)}
            onKeyDown={editorKeys}
          />
          <button type="button" onClick={() => void save()}>
            Save
          </button>
          <button type="button" onClick={() => setEditing(false)}>
            Cancel
          </button>
          {editError && (
            <div className="error" role="alert">
              {editError}
            </div>
          )}
        </div>
      ) : (
        <div className="contact-field-value">
          <span>{shown || 'Not set'}</span>
          {value !== '' &&
            (verified ? (
              <span className="badge ok" title="This destination confirmed it wants these alerts.">
                ✓ Verified
              </span>
            ) : (
              <span
                className="badge pending"
                title="We haven't confirmed this destination yet — it won't receive alerts until it does."
              >
                Awaiting confirmation
              </span>
            ))}
          <button type="button" onClick={openEditor} disabled={busy}>
            {value === '' ? 'Add' : 'Change'}
          </button>
          {offered && stage === 'idle' && (
            <button type="button" onClick={() => void sendCode()} disabled={busy}>
              {busy ? 'Sending…' : 'Verify'}
            </button>
          )}
        </div>
      )}
      {offered && stage === 'sent' && (
        <div className="contact-field-code">
          <input
            aria-label={`${label} code`}
            placeholder="6-digit code"
            inputMode="numeric"
            autoComplete="one-time-code"
            value={code}
            onChange={(e) => setCode(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                void confirmCode();
              }
            }}
          />
          <button
            type="button"
            onClick={() => void confirmCode()}
            disabled={busy || code.trim() === ''}
          >
            {busy ? 'Checking…' : 'Confirm'}
          </button>
          <button type="button" onClick={() => void sendCode()} disabled={busy}>
            Resend
          </button>
        </div>
      )}
      {offered && props.verifyNote && (
        <p className="contact-field-verify-note">
          <em>{props.verifyNote}</em>
        </p>
      )}
      {props.hint && <p className="hint">{props.hint}</p>}
      {(error || note) && (
        <p className={error ? 'error' : 'note'} role={error ? 'alert' : 'status'}>
          {error || note}
        </p>
      )}
    </div>
  );
}
