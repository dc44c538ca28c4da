// "Integrations" on the Notifications tab: the vehicle's outgoing webhook (a notification
// destination) and its read-API token (which lives in the cloud).
import { useEffect, useRef, useState, type ReactNode } from 'react';
import type { CloudOptions } from '../core/cloudApi';
import { formatDateInZone } from '../core/vehicleLocation';
import { removeEndpoint, type NotifyEndpoint } from '../notify/notifyEndpoints';
import { FieldRow } from '../ui/FieldRow';
import { ActionRow, Modal } from '../ui/Modal';
import { StatusLine } from '../ui/StatusLine';
import {
  hasToken,
  integrationTokenRequest,
  scopeLabel,
  TOKEN_SCOPES,
  type TokenMethod,
  type TokenScope,
  type TokenState,
} from './tokens';
import { addWebhook, findWebhook, redactedAddress } from './webhook';
import { WEBHOOK_FORMATS, webhookFormatLabel, type WebhookFormat } from './webhookFormats';

export const COPIED_TEXT = 'Copied';
export const COPY_FAILED_TEXT = 'Could not copy — select the token above and copy it manually.';
export const SHOWN_ONCE_TEXT = 'Shown once when created — rotate to get a new one.';
const COPIED_MS = 2000;
const SHORT_LENGTH = 9;

const NO_TOKEN: TokenState = { token: null, scope: null, createdAt: null, tokenPrefix: null };

export interface IntegrationsPanelProps {
  /** The active vehicle's id ("" when none). */
  vid: string;
  destinations: readonly NotifyEndpoint[];
  onDestinationsChange: (list: NotifyEndpoint[]) => void;
  /** The owner, or a holder of `manage_members`. */
  mayManage: boolean;
  /** Replaces the cloud API's token source, fetch or base (tests). */
  cloud?: CloudOptions;
}

type Confirming = { kind: 'rotate'; text: string } | { kind: 'revoke' };

const hint = { margin: '4px 0', fontSize: 13, color: 'var(--text-secondary)' } as const;

export function IntegrationsPanel(props: IntegrationsPanelProps) {
  return (
    <div className="glass-card" role="group" aria-label="Integrations">
      <h3 style={{ margin: '0 0 8px' }}>Integrations</h3>
      <WebhookSection {...props} />
      {/* A new vehicle or right starts the token afresh: nothing of another stays on screen. */}
      <TokenSection key={`${props.vid}:${props.mayManage}`} {...props} />
      <p style={hint}>One integration per vehicle.</p>
    </div>
  );
}

function WebhookSection({ destinations, onDestinationsChange, mayManage }: IntegrationsPanelProps) {
  const [format, setFormat] = useState<WebhookFormat>('generic');
  const [draft, setDraft] = useState('');
  const [error, setError] = useState<string | null>(null);
  const hook = findWebhook(destinations);

  const save = () => {
    const result = addWebhook(destinations, draft, format);
    if ('error' in result) {
      setError(result.error);
      return;
    }
    setError(null);
    setDraft('');
    onDestinationsChange(result.endpoints);
  };

  return (
    <section aria-label="Webhook">
      <h4 style={{ margin: '8px 0 4px' }}>Webhook</h4>
      <p style={hint}>
        We POST to this address the moment an alert fires — and again when it clears, so an
        automation you switch on can switch itself off.
      </p>
      {hook ? (
        <div>
          <div style={{ fontWeight: 600 }}>{webhookFormatLabel(hook.template)}</div>
          <div style={{ fontFamily: 'monospace', fontSize: 13, wordBreak: 'break-all' }}>
            {mayManage ? hook.address : redactedAddress(hook.address)}
          </div>
          {mayManage && (
            <button
              type="button"
              className="btn-secondary"
              onClick={() => onDestinationsChange(removeEndpoint(destinations, hook.id))}
            >
              Remove
            </button>
          )}
        </div>
      ) : mayManage ? (
        <div className="stack">
          <FieldRow label="Webhook format">
            {(id) => (
              <select
                id={id}
                className="form-input"
                value={format}
                onChange={(e) => setFormat(e.target.value as WebhookFormat)}
              >
                {WEBHOOK_FORMATS.map((f) => (
                  <option key={f.template} value={f.template}>
                    {f.label}
                  </option>
                ))}
              </select>
            )}
          </FieldRow>
          <div className="row">
            <input
              className="form-input"
              aria-label="Webhook address"
              placeholder="https://…"
              value={draft}
              onChange={(e) => setDraft(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') save();
              }}
            />
            <button type="button" className="btn-primary" onClick={save}>
              Save
            </button>
          </div>
        </div>
      ) : (
        <p style={hint}>Only the owner and co-owners can change this vehicle’s integration.</p>
      )}
      {error && <StatusLine tone="error">{error}</StatusLine>}
    </section>
  );
}

