// The testing bar under the header: fires the simulated events into the device logs. Switched
// on by hand (`lt_event_sim`); its collapsed state is kept across reloads.
import { useState } from 'react';
import { getItem, setItem } from '../core/profileStorage';
import { dispatchSettingsUpdated } from '../core/windowEvents';
import { useSavedFlash } from '../ui/useSavedFlash';
import {
  fireAllSimEvents,
  fireSimEvent,
  SIM_EVENTS,
  SIM_GROUPS,
  TONE_COLOURS,
  type SimEvent,
} from './simEvents';

export const SIM_COLLAPSED_KEY = 'lt_sim_collapsed';
export const SIM_BAR_TITLE = '🧪 Event simulator (testing) — fire an event:';
/** How long "▶ <label>" shows after an action. */
export const LAST_ACTION_MS = 1_800;

const isCollapsed = () => getItem(SIM_COLLAPSED_KEY) === '1';

export function EventSimulatorBar() {
  const [collapsed, setCollapsed] = useState(isCollapsed);
  const last = useSavedFlash(LAST_ACTION_MS);
  const shown = (label: string) => last.mark({ text: `▶ ${label}`, tone: 'ok' });

  const fire = (event: SimEvent) => {
    fireSimEvent(event);
    shown(event.label);
  };
  const toggle = () => {
    const next = !collapsed;
    setItem(SIM_COLLAPSED_KEY, next ? '1' : '0');
    setCollapsed(next);
  };

  return (
    <section
      className="glass-card event-sim-bar"
      aria-label="Event simulator"
      style={{ margin: '4px 16px', padding: '8px 12px' }}
    >
      <div style={{ display: 'flex', flexWrap: 'wrap', alignItems: 'center', gap: 8 }}>
        <span>{SIM_BAR_TITLE}</span>
        {last.note ? <strong className="event-sim-last">{last.note.text}</strong> : null}
        <span style={{ flex: 1 }} />
        <button
          type="button"
          className="btn-secondary"
          onClick={() => {
            fireAllSimEvents();
            shown('All events');
          }}
        >
          ⚡ Fire all
        </button>
        <button
          type="button"
          className="btn-secondary"
          onClick={() => {
            dispatchSettingsUpdated();
            shown('Reset');
          }}
        >
          ↺ Reset
        </button>
        <button type="button" className="btn-secondary" aria-expanded={!collapsed} onClick={toggle}>
          {collapsed ? 'Show ▾' : 'Hide ▴'}
        </button>
      </div>
      {collapsed ? null : (
        <div style={{ display: 'flex', flexWrap: 'wrap', gap: 16, marginTop: 8 }}>
          {SIM_GROUPS.map((group) => {
            const events = SIM_EVENTS.filter((e) => e.group === group.name);
            if (events.length === 0) return null;
            return (
              <div
                key={group.name}
                role="group"
                aria-label={group.name}
                style={{ display: 'flex', flexDirection: 'column', gap: 4 }}
              >
                <strong>{`${group.icon} ${group.name}`}</strong>
                {events.map((event) => (
                  <button
                    type="button"
                    key={event.id}
                    className="tile-btn"
                    title={event.message}
                    style={{ color: TONE_COLOURS[event.tone], textAlign: 'left' }}
                    onClick={() => fire(event)}
                  >
                    {`${event.icon} ${event.label}`}
                  </button>
                ))}
              </div>
            );
          })}
        </div>
      )}
    </section>
  );
}
