// The warning that stands instead of the Trip Planner until it is acknowledged: a dialog over the
// whole window whose one button keeps the focus.
import { useEffect, useRef, type KeyboardEvent } from 'react';

export const NAV_WARNING_TITLE = 'Do not use this for navigation';
export const NAV_WARNING_BUTTON = 'I understand — this is not for navigation';

const backdrop = {
  position: 'fixed',
  inset: 0,
  zIndex: 2147483000,
  background: 'rgba(4, 8, 20, 0.94)',
  display: 'flex',
  alignItems: 'center',
  justifyContent: 'center',
  padding: 16,
  overflowY: 'auto',
} as const;

export function NavigationWarning({ onAcknowledge }: { onAcknowledge: () => void }) {
  const button = useRef<HTMLButtonElement>(null);
  useEffect(() => button.current?.focus(), []);

  // The button is the only thing to reach: Tab and Shift+Tab stay on it.
  const keepFocus = (e: KeyboardEvent) => {
    if (e.key !== 'Tab') return;
    e.preventDefault();
    button.current?.focus();
  };

  return (
    <div style={backdrop} data-testid="nav-warning-backdrop">
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="nav-warning-title"
        className="glass-card"
        style={{ maxWidth: 560, padding: 24 }}
        onKeyDown={keepFocus}
      >
        <h2 id="nav-warning-title">{NAV_WARNING_TITLE}</h2>
        <p>
          This is a planning tool. It is <b>not a navigation system</b>, and it is not a substitute
          for official charts, a chart plotter, or your own judgement on the water.
        </p>
        <p>
          What it draws comes from chart data that may be wrong, out of date, or missing entirely:
        </p>
        <ul>
          <li>
            Depths shown are what a chart <i>recorded</i>, not what is under your boat today.
          </li>
          <li>It is not corrected for Notices to Mariners, and knows nothing of recent changes.</li>
          <li>No tides, no currents, no weather, no water levels.</li>
          <li>
            No traffic, no rules of the road, no local knowledge, no aids that have moved or failed.
          </li>
          <li>
            Where no chart data exists it says so — and “nothing known” is never “deep enough”.
          </li>
        </ul>
        <p>
          You are responsible for the safety of your vessel and everybody aboard. Verify any route
          against official charts and current information before you leave the dock.
        </p>
        <button ref={button} type="button" className="btn-primary" onClick={onAcknowledge}>
          {NAV_WARNING_BUTTON}
        </button>
      </div>
    </div>
  );
}
