// The policy last applied from this computer, per router: the only way a later opening can show
// a traffic filter again. Local to this computer: not a vehicle key, never synced.
import { getItem, setItem } from '../../core/profileStorage';
import { SCOPES, type LockdownPolicy } from './lockdownModel';

const PREFIX = 'lockdown_intent_';

/** The stored policy, or null when there is none or it does not read as one. */
export function readLockdownIntent(deviceId: string): LockdownPolicy | null {
  const text = getItem(PREFIX + deviceId);
  if (text === null) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof parsed !== 'object' || parsed === null) return null;
  const { deviceAcl, egressFilter } = parsed as Record<string, unknown>;
  if (!SCOPES.includes(deviceAcl as LockdownPolicy['deviceAcl'])) return null;
  if (typeof egressFilter !== 'boolean') return null;
  return { deviceAcl: deviceAcl as LockdownPolicy['deviceAcl'], egressFilter };
}

export function saveLockdownIntent(deviceId: string, policy: LockdownPolicy): void {
  setItem(
    PREFIX + deviceId,
    JSON.stringify({ deviceAcl: policy.deviceAcl, egressFilter: policy.egressFilter }),
  );
}
