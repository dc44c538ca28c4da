// The places where other features plug into the Account page. Each renders nothing until it is
// filled (before the page first renders); the page reads them when it renders.
import type { ComponentType } from 'react';

export interface DeleteAccountControlProps {
  /** What deleting the account does, shown above the control. */
  intro: string;
}

export interface AccountSlots {
  // The Danger Zone's control (account deletion).
  DeleteAccountControl: ComponentType<DeleteAccountControlProps> | null;
}

const slots: AccountSlots = { DeleteAccountControl: null };

export function fillAccountSlots(filled: Partial<AccountSlots>): void {
  Object.assign(slots, filled);
}

export function accountSlots(): Readonly<AccountSlots> {
  return slots;
}
