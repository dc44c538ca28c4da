// Blocking the other vessel of a thread, with or without a report to our team.
import { useState } from 'react';
import { blockVessel } from './messaging';

export interface BlockPanelProps {
  vid: string;
  blockedVid: string;
  /** The vessel as the thread names it. */
  name: string;
  onCancel: () => void;
  /** A refusal's text; the panel closes. */
  onRefused: (text: string) => void;
  onBlocked: () => void;
}

const REASON_MAX = 500;

export function BlockPanel({
  vid,
  blockedVid,
  name,
  onCancel,
  onRefused,
  onBlocked,
}: BlockPanelProps) {
  const [reason, setReason] = useState('');
  const [busy, setBusy] = useState(false);

  const block = async (report: boolean) => {
    setBusy(true);
    const r = await blockVessel(vid, blockedVid, report, reason);
    setBusy(false);
    if (r.ok) onBlocked();
    else onRefused(r.error || 'Could not block.');
  };

  return (
    <section className="card block-panel" style={{ marginTop: 8 }}>
      <h3>Block {name}?</h3>
      <p>
        Blocking stops this vessel and <b>everyone aboard it</b>, direct messages included. Becoming
        friends with them again clears the block.
      </p>
      <label>
        Reason (only sent if you report)
        <textarea
          maxLength={REASON_MAX}
          value={reason}
          onChange={(e) => setReason(e.target.value)}
        />
      </label>
      <p className="hint">
        Reporting opens a support ticket for our team and includes the last day of this
        conversation, both sides, so it can be reviewed in context.
      </p>
      <button disabled={busy} onClick={onCancel}>
        Cancel
      </button>{' '}
      <button disabled={busy} onClick={() => void block(false)}>
        Block
      </button>{' '}
      <button disabled={busy} onClick={() => void block(true)}>
        Report and block
      </button>
    </section>
  );
}
