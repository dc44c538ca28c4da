// The Friends view: the list (shared positions, shared float plans, the friends cards) with its
// toolbar, and the map, settings and messaging modes that replace it when filled in.
import { useState, type ReactNode } from 'react';
import { FriendsCard } from './FriendsCard';
import { friendsSlots } from './friendsSlots';

export type FriendsMode = 'list' | 'map' | 'settings' | 'messages';

export interface FriendsPageProps {
  user: { uid: string } | null;
  /** The vehicle and account menu, which the app supplies (the view has no header). */
  menu?: ReactNode;
}

const column = { maxWidth: 640 } as const;

export function FriendsPage({ user, menu }: FriendsPageProps) {
  const [mode, setMode] = useState<FriendsMode>('list');
  const slots = friendsSlots();
  const back = () => setMode('list');

  const modes = [
    { mode: 'messages', label: '💬 Messaging', View: slots.Messaging },
    { mode: 'map', label: '🧭 Friends Map', View: slots.FriendsMap },
    { mode: 'settings', label: 'Social Settings', View: slots.SocialSettings },
  ] as const;

  const current = modes.find((m) => m.mode === mode);
  if (current?.View) return <current.View onBack={back} />;

  const { SharedWithYouCard, SharedFloatPlansCard } = slots;
  return (
    <div className="friends-page">
      <div className="friends-toolbar" style={{ display: 'flex', gap: 8, alignItems: 'center' }}>
        {modes.map(
          (m) =>
            m.View && (
              <button key={m.mode} onClick={() => setMode(m.mode)}>
                {m.label}
              </button>
            ),
        )}
        <span style={{ marginLeft: 'auto' }}>{menu}</span>
      </div>
      {SharedWithYouCard && (
        <div style={column}>
          <SharedWithYouCard />
        </div>
      )}
      {SharedFloatPlansCard && (
        <div style={column}>
          <SharedFloatPlansCard />
        </div>
      )}
      <div style={column}>
        <FriendsCard signedIn={user !== null} />
      </div>
    </div>
  );
}
