// The Security section's editor: what the router enforces, who may use the network, what the
// connection may carry, and the confirmation before anything is applied. It holds only its own
// typing and the open confirmation; the section owns the policy and the entries.
import { useState } from 'react';
import type { DeviceRecord } from '../../core/VehicleManager';
import { StatusLine } from '../../ui/StatusLine';
import { ROLE_REFUSED_TEXT } from '../../agent';
import {
  ENTRY_ICONS,
  lockdownMode,
  MODE_SUMMARIES,
  policyConsequences,
  routerModeCheck,
  SCOPE_ADVICE,
  SCOPE_LABELS,
  SCOPES,
  unseenDevicesText,
  type ApprovedEntry,
  type DeviceScope,
  type LockdownPolicy,
} from './lockdownModel';
import { canonicalMac, macProblem, privateMacWarning, scopeCoversWifi } from './macAddress';

export const RELEASED_TITLE = 'The restrictions were switched off automatically.';
export const RELEASED_DETAIL =
  ' The router could not reach your hub, so it released them to keep the vehicle reporting — the network is unrestricted right now. Check the hub is running, then apply these settings again.';
export const DRIFT_TEXT =
  "🛑 The router's firewall does not match what this app last applied — it was changed some other way. What is shown below is what the router is actually enforcing; applying will overwrite it.";
export const VIEW_ONLY_TEXT =
  "🖥️ These settings can be viewed here but changed only from the desktop app. This router's firmware cannot remove a firewall rule over its own API — only add one — so the app applies them a different way, which needs the desktop build.";
export const SCOPE_UNSUPPORTED_SUFFIX = ' (not on this router)';
export const SCOPE_UNSUPPORTED_TIP =
  'This router cannot tell wired traffic from Wi-Fi traffic in its firewall — its LAN is a single bridge, so a rule sees every device the same way. Use “Wired and Wi-Fi”, or leave it off.';
export const NO_PLANNED_TEXT =
  'No devices match this setting yet — load the connected devices list first.';
export const PHONES_NOTE =
  'Phones change their Wi-Fi address periodically. This app keeps its own entry up to date on its own; other phones may need “Private Wi-Fi Address” turned off for this network.';
export const NO_EXCEPTIONS_TEXT =
  'No exceptions yet — every device on this network loses internet access.';
export const TEN_SECONDS_TEXT = 'Changes take about ten seconds to come into effect on the router.';

export interface LockdownEditorProps {
  policy: LockdownPolicy;
  /** The scopes this router can enforce; the others show dimmed and disabled. */
  supportedScopes: readonly DeviceScope[];
  /** The approved entries the policy would send. */
  planned: readonly ApprovedEntry[];
  unseen: readonly DeviceRecord[];
  exceptions: readonly ApprovedEntry[];
  routerMode: string | null;
  busy: boolean;
  /** Only the desktop shell can apply. */
  canEnforce: boolean;
  /** Whether my role may change the vehicle's settings. */
  canChange: boolean;
  drift: boolean;
  released: boolean;
  extraWarnings: readonly string[];
  onScope: (scope: DeviceScope) => void;
  onTrafficFilter: (on: boolean) => void;
  onAddAddress: (mac: string) => void;
  onAddException: (mac: string) => void;
  onApply: () => void;
}

function EntryList({ entries, testId }: { entries: readonly ApprovedEntry[]; testId: string }) {
  return (
    <ul data-testid={testId}>
      {entries.map((e) => (
        <li key={e.mac} data-mac={e.mac}>
          {`${ENTRY_ICONS[e.source]} ${e.label} `}
          <code>{e.mac}</code>
        </li>
      ))}
    </ul>
  );
}

interface AddressFieldProps {
  placeholder: string;
  disabled: boolean;
  /** The warning shown for a valid address, if any. */
  warn?: (mac: string) => string | null;
  onAdd: (mac: string) => void;
}

function AddressField({ placeholder, disabled, warn, onAdd }: AddressFieldProps) {
  const [text, setText] = useState('');
  const problem = text.trim() === '' ? null : macProblem(text);
  const warning = problem === null && text.trim() !== '' && warn ? warn(text) : null;
  const add = () => {
    const mac = canonicalMac(text);
    if (mac === null || macProblem(text) !== null) return;
    onAdd(mac);
    setText('');
  };
  return (
    <div className="stack">
      <div className="row">
        <input
          type="text"
          placeholder={placeholder}
          aria-label={placeholder}
          value={text}
          disabled={disabled}
          onChange={(e) => setText(e.target.value)}
        />
        <button
          type="button"
          disabled={disabled || text.trim() === '' || problem !== null}
          onClick={add}
        >
          Add
        </button>
      </div>
      {problem && <p className="warning">{problem}</p>}
      {warning && <p className="warning">{warning}</p>}
    </div>
  );
}

