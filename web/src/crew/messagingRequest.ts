// The cloud's messaging operations ("/api/messaging/<operation>") and its notice of invite
// events. Neither ever throws: a messaging request answers a result record, a notice writes its
// failure to the console.
import { cloudCall, recordingFetch, type CloudOptions, type QueryValue } from '../core/cloudApi';

export interface MessagingResult {
  ok: boolean;
  error?: string;
  /** The reply's own fields. */
  [field: string]: unknown;
}

export interface MessagingRequest extends CloudOptions {
  method?: 'GET' | 'POST';
  /** Sent as the query string of a GET. */
  params?: Readonly<Record<string, QueryValue>>;
  /** Sent as JSON. */
  body?: unknown;
}

/** One messaging operation with the signed-in user's ID token. */
export async function messagingRequest(
  operation: string,
  request: MessagingRequest = {},
): Promise<MessagingResult> {
  const {
    method = request.body === undefined ? 'GET' : 'POST',
    params,
    body,
    ...options
  } = request;
  const recorder = recordingFetch(options.fetchFn);
  const result = await cloudCall<Record<string, unknown>>({
    ...options,
    fetchFn: recorder.fetchFn,
    method,
    path: `/api/messaging/${encodeURIComponent(operation)}`,
    query: method === 'GET' ? params : undefined,
    body,
  });
  if (result === null) return { ok: false, error: 'Sign in first.' };
  if (result.status === 0) {
    const failure = recorder.failure();
    const message = failure instanceof Error && failure.message ? failure.message : '';
    return { ok: false, error: message || 'Network error' };
  }
  // A reply that is not JSON (or not an object) counts as an empty one.
  const json = result.json;
  const reply = json !== null && typeof json === 'object' && !Array.isArray(json) ? json : {};
  if (result.status >= 200 && result.status < 300) return { ...reply, ok: true };
  const error = typeof reply.error === 'string' && reply.error ? reply.error : '';
  return { ...reply, ok: false, error: error || `Failed (${result.status})` };
}

/** Keeps the vehicle's crew threads in step with its members; not waited for. */
export function syncCrew(vid: string, options: CloudOptions = {}): void {
  void messagingRequest('sync-crew', { ...options, method: 'POST', body: { vid } });
}

export type SharingEvent = 'created' | 'accepted' | 'declined';

/** Tells the cloud of an invite event (it may mail the invitee); never fails. */
export async function notifySharing(
  inviteId: string,
  event: SharingEvent,
  options: CloudOptions = {},
): Promise<void> {
  const recorder = recordingFetch(options.fetchFn);
  try {
    const result = await cloudCall({
      ...options,
      fetchFn: recorder.fetchFn,
      method: 'POST',
      path: '/api/sharing/notify',
      body: { inviteId, event },
    });
    if (result === null) return;
    if (result.status === 0) {
      console.warn(`sharing notify (${event}) failed:`, recorder.failure());
    } else if (result.status < 200 || result.status >= 300) {
      console.warn(`sharing notify (${event}) failed: HTTP ${result.status}`);
    }
  } catch (e) {
    console.warn(`sharing notify (${event}) failed:`, e);
  }
}
