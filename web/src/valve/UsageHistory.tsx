// The valve panel's statistics dialog and the settings block that clears a valve's history.
import { useState } from 'react';
import { getActiveVehicleId } from '../core/VehicleManager';
import { getDisplayTimeZone } from '../core/vehicleLocation';
import { Modal } from '../ui/Modal';
import { formatVolume, USAGE_RANGES, usageRows, volumeUnit, type UsageRange } from './usageStats';
import { clearResultText, clearValveHistory, type UsageHistory } from './valveHistory';

export const BACKUP_SENTENCE = 'It is backed up to the cloud and restored on your other devices.';
export const NO_DATA_TEXT = 'No historical data available for this timeframe.';

const RANGE_LABELS: Record<UsageRange, string> = {
  hourly: 'Hourly',
  daily: 'Daily',
  weekly: 'Weekly',
  monthly: 'Monthly',
};

export interface UsageStatsDialogProps {
  usageHistory: UsageHistory;
  onClose: () => void;
  /** The time the ages are counted from; the dialog's opening by default. */
  now?: number;
}

export function UsageStatsDialog({ usageHistory, onClose, now }: UsageStatsDialogProps) {
  const [range, setRange] = useState<UsageRange>('daily');
  const unit = volumeUnit();
  const [openedAt] = useState(() => now ?? Date.now());
  const rows = usageRows(usageHistory, range, openedAt);
  const largest = rows.reduce((m, r) => Math.max(m, r.litres), 0);
  return (
    <Modal
      title="📊 Usage Statistics"
      actions={
        <button type="button" className="btn-secondary" onClick={onClose}>
          Close
        </button>
      }
    >
      <p>{`Water volume consumed (${unit}).`}</p>
      <p style={{ fontSize: '0.85em' }}>
        <strong>Note:</strong>
        {' This is only historical data recorded '}
        <em>while the app is open and connected</em>
        {`. ${BACKUP_SENTENCE}`}
        {` Times shown in ${getDisplayTimeZone()}.`}
      </p>
      <div role="tablist" style={{ display: 'flex', gap: 4 }}>
        {USAGE_RANGES.map((r) => (
          <button
            key={r}
            type="button"
            role="tab"
            aria-selected={r === range}
            className={r === range ? 'btn-primary' : 'btn-secondary'}
            onClick={() => setRange(r)}
          >
            {RANGE_LABELS[r]}
          </button>
        ))}
      </div>
      {rows.length === 0 ? (
        <p>{NO_DATA_TEXT}</p>
      ) : (
        <ul aria-label="Usage" style={{ listStyle: 'none', padding: 0 }}>
          {rows.map((row) => (
            <li key={row.label} style={{ display: 'flex', alignItems: 'center', gap: 8 }}>
              <span style={{ minWidth: 120 }}>{row.label}</span>
              <span
                data-testid="usage-bar"
                style={{
                  height: 8,
                  width: `${largest > 0 ? (row.litres / largest) * 100 : 0}%`,
                  maxWidth: '50%',
                  background: 'var(--accent, #3b82f6)',
                }}
              />
              <span>{`${formatVolume(row.litres, unit)} ${unit}`}</span>
            </li>
          ))}
        </ul>
      )}
    </Modal>
  );
}

type ClearPhase = 'idle' | 'asking' | 'clearing';

/** The settings block "Usage history" of one valve (keyed by its history id). */
export function UsageHistoryCard({ deviceId }: { deviceId: string }) {
  const [phase, setPhase] = useState<ClearPhase>('idle');
  const [status, setStatus] = useState('');
  const reset = async () => {
    setPhase('clearing');
    const result = await clearValveHistory(getActiveVehicleId(), deviceId);
    setStatus(clearResultText(result));
    setPhase('idle');
  };
  return (
    <div className="glass-card" role="group" aria-label="Usage history">
      <h4 style={{ marginTop: 0 }}>Usage history</h4>
      <p>
        Clears this valve&apos;s water-usage chart on every device, so it restarts on freshly
        measured data. Older entries recorded before v1.0.82 can mix two measurement scales;
        clearing is the clean fix. The event log is kept.
      </p>
      {phase === 'idle' ? (
        <button type="button" className="btn-secondary" onClick={() => setPhase('asking')}>
          Reset usage history…
        </button>
      ) : (
        <div>
          <p>This deletes the recorded usage history for this valve. Sure?</p>
          <button
            type="button"
            className="btn-primary"
            disabled={phase === 'clearing'}
            onClick={() => void reset()}
          >
            {phase === 'clearing' ? 'Clearing…' : 'Yes, reset it'}
          </button>
          <button
            type="button"
            className="btn-secondary"
            disabled={phase === 'clearing'}
            onClick={() => setPhase('idle')}
          >
            Cancel
          </button>
        </div>
      )}
      {status && <p role="status">{status}</p>}
    </div>
  );
}
