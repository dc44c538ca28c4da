// Starting a conversation with a friend vessel: who is reachable (the cloud decides), opening
// the vessel thread, and the people aboard open to direct messages.
import { useEffect, useRef, useState } from 'react';
import { listFriendOfVehicles, type FriendVehicle } from '../friends';
import {
  listDmTargets,
  resolveMessagingTarget,
  type DmTarget,
  type ResolveResult,
} from './messaging';

export interface NewVesselMessageProps {
  vid: string;
  onBack: () => void;
  onOpen: (threadId: string) => void;
}

const NOBODY_OPEN =
  'Nobody aboard is open to direct messages yet. Message the vessel first — direct messages open once someone there has replied to you.';

interface Row {
  vehicle: FriendVehicle;
  reach: ResolveResult;
}

export function NewVesselMessage({ vid, onBack, onOpen }: NewVesselMessageProps) {
  const [rows, setRows] = useState<Row[] | null>(null);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [people, setPeople] = useState<Record<string, DmTarget[]>>({});
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    void (async () => {
      let vehicles: FriendVehicle[] = [];
      try {
        vehicles = (await listFriendOfVehicles()).filter((v) => v.vehicleId !== vid);
      } catch {
        vehicles = [];
      }
      const reach = await Promise.all(
        vehicles.map((v) => resolveMessagingTarget(vid, v.vehicleId)),
      );
      if (mounted.current)
        setRows(vehicles.map((vehicle, i) => ({ vehicle, reach: reach[i] ?? { ok: false } })));
    })();
    return () => {
      mounted.current = false;
    };
  }, [vid]);

  const open = async (target: string) => {
    const r = await resolveMessagingTarget(vid, target);
    if (!mounted.current) return;
    if (r.ok && r.threadId) onOpen(r.threadId);
    else
      setErrors((e) => ({
        ...e,
        [target]: r.reason || r.error || 'Cannot message that vessel.',
      }));
  };

  const showPeople = async (target: string) => {
    const targets = await listDmTargets(vid, target);
    if (mounted.current) setPeople((p) => ({ ...p, [target]: targets }));
  };

  return (
    <div className="new-vessel-message">
      <button onClick={onBack}>← Back</button>
      <h2>Message a vessel</h2>
      {rows === null && <p>Checking who is reachable…</p>}
      {rows?.length === 0 && (
        <p>You are not friends with any vessels yet. Add a friend from the Friends list first.</p>
      )}
      {rows?.map(({ vehicle, reach }) => {
        const id = vehicle.vehicleId;
        return (
          <div key={id} className="card" style={{ marginTop: 8 }}>
            <div style={{ display: 'flex', gap: 8, alignItems: 'center' }}>
              <span>🛥 {reach.name || vehicle.vehicleName || id}</span>
              <button disabled={!reach.ok} onClick={() => void open(id)}>
                Message
              </button>
              <button onClick={() => void showPeople(id)}>People…</button>
            </div>
            {!reach.ok && reach.reason && <p className="hint">{reach.reason}</p>}
            {errors[id] && (
              <p className="error" role="alert">
                {errors[id]}
              </p>
            )}
            {people[id] &&
              (people[id].length === 0 ? (
                <p className="hint">{NOBODY_OPEN}</p>
              ) : (
                <ul>
                  {people[id].map((t) => (
                    <li key={t.uid}>✉️ {t.name}</li>
                  ))}
                </ul>
              ))}
          </div>
        );
      })}
    </div>
  );
}