export function LockdownEditor(props: LockdownEditorProps) {
  const { policy, busy, canEnforce, canChange } = props;
  const [confirming, setConfirming] = useState(false);
  const locked = busy || !canEnforce || !canChange;
  const mode = lockdownMode(policy);
  const summary = MODE_SUMMARIES[mode];
  const modeWarning = props.routerMode === null ? null : routerModeCheck(props.routerMode).warning;
  const unseenText = unseenDevicesText(props.unseen);
  const advice = SCOPE_ADVICE[policy.deviceAcl];

  return (
    <div className="stack" data-testid="lockdown-editor">
      <p>
        <strong>{summary.title}</strong>
        {' — '}
        {summary.detail}
      </p>
      {modeWarning && <p className="warning">{modeWarning}</p>}
      {props.released && (
        <p className="warning" data-testid="lockdown-released">
          <strong>{RELEASED_TITLE}</strong>
          {RELEASED_DETAIL}
        </p>
      )}
      {props.drift && (
        <p className="warning danger" data-testid="lockdown-drift">
          {DRIFT_TEXT}
        </p>
      )}
      {!canEnforce && <p className="hint">{VIEW_ONLY_TEXT}</p>}

      <fieldset className="stack" disabled={locked}>
        <legend>🔌 Approved devices</legend>
        <p className="hint">Which devices may use this network at all.</p>
        {SCOPES.map((scope) => {
          const supported = props.supportedScopes.includes(scope);
          return (
            <label
              key={scope}
              title={supported ? undefined : SCOPE_UNSUPPORTED_TIP}
              style={supported ? undefined : { opacity: 0.5 }}
            >
              <input
                type="radio"
                name="lockdown-scope"
                value={scope}
                checked={policy.deviceAcl === scope}
                disabled={locked || !supported}
                onChange={() => props.onScope(scope)}
              />{' '}
              {SCOPE_LABELS[scope] + (supported ? '' : SCOPE_UNSUPPORTED_SUFFIX)}
            </label>
          );
        })}
        <p className={`advice advice-${advice.tone}`}>{advice.text}</p>
        {policy.deviceAcl !== 'off' && (
          <div className="stack">
            {unseenText && <p className="warning danger">{unseenText}</p>}
            {props.planned.length > 0 ? (
              <EntryList entries={props.planned} testId="lockdown-planned" />
            ) : (
              <p className="hint">{NO_PLANNED_TEXT}</p>
            )}
            <AddressField
              placeholder="Add by hardware address"
              disabled={locked}
              warn={(mac) => privateMacWarning(mac, policy.deviceAcl)}
              onAdd={props.onAddAddress}
            />
            {scopeCoversWifi(policy.deviceAcl) && <p className="hint">{PHONES_NOTE}</p>}
          </div>
        )}
      </fieldset>

      <fieldset className="stack" disabled={locked}>
        <legend>🌐 Traffic filter</legend>
        <p className="hint">
          Where this connection is allowed to go. Separate from the device list above.
        </p>
        <label>
          <input
            type="checkbox"
            checked={policy.egressFilter}
            disabled={locked}
            onChange={(e) => props.onTrafficFilter(e.target.checked)}
          />{' '}
          Only carry Berthlark traffic
        </label>
        <p className="hint">
          Stops general internet use on this connection, so a monitoring SIM only pays for
          monitoring. It narrows what the connection carries — it is not an absolute block.
        </p>
        {policy.egressFilter && (
          <div className="stack">
            <p>These devices keep internet access (everything else on this network loses it):</p>
            {props.exceptions.length > 0 ? (
              <EntryList entries={props.exceptions} testId="lockdown-exceptions" />
            ) : (
              <p className="hint">{NO_EXCEPTIONS_TEXT}</p>
            )}
            <AddressField
              placeholder="Add device by hardware address"
              disabled={locked}
              onAdd={props.onAddException}
            />
          </div>
        )}
      </fieldset>

      {!canChange && <StatusLine>{ROLE_REFUSED_TEXT}</StatusLine>}
      {canEnforce && !confirming && (
        <div className="row">
          <button type="button" disabled={locked} onClick={() => setConfirming(true)}>
            {busy ? '…' : 'Apply security settings…'}
          </button>
        </div>
      )}
      {canEnforce && confirming && (
        <div className="glass-card stack" role="group" aria-label="Before you apply">
          <strong>Before you apply:</strong>
          <ul>
            {policyConsequences(policy).map((c) => (
              <li key={c}>{c}</li>
            ))}
          </ul>
          {props.extraWarnings.map((w) => (
            <p key={w} className="warning">
              {w}
            </p>
          ))}
          <p className="hint">{TEN_SECONDS_TEXT}</p>
          <div className="row">
            <button
              type="button"
              className="btn-primary"
              disabled={locked}
              onClick={() => {
                setConfirming(false);
                props.onApply();
              }}
            >
              Apply
            </button>
            <button type="button" disabled={busy} onClick={() => setConfirming(false)}>
              Cancel
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
