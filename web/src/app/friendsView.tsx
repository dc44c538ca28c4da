// The Friends view with the app's vehicle menu in its toolbar, loaded as one piece.
import {
  fillFriendsSlots,
  fillSocialSettingsSlots,
  FriendsMap,
  FriendsPage,
  SharedWithYouCard,
  SocialSettingsPage,
} from '../friends';
import { BlockedVesselsCard, MessagesView, MessagingCard } from '../messaging';
import { SharedFloatPlansCard } from '../planner/SharedFloatPlansCard';
import { VehicleMenu } from './VehicleMenu';

fillFriendsSlots({
  SharedWithYouCard,
  SharedFloatPlansCard,
  FriendsMap,
  SocialSettings: SocialSettingsPage,
  Messaging: MessagesView,
});
fillSocialSettingsSlots({ MessagingCard, BlockedVesselsCard });

export function FriendsView({ user }: { user: { uid: string } | null }) {
  return <FriendsPage user={user} menu={<VehicleMenu />} />;
}
