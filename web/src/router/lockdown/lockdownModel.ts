// The lockdown as the front end models it: the policy the user edits, the request it turns into,
// the state read back from the router's firewall dump, and the texts the Security section shows
// about them. Plain functions; the editor and the section live beside this module.
import type { DeviceRecord } from '../../core/VehicleManager';
import type { LanClient } from '../lanModel';
import { canonicalMac, scopeCoversWifi, scopeCoversWired, type DeviceScope } from './macAddress';

export type { DeviceScope } from './macAddress';

export interface LockdownPolicy {
  deviceAcl: DeviceScope;
  egressFilter: boolean;
}

export const INITIAL_POLICY: LockdownPolicy = Object.freeze({
  deviceAcl: 'off',
  egressFilter: false,
});

export type LockdownMode = 'off' | 'devices' | 'traffic' | 'both';

export interface LockdownRequest {
  catchAll: boolean;
  allowMacs: string[];
}

export interface LockdownState {
  catchAll: boolean;
  /** Sorted, canonical. */
  allowMacs: string[];
  guestCovered: boolean;
}

export const EMPTY_LOCKDOWN_STATE: LockdownState = Object.freeze({
  catchAll: false,
  allowMacs: [],
  guestCovered: false,
}) as LockdownState;

export type EntrySource = 'device' | 'self' | 'manual';

export interface ApprovedEntry {
  mac: string;
  label: string;
  source: EntrySource;
}

export const ENTRY_ICONS: Readonly<Record<EntrySource, string>> = {
  device: '⭐',
  self: '📱',
  manual: '✏️',
};

export const SELF_LABEL = 'This device';
export const MANUAL_LABEL = 'Added by address';
export const EXCEPTION_LABEL = 'Keeps internet';

export const SCOPES: readonly DeviceScope[] = ['off', 'wired', 'wireless', 'both'];

export const SCOPE_LABELS: Readonly<Record<DeviceScope, string>> = {
  off: 'Off',
  wired: 'Wired only',
  wireless: 'Wi-Fi only',
  both: 'Wired and Wi-Fi',
};

export interface ScopeAdvice {
  tone: 'ok' | 'warn' | 'info';
  text: string;
}

export const SCOPE_ADVICE: Readonly<Record<DeviceScope, ScopeAdvice>> = {
  wired: {
    tone: 'ok',
    text: 'Recommended. A LAN port has no password, so this closes the gap Wi-Fi already covers — and wired addresses never change, so nothing gets locked out later.',
  },
  wireless: {
    tone: 'warn',
    text: 'Wi-Fi already requires the password, so this adds little — and phones change their Wi-Fi address periodically, which can lock them out.',
  },
  both: {
    tone: 'info',
    text: 'The strictest setting. Covers the LAN ports and Wi-Fi, but phones change their Wi-Fi address periodically and can lock themselves out.',
  },
  off: { tone: 'info', text: 'Any device that can reach this network may use it.' },
};

export const MODE_SUMMARIES: Readonly<Record<LockdownMode, { title: string; detail: string }>> = {
  both: {
    title: 'Devices and traffic restricted',
    detail:
      'Only approved devices can use this network, and they can only reach Berthlark. This narrows what the connection carries — it is not an absolute block.',
  },
  devices: {
    title: 'Devices restricted',
    detail:
      'Only approved devices can use this network. Those devices still reach the internet normally.',
  },
  traffic: {
    title: 'Traffic restricted',
    detail:
      'Any device can join, but the connection only carries Berthlark traffic. This narrows what the connection carries — it is not an absolute block.',
  },
  off: {
    title: 'Lockdown off',
    detail: 'This router works as a normal internet connection for anything on it.',
  },
};

export const APPLIED_TEXT = 'Security settings applied — the router confirmed them.';
export const MISMATCH_TEXT =
  'Applied, but the router reports a different rule set than expected — reload to inspect.';
export const APPLY_FAILED_TEXT = 'The security settings could not be applied.';
export const READ_FAILED_TEXT = 'Could not read the router’s firewall.';

export function lockdownMode(policy: LockdownPolicy): LockdownMode {
  const devices = policy.deviceAcl !== 'off';
  if (devices && policy.egressFilter) return 'both';
  if (devices) return 'devices';
  if (policy.egressFilter) return 'traffic';
  return 'off';
}

/** Canonical, de-duplicated, in first-seen order; invalid entries dropped. */
function canonicalList(list: readonly string[]): string[] {
  const out = new Set<string>();
  for (const entry of list) {
    const mac = canonicalMac(entry);
    if (mac !== null) out.add(mac);
  }
  return [...out];
}

