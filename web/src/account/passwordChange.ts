// Changing the password of a signed-in e-mail account (the Account page's form).
import { reauthenticateWithPassword, updateCurrentPassword } from '../core/auth';
import { passwordChangeErrorText } from './texts';

export interface PasswordChange {
  /** Absent when a password is added to an account that has none. */
  currentPassword?: string;
  newPassword: string;
  confirmPassword: string;
}

/** The first rule `change` breaks, as its text; null when it keeps them all. */
export function validatePasswordChange(change: PasswordChange): string | null {
  if (change.newPassword.length < 6) return 'New password must be at least 6 characters.';
  if (change.confirmPassword !== change.newPassword) return 'New passwords do not match.';
  if (change.currentPassword !== undefined && change.newPassword === change.currentPassword) {
    return 'New password must differ from the current one.';
  }
  return null;
}

export interface PasswordChangeActions {
  reauthenticate(currentPassword: string): Promise<void>;
  updatePassword(newPassword: string): Promise<void>;
}

const accountActions: PasswordChangeActions = {
  reauthenticate: reauthenticateWithPassword,
  updatePassword: updateCurrentPassword,
};

export type PasswordChangeResult = { ok: true } | { ok: false; error: string };

export async function changePassword(
  change: PasswordChange,
  actions: PasswordChangeActions = accountActions,
): Promise<PasswordChangeResult> {
  const invalid = validatePasswordChange(change);
  if (invalid) return { ok: false, error: invalid };
  try {
    await actions.reauthenticate(change.currentPassword ?? '');
    await actions.updatePassword(change.newPassword);
    return { ok: true };
  } catch (e) {
    return { ok: false, error: passwordChangeErrorText(e) };
  }
}
