// The vehicle's read-API token, which lives only in the cloud: what each scope allows, and the
// one call that reads, creates (replacing any old one) and revokes it. The cloud keeps only a
// hash of the token, so its text arrives once, in the answer that created it.
import { cloudCall, recordingFetch, type CloudOptions } from '../core/cloudApi';

export const TOKEN_SCOPES = Object.freeze([
  {
    scope: 'read',
    label: 'Status only',
    description: 'Can read this vehicle and change nothing. Right for dashboards and alerts.',
  },
  {
    scope: 'safe',
    label: 'Status + close the valve',
    description:
      'Can also shut the water off — never turn it on. If this token is ever stolen, the worst it can do is close a valve.',
  },
  {
    scope: 'control',
    label: 'Status + open and close the valve',
    description:
      'Can also turn the water ON, always for a limited time. Only choose this if something you trust needs to open the valve.',
  },
] as const);

export type TokenScope = (typeof TOKEN_SCOPES)[number]['scope'];

export interface TokenState {
  /** Only in the answer that created the token. */
  token: string | null;
  scope: TokenScope | null;
  createdAt: number | null;
  /** The token's first characters, which the cloud keeps to show which one is current. */
  tokenPrefix: string | null;
}

export type TokenResult = { ok: true; state: TokenState } | { ok: false; error: string };

export type TokenMethod = 'GET' | 'POST' | 'DELETE';

export const SIGN_IN_TEXT = 'Sign in to manage this vehicle’s integration.';
export const SESSION_EXPIRED_TEXT = 'Your session expired — sign in again.';
export const NOT_ALLOWED_TEXT = 'You can’t manage this vehicle’s integration.';

export function isTokenScope(v: unknown): v is TokenScope {
  return TOKEN_SCOPES.some((s) => s.scope === v);
}

export function scopeLabel(scope: TokenScope | null): string {
  return (TOKEN_SCOPES.find((s) => s.scope === scope) ?? TOKEN_SCOPES[0]).label;
}

/** A token is present once the cloud knows its scope and when it was made. */
export function hasToken(state: TokenState): boolean {
  return state.scope !== null && state.createdAt !== null;
}

const text = (v: unknown) => (typeof v === 'string' && v !== '' ? v : null);

/** The answer's fields, each null unless it has its own type. */
export function readTokenState(json: unknown): TokenState {
  const o = json && typeof json === 'object' ? (json as Record<string, unknown>) : {};
  return {
    token: text(o.token),
    scope: isTokenScope(o.scope) ? o.scope : null,
    createdAt: typeof o.createdAt === 'number' && Number.isFinite(o.createdAt) ? o.createdAt : null,
    tokenPrefix: text(o.tokenPrefix),
  };
}

function failureText(e: unknown): string {
  if (e instanceof Error) return e.message;
  return typeof e === 'string' ? e : 'no answer';
}

export async function integrationTokenRequest(
  method: TokenMethod,
  vid: string,
  options: CloudOptions = {},
  scope: TokenScope = 'read',
): Promise<TokenResult> {
  const recorder = recordingFetch(options.fetchFn);
  const result = await cloudCall({
    ...options,
    fetchFn: recorder.fetchFn,
    method,
    path: '/api/integration/token',
    ...(method === 'POST' ? { body: { vid, scope } } : { query: { vid } }),
  });
  if (result === null) return { ok: false, error: SIGN_IN_TEXT };
  if (result.status === 0)
    return { ok: false, error: `Could not reach the cloud: ${failureText(recorder.failure())}` };
  if (result.status === 401) return { ok: false, error: SESSION_EXPIRED_TEXT };
  if (result.status === 403) return { ok: false, error: NOT_ALLOWED_TEXT };
  if (result.status < 200 || result.status >= 300)
    return { ok: false, error: `Could not reach the cloud (${result.status}).` };
  return { ok: true, state: readTokenState(result.json) };
}
