// The Friends view with the app's vehicle menu in its toolbar, loaded as one piece.
import { FriendsPage } from '../friends';
import { VehicleMenu } from './VehicleMenu';

export function FriendsView({ user }: { user: { uid: string } | null }) {
  return <FriendsPage user={user} menu={<VehicleMenu />} />;
}
