// Support tickets: documents of the store that the reporter opens and follows, and the notice
// that tells the support desk about each new ticket and reply.
import { DEFAULT_WORKER_URL } from '../bridge/workerBase';
import { cloudCall } from '../core/cloudApi';
import {
  commitBatch,
  listCollection,
  newDocumentId,
  queryWhere,
  serverTimestamp,
  updateDocument,
  type DocData,
} from '../core/docs';

export const TICKET_STATUSES = Object.freeze({
  new: 'New',
  waiting_on_support: 'With support',
  waiting_on_customer: 'Needs your reply',
  on_hold: 'On hold',
  resolved: 'Resolved',
  closed: 'Closed',
} as const);

export type TicketStatus = keyof typeof TICKET_STATUSES;

export const SUBJECT_MAX = 200;
export const BODY_MAX = 10_000;
const ROOM_MIN = 200;
const DIAGNOSTICS_SEPARATOR = '\n\n--- diagnostics (attached from the app) ---\n';
const TRUNCATED = '\n\n[diagnostics truncated to fit]';

export interface Ticket {
  id: string;
  reporterUid: string;
  reporterEmail: string;
  subject: string;
  status: TicketStatus;
  createdAt: number;
  updatedAt: number;
  lastMessageAt: number;
  vehicleId: string | null;
  ref: number | null;
}

export interface TicketMessage {
  id: string;
  authorUid: string;
  authorRole: 'customer' | 'operator';
  body: string;
  createdAt: number;
}

export function isTicketStatus(v: unknown): v is TicketStatus {
  return typeof v === 'string' && Object.hasOwn(TICKET_STATUSES, v);
}

export function isClosedStatus(status: TicketStatus): boolean {
  return status === 'resolved' || status === 'closed';
}

function num(v: unknown): number {
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}

function text(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

/** A ticket as read from the store, with the read defaults. */
export function readTicket(id: string, data: DocData): Ticket {
  const createdAt = num(data.createdAt);
  const subject = text(data.subject);
  return {
    id,
    reporterUid: text(data.reporterUid),
    reporterEmail: text(data.reporterEmail),
    subject: subject === '' ? '(no subject)' : subject,
    status: isTicketStatus(data.status) ? data.status : 'new',
    createdAt,
    updatedAt: num(data.updatedAt),
    lastMessageAt: num(data.lastMessageAt) || createdAt,
    vehicleId: typeof data.vehicleId === 'string' ? data.vehicleId : null,
    ref: typeof data.ref === 'number' && data.ref > 0 ? data.ref : null,
  };
}

export function readTicketMessage(id: string, data: DocData): TicketMessage {
  return {
    id,
    authorUid: text(data.authorUid),
    authorRole: data.authorRole === 'operator' ? 'operator' : 'customer',
    body: text(data.body),
    createdAt: num(data.createdAt),
  };
}

/** "#<ref>", or "#" and the first six characters of the id until the desk assigns one. */
export function ticketLabel(ticket: Pick<Ticket, 'id' | 'ref'>): string {
  return ticket.ref !== null && ticket.ref > 0 ? `#${ticket.ref}` : `#${ticket.id.slice(0, 6)}`;
}

/** The reporter's tickets, newest message first (sorted here: the query needs no index). */
export async function listMyTickets(uid: string): Promise<Ticket[]> {
  const rows = await queryWhere(['tickets'], { reporterUid: uid });
  return rows
    .map((r) => readTicket(r.id, r.data))
    .sort((a, b) => b.lastMessageAt - a.lastMessageAt);
}

/** The conversation, oldest first. */
export async function loadTicketMessages(ticketId: string): Promise<TicketMessage[]> {
  const rows = await listCollection(['tickets', ticketId, 'messages']);
  return rows.map((r) => readTicketMessage(r.id, r.data)).sort((a, b) => a.createdAt - b.createdAt);
}

/** The message text with the diagnostics attached when they leave the body room enough. */
export function composeTicketBody(body: string, diagnostics: string | null): string {
  const own = body.trim().slice(0, BODY_MAX);
  if (diagnostics === null) return own;
  const room = BODY_MAX - own.length - DIAGNOSTICS_SEPARATOR.length;
  if (room < ROOM_MIN) return own;
  const diag = diagnostics.trim();
  // The truncation note and its two line breaks take the 32 characters set aside.
  const attached = diag.length <= room ? diag : diag.slice(0, room - 32) + TRUNCATED;
  return own + DIAGNOSTICS_SEPARATOR + attached;
}

export interface NewTicket {
  uid: string;
  email: string | null;
  subject: string;
  body: string;
  vehicleId: string | null;
  diagnostics: string | null;
}

/**
 * Files the ticket and its first message in one batch, so a failure leaves neither; then tells
 * the desk. Resolves the ticket's id.
 */
export async function createTicket(t: NewTicket): Promise<string> {
  const subject = t.subject.trim().slice(0, SUBJECT_MAX);
  if (subject === '') throw new Error('Enter a subject.');
  const body = composeTicketBody(t.body, t.diagnostics);
  if (body === '') throw new Error('Describe the problem.');
  const ticketId = newDocumentId(['tickets']);
  const messageId = newDocumentId(['tickets', ticketId, 'messages']);
  const now = Date.now();
  await commitBatch([
    {
      kind: 'set',
      path: ['tickets', ticketId],
      data: {
        reporterUid: t.uid,
        reporterEmail: t.email ?? '',
        subject,
        status: 'new',
        createdAt: now,
        updatedAt: now,
        lastMessageAt: now,
        vehicleId: t.vehicleId,
        serverCreatedAt: serverTimestamp(),
      },
    },
    {
      kind: 'set',
      path: ['tickets', ticketId, 'messages', messageId],
      data: { authorUid: t.uid, authorRole: 'customer', body, createdAt: now },
    },
  ]);
  await notifySupport(ticketId, 'created');
  return ticketId;
}

/** A customer reply; it reopens the ticket for the desk, even a resolved one. */
export async function replyToTicket(ticketId: string, uid: string, reply: string): Promise<void> {
  const body = reply.trim().slice(0, BODY_MAX);
  if (body === '') throw new Error('Write a reply first.');
  const messageId = newDocumentId(['tickets', ticketId, 'messages']);
  const now = Date.now();
  await commitBatch([
    {
      kind: 'set',
      path: ['tickets', ticketId, 'messages', messageId],
      data: { authorUid: uid, authorRole: 'customer', body, createdAt: now },
    },
    {
      kind: 'update',
      path: ['tickets', ticketId],
      data: { lastMessageAt: now, updatedAt: now, status: 'waiting_on_support' },
    },
  ]);
  await notifySupport(ticketId, 'reply');
}

export async function markTicketResolved(ticketId: string): Promise<void> {
  await updateDocument(['tickets', ticketId], { status: 'resolved', updatedAt: Date.now() });
}

/**
 * Tells the desk; skipped when signed out. It never fails the ticket operation: the desk also
 * finds the ticket in the store.
 */
export async function notifySupport(ticketId: string, event: 'created' | 'reply'): Promise<void> {
  const result = await cloudCall({
    method: 'POST',
    path: '/api/support/notify',
    base: DEFAULT_WORKER_URL,
    body: { ticketId, as: 'customer', event },
  });
  if (result && !result.ok) {
    console.warn(`support notice for ${event} not delivered (HTTP ${result.status || 'none'})`);
  }
}
