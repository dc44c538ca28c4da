// What the friends feature offers other features: the friend and watch operations, the view
// and its slots.
export * from './friends';
export { FriendsPage, type FriendsMode, type FriendsPageProps } from './FriendsPage';
export { fillFriendsSlots, type FriendsModeProps, type FriendsSlots } from './friendsSlots';
