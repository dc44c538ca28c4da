// What the messaging feature offers: its data layer, the Friends view's messages mode and the
// two Social settings cards.
export * from './messaging';
export { MessagesView } from './MessagesView';
export { ThreadView } from './ThreadView';
export { MessagingCard } from './MessagingCard';
export { BlockedVesselsCard } from './BlockedVesselsCard';
