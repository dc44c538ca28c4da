// What the friends feature offers other features: the friend and watch operations, location
// shares, the view and its slots, and the sharing cards.
export * from './friends';
export { FriendsPage, type FriendsMode, type FriendsPageProps } from './FriendsPage';
export { fillFriendsSlots, type FriendsModeProps, type FriendsSlots } from './friendsSlots';
export * from './locationShares';
export { LocationShareCard } from './LocationShareCard';
export { SharedWithYouCard } from './SharedWithYouCard';
export { FriendsMap } from './FriendsMap';
export { SocialSettingsPage } from './SocialSettingsPage';
export {
  fillSocialSettingsSlots,
  type SocialCardProps,
  type SocialSettingsSlots,
} from './socialSettingsSlots';
export * from './vesselProfile';
export { resizePhoto, type PhotoCodec } from './photo';
export { discoveryRadiusForView, FRIENDS_MAP_COLORS, friendsMapMarkers } from './discovery';
export { sharePairingCode } from './pairingCode';
