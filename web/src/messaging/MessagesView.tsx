// The Friends view's messages mode: the user's conversations (the active vehicle's crew thread
// always among them), and the thread, new-message and new-group screens.
import { useEffect, useRef, useState } from 'react';
import { currentUser } from '../core/auth';
import { formatRelativeTime } from '../core/vehicleLocation';
import { getActiveVehicleId } from '../core/VehicleManager';
import type { FriendsModeProps } from '../friends';
import {
  crewThreadId,
  EMPTY_MUTES,
  isMuted,
  loadMutes,
  localCrewThread,
  subscribeThreads,
  threadTitle,
  toggleMute,
  type Mutes,
  type Thread,
  type ThreadKind,
} from './messaging';
import { NewGroupForm } from './NewGroupForm';
import { NewVesselMessage } from './NewVesselMessage';
import { ThreadView } from './ThreadView';

type Screen =
  { name: 'list' } | { name: 'thread'; id: string } | { name: 'new' } | { name: 'group' };

const MARKS: Record<ThreadKind, string> = { crew: '⚓ ', group: '👥 ', dm: '✉️ ', vessel: '🛥 ' };

export function MessagesView({ onBack }: FriendsModeProps) {
  const [vid] = useState(getActiveVehicleId);
  const uid = currentUser()?.uid ?? '';
  const [threads, setThreads] = useState<Thread[]>([]);
  // Null until loaded: a toggle made before would save the lists without the stored ones.
  const [mutes, setMutes] = useState<Mutes | null>(null);
  const [screen, setScreen] = useState<Screen>({ name: 'list' });
  const [error, setError] = useState('');
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    const unsubscribe = subscribeThreads((t) => mounted.current && setThreads(t));
    void loadMutes()
      .catch(() => EMPTY_MUTES)
      .then((m) => mounted.current && setMutes(m));
    return () => {
      mounted.current = false;
      unsubscribe();
    };
  }, []);

  const list =
    vid && !threads.some((t) => t.id === crewThreadId(vid))
      ? [...threads, localCrewThread(vid)]
      : threads;

  const toggle = async (threadId: string) => {
    if (!mutes) return;
    setError('');
    try {
      const next = await toggleMute(mutes, 'threadIds', threadId);
      if (mounted.current) setMutes(next);
    } catch (e) {
      if (mounted.current) setError((e instanceof Error && e.message) || 'Could not change mute.');
    }
  };

  const toList = () => setScreen({ name: 'list' });
  const open = (id: string) => setScreen({ name: 'thread', id });

  if (screen.name === 'new') return <NewVesselMessage vid={vid} onBack={toList} onOpen={open} />;
  if (screen.name === 'group') return <NewGroupForm vid={vid} onBack={toList} onOpen={open} />;
  const muted = (threadId: string) => mutes !== null && isMuted(mutes, { threadId });
  const current = screen.name === 'thread' ? list.find((t) => t.id === screen.id) : undefined;
  if (current) {
    return (
      <>
        <ThreadView
          thread={current}
          vid={vid}
          uid={uid}
          muted={muted(current.id)}
          onToggleMute={() => void toggle(current.id)}
          onBack={toList}
          onBlocked={toList}
        />
        {error && (
          <p className="error" role="alert">
            {error}
          </p>
        )}
      </>
    );
  }

  return (
    <div className="messages-view" style={{ maxWidth: 640 }}>
      <div style={{ display: 'flex', gap: 8 }}>
        <button onClick={onBack}>← Back</button>
        <button onClick={() => setScreen({ name: 'new' })}>＋ Message a vessel</button>
        <button onClick={() => setScreen({ name: 'group' })}>＋ Group</button>
      </div>
      <section className="card" style={{ marginTop: 12 }}>
        <h3>Messages</h3>
        <p className="hint">
          Messages are between <b>vessels</b> — everyone with crew access to either boat can read a
          vessel thread. Kept for one year.
        </p>
        {list.length === 0 && <p>No conversations yet.</p>}
        {list.map((t) => {
          const isOff = muted(t.id);
          return (
            <div key={t.id} className="thread-row" style={{ display: 'flex', gap: 8 }}>
              <button className="link" onClick={() => open(t.id)}>
                {MARKS[t.kind]}
                {threadTitle(t, vid)}
                {isOff && ' · muted'}
                {t.lastMessageAt > 0 && ` · ${formatRelativeTime(t.lastMessageAt)}`}
              </button>
              <button
                title={isOff ? 'Unmute this conversation' : 'Mute this conversation'}
                disabled={mutes === null}
                onClick={() => void toggle(t.id)}
              >
                {isOff ? '🔕' : '🔔'}
              </button>
            </div>
          );
        })}
        {error && (
          <p className="error" role="alert">
            {error}
          </p>
        )}
      </section>
    </div>
  );
}
