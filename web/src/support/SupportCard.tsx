// The Support card: the user's tickets, the form that opens one, and a ticket's conversation.
import { useCallback, useEffect, useState } from 'react';
import { formatDateTimeInZone } from '../core/vehicleLocation';
import { getActiveVehicleId } from '../core/VehicleManager';
import { buildDiagnosticBundle, BUNDLE_CONTENTS, readOsArch } from './diagnostics';
import { DiagnosticsBox } from './DiagnosticsBox';
import {
  createTicket,
  isClosedStatus,
  listMyTickets,
  loadTicketMessages,
  markTicketResolved,
  replyToTicket,
  SUBJECT_MAX,
  TICKET_STATUSES,
  ticketLabel,
  type Ticket,
  type TicketMessage,
  type TicketStatus,
} from './tickets';
import './support.css';

export interface SupportUser {
  uid: string;
  email: string | null;
}

export const SIGNED_OUT_TEXT = 'Sign in to open a support ticket and follow its replies here.';

// A ticket is shown as the latest list read has it: opening one reloads the list, so the desk's
// reference number and status show at once.
type View = { kind: 'list' } | { kind: 'form' } | { kind: 'ticket'; ticket: Ticket };

function timeText(ms: number): string {
  return ms > 0 ? formatDateTimeInZone(ms) || '—' : '—';
}

/** The thrown error's own text, else the step's. */
function failureText(e: unknown, step: string): string {
  return e instanceof Error && e.message.trim() !== '' ? e.message : step;
}

function StatusBadge({ status }: { status: TicketStatus }) {
  const tone = isClosedStatus(status) ? 'closed' : 'open';
  return <span className={`ticket-badge ticket-badge-${tone}`}>{TICKET_STATUSES[status]}</span>;
}

/** The bundle the user would send, built when asked for. */
export async function currentBundle(uid: string): Promise<string> {
  return buildDiagnosticBundle({ uid, arch: await readOsArch(), now: Date.now() });
}

function TicketList({
  tickets,
  onOpen,
}: {
  tickets: Ticket[] | null;
  onOpen: (t: Ticket) => void;
}) {
  if (tickets === null) return <p className="hint">Loading your tickets…</p>;
  if (tickets.length === 0)
    return (
      <p className="hint">No tickets yet. Open one and we&apos;ll reply here — and by email.</p>
    );
  return (
    <div className="ticket-list">
      {tickets.map((t) => (
        <button
          key={t.id}
          type="button"
          className="btn-secondary ticket-row"
          onClick={() => onOpen(t)}
        >
          <span>
            <strong>{ticketLabel(t)}</strong> {t.subject}
          </span>
          <span>
            <span className="hint">{timeText(t.lastMessageAt)}</span>{' '}
            <StatusBadge status={t.status} />
          </span>
        </button>
      ))}
    </div>
  );
}

