// The active vehicle's webhook secret: sensor report URLs carry it as `k`, and the LAN listener
// admits only requests that do. It is kept in the secret store and removed at every change of
// active vehicle, so the stored value always belongs to the active vehicle.
import { cloudCall, type CloudOptions } from './cloudApi';
import { getItem, setItem } from './profileStorage';

const SECRET_KEY = 'sh_webhook_secret';

// Told when a fetched secret has been stored. Storing it dispatches no settings_updated (it is
// no setting), yet the LAN listener must be handed the new key at once, or every report it
// gets until the next settings change is refused.
const storedListeners = new Set<() => void>();

/** Calls `listener` each time a secret fetched from the cloud is stored; returns the unsubscribe. */
export function onWebhookSecretStored(listener: () => void): () => void {
  storedListeners.add(listener);
  return () => storedListeners.delete(listener);
}

/** The stored secret, or "". */
export function getStoredWebhookSecret(): string {
  return getItem(SECRET_KEY) ?? '';
}

/**
 * The active vehicle's webhook secret: the stored one, else the cloud's (then stored); "" when
 * there is no token, no active vehicle, or no usable answer.
 */
export async function getWebhookSecret(options: CloudOptions = {}): Promise<string> {
  const stored = getStoredWebhookSecret();
  if (stored) return stored;
  const vid = getItem('lt_active_vehicle_id') ?? '';
  if (!vid) return '';
  const result = await cloudCall<{ secret?: unknown }>({
    ...options,
    method: 'GET',
    path: '/api/webhooksecret',
    query: { vid },
  });
  const secret = result?.ok ? result.json?.secret : undefined;
  if (typeof secret !== 'string' || secret === '') return '';
  // An answer that arrives after a switch belongs to the vehicle that was active when asked.
  if ((getItem('lt_active_vehicle_id') ?? '') !== vid) return '';
  setItem(SECRET_KEY, secret);
  for (const listener of [...storedListeners]) {
    try {
      listener();
    } catch {
      // A listener's fault is its own; the caller still gets the secret.
    }
  }
  return secret;
}
