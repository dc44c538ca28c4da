// "Where the data went": the router's WAN usage this billing cycle by link, with the share that
// avoided the data plan. A reload keeps the last rows in view until the new ones arrive.
import { useEffect, useState } from 'react';
import { fetchWanUsage, usageSummary, type WanKind, type WanUsage } from './wanUsage';

const COLOURS: Record<WanKind, string> = {
  cellular: 'var(--accent-orange)',
  wifi: 'var(--accent-emerald)',
  wired: 'var(--accent-blue)',
};

export interface WanUsageViewProps {
  deviceId: string;
  /** Replaces the cloud read (tests). */
  load?: (deviceId: string) => Promise<WanUsage | null>;
}

export function WanUsageView({ deviceId, load = fetchWanUsage }: WanUsageViewProps) {
  const [usage, setUsage] = useState<WanUsage | null>(null);
  const [loading, setLoading] = useState(true);
  const [round, setRound] = useState(0);

  useEffect(() => {
    let live = true;
    void load(deviceId)
      .catch(() => null)
      .then((next) => {
        // A read that ends after unmount or a change of router changes nothing.
        if (!live) return;
        setUsage(next);
        setLoading(false);
      });
    return () => {
      live = false;
    };
  }, [deviceId, load, round]);

  const reload = () => {
    setLoading(true);
    setRound((r) => r + 1);
  };

  const view = usage ? usageSummary(usage) : null;
  return (
    <div className="glass-card" role="group" aria-label="Where the data went">
      <div style={{ display: 'flex', alignItems: 'center', justifyContent: 'space-between' }}>
        <h3 style={{ margin: 0 }}>📊 Where the data went</h3>
        <button type="button" className="btn-secondary" disabled={loading} onClick={reload}>
          Reload
        </button>
      </div>
      {view ? (
        <>
          {view.total > 0 ? (
            <div
              aria-hidden="true"
              style={{
                display: 'flex',
                height: 8,
                borderRadius: 4,
                overflow: 'hidden',
                margin: '10px 0',
                background: 'var(--bg-secondary)',
              }}
            >
              {view.rows.map((r) => (
                <div
                  key={r.kind}
                  data-kind={r.kind}
                  style={{ width: `${r.share * 100}%`, background: COLOURS[r.kind] }}
                />
              ))}
            </div>
          ) : null}
          <ul style={{ listStyle: 'none', margin: 0, padding: 0, fontSize: 13 }}>
            {view.rows.map((r) => (
              <li key={r.kind} data-kind={r.kind} style={{ display: 'flex', gap: 8 }}>
                <span style={{ color: COLOURS[r.kind] }}>●</span>
                <span>
                  {r.label}
                  {r.note ? ` (${r.note})` : ''}
                </span>
                <span style={{ marginLeft: 'auto' }}>{r.amount}</span>
              </li>
            ))}
          </ul>
          <p style={{ margin: '8px 0 0', fontSize: 13 }}>{view.summary}</p>
          <p style={{ margin: '6px 0 0', fontSize: 12, color: 'var(--text-muted)' }}>
            {view.footer}
          </p>
        </>
      ) : null}
    </div>
  );
}
