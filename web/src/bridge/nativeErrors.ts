// A native command fails with a plain string; other failures are Error objects. Callers show
// either through this one function so both read alike.
export function nativeErrorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (typeof e === 'object' && e !== null && 'message' in e && typeof e.message === 'string') {
    return e.message;
  }
  return String(e);
}