export function lockdownRequest(
  mode: LockdownMode,
  approved: readonly string[],
  exceptions: readonly string[],
): LockdownRequest {
  const allowed = canonicalList(approved);
  const kept = canonicalList(exceptions);
  switch (mode) {
    case 'devices':
      return { catchAll: true, allowMacs: allowed };
    case 'traffic':
      return { catchAll: true, allowMacs: kept };
    case 'both': {
      const approvedSet = new Set(allowed);
      return { catchAll: true, allowMacs: kept.filter((m) => approvedSet.has(m)) };
    }
    default:
      return { catchAll: false, allowMacs: [] };
  }
}

// `firewall.<section>.<option>='<value>'`; the value runs to the last quote.
const DUMP_LINE = /^firewall\.([^.=]+)\.([a-z_]+)='(.*)'\s*$/;

/** The lockdown the router enforces, from its firewall dump (the door's or the SSH command's). */
export function parseLockdownState(dump: string): LockdownState {
  if (dump === '' || dump.includes('ZORV_LK_NONE')) {
    return { catchAll: false, allowMacs: [], guestCovered: false };
  }
  const sections = new Map<string, Map<string, string>>();
  for (const raw of dump.split('\n')) {
    const m = DUMP_LINE.exec(raw.trim());
    if (!m) continue;
    const [, section, option, value] = m as unknown as [string, string, string, string];
    let options = sections.get(section);
    if (!options) sections.set(section, (options = new Map()));
    options.set(option, value);
  }
  let catchAll = false;
  let guestCovered = false;
  const allow = new Set<string>();
  for (const options of sections.values()) {
    const name = options.get('name') ?? '';
    if (!name.startsWith('zorv_lk_')) continue;
    if (name === 'zorv_lk_deny' || name === 'zorv_lk_deny_all') catchAll = true;
    else if (name === 'zorv_lk_deny_guest') guestCovered = true;
    else if (name.startsWith('zorv_lk_allow_') && !name.startsWith('zorv_lk_allow_g')) {
      const mac = canonicalMac(options.get('src_mac'));
      if (mac !== null) allow.add(mac);
    }
  }
  return { catchAll, allowMacs: [...allow].sort(), guestCovered };
}

export function lockdownMatches(state: LockdownState, request: LockdownRequest): boolean {
  if (state.catchAll !== request.catchAll) return false;
  if (!request.catchAll) return state.allowMacs.length === 0;
  const wanted = [...new Set(request.allowMacs)].sort();
  return (
    wanted.length === state.allowMacs.length && wanted.every((m, i) => m === state.allowMacs[i])
  );
}

function linkCovered(link: LanClient['link'], scope: DeviceScope): boolean {
  if (link === 'wired') return scopeCoversWired(scope);
  if (link === 'unknown') return scope !== 'off';
  return scopeCoversWifi(scope);
}

/** The devices the scope lets through: the vehicle's matched clients and this computer. */
export function approvedDeviceList(
  clients: readonly LanClient[],
  selfMac: string | null | undefined,
  scope: DeviceScope = 'both',
): ApprovedEntry[] {
  if (scope === 'off') return [];
  const byMac = new Map<string, ApprovedEntry>();
  for (const client of clients) {
    if (!client.deviceName || !linkCovered(client.link, scope)) continue;
    const mac = canonicalMac(client.mac);
    if (mac === null) continue;
    byMac.delete(mac);
    byMac.set(mac, { mac, label: client.deviceName, source: 'device' });
  }
  const self = canonicalMac(selfMac);
  if (self !== null) {
    byMac.delete(self);
    byMac.set(self, { mac: self, label: SELF_LABEL, source: 'self' });
  }
  return [...byMac.values()].sort((a, b) => a.label.localeCompare(b.label));
}

/** The vehicle's devices the router cannot see right now (and so would have no entry). */
export function unseenDevices(
  clients: readonly LanClient[],
  devices: readonly DeviceRecord[],
): DeviceRecord[] {
  const seen = new Set(clients.map((c) => c.deviceId).filter(Boolean));
  return devices.filter(
    (d) =>
      d.enabled !== false &&
      d.type !== 'gps_source' &&
      d.type !== 'network_device' &&
      !seen.has(d.id),
  );
}

const nameOf = (d: DeviceRecord): string =>
  (typeof d.name === 'string' && d.name.trim()) || (typeof d.role === 'string' ? d.role : '');

