// The Friends view with the app's vehicle menu in its toolbar, loaded as one piece.
import {
  fillFriendsSlots,
  FriendsMap,
  FriendsPage,
  SharedWithYouCard,
  SocialSettingsPage,
} from '../friends';
import { SharedFloatPlansCard } from '../planner/SharedFloatPlansCard';
import { VehicleMenu } from './VehicleMenu';

fillFriendsSlots({
  SharedWithYouCard,
  SharedFloatPlansCard,
  FriendsMap,
  SocialSettings: SocialSettingsPage,
});

export function FriendsView({ user }: { user: { uid: string } | null }) {
  return <FriendsPage user={user} menu={<VehicleMenu />} />;
}
