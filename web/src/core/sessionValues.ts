// Values that live as long as the page's session (session storage): marks of a sign-in under
// way, an invitation link's id. Storage failures are ignored: a value that cannot be written is
// simply absent.

function session(): Storage | null {
  try {
    return typeof sessionStorage === 'undefined' ? null : sessionStorage;
  } catch {
    return null;
  }
}

export function sessionGet(key: string): string | null {
  try {
    return session()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function sessionSet(key: string, value: string): void {
  try {
    session()?.setItem(key, value);
  } catch {
    // Ignored: see the module comment.
  }
}

export function sessionRemove(key: string): void {
  try {
    session()?.removeItem(key);
  } catch {
    // Ignored.
  }
}
