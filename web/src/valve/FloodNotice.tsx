// The full-window notice of a flood shut-off. It covers the valve panel, so a failed close is
// shown here rather than only in the panel's error line, which the next poll clears.
export const FLOOD_NOTICE_SENTENCE =
  'A high water level was detected by the local flood sensor. The smart valve has been instructed to instantly stop water flow.';

export interface FloodNoticeProps {
  /** The session's `floodStopError`: why the flood's close failed, or null. */
  floodStopError: string | null;
  /**
   * "Acknowledge & Silence Alarm": the panel passes a function that clears the flag and
   * releases the latch, `() => { setIsFloodAlarmActive(false); setActiveAlarmSound(null); }`.
   */
  onAcknowledge: () => void;
}

/** Rendered by the panel while `isFloodAlarmActive` is set. */
export function FloodNotice({ floodStopError, onAcknowledge }: FloodNoticeProps) {
  return (
    <div
      role="alertdialog"
      aria-modal="true"
      aria-labelledby="flood-notice-title"
      style={{
        position: 'fixed',
        inset: 0,
        zIndex: 1000,
        display: 'flex',
        flexDirection: 'column',
        alignItems: 'center',
        justifyContent: 'center',
        gap: 16,
        padding: 24,
        textAlign: 'center',
        background: 'rgba(127, 17, 17, 0.96)',
        color: '#fff',
      }}
    >
      <div aria-hidden="true" style={{ fontSize: 64 }}>
        🌊 🚨 🌊
      </div>
      <h1 id="flood-notice-title" style={{ margin: 0 }}>
        Flood Detected!
      </h1>
      <p style={{ maxWidth: 560, margin: 0 }}>{FLOOD_NOTICE_SENTENCE}</p>
      {floodStopError ? (
        <p
          role="alert"
          style={{
            maxWidth: 560,
            margin: 0,
            padding: '8px 12px',
            borderRadius: 8,
            background: '#fff',
            color: 'var(--accent-red)',
            fontWeight: 600,
          }}
        >
          {floodStopError}
        </p>
      ) : null}
      <button type="button" className="btn-primary btn-danger-glow" onClick={onAcknowledge}>
        Acknowledge &amp; Silence Alarm
      </button>
    </div>
  );
}
