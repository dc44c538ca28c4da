// The Friends view with the app's vehicle menu in its toolbar, loaded as one piece.
import { fillFriendsSlots, FriendsPage, SharedWithYouCard } from '../friends';
import { SharedFloatPlansCard } from '../planner/SharedFloatPlansCard';
import { VehicleMenu } from './VehicleMenu';

fillFriendsSlots({ SharedWithYouCard, SharedFloatPlansCard });

export function FriendsView({ user }: { user: { uid: string } | null }) {
  return <FriendsPage user={user} menu={<VehicleMenu />} />;
}
