// The Authentication emulator's REST surface, as the cloud stand-in, the seeds and the suites use
// it. Public calls carry a placeholder API key (the emulator accepts any); owner calls carry
// `Authorization: Bearer owner`, the emulator's admin credential.
import { AUTH_URL, PROJECT_ID } from './endpoints.js';

const TOOLKIT = `${AUTH_URL}/identitytoolkit.googleapis.com/v1`;
const KEY = 'key=testbed';

export class AuthError extends Error {
  constructor(
    message: string,
    readonly status: number,
  ) {
    super(message);
  }
}

export interface Session {
  uid: string;
  email: string;
  idToken: string;
  refreshToken: string;
}

export interface AccountInfo {
  localId: string;
  email?: string;
  emailVerified?: boolean;
  disabled?: boolean;
  displayName?: string;
  // The sign-in methods of the account (`password`, `google.com`, ...).
  providerUserInfo?: { providerId?: string }[];
}

async function call<T>(url: string, body: unknown, owner = false, method = 'POST'): Promise<T> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (owner) headers.Authorization = 'Bearer owner';
  const res = await fetch(url, {
    method,
    headers,
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  let parsed: unknown = {};
  try {
    parsed = text ? JSON.parse(text) : {};
  } catch {
    throw new AuthError(`Auth emulator answered non-JSON (HTTP ${res.status})`, res.status);
  }
  if (!res.ok) {
    const message =
      (parsed as { error?: { message?: string } }).error?.message ?? `HTTP ${res.status}`;
    throw new AuthError(message, res.status);
  }
  return parsed as T;
}

interface TokenReply {
  localId: string;
  email?: string;
  idToken: string;
  refreshToken: string;
}

function session(r: TokenReply, email: string): Session {
  return {
    uid: r.localId,
    email: r.email ?? email,
    idToken: r.idToken,
    refreshToken: r.refreshToken,
  };
}

export async function signUp(email: string, password: string): Promise<Session> {
  return session(
    await call<TokenReply>(`${TOOLKIT}/accounts:signUp?${KEY}`, {
      email,
      password,
      returnSecureToken: true,
    }),
    email,
  );
}

export async function signIn(email: string, password: string): Promise<Session> {
  const r = await call<TokenReply>(`${TOOLKIT}/accounts:signInWithPassword?${KEY}`, {
    email,
    password,
    returnSecureToken: true,
  });
  return session(r, email);
}

// A fresh ID token from a refresh token: it carries the account's current claims (email_verified).
export async function refresh(
  refreshToken: string,
): Promise<{ idToken: string; refreshToken: string }> {
  const res = await fetch(`${AUTH_URL}/securetoken.googleapis.com/v1/token?${KEY}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({
      grant_type: 'refresh_token',
      refresh_token: refreshToken,
    }).toString(),
  });
  const body = (await res.json()) as {
    id_token?: string;
    refresh_token?: string;
    error?: { message?: string };
  };
  if (!res.ok || !body.id_token || !body.refresh_token)
    throw new AuthError(body.error?.message ?? `HTTP ${res.status}`, res.status);
  return { idToken: body.id_token, refreshToken: body.refresh_token };
}

// The account an ID token belongs to, or null when the emulator does not accept the token.
export async function lookup(idToken: string): Promise<AccountInfo | null> {
  try {
    const r = await call<{ users?: AccountInfo[] }>(`${TOOLKIT}/accounts:lookup?${KEY}`, {
      idToken,
    });
    return r.users?.[0] ?? null;
  } catch (e) {
    if (e instanceof AuthError && e.status >= 400 && e.status < 500) return null;
    throw e;
  }
}

export async function ownerLookup(localId: string): Promise<AccountInfo | null> {
  const r = await call<{ users?: AccountInfo[] }>(
    `${TOOLKIT}/projects/${PROJECT_ID}/accounts:lookup`,
    { localId: [localId] },
    true,
  );
  return r.users?.[0] ?? null;
}

export async function ownerCreate(account: {
  localId?: string;
  email: string;
  password: string;
  emailVerified?: boolean;
  displayName?: string;
}): Promise<string> {
  const r = await call<{ localId: string }>(
    `${TOOLKIT}/projects/${PROJECT_ID}/accounts`,
    account,
    true,
  );
  return r.localId;
}

export async function ownerUpdate(localId: string, fields: Record<string, unknown>): Promise<void> {
  await call(`${TOOLKIT}/projects/${PROJECT_ID}/accounts:update`, { localId, ...fields }, true);
}

export async function ownerDelete(localId: string): Promise<void> {
  await call(`${TOOLKIT}/projects/${PROJECT_ID}/accounts:delete`, { localId }, true);
}

// A password reset code for a known address, or null for an unknown one (no e-mail leaves the
// emulator: the cloud stand-in puts the code in its outbox).
export async function passwordResetCode(email: string): Promise<string | null> {
  const r = await call<{ oobCode?: string }>(
    `${TOOLKIT}/projects/${PROJECT_ID}/accounts:sendOobCode`,
    { requestType: 'PASSWORD_RESET', email, returnOobLink: true },
    true,
  );
  return r.oobCode ?? null;
}

export async function resetPassword(oobCode: string, newPassword: string): Promise<string> {
  const r = await call<{ email?: string }>(`${TOOLKIT}/accounts:resetPassword?${KEY}`, {
    oobCode,
    newPassword,
  });
  return r.email ?? '';
}

export interface OobCode {
  email: string;
  requestType: string;
  oobCode: string;
  oobLink: string;
}

export async function oobCodes(): Promise<OobCode[]> {
  const res = await fetch(`${AUTH_URL}/emulator/v1/projects/${PROJECT_ID}/oobCodes`);
  if (!res.ok) throw new AuthError(`HTTP ${res.status}`, res.status);
  return ((await res.json()) as { oobCodes?: OobCode[] }).oobCodes ?? [];
}

export async function clearAccounts(): Promise<void> {
  const res = await fetch(`${AUTH_URL}/emulator/v1/projects/${PROJECT_ID}/accounts`, {
    method: 'DELETE',
  });
  if (!res.ok) throw new AuthError(`clearing accounts failed: HTTP ${res.status}`, res.status);
  await res.body?.cancel();
}

// A wrong password answers INVALID_LOGIN_CREDENTIALS (the SDK's auth/invalid-credential), as
// production does with e-mail enumeration protection on.
export async function applyProjectConfig(): Promise<void> {
  await call(
    `${AUTH_URL}/emulator/v1/projects/${PROJECT_ID}/config`,
    { emailPrivacyConfig: { enableImprovedEmailPrivacy: true } },
    false,
    'PATCH',
  );
}
