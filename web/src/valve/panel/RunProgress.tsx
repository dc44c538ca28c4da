// "Active Run Progress", shown while the valve waters.
import type { VolumeView } from './runInfo';

export interface RunProgressProps {
  startedExternally: boolean;
  timeRemaining: string;
  /** Percent done, or null while the run's length is unknown. */
  percent: number | null;
  consumed: VolumeView;
  limitSuffix: string;
  volumeRemaining: string;
  onReset: () => void;
  disabled: boolean;
}

export function RunProgress(p: RunProgressProps) {
  return (
    <section className="glass-card" aria-label="Active Run Progress">
      <h4 style={{ marginTop: 0 }}>
        Active Run Progress{p.startedExternally ? ' (Started Externally)' : ''}
      </h4>
      <div>
        Time Remaining: <strong data-testid="run-time-remaining">{p.timeRemaining}</strong>
      </div>
      {p.percent !== null && (
        <div
          className="meter"
          role="progressbar"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={Math.round(p.percent)}
        >
          <div className="meter-fill" style={{ width: `${p.percent}%` }} />
        </div>
      )}
      <div data-testid="run-consumed">
        Volume Consumed: {`${p.consumed.value} ${p.consumed.unit}${p.limitSuffix}`}
      </div>
      <div>
        Volume Remaining: <span data-testid="run-volume-remaining">{p.volumeRemaining}</span>
      </div>
      <button type="button" className="btn-secondary" disabled={p.disabled} onClick={p.onReset}>
        ⏱️ Reset Timer &amp; Volume
      </button>
    </section>
  );
}
