// Account e-mails: the welcome message (once per account) and the password reset link. Both land
// in the outbox instead of a mail server. And a password for an account that signed in without
// one, on an address the cloud confirmed.
import {
  AuthError,
  ownerLookup,
  ownerUpdate,
  passwordResetCode,
} from '../../../lib/authEmulator.js';
import { getDoc } from '../../../lib/firestoreRest.js';
import { HttpError, objectBody, reply } from '../http.js';
import { normalizeEmail } from '../notifyList.js';
import type { CloudApi } from '../server.js';

// How recent a sign-in must be to add a way of signing in.
export const RECENT_SIGN_IN_MS = 5 * 60 * 1000;
const MIN_PASSWORD = 6;

export default function register(api: CloudApi): void {
  const welcomed = new Set<string>();
  api.onReset(() => welcomed.clear());
  api.userData('welcomed', {
    holds: (uid) => welcomed.has(uid),
    erase: (uid) => void welcomed.delete(uid),
  });

  api.route('POST', '/api/auth/welcome', { auth: 'user' }, (ctx) => {
    if (welcomed.has(ctx.uid)) return { sent: false, reason: 'already sent' };
    if (!ctx.email) return { sent: false, reason: 'no address' };
    welcomed.add(ctx.uid);
    api.outbox.send(ctx.now(), 'welcome', ctx.email, { uid: ctx.uid });
    return { sent: true };
  });

  // The same answer for known and unknown addresses, so the call tells nobody which exist.
  api.route('POST', '/api/auth/password-reset', { auth: 'none' }, async (ctx) => {
    const raw = objectBody(ctx.body).email;
    const email = typeof raw === 'string' ? raw.trim() : '';
    if (email === '') throw new HttpError(400, 'email required');
    let oobCode: string | null = null;
    try {
      oobCode = await passwordResetCode(email);
    } catch {
      // A malformed address or an unreachable emulator: still the uniform answer.
    }
    if (oobCode) api.outbox.send(ctx.now(), 'password-reset', email, { oobCode });
    return { ok: true };
  });

  api.route('POST', '/api/auth/set-password', { auth: 'user' }, async (ctx) => {
    const body = objectBody(ctx.body);
    const email = normalizeEmail(body.email);
    const verified = await getDoc(`verifiedContacts/${ctx.uid}`, 'owner');
    if (verified.status !== 200 && verified.status !== 404)
      throw new HttpError(503, 'document store unavailable');
    if (email === '' || normalizeEmail(verified.data?.altEmail) !== email)
      throw new HttpError(400, 'not a verified address');
    const account = await ownerLookup(ctx.uid);
    if (!account) throw new HttpError(404, 'unknown account');
    if ((account.providerUserInfo ?? []).some((p) => p.providerId === 'password'))
      throw new HttpError(400, 'already has a password');
    // A stolen but still valid token must not be enough to take the account over for good.
    if (Math.abs(ctx.now() - ctx.authTime) > RECENT_SIGN_IN_MS)
      return reply(401, { error: 'recent sign-in required' });
    const password = typeof body.password === 'string' ? body.password : '';
    if (password.length < MIN_PASSWORD)
      throw new HttpError(400, `password must be at least ${MIN_PASSWORD} characters`);
    try {
      await ownerUpdate(ctx.uid, { email, emailVerified: true, password });
    } catch (e) {
      if (e instanceof AuthError && e.message.startsWith('EMAIL_EXISTS'))
        throw new HttpError(409, 'That address already belongs to another account.');
      throw e;
    }
    return { ok: true };
  });
}
