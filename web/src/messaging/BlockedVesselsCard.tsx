// The Social settings card of the vessels this one blocked; it shows only while there are some
// (or right after the last one was unblocked, to say so).
import { useEffect, useRef, useState } from 'react';
import type { SocialCardProps } from '../friends';
import { listBlockedVessels, unblockVessel, type BlockedVessel } from './messaging';

export function BlockedVesselsCard({ vid, busy }: SocialCardProps) {
  const [blocks, setBlocks] = useState<BlockedVessel[]>([]);
  const [outcome, setOutcome] = useState<{ text: string; error: boolean } | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    void listBlockedVessels(vid).then((b) => mounted.current && setBlocks(b));
    return () => {
      mounted.current = false;
    };
  }, [vid]);

  const unblock = async (blockedVid: string) => {
    const r = await unblockVessel(vid, blockedVid);
    if (!mounted.current) return;
    if (r.ok) {
      setBlocks((b) => b.filter((x) => x.vehicleId !== blockedVid));
      setOutcome({ text: 'Unblocked.', error: false });
    } else {
      setOutcome({ text: r.error || 'Something went wrong.', error: true });
    }
  };

  if (blocks.length === 0 && !outcome) return null;
  return (
    <section className="card" style={{ marginTop: 12 }}>
      <h3>Blocked vessels</h3>
      <p>These vessels — and everyone aboard them — cannot message this boat.</p>
      {blocks.map((b) => (
        <div key={b.vehicleId} style={{ display: 'flex', gap: 8, alignItems: 'center' }}>
          <span>
            {b.vehicleId}
            {b.reported && ' · reported'}
          </span>
          <button disabled={busy} onClick={() => void unblock(b.vehicleId)}>
            Unblock
          </button>
        </div>
      ))}
      {outcome && (
        <p className={outcome.error ? 'error' : 'hint'} role={outcome.error ? 'alert' : 'status'}>
          {outcome.text}
        </p>
      )}
    </section>
  );
}
