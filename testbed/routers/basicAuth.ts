// HTTP Basic credentials as the router stand-ins read them: Base64 of UTF-8 "user:password".

/** The user and password of an `Authorization: Basic …` header, or null. */
export function basicCredentials(
  header: string | undefined,
): { user: string; password: string } | null {
  const m = /^Basic\s+([A-Za-z0-9+/=]+)$/i.exec(header ?? '');
  if (!m) return null;
  const decoded = Buffer.from(m[1] ?? '', 'base64').toString('utf8');
  const at = decoded.indexOf(':');
  return at < 0 ? null : { user: decoded.slice(0, at), password: decoded.slice(at + 1) };
}
