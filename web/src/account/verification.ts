// The cloud's verification codes: a six-digit code sent to a contact, then confirmed. Sign-up
// confirms the account's own address with the channel `email`; the Account page uses the same
// two calls for its contacts.
import { cloudCall, recordingFetch, type CloudOptions } from '../core/cloudApi';
import { normalizeEmail } from '../core/sharing';

export interface VerifyResult {
  ok: boolean;
  /** The cloud answered (whatever it said). */
  reached: boolean;
  error?: string;
  /** The reply's own fields, such as `sentTo`. */
  [field: string]: unknown;
}

export type VerifyChannel = 'email' | 'sms' | 'whatsapp' | 'altEmail';

function failureText(failure: unknown, fallback: string): string {
  return failure instanceof Error && failure.message ? failure.message : fallback;
}

/** POSTs `body` to `path` with the signed-in user's ID token. Never throws. */
export async function verifyRequest(
  path: string,
  body: Record<string, unknown>,
  options: CloudOptions = {},
): Promise<VerifyResult> {
  const recorder = recordingFetch(options.fetchFn);
  const result = await cloudCall<Record<string, unknown>>({
    ...options,
    fetchFn: recorder.fetchFn,
    method: 'POST',
    path,
    body,
  });
  if (result === null) return { ok: false, error: 'Sign in to verify a contact.', reached: false };
  if (result.status === 0) {
    return { ok: false, error: failureText(recorder.failure(), 'network error'), reached: false };
  }
  const reply = result.json !== null && typeof result.json === 'object' ? result.json : {};
  if (result.status >= 200 && result.status < 300) return { ...reply, ok: true, reached: true };
  const error = typeof reply.error === 'string' && reply.error ? reply.error : undefined;
  return {
    ...reply,
    ok: false,
    error: error ?? `request failed (${result.status})`,
    reached: true,
  };
}

export function startVerification(
  channel: VerifyChannel,
  address?: string,
  options?: CloudOptions,
): Promise<VerifyResult> {
  return verifyRequest(
    '/api/verify/start',
    address === undefined ? { channel } : { channel, address },
    options,
  );
}

export function confirmVerification(
  channel: VerifyChannel,
  code: string,
  options?: CloudOptions,
): Promise<VerifyResult> {
  return verifyRequest('/api/verify/confirm', { channel, code: code.trim() }, options);
}

/**
 * Asks an address that was added to a vehicle's destinations to confirm it wants that vehicle's
 * alerts; the reply's `status` is "pending" (a link was sent) or "confirmed" (it already did).
 */
export function requestNotifyConsent(
  vid: string,
  address: string,
  options?: CloudOptions,
): Promise<VerifyResult> {
  return verifyRequest(
    '/api/notify/request-consent',
    { vid, address: normalizeEmail(address) },
    options,
  );
}
