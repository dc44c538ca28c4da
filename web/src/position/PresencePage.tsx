// The Presence section: the presence card, then the zone card.
import { PresenceCard } from './PresenceCard';
import { SecurityZoneCard } from './SecurityZoneCard';

export function PresencePage() {
  return (
    <div className="stack">
      <PresenceCard />
      <SecurityZoneCard />
    </div>
  );
}
