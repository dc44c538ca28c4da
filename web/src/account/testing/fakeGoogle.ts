// Google as the tests play it: unsigned ID tokens (the Auth emulator takes them, with their
// trailing dot), the authorisation address the form opened, and the redirect the browser would
// bring back to the loopback listener.
import { expect, vi } from 'vitest';
import type { FakeShell } from '../../bridge/testing/fakeShell';

function b64url(value: unknown): string {
  const bytes = new TextEncoder().encode(JSON.stringify(value));
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

export interface GoogleClaims {
  sub: string;
  email?: string;
  email_verified?: boolean;
  nonce?: string;
  aud?: string | string[];
}

export function googleIdToken(claims: GoogleClaims): string {
  return `${b64url({ alg: 'none', typ: 'JWT' })}.${b64url(claims)}.`;
}

/** The shell's plug-ins the Google road uses: the listener and the system opener. */
export function answerGoogleRoad(shell: FakeShell): void {
  shell.answers({
    'plugin:oauth|start': 14205,
    'plugin:oauth|cancel': null,
    'plugin:opener|open': null,
  });
}

/** The authorisation addresses opened so far. */
export function openedUrls(shell: FakeShell): URL[] {
  return shell.callsOf('plugin:opener|open').map((a) => new URL(String(a.path)));
}

/** Waits for the `n`th authorisation address and gives its query. */
export async function authorisationRequest(shell: FakeShell, n = 1): Promise<URLSearchParams> {
  await vi.waitFor(() => expect(openedUrls(shell)).toHaveLength(n));
  return (openedUrls(shell)[n - 1] as URL).searchParams;
}

/** What Google sends back for `claims`, signed for the request that was opened. */
export function redirectFor(request: URLSearchParams, claims: GoogleClaims): string {
  const token = googleIdToken({
    nonce: request.get('nonce') ?? '',
    aud: request.get('client_id') ?? '',
    ...claims,
  });
  return `http://127.0.0.1:14205/#id_token=${token}&state=${request.get('state')}&authuser=0`;
}
