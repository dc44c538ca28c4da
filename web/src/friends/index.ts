// What the friends feature offers other features: the friend and watch operations, location
// shares, the view and its slots, and the sharing cards.
export * from './friends';
export { FriendsPage, type FriendsMode, type FriendsPageProps } from './FriendsPage';
export { fillFriendsSlots, type FriendsModeProps, type FriendsSlots } from './friendsSlots';
export * from './locationShares';
export { LocationShareCard } from './LocationShareCard';
export { SharedWithYouCard } from './SharedWithYouCard';
