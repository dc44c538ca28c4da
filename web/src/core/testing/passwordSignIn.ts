// An e-mail and password sign-in on the front end's own Auth client, for checks that run before
// the sign-in form exists (the in-shell suites). Its user is what src/core/auth.ts reports.
import { signInWithEmailAndPassword } from 'firebase/auth';
import { authClient } from '../cloudClients';

export async function signInWithPassword(email: string, password: string): Promise<string> {
  const credential = await signInWithEmailAndPassword(authClient, email, password);
  return credential.user.uid;
}
