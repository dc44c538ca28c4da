// The Trip Settings view: the planner settings card under a header that goes back to the
// planner.
import type { ReactNode } from 'react';
import { PlannerSettingsCard } from './PlannerSettingsCard';

export interface TripSettingsPageProps {
  onBack?: () => void;
  /** The app's vehicle menu, placed in the header. */
  menu?: ReactNode;
}

export function TripSettingsPage({ onBack, menu }: TripSettingsPageProps) {
  return (
    <div className="page trip-settings">
      <header style={{ display: 'flex', alignItems: 'center', gap: 12, flexWrap: 'wrap' }}>
        <button type="button" onClick={onBack}>
          ← Trip Planner
        </button>
        <h1 style={{ flex: 1 }}>Trip Settings</h1>
        {menu}
      </header>
      <PlannerSettingsCard />
    </div>
  );
}
