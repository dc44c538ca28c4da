// The Crew Sharing tab: the crew panel, then how crew differ from friends.
import { emitWindowEvent } from '../core/windowEvents';
import { slots, type CrewSharingSlotProps } from './slots';

export function CrewTab(props: CrewSharingSlotProps) {
  return (
    <div className="stack">
      <slots.CrewSharingPanel {...props} />
      <div className="glass-card">
        <p style={{ marginTop: 0 }}>
          Crew are the people who help you run the vehicle — they get a role and can operate things.
          Friends are different: they see where you are, and can accept your anchor, high-water and
          low-battery alerts for up to 24 hours. Friends have their own page.
        </p>
        <button
          type="button"
          className="btn-secondary"
          onClick={() => emitWindowEvent('navigate_view', 'friends')}
        >
          Open Friends →
        </button>
      </div>
    </div>
  );
}
