// The line that offers the event simulator on the demo vehicle while it is off, so the demo's
// alarms can be tried without editing the profile by hand.
import { setItem } from '../core/profileStorage';
import { dispatchSettingsUpdated } from '../core/windowEvents';

export const SIM_KEY = 'lt_event_sim';
export const SIM_OFFER_TEXT = '🧪 Try the demo vehicle’s alarms with the event simulator.';
export const SIM_OFFER_BUTTON = 'Show the event simulator';

export function EventSimulatorOffer() {
  return (
    <section
      className="glass-card event-sim-offer"
      aria-label="Event simulator offer"
      style={{
        margin: '4px 16px',
        padding: '8px 12px',
        display: 'flex',
        gap: 8,
        alignItems: 'center',
        flexWrap: 'wrap',
      }}
    >
      <span style={{ flex: 1 }}>{SIM_OFFER_TEXT}</span>
      <button
        type="button"
        className="btn-secondary"
        onClick={() => {
          setItem(SIM_KEY, '1');
          dispatchSettingsUpdated();
        }}
      >
        {SIM_OFFER_BUTTON}
      </button>
    </section>
  );
}
