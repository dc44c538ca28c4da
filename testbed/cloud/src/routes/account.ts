// Account e-mails: the welcome message (once per account) and the password reset link. Both land
// in the outbox instead of a mail server.
import { passwordResetCode } from '../../../lib/authEmulator.js';
import { HttpError, objectBody } from '../http.js';
import type { CloudApi } from '../server.js';

export default function register(api: CloudApi): void {
  const welcomed = new Set<string>();
  api.onReset(() => welcomed.clear());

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
}
