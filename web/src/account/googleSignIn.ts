// Google sign-in on the desktop: the system browser goes to Google's authorisation page, and
// Google sends it back to a loopback listener of the shell with the ID token in the address's
// fragment. The redirect is only acted on when it carries the `state` we sent, and the token
// only used when it names our nonce and our client: anything on this computer can post to the
// listener, and a token slipped in that way would sign the user into someone else's account.
import { googleAuthEndpoint, googleOAuthClientId } from '../bridge/deployment';
import { openExternal } from '../bridge/links';
import * as oauthCapture from '../bridge/oauthCapture';
import { randomInt } from '../core/secureRandom';
import { isFederatedPending } from './federated';

export const GOOGLE_LOOPBACK_PORT = 14205;
export const LOOPBACK_RESPONSE =
  'Authentication successful! You can close this tab and return to the app.';
/** Sign in with Apple stays off in the desktop shell; its button never shows here. */
export const APPLE_DESKTOP_SIGN_IN_ENABLED = false;

const HEX = '0123456789abcdef';

/** 32 bytes from the secure random source as 64 lower-case hex digits. */
export function randomNonceHex(): string {
  let out = '';
  for (let i = 0; i < 32; i++) {
    const byte = randomInt(256);
    out += HEX.charAt(byte >> 4) + HEX.charAt(byte & 15);
  }
  return out;
}

export interface AuthorizationRequest {
  port: number;
  nonce: string;
  state: string;
  clientId?: string;
  endpoint?: string;
}

/** Google's authorisation address for an ID token sent back to the loopback port. */
export function authorizationUrl(request: AuthorizationRequest): string {
  const endpoint = (request.endpoint ?? googleAuthEndpoint).replace(/\/+$/, '');
  const redirect = encodeURIComponent(`http://127.0.0.1:${request.port}/`);
  return (
    `${endpoint}/o/oauth2/v2/auth?client_id=${encodeURIComponent(request.clientId ?? googleOAuthClientId)}` +
    `&redirect_uri=${redirect}&response_type=id_token&scope=email%20profile%20openid` +
    `&nonce=${request.nonce}&state=${request.state}`
  );
}

export type Redirect =
  | { kind: 'token'; idToken: string }
  /** An answer without the state we sent: not ours to act on; the wait goes on. */
  | { kind: 'ignored' }
  | { kind: 'failed'; message: string };

const MAX_ERROR_CODE = 100;

function failedExtract(url: string): Redirect {
  return {
    kind: 'failed',
    message: `Failed to extract Google login token. URL was: ${url.slice(0, 50)}...`,
  };
}

/**
 * An OAuth error code as it may be shown: the characters such codes are made of, at most 100.
 * Anything else in the parameter (markup, a description) is dropped.
 */
export function errorCode(raw: string): string {
  return raw.replace(/[^A-Za-z0-9._~-]/g, '').slice(0, MAX_ERROR_CODE);
}

/**
 * What a redirect address brings, given the `state` this sign-in sent. Any page the browser
 * shows can send it to the loopback port, so only an answer carrying our state (in the
 * fragment, or in the query for an error Google reports there) ends the wait.
 */
export function readRedirect(url: string, state: string): Redirect {
  const hash = url.indexOf('#');
  const beforeHash = hash < 0 ? url : url.slice(0, hash);
  const query = new URLSearchParams(
    beforeHash.includes('?') ? beforeHash.slice(beforeHash.indexOf('?') + 1) : '',
  );
  const fragment = new URLSearchParams(hash < 0 ? '' : url.slice(hash + 1));
  const answerState = fragment.get('state') ?? query.get('state');
  if (state === '' || answerState !== state) return { kind: 'ignored' };
  if (hash < 0) return failedExtract(url);
  const idToken = fragment.get('id_token');
  if (idToken) return { kind: 'token', idToken };
  const code = errorCode(fragment.get('error') || query.get('error') || '');
  if (code) return { kind: 'failed', message: `Google returned an error: ${code}` };
  return failedExtract(url);
}

/** The claims of a JWT (its second part, base64url JSON), or null when it has none. */
export function decodeTokenPayload(token: string): Record<string, unknown> | null {
  const part = token.split('.')[1];
  if (!part) return null;
  try {
    const base64 = part.replace(/-/g, '+').replace(/_/g, '/');
    const binary = atob(base64 + '='.repeat((4 - (base64.length % 4)) % 4));
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    const claims: unknown = JSON.parse(new TextDecoder().decode(bytes));
    return claims !== null && typeof claims === 'object' && !Array.isArray(claims)
      ? (claims as Record<string, unknown>)
      : null;
  } catch {
    return null;
  }
}

