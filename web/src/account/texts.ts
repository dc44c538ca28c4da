// What the sign-in screens say when something goes wrong. Every function takes the error (or
// its code) and gives the text the user sees; codes are matched the way the sign-in library
// reports them ("auth/…").

/** The code of a sign-in error, or "" when it has none. */
export function errorCode(error: unknown): string {
  if (typeof error === 'object' && error !== null && 'code' in error) {
    const code = (error as { code: unknown }).code;
    return typeof code === 'string' ? code : '';
  }
  return '';
}

/** The message of an error, or "" when it has none. */
export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'object' && error !== null && 'message' in error) {
    const message = (error as { message: unknown }).message;
    return typeof message === 'string' ? message : '';
  }
  return typeof error === 'string' ? error : '';
}

const CANCEL_CODES = [
  'auth/popup-closed-by-user',
  'auth/cancelled-popup-request',
  'auth/user-cancelled',
];

/** The provider named beside `provider` in the account-exists text. */
function otherProvider(provider: string): string {
  return provider === 'Google' ? 'Apple' : 'Google';
}

/**
 * The text for a failed federated sign-in with `provider` ("Google" on the desktop); null for a
 * cancellation, which shows nothing. `email` is the account address when one is known.
 */
export function signInErrorText(error: unknown, provider: string, email?: string): string | null {
  const code = errorCode(error);
  const message = errorMessage(error);
  if (CANCEL_CODES.includes(code) || /cancel/i.test(message)) return null;
  switch (code) {
    case 'auth/account-exists-with-different-credential': {
      const account = email
        ? `You already have a Berthlark account for ${email}.`
        : 'You already have a Berthlark account.';
      return `${account} Sign in the way you did originally — with ${otherProvider(provider)}, or with your email and password.`;
    }
    case 'auth/credential-already-in-use':
      return `That ${provider} account is already linked to a different Berthlark account. Sign out and sign back in with that one.`;
    case 'auth/network-request-failed':
      return `Could not reach ${provider} — check your connection and try again.`;
    case 'auth/operation-not-allowed':
      return `${provider} sign-in is not enabled for this app right now. Please use another method.`;
    default:
      return message.trim() || `${provider} authentication failed`;
  }
}

/** The card text of a pending link: how to finish connecting `provider` to the account. */
export function linkPromptText(provider: string, email?: string): string {
  const account = email
    ? `You already have a Berthlark account for ${email}.`
    : 'You already have a Berthlark account.';
  return `${account} Sign in below the way you did originally — with Google, or with your email and password — and we will add ${provider} sign-in to that same account. After that either one gets you in.`;
}

export function wrongAccountText(provider: string, email: string): string {
  return `You are signed in, but this is not the account the ${provider} sign-in was for (${email}), so nothing was connected.`;
}

/** The text for a failed link of a pending credential; null when there is nothing to say. */
export function linkErrorText(error: unknown, provider: string): string | null {
  switch (errorCode(error)) {
    case 'auth/credential-already-in-use':
      return `You are signed in. That ${provider} account is already connected to a different Berthlark account, so it was not connected to this one.`;
    case 'auth/provider-already-linked':
      return null;
    case 'auth/invalid-credential':
    case 'auth/user-token-expired':
      return `You are signed in, but the ${provider} sign-in expired before it could be connected. Tap Continue with ${provider} again next time you sign in to retry.`;
    default:
      return `You are signed in, but ${provider} sign-in could not be connected. Tap Continue with ${provider} again next time you sign in to retry.`;
  }
}

export function noAccountText(email?: string | null): string {
  return email
    ? `No Berthlark account exists for ${email}. Create one?`
    : 'No Berthlark account exists for that sign-in. Create one?';
}

/** After cancelling a new federated account; `providerId` is the user's first provider. */
export function noAccountCreatedText(providerId: string | undefined): string {
  const hint =
    providerId === 'google.com'
      ? ' Check which Google account you are signed into and try again.'
      : providerId === 'apple.com'
        ? ' Check which Apple Account you are signed into and try again.'
        : ' Check which account you signed in with and try again.';
  return `No account was created.${hint}`;
}

/** E-mail and password sign-in and sign-up failures. */
export function emailAuthErrorText(error: unknown, mode: 'signin' | 'signup'): string {
  const code = errorCode(error);
  if (mode === 'signin' && (code === 'auth/user-not-found' || code === 'auth/invalid-credential')) {
    return 'No account found for that email. Tap "Need an account? Sign Up" to create one.';
  }
  if (mode === 'signup' && code === 'auth/email-already-in-use') {
    return 'An account already exists for that email. Switch to Sign In.';
  }
  return errorMessage(error) || 'Authentication failed';
}

/** Failures of an e-mail action link (reset, confirmation, recovery). */
export function actionCodeErrorText(error: unknown): string {
  const code = errorCode(error);
  if (code.includes('expired-action-code')) {
    return 'This link has expired. Request a new one and try again.';
  }
  if (code.includes('invalid-action-code')) {
    return 'This link is no longer valid — it may have already been used. If you still need to change your password, request a new link.';
  }
  if (code.includes('user-disabled')) return 'This account has been disabled. Contact support.';
  if (code.includes('user-not-found')) return 'That account no longer exists.';
  if (code.includes('weak-password')) return 'Password is too weak.';
  return 'Something went wrong with this link. Request a new one and try again.';
}

export function passwordChangeErrorText(error: unknown): string {
  const code = errorCode(error);
  if (code.includes('wrong-password') || code.includes('invalid-credential')) {
    return 'Current password is incorrect.';
  }
  if (code.includes('too-many-requests')) return 'Too many attempts — please try again later.';
  if (code.includes('weak-password')) return 'New password is too weak.';
  if (code.includes('requires-recent-login')) {
    return 'For security, please sign out and back in, then retry.';
  }
  return errorMessage(error) || 'Could not change password.';
}

/** The short texts of contact verification error words (the Account page's contacts). */
export function verifyErrorText(word: string | null | undefined): string {
  switch (word) {
    case 'expired':
      return 'That code expired — send a new one.';
    case 'too_many_attempts':
      return 'Too many tries — send a new code.';
    case 'no_code':
      return 'No code pending — send one first.';
    case 'mismatch':
      return 'That code didn’t match — try again.';
    default:
      return word || 'Could not verify — try again.';
  }
}

/** The texts of `ConfirmEmailPage` for the confirmation's error words. */
export function confirmCodeErrorText(word: string | null | undefined): string {
  switch (word) {
    case 'mismatch':
      return "That code doesn't match — check it and try again.";
    case 'expired':
      return 'That code has expired. Send a new one.';
    case 'too_many_attempts':
      return 'Too many wrong attempts on that code. Send a new one.';
    case 'no_code':
      return 'Send a code first.';
    default:
      return word || 'Could not confirm that code.';
  }
}

/** Demo login failures. */
export function demoLoginErrorText(error: unknown): string {
  const code = errorCode(error);
  if (
    code === 'auth/user-not-found' ||
    code === 'auth/invalid-credential' ||
    code === 'auth/wrong-password'
  ) {
    return 'The demo isn’t available right now. Please sign in or create an account.';
  }
  return errorMessage(error) || 'Could not open the demo. Please try again.';
}

export const GOOGLE_UNVERIFIED_TEXT = 'Google sign-in could not be verified. Please try again.';
