// A new group conversation of friend vessels, under a name.
import { useEffect, useRef, useState } from 'react';
import { listFriendOfVehicles, type FriendVehicle } from '../friends';
import { createGroupThread } from './messaging';

export interface NewGroupFormProps {
  vid: string;
  onBack: () => void;
  onOpen: (threadId: string) => void;
}

const TITLE_MAX = 60;

export function NewGroupForm({ vid, onBack, onOpen }: NewGroupFormProps) {
  const [vessels, setVessels] = useState<FriendVehicle[] | null>(null);
  const [title, setTitle] = useState('');
  const [chosen, setChosen] = useState<string[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    listFriendOfVehicles()
      .then((v) => v.filter((x) => x.vehicleId !== vid))
      .catch(() => [])
      .then((v) => mounted.current && setVessels(v));
    return () => {
      mounted.current = false;
    };
  }, [vid]);

  const toggle = (id: string) =>
    setChosen((c) => (c.includes(id) ? c.filter((x) => x !== id) : [...c, id]));

  const create = async () => {
    setBusy(true);
    setError('');
    const r = await createGroupThread(vid, title, chosen);
    if (!mounted.current) return;
    setBusy(false);
    if (r.ok && r.threadId) onOpen(r.threadId);
    else setError(r.error || 'Could not create the group.');
  };

  return (
    <div className="new-group">
      <button onClick={onBack}>← Back</button>
      <h2>New group</h2>
      <p>
        You add <b>vessels</b>, not people — everyone with crew access to each boat joins the
        conversation.
      </p>
      <input
        type="text"
        placeholder="Group name"
        maxLength={TITLE_MAX}
        value={title}
        onChange={(e) => setTitle(e.target.value)}
      />
      {vessels?.length === 0 && <p>No friend vessels yet.</p>}
      {vessels?.map((v) => (
        <label key={v.vehicleId} style={{ display: 'block' }}>
          <input
            type="checkbox"
            checked={chosen.includes(v.vehicleId)}
            onChange={() => toggle(v.vehicleId)}
          />{' '}
          🛥 {v.vehicleName || v.vehicleId}
        </label>
      ))}
      <button disabled={busy} onClick={() => void create()}>
        Create group
      </button>
      {error && (
        <p className="error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
