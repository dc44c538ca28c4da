// The signed-in user, as the rest of the front end sees it. Importing this module registers the
// user's ID token as the token of every cloud API call.
import { onAuthStateChanged, signOut as firebaseSignOut, type User } from 'firebase/auth';
import { setIdTokenSource } from '../core/cloudAuth';
import { authClient } from '../core/cloudClients';

export type { User };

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
