// The planner's two views with the app's vehicle menu in their headers, loaded as one piece.
import { TripPlannerView } from '../planner/TripPlannerView';
import { TripSettingsPage } from '../planner/TripSettingsPage';
import { VehicleMenu } from './VehicleMenu';

export function TripsView() {
  return <TripPlannerView startOnRoute={false} menu={<VehicleMenu />} />;
}

export function TripSettingsView({ onBack }: { onBack?: () => void }) {
  return <TripSettingsPage onBack={onBack} menu={<VehicleMenu />} />;
}