/** True when the token was issued for this sign-in: our nonce, our client. */
export function tokenIsOurs(idToken: string, nonce: string, clientId: string): boolean {
  const claims = decodeTokenPayload(idToken);
  if (!claims || claims.nonce !== nonce) return false;
  const aud = claims.aud;
  return (
    aud === clientId || (Array.isArray(aud) && aud.length > 0 && aud.every((a) => a === clientId))
  );
}

/** The token's `email` claim, lower-cased; undefined without one. */
export function tokenEmail(idToken: string | undefined): string | undefined {
  const email = idToken ? decodeTokenPayload(idToken)?.email : undefined;
  return typeof email === 'string' && email.trim() !== '' ? email.trim().toLowerCase() : undefined;
}

export interface LoopbackDeps {
  capture: Pick<typeof oauthCapture, 'start' | 'cancel' | 'onRedirect'>;
  openExternal: (url: string) => Promise<void>;
  now: () => number;
  /** How often the wait looks whether the pending mark has lapsed. */
  checkEveryMs: number;
  clientId: string;
}

export interface LoopbackHooks {
  /** A token of this sign-in arrived (the wait is over). */
  token(idToken: string): void | Promise<void>;
  /** The redirect brought no usable token: the text to show (the wait is over). */
  failed(message: string): void;
  /** The pending mark lapsed with nothing received (the wait is over). */
  lapsed(): void;
}

interface Wait {
  id: number;
  port: number;
  nonce: string;
  state: string;
  unlisten: (() => void) | null;
  timer: ReturnType<typeof setInterval> | null;
}

/**
 * One Google sign-in at a time through the loopback port. `begin` runs the steps up to opening
 * the browser and throws what fails among them; the wait that follows ends with one of the
 * hooks, or with `end` (a second press, an e-mail sign-in, the form going away).
 */
export class GoogleLoopbackFlow {
  private wait: Wait | null = null;
  private nextId = 1;
  private readonly deps: LoopbackDeps;

  constructor(deps: Partial<LoopbackDeps> = {}) {
    this.deps = {
      capture: oauthCapture,
      openExternal: (url) => openExternal(url),
      now: () => Date.now(),
      checkEveryMs: 5000,
      clientId: googleOAuthClientId,
      ...deps,
    };
  }

  get waiting(): boolean {
    return this.wait !== null;
  }

  async begin(hooks: LoopbackHooks): Promise<void> {
    this.end();
    const id = this.nextId++;
    const { capture } = this.deps;
    await capture.cancel(GOOGLE_LOOPBACK_PORT).catch(() => undefined);
    const port = await capture.start({
      ports: [GOOGLE_LOOPBACK_PORT],
      response: LOOPBACK_RESPONSE,
    });
    const wait: Wait = {
      id,
      port,
      nonce: randomNonceHex(),
      state: randomNonceHex(),
      unlisten: null,
      timer: null,
    };
    this.wait = wait;
    try {
      const unlisten = await capture.onRedirect((url) => this.received(id, url, hooks));
      if (this.wait?.id !== id) {
        unlisten();
        return;
      }
      wait.unlisten = unlisten;
      wait.timer = setInterval(() => {
        if (this.wait?.id === id && !isFederatedPending(this.deps.now())) {
          this.end();
          hooks.lapsed();
        }
      }, this.deps.checkEveryMs);
      await this.deps.openExternal(
        authorizationUrl({
          port,
          nonce: wait.nonce,
          state: wait.state,
          clientId: this.deps.clientId,
        }),
      );
    } catch (e) {
      if (this.wait?.id === id) this.end();
      throw e;
    }
  }

  /** Stops waiting: unsubscribes and releases the port (its failure is ignored). */
  end(): void {
    const wait = this.wait;
    if (!wait) return;
    this.wait = null;
    wait.unlisten?.();
    if (wait.timer !== null) clearInterval(wait.timer);
    void this.deps.capture.cancel(wait.port).catch(() => undefined);
  }

  private received(id: number, url: string, hooks: LoopbackHooks): void {
    const wait = this.wait;
    if (!wait || wait.id !== id) return;
    const redirect = readRedirect(url, wait.state);
    if (redirect.kind === 'ignored') return;
    this.end();
    if (redirect.kind === 'failed') {
      hooks.failed(redirect.message);
    } else if (!tokenIsOurs(redirect.idToken, wait.nonce, this.deps.clientId)) {
      hooks.failed('Google sign-in could not be verified. Please try again.');
    } else {
      void hooks.token(redirect.idToken);
    }
  }
}
