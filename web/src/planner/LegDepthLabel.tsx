// The charted depth verdict of one leg, as the route card's table shows it.
import type { DepthVerdict } from './plannerSettings';

export const LEG_DEPTH_LABELS: Readonly<Record<DepthVerdict, { text: string; color: string }>> =
  Object.freeze({
    // The map's `shallow` pink: an obstruction on a leg must not read as a mere orange warning.
    hazard: { text: 'Charted obstruction', color: '#ff2e9a' },
    shallow: { text: 'Shallower than needed', color: 'var(--accent-orange)' },
    clear: { text: 'Charted deeper', color: 'var(--accent-cyan)' },
    unknown: { text: 'Not checked', color: 'var(--text-muted)' },
  });

export function LegDepthLabel({ verdict }: { verdict: DepthVerdict | null | undefined }) {
  const label = verdict ? LEG_DEPTH_LABELS[verdict] : undefined;
  if (!label) return <span className="leg-depth">—</span>;
  return (
    <span className="leg-depth" style={{ color: label.color }}>
      {label.text}
    </span>
  );
}
