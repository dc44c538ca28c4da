// The signed-in user, as the rest of the front end sees it. Importing this module registers the
// user's ID token as the token of every cloud API call.
import { FirebaseError } from 'firebase/app';
import {
  applyActionCode,
  checkActionCode,
  confirmPasswordReset,
  createUserWithEmailAndPassword,
  deleteUser,
  EmailAuthProvider,
  getAdditionalUserInfo,
  GoogleAuthProvider,
  linkWithCredential,
  onAuthStateChanged,
  reauthenticateWithCredential,
  reauthenticateWithPopup,
  reload,
  signInWithCredential,
  signInWithEmailAndPassword,
  signInWithPopup,
  signOut as firebaseSignOut,
  updatePassword,
  verifyPasswordResetCode,
  type AuthCredential,
  type User,
  type UserCredential,
} from 'firebase/auth';
import { setIdTokenSource } from './cloudAuth';
import { authClient } from './cloudClients';

export type { AuthCredential, User, UserCredential };

/**
 * Calls `listener` with the user (or null) once the sign-in state is known and at every change
 * of it; returns the unsubscribe function.
 */
export function onUser(listener: (user: User | null) => void): () => void {
  return onAuthStateChanged(authClient, listener);
}

/** The signed-in user, or null (also while the sign-in state is still loading). */
export function currentUser(): User | null {
  return authClient.currentUser;
}

/** The signed-in user's ID token (a fresh one with `force`), or null when nobody is signed in. */
export async function getIdToken(force = false): Promise<string | null> {
  const user = authClient.currentUser;
  return user ? user.getIdToken(force) : null;
}

export function signOut(): Promise<void> {
  return firebaseSignOut(authClient);
}

setIdTokenSource(() => getIdToken());

// --- Sign-in operations (the sign-in form, the e-mail action page, the password change) ---

/** Signs in with an address and password. */
export function signInWithPassword(email: string, password: string): Promise<UserCredential> {
  return signInWithEmailAndPassword(authClient, email, password);
}

/** Creates an e-mail and password account and signs it in. */
export function createAccount(email: string, password: string): Promise<UserCredential> {
  return createUserWithEmailAndPassword(authClient, email, password);
}

/** Signs in with a Google ID token that the loopback redirect brought back. */
export function signInWithGoogleIdToken(idToken: string): Promise<UserCredential> {
  return signInWithCredential(authClient, GoogleAuthProvider.credential(idToken));
}

/** Google sign-in through the SDK's popup (browser builds; the shell uses the loopback road). */
export function signInWithGooglePopup(): Promise<UserCredential> {
  return signInWithPopup(authClient, new GoogleAuthProvider());
}

/** The Google credential a failed sign-in carries, or null. */
export function googleCredentialFromError(error: unknown): AuthCredential | null {
  return error instanceof FirebaseError ? GoogleAuthProvider.credentialFromError(error) : null;
}

/** Adds `credential` as a sign-in method of `user`. */
export async function linkToUser(user: User, credential: AuthCredential): Promise<void> {
  await linkWithCredential(user, credential);
}

/** True when the sign-in created the account. */
export function isNewUser(result: UserCredential): boolean {
  return getAdditionalUserInfo(result)?.isNewUser === true;
}

/** Deletes `user` (the signed-in user by default). */
export async function deleteCurrentUser(user: User | null = authClient.currentUser): Promise<void> {
  if (user) await deleteUser(user);
}

/** Re-reads the signed-in user from the server (e.g. after its address was confirmed). */
export async function reloadCurrentUser(): Promise<User | null> {
  const user = authClient.currentUser;
  if (user) await reload(user);
  return authClient.currentUser;
}

/** Confirms the signed-in user's identity with their account address and `password`. */
export async function reauthenticateWithPassword(password: string): Promise<void> {
  const user = authClient.currentUser;
  if (!user) throw new Error('Please sign in again.');
  if (!user.email) throw new Error('No email on this account.');
  await reauthenticateWithCredential(user, EmailAuthProvider.credential(user.email, password));
}

/** Adds an e-mail and password sign-in (`email`, `password`) to `user`. */
export async function linkPasswordToUser(
  user: User,
  email: string,
  password: string,
): Promise<void> {
  await linkWithCredential(user, EmailAuthProvider.credential(email, password));
}

/** Confirms `user`'s identity again through the SDK's Google popup (browser builds only). */
export async function reauthenticateWithGooglePopup(user: User): Promise<void> {
  await reauthenticateWithPopup(user, new GoogleAuthProvider());
}

export async function updateCurrentPassword(newPassword: string): Promise<void> {
  const user = authClient.currentUser;
  if (!user) throw new Error('Please sign in again.');
  await updatePassword(user, newPassword);
}

/** The account address a password reset code is for. */
export function verifyResetCode(code: string): Promise<string> {
  return verifyPasswordResetCode(authClient, code);
}

export function confirmReset(code: string, newPassword: string): Promise<void> {
  return confirmPasswordReset(authClient, code, newPassword);
}

/** Checks an e-mail action code; resolves the address its data holds (a recovery's), if any. */
export async function checkCode(code: string): Promise<string | null> {
  const info = await checkActionCode(authClient, code);
  return info.data.email ?? null;
}

export function applyCode(code: string): Promise<void> {
  return applyActionCode(authClient, code);
}
