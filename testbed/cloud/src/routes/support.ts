// Support: the app tells the desk about a new ticket or a reply, and a control route plays the
// desk itself. The desk writes through the store's admin path, as the real support side does.
import { randomBytes } from 'node:crypto';
import { getDoc, patchDoc } from '../../../lib/firestoreRest.js';
import { HttpError, objectBody } from '../http.js';
import type { CloudApi } from '../server.js';

const EVENTS = new Set(['created', 'reply']);
const STATUSES = new Set([
  'new',
  'waiting_on_support',
  'waiting_on_customer',
  'on_hold',
  'resolved',
  'closed',
]);
const MAX_BODY_CHARS = 10_000;

function requireTicketId(v: unknown): string {
  if (typeof v !== 'string' || !/^[A-Za-z0-9_-]{1,64}$/.test(v))
    throw new HttpError(400, 'invalid ticketId');
  return v;
}

async function readTicket(ticketId: string): Promise<Record<string, unknown> | null> {
  const doc = await getDoc(`tickets/${ticketId}`, 'owner');
  if (doc.status !== 200 && doc.status !== 404)
    throw new HttpError(503, 'document store unavailable');
  return doc.exists ? (doc.data ?? {}) : null;
}

export default function register(api: CloudApi): void {
  api.route('POST', '/api/support/notify', { auth: 'user' }, async (ctx) => {
    const body = objectBody(ctx.body);
    const ticketId = requireTicketId(body.ticketId);
    if (typeof body.event !== 'string' || !EVENTS.has(body.event))
      throw new HttpError(400, 'event must be created or reply');
    const ticket = await readTicket(ticketId);
    if (!ticket || ticket.reporterUid !== ctx.uid) throw new HttpError(403, 'forbidden');
    api.outbox.send(ctx.now(), 'support-notify', 'support-desk', {
      ticketId,
      event: body.event,
      uid: ctx.uid,
    });
    return { ok: true };
  });

  // The desk answers: an `operator` message, the reference number and the new status.
  api.controlRoute('POST', 'support/answer', async (raw) => {
    const ticketId = requireTicketId(raw.ticketId);
    if (typeof raw.body !== 'string' || raw.body.trim() === '')
      throw new HttpError(400, 'body must be text');
    const status = raw.status ?? 'waiting_on_customer';
    if (typeof status !== 'string' || !STATUSES.has(status))
      throw new HttpError(400, 'unknown status');
    if (
      raw.ref !== undefined &&
      (typeof raw.ref !== 'number' || !Number.isInteger(raw.ref) || raw.ref <= 0)
    )
      throw new HttpError(400, 'ref must be a positive whole number');
    if (!(await readTicket(ticketId))) throw new HttpError(404, 'unknown ticket');
    const now = api.clock.now();
    const messageId = randomBytes(10).toString('hex');
    const msg = await patchDoc(
      `tickets/${ticketId}/messages/${messageId}`,
      {
        authorUid: 'support',
        authorRole: 'operator',
        body: raw.body.slice(0, MAX_BODY_CHARS),
        createdAt: now,
      },
      'owner',
      { replace: true },
    );
    if (msg.status !== 200) throw new HttpError(503, 'document store unavailable');
    const update: Record<string, unknown> = { status, updatedAt: now, lastMessageAt: now };
    if (raw.ref !== undefined) update.ref = raw.ref;
    const t = await patchDoc(`tickets/${ticketId}`, update, 'owner', { exists: true });
    if (t.status !== 200) throw new HttpError(503, 'document store unavailable');
    return { ok: true, messageId };
  });
}