function TokenSection({ vid, mayManage, cloud }: IntegrationsPanelProps) {
  const [state, setState] = useState<TokenState>(NO_TOKEN);
  // The token's text, only while this panel holds it from the answer that created it.
  const [held, setHeld] = useState<string | null>(null);
  const [shown, setShown] = useState(false);
  const [chosen, setChosen] = useState<TokenScope>('read');
  // The state is read when the panel opens.
  const [busy, setBusy] = useState(mayManage && vid !== '');
  const [error, setError] = useState<string | null>(null);
  const [copyNote, setCopyNote] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<Confirming | null>(null);
  // Answers that arrive after the panel closed are dropped.
  const alive = useRef(true);
  const copyTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    alive.current = true;
    if (!mayManage || vid === '') return;
    void integrationTokenRequest('GET', vid, cloud).then((r) => {
      if (!alive.current) return;
      setBusy(false);
      if (!r.ok) return setError(r.error);
      setState(r.state);
      if (r.state.scope) setChosen(r.state.scope);
    });
    return () => {
      alive.current = false;
      if (copyTimer.current !== null) clearTimeout(copyTimer.current);
    };
    // The panel is keyed by vehicle and right, so this runs once per panel; `cloud` is fixed.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  if (!mayManage)
    return (
      <ReadApiIntro>
        <p style={hint}>Only the owner and co-owners can see this vehicle’s token.</p>
      </ReadApiIntro>
    );

  const run = async (method: TokenMethod) => {
    setBusy(true);
    setError(null);
    const r = await integrationTokenRequest(method, vid, cloud, chosen);
    if (!alive.current) return;
    setBusy(false);
    // A failure leaves the token as it was shown.
    if (!r.ok) return setError(r.error);
    setState(r.state);
    setHeld(method === 'POST' ? r.state.token : null);
    setShown(method === 'POST' && r.state.token !== null);
    setCopyNote(null);
  };

  const copy = async () => {
    if (held === null) return;
    try {
      await navigator.clipboard.writeText(held);
      setCopyNote(COPIED_TEXT);
      if (copyTimer.current !== null) clearTimeout(copyTimer.current);
      copyTimer.current = setTimeout(() => {
        copyTimer.current = null;
        setCopyNote(null);
      }, COPIED_MS);
    } catch {
      setShown(true);
      setCopyNote(COPY_FAILED_TEXT);
    }
  };

  const askRotate = () =>
    setConfirming({
      kind: 'rotate',
      text:
        chosen !== state.scope
          ? `Create a new token with "${scopeLabel(chosen)}"? The current one stops working immediately.`
          : 'Create a new token? Anything using the current one stops working immediately.',
    });

  const confirmed = () => {
    const what = confirming;
    setConfirming(null);
    if (what) void run(what.kind === 'rotate' ? 'POST' : 'DELETE');
  };

  const present = hasToken(state);
  const description = TOKEN_SCOPES.find((s) => s.scope === chosen)?.description ?? '';
  const shortText = held !== null ? held.slice(0, SHORT_LENGTH) : (state.tokenPrefix ?? '');

  return (
    <ReadApiIntro>
      <div>
        Vehicle ID: <code>{vid}</code>
      </div>
      <FieldRow label="What this token may do">
        {(id) => (
          <select
            id={id}
            className="form-input"
            value={chosen}
            disabled={busy}
            onChange={(e) => setChosen(e.target.value as TokenScope)}
          >
            {TOKEN_SCOPES.map((s) => (
              <option key={s.scope} value={s.scope}>
                {s.label}
              </option>
            ))}
          </select>
        )}
      </FieldRow>
      <p style={hint}>{description}</p>
      {present ? (
        <div>
          <div>
            Current token: <strong>{scopeLabel(state.scope)}</strong>
          </div>
          <code data-testid="integration-token" style={{ wordBreak: 'break-all' }}>
            {held !== null && shown ? held : `${shortText}…`}
          </code>
          {held === null && <p style={hint}>{SHOWN_ONCE_TEXT}</p>}
          {state.createdAt !== null && (
            <div style={hint}>Created {formatDateInZone(state.createdAt)}</div>
          )}
          <div className="row" style={{ gap: 8 }}>
            {held !== null && (
              <>
                <button
                  type="button"
                  className="btn-secondary"
                  disabled={busy}
                  onClick={() => setShown(!shown)}
                >
                  {shown ? 'Hide' : 'Show'}
                </button>
                <button
                  type="button"
                  className="btn-secondary"
                  disabled={busy}
                  onClick={() => void copy()}
                >
                  Copy
                </button>
              </>
            )}
            <button type="button" className="btn-secondary" disabled={busy} onClick={askRotate}>
              Rotate
            </button>
            <button
              type="button"
              className="btn-secondary"
              disabled={busy}
              onClick={() => setConfirming({ kind: 'revoke' })}
            >
              Revoke
            </button>
          </div>
          {copyNote && (
            <StatusLine tone={copyNote === COPIED_TEXT ? 'ok' : 'error'}>{copyNote}</StatusLine>
          )}
        </div>
      ) : (
        <button
          type="button"
          className="btn-primary"
          disabled={busy || vid === ''}
          onClick={() => void run('POST')}
        >
          Create token
        </button>
      )}
      {error && <StatusLine tone="error">{error}</StatusLine>}
      {confirming && (
        <Modal
          title={confirming.kind === 'rotate' ? 'Rotate token' : 'Revoke token'}
          actions={
            <ActionRow
              onCancel={() => setConfirming(null)}
              confirm={{
                label: confirming.kind === 'rotate' ? 'Rotate' : 'Revoke',
                onClick: confirmed,
                danger: confirming.kind === 'revoke',
              }}
            />
          }
        >
          <p>
            {confirming.kind === 'rotate'
              ? confirming.text
              : 'Revoke this token? Anything using it stops reading immediately.'}
          </p>
        </Modal>
      )}
    </ReadApiIntro>
  );
}

function ReadApiIntro({ children }: { children: ReactNode }) {
  return (
    <section aria-label="Read API">
      <h4 style={{ margin: '12px 0 4px' }}>Read API</h4>
      <p style={hint}>
        A token lets Home Assistant — or anything else — read this vehicle’s status, and do whatever
        else you allow below. It works on this vehicle and no other.
      </p>
      <p style={hint}>
        Tokens do not expire. Keep this one as long as you like, and replace it whenever you want a
        new one — see “Rotate”.
      </p>
      {children}
    </section>
  );
}
