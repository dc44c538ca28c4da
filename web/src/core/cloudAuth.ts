// Where cloud API calls get the signed-in user's ID token. The cloud sync registers the
// Firebase user's token source; until then (and when signed out) there is no token, so every
// call that needs one is skipped.

/** Gives the current ID token, or null when nobody is signed in. */
export type IdTokenSource = () => Promise<string | null> | string | null;

let source: IdTokenSource | null = null;

/** Registers the token source; null removes it. */
export function setIdTokenSource(next: IdTokenSource | null): void {
  source = next;
}

/** The signed-in user's ID token, or null (no source, signed out, or the source failed). */
export async function getIdToken(): Promise<string | null> {
  const current = source;
  if (!current) return null;
  try {
    const token = await current();
    return typeof token === 'string' && token !== '' ? token : null;
  } catch {
    return null;
  }
}