function TicketForm({
  user,
  onFiled,
  onError,
}: {
  user: SupportUser;
  onFiled: () => void;
  onError: (text: string | null) => void;
}) {
  const [subject, setSubject] = useState('');
  const [body, setBody] = useState('');
  const [attach, setAttach] = useState(true);
  const [preview, setPreview] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const submit = async () => {
    setBusy(true);
    onError(null);
    try {
      const diagnostics = attach ? await currentBundle(user.uid) : null;
      await createTicket({
        uid: user.uid,
        email: user.email,
        subject,
        body,
        vehicleId: getActiveVehicleId() || null,
        diagnostics,
      });
      setSubject('');
      setBody('');
      setPreview(null);
      onFiled();
    } catch (e) {
      onError(failureText(e, 'Could not file that ticket.'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <form
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
    >
      <label>
        Subject
        <input
          type="text"
          value={subject}
          maxLength={SUBJECT_MAX}
          onChange={(e) => setSubject(e.target.value)}
        />
      </label>
      <textarea
        aria-label="What happened? What were you doing at the time?"
        placeholder="What happened? What were you doing at the time?"
        rows={6}
        value={body}
        onChange={(e) => setBody(e.target.value)}
      />
      <label>
        <input type="checkbox" checked={attach} onChange={(e) => setAttach(e.target.checked)} />
        Attach diagnostics
      </label>
      <p className="hint">The bundle holds {BUNDLE_CONTENTS}.</p>
      <button
        type="button"
        className="btn-secondary"
        onClick={() => void currentBundle(user.uid).then(setPreview)}
      >
        See what&apos;s attached
      </button>
      {preview !== null && <DiagnosticsBox text={preview} label="Diagnostics to attach" />}
      <p className="hint">
        No passwords, and not your location. Screenshots can&apos;t be attached here yet — reply to
        the email you&apos;ll get, and it will land on this ticket.
      </p>
      <button
        type="submit"
        className="btn-primary"
        disabled={busy || subject.trim() === '' || body.trim() === ''}
      >
        {busy ? 'Sending…' : 'Open ticket'}
      </button>
    </form>
  );
}

function TicketView({
  user,
  ticket,
  onChanged,
  onError,
}: {
  user: SupportUser;
  ticket: Ticket;
  onChanged: (next: Ticket | null) => void;
  onError: (text: string | null) => void;
}) {
  const [messages, setMessages] = useState<TicketMessage[] | null>(null);
  const [reply, setReply] = useState('');
  const [busy, setBusy] = useState(false);

  const load = useCallback(
    () =>
      loadTicketMessages(ticket.id).then(setMessages, (e: unknown) => {
        setMessages([]);
        onError(failureText(e, 'Could not load that conversation.'));
      }),
    [ticket.id, onError],
  );

  useEffect(() => {
    void load();
  }, [load]);

  const send = async () => {
    setBusy(true);
    onError(null);
    try {
      await replyToTicket(ticket.id, user.uid, reply);
      setReply('');
      await load();
      onChanged({ ...ticket, status: 'waiting_on_support', lastMessageAt: Date.now() });
    } catch (e) {
      onError(failureText(e, 'Could not send that reply.'));
    } finally {
      setBusy(false);
    }
  };

  const resolve = async () => {
    setBusy(true);
    onError(null);
    try {
      await markTicketResolved(ticket.id);
      onChanged({ ...ticket, status: 'resolved' });
    } catch (e) {
      onError(failureText(e, 'Could not update that ticket.'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div>
      <h4>
        {ticketLabel(ticket)} {ticket.subject} <StatusBadge status={ticket.status} />
      </h4>
      {messages === null ? (
        <p className="hint">Loading the conversation…</p>
      ) : messages.length === 0 ? (
        <p className="hint">No messages on this ticket yet.</p>
      ) : (
        messages.map((m) => (
          <article
            key={m.id}
            className={`ticket-message${m.authorRole === 'operator' ? ' ticket-message-operator' : ''}`}
          >
            <strong>{m.authorRole === 'operator' ? 'Support' : 'You'}</strong>{' '}
            <span className="hint">{timeText(m.createdAt)}</span>
            <p>{m.body}</p>
          </article>
        ))
      )}
      <textarea
        aria-label="Write a reply…"
        placeholder="Write a reply…"
        rows={4}
        value={reply}
        onChange={(e) => setReply(e.target.value)}
      />
      <div className="button-row">
        <button
          type="button"
          className="btn-primary"
          disabled={busy || reply.trim() === ''}
          onClick={() => void send()}
        >
          {busy ? 'Sending…' : 'Send reply'}
        </button>
        {!isClosedStatus(ticket.status) && (
          <button
            type="button"
            className="btn-secondary"
            disabled={busy}
            onClick={() => void resolve()}
          >
            Mark resolved
          </button>
        )}
      </div>
      <p className="hint">Replying reopens a ticket, even one already resolved.</p>
    </div>
  );
}

export function SupportCard({ user }: { user: SupportUser | null }) {
  const [view, setView] = useState<View>({ kind: 'list' });
  const [tickets, setTickets] = useState<Ticket[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const uid = user?.uid ?? null;

  // The parent keys the card by the user, so another user starts from a fresh card.
  const reload = useCallback(async () => {
    if (!uid) return;
    await listMyTickets(uid).then(setTickets, (e: unknown) => {
      setTickets([]);
      setError(failureText(e, 'Could not load your tickets.'));
    });
  }, [uid]);

  useEffect(() => {
    void reload();
  }, [reload]);

  const back = () => {
    setError(null);
    setView({ kind: 'list' });
    void reload();
  };

  const open = (ticket: Ticket) => {
    setError(null);
    setView({ kind: 'ticket', ticket });
    void reload();
  };

  const shown =
    view.kind === 'ticket' ? (tickets?.find((t) => t.id === view.ticket.id) ?? view.ticket) : null;

  let body;
  if (!user) body = <p className="hint">{SIGNED_OUT_TEXT}</p>;
  else if (view.kind === 'form')
    body = (
      <TicketForm
        user={user}
        onError={setError}
        onFiled={() => {
          setView({ kind: 'list' });
          void reload();
        }}
      />
    );
  else if (shown)
    body = (
      <TicketView
        key={shown.id}
        user={user}
        ticket={shown}
        onError={setError}
        onChanged={(next) => {
          if (next) setView({ kind: 'ticket', ticket: next });
          void reload();
        }}
      />
    );
  else
    body = (
      <>
        <TicketList tickets={tickets} onOpen={open} />
        <button type="button" className="btn-primary" onClick={() => setView({ kind: 'form' })}>
          ✉️ New ticket
        </button>
      </>
    );

  return (
    <section className="glass-card" aria-label="Support">
      <h3>Support</h3>
      {user && view.kind !== 'list' && (
        <button type="button" className="btn-secondary" onClick={back}>
          ← Back
        </button>
      )}
      {error !== null && (
        <p role="alert" className="status-line status-line-error">
          {error}
        </p>
      )}
      {body}
    </section>
  );
}
