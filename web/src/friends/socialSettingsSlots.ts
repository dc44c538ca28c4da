// Where the messaging feature plugs its cards into Social settings. Each renders nothing until
// it is filled.
import type { ComponentType } from 'react';
import type { VesselProfile } from './vesselProfile';

export interface SocialCardProps {
  vid: string;
  profile: VesselProfile;
  /** The page's one busy flag: every input of the page is disabled while it is set. */
  busy: boolean;
  setBusy: (busy: boolean) => void;
  /** Loads the profile again (after a save). */
  reload: () => Promise<void>;
}

export interface SocialSettingsSlots {
  /** Who may message the vessel. */
  MessagingCard: ComponentType<SocialCardProps> | null;
  /** The vessels this one has blocked; it shows itself only when there are some. */
  BlockedVesselsCard: ComponentType<SocialCardProps> | null;
}

const slots: SocialSettingsSlots = { MessagingCard: null, BlockedVesselsCard: null };

export function fillSocialSettingsSlots(filled: Partial<SocialSettingsSlots>): void {
  Object.assign(slots, filled);
}

export function socialSettingsSlots(): Readonly<SocialSettingsSlots> {
  return slots;
}
