// The places where other features plug into the Friends view. Each renders nothing until it is
// filled (before the view first renders); a mode whose slot is empty has no toolbar button.
import type { ComponentType } from 'react';

export interface FriendsModeProps {
  /** Back to the list. */
  onBack: () => void;
}

export interface FriendsSlots {
  /** Positions shared with the user, above the friends cards. */
  SharedWithYouCard: ComponentType | null;
  /** Float plans shared with the user. */
  SharedFloatPlansCard: ComponentType | null;
  /** The Friends map. */
  FriendsMap: ComponentType<FriendsModeProps> | null;
  /** Social settings. */
  SocialSettings: ComponentType<FriendsModeProps> | null;
  /** Messaging. */
  Messaging: ComponentType<FriendsModeProps> | null;
}

const slots: FriendsSlots = {
  SharedWithYouCard: null,
  SharedFloatPlansCard: null,
  FriendsMap: null,
  SocialSettings: null,
  Messaging: null,
};

export function fillFriendsSlots(filled: Partial<FriendsSlots>): void {
  Object.assign(slots, filled);
}

export function friendsSlots(): Readonly<FriendsSlots> {
  return slots;
}