/** The unseen-devices notice, in its one- and several-device forms; null for none. */
export function unseenDevicesText(unseen: readonly DeviceRecord[]): string | null {
  if (unseen.length === 0) return null;
  const one = unseen.length === 1;
  return (
    '🛑 The router cannot see ' +
    unseen.map(nameOf).join(', ') +
    ' right now, so' +
    (one ? ' it has' : ' they have') +
    ' no entry and would be refused when' +
    (one ? ' it wakes' : ' they wake') +
    '. Wake ' +
    (one ? 'it' : 'them') +
    ' and reload before turning this on.'
  );
}

export interface RouterModeCheck {
  applies: boolean | null;
  warning: string | null;
}

const NOT_ROUTING = new Set([
  'ap',
  'access point',
  'access_point',
  'bridge',
  'extender',
  'switch',
  'wds',
]);
const ROUTING = new Set(['router', 'wisp', 'repeater', 'nat']);

export function routerModeCheck(modeText: string | null | undefined): RouterModeCheck {
  const mode = (modeText ?? '').trim().toLowerCase();
  if (NOT_ROUTING.has(mode)) {
    return {
      applies: false,
      warning: `This router is in ${mode} mode, so it is not routing traffic and cannot enforce any of this. Another router on the network is in control.`,
    };
  }
  if (ROUTING.has(mode)) return { applies: true, warning: null };
  if (mode !== '') {
    return {
      applies: null,
      warning: `This router reports “${mode}” mode, which we don’t recognise — we cannot confirm these restrictions are being applied.`,
    };
  }
  return {
    applies: null,
    warning:
      'The router has not reported which mode it is in, so we cannot confirm these restrictions are being applied.',
  };
}

/**
 * The firewall was changed some other way: what is applied does not match what this policy
 * would send, and the difference is not the pending edit that turns the lockdown on or off.
 */
export function lockdownDrift(
  applied: LockdownState | null,
  request: LockdownRequest,
  mode: LockdownMode,
): boolean {
  if (applied === null) return false;
  return !lockdownMatches(applied, request) && applied.catchAll === (mode !== 'off');
}

/** What applying the policy means for the people aboard, in the order they are listed. */
export function policyConsequences(policy: LockdownPolicy): string[] {
  const out: string[] = [];
  if (policy.egressFilter) {
    out.push(
      'Phones and laptops on this network will have no general internet — no browsing, streaming or email through it. They can still reach Berthlark.',
      'Other connected products (a TV, a games console, a different vendor’s app) will stop working through this router.',
    );
  }
  if (scopeCoversWired(policy.deviceAcl)) {
    out.push(
      'A device plugged into a LAN port that is not on the approved list will not be able to use this network.',
    );
  }
  if (scopeCoversWifi(policy.deviceAcl)) {
    out.push(
      'A device joining over Wi-Fi that is not on the approved list will be refused, even with the correct Wi-Fi password.',
    );
  }
  if (policy.egressFilter || policy.deviceAcl !== 'off') {
    out.push(
      'This app still works from anywhere over your phone’s own mobile data — it does not need this network.',
    );
  }
  return out;
}

/** The vehicle's devices that the traffic filter would cut off from their own services. */
export function lockdownExtraWarnings(
  devices: readonly DeviceRecord[],
  policy: LockdownPolicy,
): string[] {
  if (!policy.egressFilter) return [];
  const live = devices.filter((d) => d.enabled !== false);
  const out: string[] = [];
  if (live.some((d) => d.type === 'linktap_valve')) {
    out.push(
      'Your water valve is controlled through LinkTap’s service. Its gateway must be in the keep-internet list above, or the valve — including automatic flood shutoff — stops responding.',
    );
  }
  if (live.some((d) => d.type === 'shelly_sensor')) {
    out.push(
      'Your sensors currently report to the cloud directly. Until their webhooks point at this router’s relay, sensors NOT in the keep-internet list will stop reporting.',
    );
  }
  return out;
}

/** The Security section's collapsed summary: nothing before the first read. */
export function securitySummary(applied: LockdownState | null): string {
  if (applied === null) return '';
  return applied.catchAll ? 'restricted' : 'off';
}

/** The line after an apply: confirmed when the router's rules are the ones sent. */
export function applyResultMessage(
  state: LockdownState,
  request: LockdownRequest,
): { text: string; ok: boolean } {
  return lockdownMatches(state, request)
    ? { text: APPLIED_TEXT, ok: true }
    : { text: MISMATCH_TEXT, ok: false };
}
