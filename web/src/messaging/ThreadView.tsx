// One conversation: its live messages with a date line at each new day, hiding a message from
// oneself, muting, blocking the other vessel, and the composer.
import { useEffect, useRef, useState } from 'react';
import { formatDateInZone, formatTimeInZone } from '../core/vehicleLocation';
import { BlockPanel } from './BlockPanel';
import {
  hideMessageForMe,
  isVisibleTo,
  MESSAGE_MAX_CHARS,
  otherVehicle,
  sendMessage,
  sendRequestFor,
  subscribeMessages,
  threadTitle,
  validateMessage,
  vesselLabel,
  type Message,
  type Thread,
} from './messaging';

export interface ThreadViewProps {
  thread: Thread;
  vid: string;
  uid: string;
  muted: boolean;
  onToggleMute: () => void;
  onBack: () => void;
  /** After a block: back to the list. */
  onBlocked: () => void;
  /** Where the messages come from (the live list unless told). */
  subscribe?: typeof subscribeMessages;
}

const errorText = (e: unknown, fallback: string) => (e instanceof Error && e.message) || fallback;

export function ThreadView({
  thread,
  vid,
  uid,
  muted,
  onToggleMute,
  onBack,
  onBlocked,
  subscribe = subscribeMessages,
}: ThreadViewProps) {
  const [messages, setMessages] = useState<Message[]>([]);
  const [draft, setDraft] = useState('');
  const [sending, setSending] = useState(false);
  const [error, setError] = useState('');
  const [blocking, setBlocking] = useState(false);
  const end = useRef<HTMLDivElement>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => subscribe(thread.id, setMessages), [subscribe, thread.id]);

  const shown = messages.filter((m) => isVisibleTo(m, uid));
  useEffect(() => {
    end.current?.scrollIntoView?.({ block: 'end' });
  }, [shown.length]);

  const hide = async (m: Message) => {
    try {
      await hideMessageForMe(thread.id, m.id);
    } catch (e) {
      if (mounted.current) setError(errorText(e, 'Could not hide.'));
    }
  };

  const send = async () => {
    const invalid = validateMessage(draft);
    if (invalid) {
      setError(invalid);
      return;
    }
    setError('');
    setSending(true);
    try {
      const r = await sendMessage(sendRequestFor(thread, vid, uid, draft));
      if (!mounted.current) return;
      if (r.ok) setDraft('');
      else setError(r.error || 'Could not send.');
    } finally {
      if (mounted.current) setSending(false);
    }
  };

  const title = threadTitle(thread, vid);
  const other = otherVehicle(thread, vid);
  const dates = shown.map((m) => formatDateInZone(m.sentAt));

  return (
    <div className="thread-view">
      <header style={{ display: 'flex', gap: 8, alignItems: 'center' }}>
        <button onClick={onBack}>← Back</button>
        <h2 style={{ margin: 0 }}>{title}</h2>
        <button onClick={onToggleMute}>{muted ? '🔕 Muted' : '🔔 Mute'}</button>
        {thread.kind === 'vessel' && other && (
          <button onClick={() => setBlocking(true)}>Block…</button>
        )}
      </header>
      {blocking && (
        <BlockPanel
          vid={vid}
          blockedVid={other}
          name={title}
          onCancel={() => setBlocking(false)}
          onRefused={(text) => {
            setBlocking(false);
            setError(text);
          }}
          onBlocked={onBlocked}
        />
      )}
      {thread.kind === 'crew' && (
        <p className="hint">Everyone with crew access to this vessel. Always available.</p>
      )}
      <div className="thread-messages">
        {shown.length === 0 && <p>No messages yet.</p>}
        {shown.map((m, i) => {
          const date = dates[i] ?? '';
          const dateLine = i === 0 || date !== dates[i - 1];
          return (
            <div key={m.id}>
              {dateLine && (
                <p className="thread-date" role="separator">
                  {date}
                </p>
              )}
              <div className="thread-message">
                <div className="hint">
                  {vesselLabel(m.vesselName, m.userName)} · {formatTimeInZone(m.sentAt)}
                </div>
                <p style={{ whiteSpace: 'pre-wrap', margin: 0 }}>{m.text}</p>
                <button
                  title="Hide this message from your view. It stays in everyone else's."
                  onClick={() => void hide(m)}
                >
                  Hide
                </button>
              </div>
            </div>
          );
        })}
        <div ref={end} />
      </div>
      <div className="thread-composer">
        <textarea
          rows={3}
          maxLength={MESSAGE_MAX_CHARS}
          placeholder="Message…"
          value={draft}
          onChange={(e) => setDraft(e.target.value)}
        />
        <button disabled={sending} onClick={() => void send()}>
          Send
        </button>{' '}
        <span className="hint">
          {draft.trim().length}/{MESSAGE_MAX_CHARS}
        </span>
      </div>
      {error && (
        <p className="error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
