// The database client imports a regular-expression engine for its pipeline expressions (LIKE and
// the regex functions), which this program never builds; the build puts this in its place so the
// engine's 150 KB of script is not shipped. A pipeline that used one gets the client's own error
// result, which it gives for an invalid pattern.
export const RE2JS = {
  compile(pattern: string): never {
    throw new Error(`regular expressions are not available in this build: ${pattern}`);
  },
};
